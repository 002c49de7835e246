#pragma once
// Tokens of the FoxPro SQL dialect, shared by the translator's parts.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace foxsql::detail {

enum class Tok {
    End,
    Word,    // identifier or keyword, as written (may begin with a digit: "2010_x_tab")
    Number,  // as written
    String,  // the text itself, quotes removed and '' undone
    Param,   // ":name", as written
    Literal, // .T. .F. .NULL. already in their SQLite form (1, 0, NULL)
    Op,      // + - * / % = == <> != # < > <= >= !
    LParen,
    RParen,
    Comma,
    Dot,
    Semicolon,
};

struct Token {
    Tok type = Tok::End;
    std::string text;
    std::size_t pos = 0; // byte offset in the statement
    std::size_t len = 0; // bytes of source the token spans
};

// Throws foxsql::Error for text that forms no token (a stray character, an open literal).
std::vector<Token> tokenize(std::string_view sql);

bool isWordByte(unsigned char c);

} // namespace foxsql::detail
