/*
 * Converts column values between the bytes stored in table files and the program's Value forms.
 * The decode functions turn stored numbers, dates, datetimes and memo pointers into values.
 * encodeValue works the other way: it switches on the column type and uses parseNumberText,
 * through numericValue, for text that must be a number, parseDateText for date text, and putText
 * for GBK conversion and cutting. Bad input raises Error with the out-of-bounds or type-mismatch
 * message. The Julian-day pair links the civil dates handled here to the DateTime storage format,
 * and no state is shared between calls.
 */
#include "dbf/dbf_internal.h"
#include "text/gbk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace dbf::detail {
namespace {

bool isBlankByte(char c) {
    return c == ' ' || c == '\0';
}

std::string_view trimBoth(std::string_view s) {
    std::size_t a = 0;
    while (a < s.size() && isBlankByte(s[a]))
        ++a;
    // Strips leading padding here and lets trimRight strip the trailing padding.
    return trimRight(s.substr(a));
}

bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // An empty group is not digits, so a missing date or time part fails its check.
    return !s.empty();
}

// Does no check and has no overflow guard; every caller first checks with allDigits and passes at
// most four digits.
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

std::uint32_t le32(const char* p) {
    auto* u = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened to 32 bits before shifting by 24, so a set high bit does not pass
    // through signed int.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

void putLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

// Uses Gregorian leap rules, so February 29 fails in a year divisible by 100 but not by 400. Years
// are limited to four digits, which keeps the stored yyyyMMdd form at eight characters.
bool validDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// A number typed as text: an integer when it is one, else a decimal number.
bool parseNumberText(std::string_view s, Value& out) {
    s = trimBoth(s);
    // A leading '+' is dropped because from_chars does not accept it.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::int64_t i = 0;
    auto ri = std::from_chars(s.data(), s.data() + s.size(), i);
    // The integer parse must use the whole text. For "12.5" it stops at '.', and for an integer
    // too large for int64 it reports out of range; either way the double parse below is tried.
    if (ri.ec == std::errc() && ri.ptr == s.data() + s.size()) {
        out = i;
        return true;
    }
    double d = 0;
    auto rd = std::from_chars(s.data(), s.data() + s.size(), d);
    // Rejects "inf", "nan" and out-of-range exponents, so a text value never becomes a non-finite
    // number.
    if (rd.ec != std::errc() || rd.ptr != s.data() + s.size() || !std::isfinite(d)) return false;
    out = d;
    return true;
}

// Accepts "yyyy-MM-dd", "yyyyMMdd" and either of the first followed by " hh:mm[:ss[.zzz]]"
// (or 'T' instead of the blank). ms receives the time of day.
bool parseDateText(std::string_view s, int& y, int& m, int& d, std::int64_t& ms) {
    s = trimBoth(s);
    ms = 0;
    // The compact eight-digit form takes no time part.
    if (s.size() == 8 && allDigits(s)) {
        y = digitsValue(s.substr(0, 4)), m = digitsValue(s.substr(4, 2));
        d = digitsValue(s.substr(6, 2));
        return validDate(y, m, d);
    }
    // Both separators must be the same character, one of '-', '/' or '.'. A text like "yyyy-MM/dd"
    // fails.
    if (s.size() < 10 || !allDigits(s.substr(0, 4)) || !allDigits(s.substr(5, 2)) ||
        !allDigits(s.substr(8, 2)) || s[4] != s[7] || (s[4] != '-' && s[4] != '/' && s[4] != '.'))
        return false;
    y = digitsValue(s.substr(0, 4)), m = digitsValue(s.substr(5, 2));
    d = digitsValue(s.substr(8, 2));
    if (!validDate(y, m, d)) return false;
    if (s.size() == 10) return true;
    if (s[10] != ' ' && s[10] != 'T') return false;
    std::string_view t = trimBoth(s.substr(11));
    int hh = 0, mi = 0, ss = 0, frac = 0;
    if (t.size() < 5 || !allDigits(t.substr(0, 2)) || t[2] != ':' || !allDigits(t.substr(3, 2)))
        return false;
    hh = digitsValue(t.substr(0, 2)), mi = digitsValue(t.substr(3, 2));
    t.remove_prefix(5);
    if (!t.empty()) {
        // Seconds are optional, and a fraction is only allowed after them.
        if (t.size() < 3 || t[0] != ':' || !allDigits(t.substr(1, 2))) return false;
        ss = digitsValue(t.substr(1, 2));
        t.remove_prefix(3);
        if (!t.empty()) {
            if (t[0] != '.' || t.size() < 2 || t.size() > 4 || !allDigits(t.substr(1)))
                return false;
            std::string_view f = t.substr(1);
            frac = digitsValue(f);
            // Scales a one- or two-digit fraction to milliseconds: ".5" gives 500 and ".25" gives
            // 250.
            for (std::size_t k = f.size(); k < 3; ++k)
                frac *= 10;
        }
    }
    if (hh > 23 || mi > 59 || ss > 59) return false;
    // 1000LL makes the product 64-bit.
    ms = ((hh * 60 + mi) * 60 + ss) * 1000LL + frac;
    return true;
}

[[noreturn]] void outOfBounds() {
    throw Error(kValueOutOfBounds);
}
[[noreturn]] void mismatch() {
    throw Error(kTypeMismatch);
}

// Pads the rest of the column with blanks. The memset length relies on the cut being no longer
// than the column width.
void putText(const Field& f, std::string_view utf8, char* out) {
    std::string g = gbk::fromUtf8(utf8);
    std::string_view cut = gbk::cutGbk(g, static_cast<std::size_t>(f.width));
    std::memcpy(out, cut.data(), cut.size());
    std::memset(out + cut.size(), ' ', static_cast<std::size_t>(f.width) - cut.size());
}

// Any value as a number; text must be a valid number.
Value numericValue(const Value& v) {
    // Text must parse as a number or the call fails with a type mismatch. Other alternatives,
    // monostate included, come back unchanged, so callers test isBlankText first.
    if (const auto* s = std::get_if<std::string>(&v)) {
        Value n;
        if (!parseNumberText(*s, n)) mismatch();
        return n;
    }
    return v;
}

// Only int64 or double may be passed; std::get throws on any other alternative.
double asDouble(const Value& n) {
    if (const auto* i = std::get_if<std::int64_t>(&n)) return static_cast<double>(*i);
    return std::get<double>(n);
}

// Numbers are never blank, only monostate or text made of blanks and NULs.
bool isBlankText(const Value& v) {
    const auto* s = std::get_if<std::string>(&v);
    return std::holds_alternative<std::monostate>(v) || (s && trimBoth(*s).empty());
}

} // namespace

// Folds ASCII a-z only; any other byte must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view trimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && isBlankByte(s[n - 1]))
        --n;
    return s.substr(0, n);
}

bool parseStoredNumber(std::string_view stored, int decimals, Value& out) {
    std::string_view s = trimBoth(stored);
    if (s.empty()) {
        // A blank column reads as 0 in the type its decimals imply.
        out = decimals > 0 ? Value(0.0) : Value(std::int64_t{0});
        return true;
    }
    if (!parseNumberText(s, out)) return false;
    // With decimals, "12" reads as 12.0. With none, "12.5" stays the double 12.5, because the
    // stored text decides.
    if (decimals > 0) out = asDouble(out);
    return true;
}

bool decodeDate(std::string_view stored, std::string& out) {
    // All-zero digits are treated as an empty date, like blanks.
    if (trimRight(stored).empty() || stored == "00000000") {
        out.clear();
        return true;
    }
    if (!allDigits(stored)) return false;
    int y = digitsValue(stored.substr(0, 4)), m = digitsValue(stored.substr(4, 2)),
        d = digitsValue(stored.substr(6, 2));
    if (!validDate(y, m, d)) return false;
    // Builds yyyy-MM-dd by copying the three digit groups between dashes.
    out.assign(10, '-');
    std::memcpy(out.data(), stored.data(), 4);
    std::memcpy(out.data() + 5, stored.data() + 4, 2);
    std::memcpy(out.data() + 8, stored.data() + 6, 2);
    return true;
}

bool decodeDateTime(std::string_view stored, std::string& out) {
    out.clear();
    if (trimRight(stored).empty()) return true;
    // The day number is read as signed 32-bit so a corrupt negative value is caught below. The
    // milliseconds are read unsigned.
    auto jd = static_cast<std::int64_t>(static_cast<std::int32_t>(le32(stored.data())));
    std::int64_t ms = le32(stored.data() + 4);
    if (jd == 0 && ms == 0) return true;
    if (jd <= 0 || ms >= 86400000) return false;
    // Rounds to the nearest second. 43199999 ms gives 43200 s, which is 12:00:00. 86399600 ms
    // gives 86400, which moves to 00:00:00 of the next day.
    std::int64_t secs = (ms + 500) / 1000; // stored milliseconds often miss by one
    if (secs == 86400) {
        ++jd;
        secs = 0;
    }
    int y, m, d;
    civilFromJulian(jd, y, m, d);
    // Rejects day numbers that land outside years 1 to 9999.
    if (!validDate(y, m, d)) return false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    out = buf;
    return true;
}

bool decodeMemoPointer(std::string_view stored, std::uint32_t& block) {
    // A four-byte column is a binary block number. Any other width holds decimal digits padded
    // with blanks.
    if (stored.size() == 4) {
        block = le32(stored.data());
        return true;
    }
    std::string_view s = trimBoth(stored);
    if (s.empty()) {
        block = 0;
        return true;
    }
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Trailing junk or a value above 32 bits is refused.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFu) return false;
    block = static_cast<std::uint32_t>(v);
    return true;
}

// A blank logical is 'F', the binary types are zero bytes, a four-byte memo pointer is zero, and
// system columns of other types are NUL-filled. Everything else is filled with blanks.
void blankField(const Field& f, char* out) {
    auto w = static_cast<std::size_t>(f.width);
    switch (f.type) {
    case FieldType::Logical:
        out[0] = 'F';
        return;
    case FieldType::DateTime:
    case FieldType::Integer:
    case FieldType::Double:
    case FieldType::Currency:
        std::memset(out, 0, w);
        return;
    case FieldType::Memo:
        std::memset(out, w == 4 ? 0 : ' ', w);
        return;
    case FieldType::Other:
        std::memset(out, f.system ? 0 : ' ', w);
        return;
    default:
        std::memset(out, ' ', w);
    }
}

std::string valueText(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // A double becomes its shortest round-trip text, so 0.1 gives "0.1".
        auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    return std::string();
}

std::string formatFixed(double v, int decimals) {
    if (!std::isfinite(v)) return std::string();
    // The shortest text that reads back as v, rounded in decimal: 2.675 becomes 2.68 as the
    // user typed it, not 2.67 as its binary neighbour would.
    char buf[400];
    // The buffer holds the longest fixed text of a finite double, about 309 integer digits.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    auto dot = s.find('.');
    std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
    std::string fp = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    auto d = static_cast<std::size_t>(decimals);
    // Rounds on the decimal digit after the last kept one. For 9.995 with two decimals, the digits
    // "999" round up to "1000" through the carry loop, giving "10.00".
    bool up = fp.size() > d && fp[d] >= '5';
    fp.resize(d, '0');
    std::string digits = ip + fp;
    if (up) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // A negative value that rounds to zero loses its sign: -0.004 with two decimals gives "0.00".
    bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string out = (neg && !zero) ? "-" : "";
    out += digits.substr(0, digits.size() - d);
    if (d > 0) out += "." + digits.substr(digits.size() - d);
    return out;
}

void encodeMemoPointer(const Field& f, std::uint32_t block, char* out) {
    if (f.width == 4) {
        putLe32(out, block);
        return;
    }
    // The digits are right-aligned after blank padding, so they must fit the column width.
    std::string digits = std::to_string(block);
    auto w = static_cast<std::size_t>(f.width);
    std::memset(out, ' ', w);
    std::memcpy(out + w - digits.size(), digits.data(), digits.size());
}

void encodeValue(const Field& f, const Value& v, char* out) {
    auto w = static_cast<std::size_t>(f.width);
    switch (f.type) {
    case FieldType::Character:
        putText(f, valueText(v), out);
        return;
    case FieldType::Other:
        if (std::holds_alternative<std::monostate>(v))
            blankField(f, out);
        else if (f.system) {
            std::string s = valueText(v);
            std::memset(out, 0, w);
            std::memcpy(out, s.data(), std::min(w, s.size()));
        } else
            putText(f, valueText(v), out);
        return;
    case FieldType::Memo:
        // Only a blank pointer is written here; a memo's text and block number are stored by the
        // caller through encodeMemoPointer.
        blankField(f, out);
        return;
    case FieldType::Numeric:
    case FieldType::Float: {
        if (isBlankText(v)) {
            blankField(f, out);
            return;
        }
        Value n = numericValue(v);
        std::string text;
        // An integer in an N column with no decimals keeps all its digits. Anything else is
        // formatted with the column's decimals: 5 in N(6,2) gives "5.00".
        if (const auto* i = std::get_if<std::int64_t>(&n); i && f.decimals == 0)
            text = std::to_string(*i);
        else
            text = formatFixed(asDouble(n), f.decimals);
        // A column with no room for the zero before the point (N(3,2) and the like, made by
        // other programs) stores ".50" as FoxPro does.
        if (text.size() > w && text.size() > 2 && text.compare(0, 2, "0.") == 0)
            text.erase(0, 1);
        else if (text.size() > w && text.size() > 3 && text.compare(0, 3, "-0.") == 0)
            text.erase(1, 1);
        // Non-finite values format as empty and fail. Values that are too wide fail too: 123.456
        // in N(5,2) becomes "123.46", six characters, which is out of bounds. Text that fits is
        // right-aligned after leading blanks.
        if (text.empty() || text.size() > w) outOfBounds();
        std::memset(out, ' ', w - text.size());
        std::memcpy(out + w - text.size(), text.data(), text.size());
        return;
    }
    case FieldType::Integer: {
        if (isBlankText(v)) {
            blankField(f, out);
            return;
        }
        Value n = numericValue(v);
        std::int64_t i;
        if (const auto* p = std::get_if<std::int64_t>(&n)) {
            i = *p;
        } else {
            double d = std::round(std::get<double>(n));
            // std::round rounds halves away from zero. The range test is done in double before the
            // cast, and it also fails for NaN.
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) outOfBounds();
            i = static_cast<std::int64_t>(d);
        }
        if (i < std::numeric_limits<std::int32_t>::min() ||
            i > std::numeric_limits<std::int32_t>::max())
            outOfBounds();
        // The value is stored as two's-complement little-endian 32 bits.
        putLe32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(i)));
        return;
    }
    case FieldType::Double: {
        if (isBlankText(v)) {
            blankField(f, out);
            return;
        }
        double d = asDouble(numericValue(v));
        // Copies the eight bytes of the double as the machine holds them; column decimals are not
        // applied.
        std::memcpy(out, &d, 8);
        return;
    }
    case FieldType::Currency: {
        if (isBlankText(v)) {
            blankField(f, out);
            return;
        }
        Value n = numericValue(v);
        std::int64_t units;
        // Currency is stored as an int64 count of ten-thousandths. kMax keeps the multiplication
        // from overflowing.
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10000;
        if (const auto* p = std::get_if<std::int64_t>(&n)) {
            if (*p > kMax || *p < -kMax) outOfBounds();
            units = *p * 10000;
        } else {
            // 1.23456 becomes round(12345.6), which is 12346, read back as 1.2346. The 9.2e18
            // bounds sit just inside the int64 range, so the cast is defined.
            double d = std::round(std::get<double>(n) * 10000.0);
            if (!(d > -9.2e18 && d < 9.2e18)) outOfBounds();
            units = static_cast<std::int64_t>(d);
        }
        std::memcpy(out, &units, 8);
        return;
    }
    case FieldType::Logical: {
        // Numbers must be exactly 0 or 1, and text is matched case-insensitively. Monostate and
        // empty text store 'F'.
        char c = 'F';
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            if (*i != 0 && *i != 1) mismatch();
            c = *i ? 'T' : 'F';
        } else if (const auto* d = std::get_if<double>(&v)) {
            if (*d != 0.0 && *d != 1.0) mismatch();
            c = *d != 0.0 ? 'T' : 'F';
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            std::string t(trimBoth(*s));
            for (char& ch : t)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
            if (t == "T" || t == ".T." || t == "Y" || t == "1")
                c = 'T';
            else if (t.empty() || t == "F" || t == ".F." || t == "N" || t == "0")
                c = 'F';
            else
                mismatch();
        }
        out[0] = c;
        return;
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        if (std::holds_alternative<std::monostate>(v)) {
            blankField(f, out);
            return;
        }
        const auto* s = std::get_if<std::string>(&v);
        // A number is refused; dates come in only as text.
        if (!s) mismatch();
        if (trimBoth(*s).empty()) {
            blankField(f, out);
            return;
        }
        int y, m, d;
        std::int64_t ms;
        if (!parseDateText(*s, y, m, d, ms)) mismatch();
        // D stores eight ASCII digits. T stores the Julian day, then the milliseconds of the day,
        // both little-endian.
        if (f.type == FieldType::Date) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
            std::memcpy(out, buf, 8);
        } else {
            putLe32(out, static_cast<std::uint32_t>(julianDay(y, m, d)));
            putLe32(out + 4, static_cast<std::uint32_t>(ms));
        }
        return;
    }
    }
}

// Integer Julian day number for a Gregorian date. For January and February a is 1, so they count
// as months 10 and 11 of a March-based year before the day counts are added.
std::int64_t julianDay(int y, int m, int d) {
    std::int64_t a = (14 - m) / 12;
    std::int64_t yy = y + 4800 - a;
    std::int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Inverse of julianDay by the same March-based arithmetic, so the two round-trip for the day
// numbers that decodeDateTime accepts.
void civilFromJulian(std::int64_t jd, int& y, int& m, int& d) {
    std::int64_t a = jd + 32044;
    std::int64_t b = (4 * a + 3) / 146097;
    std::int64_t c = a - 146097 * b / 4;
    std::int64_t dd = (4 * c + 3) / 1461;
    std::int64_t e = c - 1461 * dd / 4;
    std::int64_t mm = (5 * e + 2) / 153;
    d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
    m = static_cast<int>(mm + 3 - 12 * (mm / 10));
    y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

} // namespace dbf::detail
