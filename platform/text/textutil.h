#pragma once
// Small text helpers every layer shares. Case folding is ASCII only and independent of the
// locale: the data's names and codes are ASCII, and Chinese text must pass through unchanged.
// Blanks are space, tab, CR, LF, vertical tab and form feed.
#include <string>
#include <string_view>

namespace text {

inline constexpr std::string_view kBlanks = " \t\r\n\v\f";

inline bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// Without leading and trailing blanks.
inline std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(kBlanks);
    return std::string(s.substr(b, e - b + 1));
}
// Without trailing blanks.
inline std::string trimRight(std::string_view s) {
    auto e = s.find_last_not_of(kBlanks);
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}
// Without leading blanks.
inline std::string trimLeft(std::string_view s) {
    auto b = s.find_first_not_of(kBlanks);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

inline char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperChar(c);
    return r;
}
inline std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerChar(c);
    return r;
}

// Equal without regard to ASCII letter case.
inline bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    return true;
}

// `s` begins / ends with `affix` without regard to ASCII letter case.
inline bool istartsWith(std::string_view s, std::string_view affix) {
    return s.size() >= affix.size() && iequals(s.substr(0, affix.size()), affix);
}
inline bool iendsWith(std::string_view s, std::string_view affix) {
    return s.size() >= affix.size() && iequals(s.substr(s.size() - affix.size()), affix);
}

} // namespace text
