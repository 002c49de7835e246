/*
 * Normalizes the many ways users type a date into "y-m-d" text, then parses that into a calendar
 * date checked for validity. Dates are written back as zero-padded yyyy-MM-dd. Today's date is
 * read through the program clock, so a fixed time also fixes today.
 */
#include "common/dates.h"

#include "common/clock.h"
#include "common/strings.h"
#include "text/textutil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace {

bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool toInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

// "yyyy-MM-dd" read as the short date format reads it: three numbers joined by "-", the
// month and day without leading zeros allowed.
bool parseShortDate(const std::string& text, Date& date) {
    auto parts = splitstr(text::trim(text), "-");
    if (parts.size() != 3) return false;
    long long y = 0, m = 0, d = 0;
    for (const auto& p : parts) {
        if (!allDigits(p) || p.size() > 4) return false;
    }
    if (!toInt(parts[0], y) || !toInt(parts[1], m) || !toInt(parts[2], d)) return false;
    // A year of one or two digits counts from 2000: "05-6-1" is 2005-06-01.
    if (parts[0].size() <= 2) y += 2000;
    Date ymd{std::chrono::year{static_cast<int>(y)}, std::chrono::month{static_cast<unsigned>(m)},
             std::chrono::day{static_cast<unsigned>(d)}};
    // ok() rejects impossible dates such as 2005-2-30 or month 13.
    if (!ymd.ok() || y < 1) return false;
    date = ymd;
    return true;
}

} // namespace

bool getdatefromstr(const std::string& text, Date& date) {
    std::string s = text::trim(text);
    if (s.empty()) return true;
    s = replacestr(replacestr(s, "/", "-"), ".", "-");
    // Chinese form: "2005年6月12日" becomes "2005-6-12". Without 日, "2005年6月" becomes "2005-6-", and
    // the appended "11" makes the day 11.
    if (s.find("年") != std::string::npos) {
        s = replacestr(replacestr(s, "年", "-"), "月", "-");
        if (s.find("日") != std::string::npos)
            s = replacestr(s, "日", "");
        else
            s += "11";
    } else if (s.find('-') == std::string::npos) {
        if (!allDigits(s)) return false;
        // Six digits are year and month, so "200506" gives 2005-06-1; eight digits add the day, so
        // "20050612" gives 2005-06-12.
        if (s.size() == 6)
            s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-1";
        else if (s.size() == 8)
            s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
        else
            return false;
    } else {
        std::string ignored;
        // When replacestr reports a count other than two, the text holds only year and month, so
        // "2005.6" becomes "2005-6-1".
        if (replacestr(s, "-", "-", ignored) != 2) s += "-1";
    }
    return parseShortDate(s, date);
}

std::string datetostr(const Date& date) {
    // Sixteen bytes hold a four-digit year, two two-digit fields, the separators and the
    // terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buf;
}

Date today() {
    const QDate d = currenttime().date();
    return Date{std::chrono::year{d.year()}, std::chrono::month{static_cast<unsigned>(d.month())},
                std::chrono::day{static_cast<unsigned>(d.day())}};
}
