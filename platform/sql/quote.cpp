/*
 * Writes a value as an SQL literal: quoted, with each embedded quote doubled, so it's becomes
 * 'it''s'.
 */
#include "sql/quote.h"

namespace sql {

std::string quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (char c : value) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

} // namespace sql
