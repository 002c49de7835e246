#pragma once
// Internal to the SQL layer: ASCII case folding of names and quoting of SQLite identifiers.
#include <string>
#include <string_view>

namespace sql::names {

inline std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

inline std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "name" with embedded quotes doubled: a SQLite identifier whatever the name holds.
inline std::string quoteIdent(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

} // namespace sql::names
