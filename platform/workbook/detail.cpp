/*
 * Shared helpers the readers call to turn stored bytes into text: resolving relationship targets
 * to part names, decoding _xHHHH_ escapes into UTF-8, normalizing ISO 8601 dates and recognizing
 * compound files by their signature. The functions keep no state. The small parsers in the
 * anonymous namespace (hexvalue, escapeat, digits) report failure with -1 or false rather than
 * throwing, so each caller decides whether a malformed value is refused. decodeescapes emits every
 * code point through appendutf8. isencryptedpackage answers true only for input that
 * iscompoundfile accepts.
 */
#include "workbook/detail.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace workbook {

namespace {

// Reads one hex digit in either case as 0..15. Any other character gives -1, which callers read as
// "not an escape".
int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an escape "_xHHHH_" at `i`, or -1.
int escapeat(std::string_view s, std::size_t i) {
    // The form is a fixed seven characters, so "_x0041_" yields 0x41. A short tail, a missing
    // closing underscore or any non-hex character among the four gives -1, and the text is then
    // copied literally.
    if (i + 7 > s.size() || s[i] != '_' || (s[i + 1] != 'x' && s[i + 1] != 'X') || s[i + 6] != '_')
        return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexvalue(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Reads exactly n decimal digits starting at `at`, so "2009" gives 2009. It returns false when the
// view is too short or a non-digit appears; `value` then holds only the digits read so far.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace

// Picks 1 to 4 bytes by range. For U+00E9: 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9, giving
// C3 A9.
void appendutf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Percent escapes are decoded before splitting, so "%2F" acts as a separator and "%2E%2E" as "..".
// For dir "xl/worksheets/" and target "../media/a.png" the result is "xl/media/a.png". A leading
// "/" only changes the base; the result never starts with "/".
std::string resolvetarget(const std::string& dir, std::string_view target) {
    if (target.empty()) return {};
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && hexvalue(target[i + 1]) >= 0 &&
            hexvalue(target[i + 2]) >= 0) {
            decoded += static_cast<char>(hexvalue(target[i + 1]) * 16 + hexvalue(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i] == '\\' ? '/' : target[i];
        }
    }
    // decoded cannot be empty here, because an empty target already returned.
    const std::string path = decoded[0] == '/' ? decoded : dir + decoded;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The `<=` makes the piece after the last slash, or the whole path when there is none, get
    // processed. Empty pieces from "//" or a trailing slash are dropped.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string piece = path.substr(start, slash - start);
        if (piece == "..") {
            // A ".." with nothing left to pop would climb out of the package, so the whole target
            // is rejected with "".
            if (parts.empty()) return {};
            parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::string decodeescapes(std::string_view s) {
    // With no underscore the text cannot hold an escape, so it is returned as it is.
    if (s.find('_') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const int unit = escapeat(s, i);
        if (unit < 0) {
            out += s[i++];
            continue;
        }
        i += 7;
        char32_t c = static_cast<char32_t>(unit);
        // A high surrogate joins a following low-surrogate escape: "_xD83D__xDE00_" gives 0x10000
        // + (0x3D << 10) + 0x200 = U+1F600. A high surrogate without a low partner becomes U+FFFD,
        // and the next escape is then decoded on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapeat(s, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                    (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            } else {
                c = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate that no high surrogate came before.
            c = 0xFFFD;
        }
        appendutf8(out, c);
    }
    return out;
}

bool isodate(std::string_view s, std::string& out) {
    // The defaults are the base day used when only a time is present, so "08:30" reads "1899-12-31
    // 08:30:00".
    int y = 1899, m = 12, d = 31, hh = 0, mm = 0, ss = 0;
    std::size_t i = 0;
    bool date = false;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
        using namespace std::chrono;
        // std::chrono checks the calendar, so "2009-02-29" or month 13 fails here.
        if (!year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok())
            return false;
        i = 10;
        date = true;
        // Either 'T' or a space may separate the date from the time.
        if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) ++i;
    }
    bool time = false;
    // A time needs hh:mm at least. Seconds are optional, and a fractional part is skipped without
    // reaching the output.
    if (i < s.size() && s.size() - i >= 5 && s[i + 2] == ':') {
        if (!digits(s, i, 2, hh) || !digits(s, i + 3, 2, mm)) return false;
        i += 5;
        if (i < s.size() && s[i] == ':') {
            if (!digits(s, i + 1, 2, ss)) return false;
            i += 3;
        }
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i;
        }
        if (hh > 23 || mm > 59 || ss > 59) return false;
        time = true;
    }
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-') && time) {
        int zh = 0, zm = 0;
        if (!digits(s, i + 1, 2, zh) || s.size() < i + 6 || !digits(s, i + 4, 2, zm)) return false;
        i += 6;
    }
    // Leftover characters, or input with neither a date nor a time, fail.
    if (i != s.size() || (!date && !time)) return false;
    char buf[64];
    // A time of exactly 00:00:00 is written as the date alone, so "2009-05-01T00:00:00Z" gives
    // "2009-05-01".
    if (hh || mm || ss)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    out = buf;
    return true;
}

bool iscompoundfile(std::string_view bytes) {
    // The fixed eight-byte signature a compound file starts with; anything shorter is not one.
    static const unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool isencryptedpackage(std::string_view bytes) {
    // directory entries name their streams in UTF-16LE
    static const std::string name = [] {
        // Each ASCII letter followed by a zero byte is its UTF-16LE form. The string is built
        // once, on the first call.
        std::string n;
        for (const char c : std::string_view("EncryptedPackage")) {
            n += c;
            n += '\0';
        }
        return n;
    }();
    // The name is searched for anywhere in the file rather than found by walking the directory, so
    // any compound file containing these bytes counts.
    return iscompoundfile(bytes) && std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
}

} // namespace workbook
