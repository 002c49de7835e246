/*
 * Splits a FoxPro SQL statement into tokens in one left-to-right pass over its bytes. tokenize
 * skips blanks and reads quoted text, dot-led forms (.T., .AND., .5, the dot of alias.column),
 * numbers, words, :parameters and one- or two-byte operators. numberEnd decides whether a run
 * starting with a digit or point is a number or a name. excerpt cuts the error context, and every
 * failure is thrown as foxsql::Error.
 */
#include "sql/foxsql_lexer.h"
#include "sql/foxsql.h"
#include "text/textutil.h"

#include <algorithm>

namespace foxsql::detail {

// Also used by numberEnd to reject a number that runs straight into letters.
bool isWordByte(unsigned char c) {
    // Bytes of multi-byte UTF-8 characters count as letters, so Chinese names stay words.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}

static bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The end of a number written at `i` (digits, a decimal point, an exponent: 12, 1.5, .5, 1.,
// 1.5e3, 2E-4), or `i` when the text there is no number. A run of word bytes that only begins
// like a number ("2010_10001_xm_gg", "1e3x") is a name.
static std::size_t numberEnd(std::string_view sql, std::size_t i) {
    const std::size_t n = sql.size();
    std::size_t j = i;
    while (j < n && isDigit(sql[j]))
        ++j;
    // A lone "." has no digits on either side, so it is not a number.
    const bool intDigits = j > i;
    bool fracDigits = false;
    if (j < n && sql[j] == '.') {
        std::size_t k = j + 1;
        while (k < n && isDigit(sql[k]))
            ++k;
        fracDigits = k > j + 1;
        // "1." is a number; in "1.AND." the point begins the next token
        if (fracDigits || (intDigits && !(k < n && isWordByte(static_cast<unsigned char>(sql[k])))))
            j = k;
    }
    // Neither side of an optional point has digits ("e3", "."), so the text is not a number.
    if (!intDigits && !fracDigits) return i;
    // The exponent is taken only when digits follow. In "1e" j stays on the 'e', and the check
    // below turns the whole run into a name.
    if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
        const std::size_t digits = k;
        while (k < n && isDigit(sql[k]))
            ++k;
        if (k > digits) j = k;
    }
    // For "1e3x" j stops on 'x', and for "2010_10001" it stops on '_'. A number followed by a word
    // byte returns i, so tokenize reads the run as a word.
    if (j < n && isWordByte(static_cast<unsigned char>(sql[j]))) return i;
    return j;
}

static std::string excerpt(std::string_view sql, std::size_t pos) {
    // pos is a token start below sql.size(), so the subtraction cannot wrap. The excerpt is at
    // most 20 bytes.
    std::size_t len = std::min<std::size_t>(sql.size() - pos, 20);
    // never cut a multi-byte character in half
    while (len > 0 && pos + len < sql.size() &&
           (static_cast<unsigned char>(sql[pos + len]) & 0xC0) == 0x80)
        --len;
    return std::string(sql.substr(pos, len));
}

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // The length is taken as i - start, so every caller must advance i before calling push.
    auto push = [&](Tok type, std::string text, std::size_t start) {
        out.push_back(Token{type, std::move(text), start, i - start});
    };
    // A NUL would silently end the text at the database's C interface.
    if (sql.find('\0') != std::string_view::npos) throw Error("NUL character in statement.");
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        const std::size_t start = i;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            // '...' doubles an inner quote; FoxPro's "..." has no escape and simply ends at
            // the next double quote.
            std::string text;
            ++i;
            bool closed = false;
            while (i < n) {
                // Example: 'it''s' yields the text it's. Inside "..." a doubled quote ends the
                // literal and starts a new one.
                if (sql[i] == static_cast<char>(c)) {
                    if (c == '\'' && i + 1 < n && sql[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                // Bytes are copied unchanged, so multi-byte characters pass through whole.
                text += sql[i++];
            }
            if (!closed)
                throw Error("Unterminated text literal near '" + excerpt(sql, start) + "'.");
            push(Tok::String, std::move(text), start);
            continue;
        }
        if (c == '.') {
            // .T. .F. .NULL. .AND. .OR. .NOT., a number such as .5, or the dot of alias.column
            // "alias.column": the point right after a name; "select .5" has a blank between
            const bool afterName =
                !out.empty() && (out.back().type == Tok::Word || out.back().type == Tok::RParen) &&
                out.back().pos + out.back().len == i;
            if (!afterName) {
                std::size_t j = i + 1;
                // The scan covers letters only, not digits, so ".5" stops at once (j == i + 1) and
                // reaches numberEnd.
                while (j < n && isWordByte(static_cast<unsigned char>(sql[j])) && !isDigit(sql[j]))
                    ++j;
                // A closing point is required. A word such as ".x." matches no literal and falls
                // through to the number test and then to Dot.
                if (j > i + 1 && j < n && sql[j] == '.') {
                    const std::string_view w = sql.substr(i + 1, j - i - 1);
                    const char* literal = nullptr;
                    const char* word = nullptr;
                    // FoxPro's .Y. and .N. are accepted as synonyms for true and false.
                    if (text::iequals(w, "t") || text::iequals(w, "y"))
                        literal = "1";
                    else if (text::iequals(w, "f") || text::iequals(w, "n"))
                        literal = "0";
                    else if (text::iequals(w, "null"))
                        literal = "NULL";
                    else if (text::iequals(w, "and"))
                        word = "AND";
                    else if (text::iequals(w, "or"))
                        word = "OR";
                    else if (text::iequals(w, "not"))
                        word = "NOT";
                    if (literal || word) {
                        // The token spans both points, so ".NULL." has len 6.
                        i = j + 1;
                        push(literal ? Tok::Literal : Tok::Word, literal ? literal : word, start);
                        continue;
                    }
                }
                // Example: ".5e2" ends after the '2' and becomes one Number token.
                const std::size_t number = numberEnd(sql, i);
                if (number > i) {
                    i = number;
                    push(Tok::Number, std::string(sql.substr(start, i - start)), start);
                    continue;
                }
            }
            ++i;
            push(Tok::Dot, ".", start);
            continue;
        }
        if (isWordByte(c)) {
            // The number test comes first, but a table name like "2010_10001_xm_gg" makes
            // numberEnd return i and is read as a Word.
            const std::size_t number = numberEnd(sql, i);
            if (number > i) {
                i = number;
                push(Tok::Number, std::string(sql.substr(start, i - start)), start);
                continue;
            }
            while (i < n && isWordByte(static_cast<unsigned char>(sql[i])))
                ++i;
            push(Tok::Word, std::string(sql.substr(start, i - start)), start);
            continue;
        }
        // A parameter needs at least one word byte after ':' or '@'. The text keeps its prefix.
        if (c == ':' || c == '@') {
            ++i;
            while (i < n && isWordByte(static_cast<unsigned char>(sql[i])))
                ++i;
            if (i == start + 1) throw Error("Syntax error near '" + excerpt(sql, start) + "'.");
            push(Tok::Param, std::string(sql.substr(start, i - start)), start);
            continue;
        }
        switch (c) {
        case '(':
            ++i;
            push(Tok::LParen, "(", start);
            continue;
        case ')':
            ++i;
            push(Tok::RParen, ")", start);
            continue;
        case ',':
            ++i;
            push(Tok::Comma, ",", start);
            continue;
        case ';':
            ++i;
            push(Tok::Semicolon, ";", start);
            continue;
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        // '#' is kept as written. The translator rewrites it to <>.
        case '#':
            ++i;
            push(Tok::Op, std::string(1, static_cast<char>(c)), start);
            continue;
        case '=':
            // "==" is one Op token, distinct from "=".
            i += (i + 1 < n && sql[i + 1] == '=') ? 2 : 1;
            push(Tok::Op, std::string(sql.substr(start, i - start)), start);
            continue;
        case '<':
            // '<' pairs with '=' or '>', so "<>" is one token.
            i += (i + 1 < n && (sql[i + 1] == '=' || sql[i + 1] == '>')) ? 2 : 1;
            push(Tok::Op, std::string(sql.substr(start, i - start)), start);
            continue;
        case '>':
        case '!':
            // A bare '!' is also emitted as an Op.
            i += (i + 1 < n && sql[i + 1] == '=') ? 2 : 1;
            push(Tok::Op, std::string(sql.substr(start, i - start)), start);
            continue;
        default:
            throw Error("Syntax error near '" + excerpt(sql, start) + "'.");
        }
    }
    // Every list ends with an End token at offset n with length 0, even for empty or blank input.
    out.push_back(Token{Tok::End, "", n, 0});
    return out;
}

} // namespace foxsql::detail
