#pragma once
// The two ways text is written into SQL: a value as a literal, a name as an identifier.
// Header-only, so the dialect translation and the engine share them without a link
// dependency between their libraries.
#include <string>
#include <string_view>

namespace sql {

namespace detail {
inline std::string enclose(std::string_view s, char mark) {
    std::string out;
    out.reserve(s.size() + 2);
    out += mark;
    for (char c : s) {
        if (c == mark) out += mark;
        out += c;
    }
    out += mark;
    return out;
}
} // namespace detail

// The one way a value is written into SQL text as a literal: 'text' with every quote doubled,
// so no value can end the literal or change the statement.
inline std::string quote(std::string_view value) {
    return detail::enclose(value, '\'');
}

// "name" with embedded double quotes doubled: a SQLite identifier whatever the name holds.
inline std::string quoteIdent(std::string_view name) {
    return detail::enclose(name, '"');
}

// True for a name that may be written into SQL text as it stands (a table or column built by
// the programs): not empty, ASCII letters, digits and "_" only.
inline bool isplainname(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

} // namespace sql
