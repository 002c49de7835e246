// Cell references, number and date texts, date formats: what every reader shares.
#include "workbook/workbook.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace workbook {

// Every content failure carries the kUnreadable prefix, followed by the specific reason.
void refuse(const std::string& reason) {
    throw Error(Error::Kind::Content, kUnreadable + reason);
}

// This relies on date texts starting as serialdate writes them, YYYY-MM-DD. The year and month are
// joined without the dash into six characters. A non-date cell or a shorter text gives an empty
// string.
std::string Cell::month() const {
    if (type != CellType::Date || text.size() < 7) return {};
    return text.substr(0, 4) + text.substr(5, 2);
}

// The first ten characters leave out any time part that serialdate appended.
std::string Cell::day() const {
    if (type != CellType::Date || text.size() < 10) return {};
    return text.substr(0, 10);
}

// The binary search needs cells sorted by ascending column. A column with no stored cell gives
// null rather than an empty cell.
const Cell* Row::cell(int column) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), column,
                               [](const Cell& c, int col) { return c.column < col; });
    return it != cells.end() && it->column == column ? &*it : nullptr;
}

// Uses the same search over rows, which must be sorted by ascending number.
const Row* Sheet::row(int number) const {
    auto it = std::lower_bound(rows.begin(), rows.end(), number,
                               [](const Row& r, int n) { return r.number < n; });
    return it != rows.end() && it->number == number ? &*it : nullptr;
}

const Cell* Sheet::cell(int r, int column) const {
    const Row* found = row(r);
    return found ? found->cell(column) : nullptr;
}

// An empty name stands for the first sheet. A book with no sheets at all is refused as damaged
// rather than given an index that does not exist.
std::size_t Book::indexof(const std::string& name) const {
    if (name.empty()) {
        if (names_.empty()) refuse(kDamaged);
        return 0;
    }
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return i;
    throw Error(Error::Kind::NoSheet, "没有名为“" + name + "”的工作表");
}

// The extension is compared case-insensitively and needs at least one character before it that is
// not a slash. So "a.XLSX" passes, while ".xlsx" alone and "dir/.csv" fail.
bool isworkbookname(std::string_view path) {
    auto ends = [&](std::string_view ext) {
        if (path.size() <= ext.size()) return false;
        for (std::size_t i = 0; i < ext.size(); ++i) {
            char c = path[path.size() - ext.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != ext[i]) return false;
        }
        const char before = path[path.size() - ext.size() - 1];
        return before != '/';
    };
    return ends(".xlsx") || ends(".xls") || ends(".csv");
}

// Works as bijective base 26, which has no zero digit: subtracting one before each step makes 26
// give "Z" and 28 give "AB" (28 yields digit 1, B, then 1 yields A). A zero or negative column
// gives an empty string.
std::string columnname(int column) {
    std::string s;
    while (column > 0) {
        const int d = (column - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

std::string cellref(int row, int column) {
    return columnname(column) + std::to_string(row);
}

std::string rangeref(const Range& r) {
    return cellref(r.firstrow, r.firstcolumn) + ":" + cellref(r.lastrow, r.lastcolumn);
}

bool parsecellref(std::string_view ref, int& row, int& column, bool* toolarge) {
    if (toolarge) *toolarge = false;
    std::size_t i = 0, letters = 0, digits = 0;
    long long col = 0, r = 0;
    // Only the first eight letters and first twelve digits are accumulated, so the long long
    // cannot overflow. All of them are still counted, so an over-long reference is reported as too
    // large below.
    for (; i < ref.size(); ++i, ++letters) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        if (letters < 8) col = col * 26 + (c - 'A' + 1);
    }
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i, ++digits)
        if (digits < 12) r = r * 10 + (ref[i] - '0');
    // Letters must come first, then digits, with nothing after them, and row 0 is invalid. So
    // "A0", "1A" and "A1B" are rejected without setting toolarge.
    if (letters == 0 || digits == 0 || i != ref.size() || r == 0) return false;
    // A well-formed reference beyond the sheet limits sets toolarge, so callers can tell an
    // out-of-range cell from a malformed one.
    if (letters > 3 || digits > 7 || col > kMaxColumn || r > kMaxRow) {
        if (toolarge) *toolarge = true;
        return false;
    }
    row = static_cast<int>(r);
    column = static_cast<int>(col);
    return true;
}

// Writes up to 15 significant digits in plain notation, never in exponent form. The value is
// printed in scientific form, its digits are gathered and trailing zeros dropped, and the exponent
// places the point. For example, 1234.5 prints as 1.23450000000000e+03, giving digits 12345 and
// exponent 3, so four whole digits make "1234.5". 0.00125 has exponent -3 and becomes "0.00125".
// Infinity and NaN give an empty string.
std::string formatnumber(double value) {
    if (!std::isfinite(value)) return {};
    if (value == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", value); // d.dddddddddddddde±x: 15 digits
    const std::string s = buf;
    const bool negative = s[0] == '-';
    const std::size_t start = negative ? 1 : 0;
    const std::size_t e = s.find('e');
    std::string digits;
    for (std::size_t i = start; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    const int exponent = std::atoi(s.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent >= 0) {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    } else {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

bool serialdate(double serial, bool date1904, std::string& out) {
    // Negative, non-finite and overly large serials are refused.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return false;
    long long days = static_cast<long long>(std::floor(serial));
    // The fraction of a day becomes whole seconds. Rounding can reach 86400, which rolls into the
    // next day at midnight.
    long long seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    using namespace std::chrono;
    int y, m, d;
    // In the 1900 system, serial 60 is a day that is counted although no such date exists, so it
    // is written directly. The base moves by one day around it: serials below 60 count from the
    // last day of 1899, and serials above 60 count from the day before, so later serials land on
    // their real dates.
    if (!date1904 && days == 60) {
        y = 1900, m = 2, d = 29; // the day the 1900 system counts although it never was
    } else {
        sys_days base = date1904 ? sys_days{year{1904} / January / 1}
                                 : sys_days{year{1899} / December / (days < 60 ? 31 : 30)};
        const year_month_day ymd{base + std::chrono::days{days}};
        y = static_cast<int>(ymd.year());
        m = static_cast<int>(static_cast<unsigned>(ymd.month()));
        d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    }
    // The 1904 system's later base can push the largest accepted serials past year 9999; those are
    // refused.
    if (y > 9999) return false;
    char buf[64];
    // A whole-day serial prints only the date. Any leftover second adds the time, so 1.5 gives the
    // date of day 1 followed by 12:00:00.
    if (seconds > 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", y, m, d, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    out = buf;
    return true;
}

// Built-in format ids in these ranges count as dates or times; any other id counts as not a date.
bool isdateformatid(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool isdateformat(std::string_view code) {
    // Only the first section (positive numbers) decides; quoted text, escaped characters,
    // colours and locale tags are not tokens. Elapsed-time brackets ([h], [mm], [ss]) are.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
        // The first ';' ends the scan, so a later section never makes the code a date.
        case ';':
            return false;
        case '"': {
            const std::size_t close = code.find('"', i + 1);
            // An unclosed quote makes the code unreadable as a date format, and an unclosed
            // bracket below does the same.
            if (close == std::string_view::npos) return false;
            i = close;
            break;
        }
        case '\\':
        case '_':
        case '*':
            // The skipped character is escaped or only sets padding or fill, so "\d" and "_)" add
            // no token.
            ++i;
            break;
        case '[': {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // A bracket holding only h, m or s letters, such as "[h]" or "[mm]", is elapsed time
            // and counts as a date. Others, such as "[Red]", are skipped whole.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
                return true;
            i = close;
            break;
        }
        case 'G':
        case 'g':
            // "General" is a word, not a token
            if (code.size() - i >= 7) {
                std::string word(code.substr(i, 7));
                for (char& ch : word)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                if (word == "general") {
                    // Skipping six places plus the loop's own step passes over the whole word at
                    // once.
                    i += 6;
                    break;
                }
            }
            break;
        case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
        case 'h': case 'H': case 's': case 'S':
            // The first bare y, m, d, h or s decides. So "0.00" and "#,##0" are not dates, while
            // "yyyy-mm-dd" is decided at its first y.
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace workbook
