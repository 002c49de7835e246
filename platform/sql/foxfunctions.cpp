// The FoxPro functions and the GBK collation, as registered on every connection.
// Text positions and lengths count GBK bytes (as FoxPro does with its double-byte text), and
// no result ever splits a character.
#include "sql/dbfvtab.h"

#include "text/gbk.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace sql {
namespace {

// The text is fetched before its byte count, which a braced initialiser evaluates in that order,
// so the length is that of the UTF-8 form. A null pointer, from SQL NULL for example, becomes an
// empty view.
std::string_view textOf(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return {reinterpret_cast<const char*>(p ? p : reinterpret_cast<const unsigned char*>("")),
            static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass views into temporary strings
// or argument buffers.
void resultText(sqlite3_context* ctx, std::string_view s) {
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}
// Only the INTEGER and REAL storage classes count; text such as '12' is treated as text.
bool isNumber(sqlite3_value* v) {
    int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// Length in bytes of the UTF-8 sequence starting with byte c.
std::size_t utf8Len(unsigned char c) {
    // A continuation byte or an invalid lead byte counts as one byte, so a walk over broken text
    // still advances.
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

// Walks the characters of a UTF-8 text with their GBK widths.
template <typename F> void eachChar(std::string_view s, F&& f) {
    // n is clamped to the bytes that remain, so a truncated sequence at the end never runs past
    // the text. Every non-ASCII character counts width 2, its size as GBK double-byte text. The
    // callback stops the walk by returning false.
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = std::min(utf8Len(static_cast<unsigned char>(s[i])), s.size() - i);
        int width = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : 2;
        if (!f(i, n, width)) return;
        i += n;
    }
}

// FoxPro "+": numbers are added, two non-numbers are joined as text, and a number mixed with text
// is an error. A NULL on either side gives NULL.
void foxAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* a = argv[0];
    sqlite3_value* b = argv[1];
    if (isNull(a) || isNull(b)) {
        sqlite3_result_null(ctx);
        return;
    }
    if (isNumber(a) && isNumber(b)) {
        // Two integers stay integer while the sum fits in 64 bits. On overflow, or with any REAL
        // operand, the sum is computed in double, so 9223372036854775807 + 1 gives about 9.22e18.
        if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
            long long r;
            if (!__builtin_add_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &r)) {
                sqlite3_result_int64(ctx, r);
                return;
            }
        }
        sqlite3_result_double(ctx, sqlite3_value_double(a) + sqlite3_value_double(b));
        return;
    }
    if (!isNumber(a) && !isNumber(b)) {
        std::string s(textOf(a));
        s += textOf(b);
        resultText(ctx, s);
        return;
    }
    sqlite3_result_error(ctx, "Operator/operand type mismatch.", -1);
}

// Both is Left | Right, so foxTrim tests each bit separately.
enum TrimSide { Left = 1, Right = 2, Both = 3 };

// Only the blank character is removed, not tabs or line ends; the view is narrowed in place and
// copied once by resultText.
template <int Side> void foxTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string_view s = textOf(argv[0]);
    if (Side & Left)
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
    if (Side & Right)
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
    resultText(ctx, s);
}

// Keeps whole characters while their GBK widths add up to at most n. A double-byte character that
// would cross the limit is left out: LEFT('a中b', 2) gives 'a', because 1 + 2 > 2. An n of zero or
// less gives ''.
void foxLeft(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string_view s = textOf(argv[0]);
    long long n = sqlite3_value_int64(argv[1]);
    std::size_t end = 0;
    long long used = 0;
    eachChar(s, [&](std::size_t i, std::size_t len, int w) {
        if (used + w > n) return false;
        used += w;
        end = i + len;
        return true;
    });
    resultText(ctx, s.substr(0, end));
}

// First sums the widths, then skips characters from the front until at least total - n bytes are
// skipped. For 'a中b' with n = 2: total 4, skip 2; 'a' makes 1, '中' makes 3, so the result is 'b'
// and the straddling character is dropped.
void foxRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string_view s = textOf(argv[0]);
    long long n = sqlite3_value_int64(argv[1]);
    long long total = 0;
    eachChar(s, [&](std::size_t, std::size_t, int w) {
        total += w;
        return true;
    });
    // Skip characters until the rest fits in n bytes.
    long long skip = total - n;
    // With skip of zero or less the whole text fits and start stays 0. Otherwise start is preset
    // to the end, so skipping every character yields ''.
    std::size_t start = 0;
    long long skipped = 0;
    if (skip > 0) {
        start = s.size();
        eachChar(s, [&](std::size_t i, std::size_t, int w) {
            if (skipped >= skip) {
                start = i;
                return false;
            }
            skipped += w;
            return true;
        });
    }
    resultText(ctx, s.substr(start));
}

void foxSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (isNull(argv[i])) {
            sqlite3_result_null(ctx);
            return;
        }
    std::string_view s = textOf(argv[0]);
    long long from = sqlite3_value_int64(argv[1]) - 1; // byte offset where the result starts
    // Without a length the count is effectively unbounded. A start below 1 is clamped to the first
    // position.
    long long count = argc > 2 ? sqlite3_value_int64(argv[2]) : (1LL << 62);
    if (from < 0) from = 0;
    std::size_t begin = s.size(), end = s.size();
    long long pos = 0, taken = 0;
    bool started = false;
    // Widths are added to pos until it reaches `from`. A start that falls inside a double-byte
    // character moves on to the next one: SUBSTR('中文', 2) gives '文'. Taking then stops before the
    // first character that would exceed `count`, so a count of zero or less gives ''.
    eachChar(s, [&](std::size_t i, std::size_t len, int w) {
        if (!started) {
            if (pos >= from) {
                started = true;
                begin = i;
                end = i;
            } else {
                pos += w;
                return true;
            }
        }
        if (taken + w > count) return false;
        taken += w;
        end = i + len;
        return true;
    });
    // A start beyond the end of the text gives the empty string.
    if (!started) {
        resultText(ctx, "");
        return;
    }
    resultText(ctx, s.substr(begin, end - begin));
}

// LEN counts GBK bytes through gbk::byteLength, consistent with the positions used by LEFT, RIGHT
// and SUBSTR.
void foxLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<long long>(gbk::byteLength(textOf(argv[0]))));
}

// FoxPro VAL: the number at the start of the text after blanks; 0 when there is none.
void foxVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // A numeric argument is returned unchanged, keeping its type.
    if (isNumber(argv[0])) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    // Reads an optional sign, digits, and an optional fraction, after leading blanks only. At
    // least one digit is required: '.', '-' or 'abc' give 0, while '-.5' gives -0.5.
    std::string_view s = textOf(argv[0]);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digitsStart = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    bool isReal = false;
    if (i < s.size() && s[i] == '.') {
        isReal = true;
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
    }
    if (i == digitsStart || (isReal && i == digitsStart + 1)) {
        sqlite3_result_int64(ctx, 0);
        return;
    }
    // The exponent is taken only when a digit follows the e and its optional sign, so '1e' reads
    // as 1 and '2e3x' as 2000.0.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            isReal = true;
            i = j;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                ++i;
        }
    }
    std::string_view num = s.substr(0, i);
    // from_chars does not accept a leading '+', so the sign is dropped first.
    if (!num.empty() && num.front() == '+') num.remove_prefix(1);
    // The integer reading is tried first. One that does not fit in 64 bits, such as twenty nines,
    // falls through to double and gives about 1e20.
    if (!isReal) {
        long long v = 0;
        auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
        if (ec == std::errc() && p == num.data() + num.size()) {
            sqlite3_result_int64(ctx, v);
            return;
        }
    }
    double d = 0;
    std::from_chars(num.data(), num.data() + num.size(), d);
    sqlite3_result_double(ctx, d);
}

// FoxPro STR(n [, length [, decimals]]): right-aligned in `length` (10) characters, rounded
// to `decimals` (0); fewer decimals when the number needs the room, asterisks when even the
// integer part does not fit.
void foxStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Any NULL argument gives NULL.
    for (int i = 0; i < argc; ++i)
        if (isNull(argv[i])) {
            sqlite3_result_null(ctx);
            return;
        }
    double v = sqlite3_value_double(argv[0]);
    long long width = argc > 1 ? sqlite3_value_int64(argv[1]) : 10;
    long long decimals = argc > 2 ? sqlite3_value_int64(argv[2]) : 0;
    // A width outside 1..255 falls back to 10, and decimals are clamped to 0..18, which keeps
    // every formatted result within buf.
    if (width < 1 || width > 255) width = 10;
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    char buf[512];
    // Decimals are dropped one at a time until the text fits. STR(123.456, 5, 2) tries '123.46' (6
    // characters), then '123.5' (5), and returns '123.5'.
    for (long long d = decimals; d >= 0; --d) {
        // FoxPro rounds halves away from zero; printf would round them to even.
        double scale = std::pow(10.0, static_cast<double>(d));
        // Rounding is done on the scaled value before printf sees it. Magnitudes of 1e15 and more
        // are printed without this step.
        double r = std::fabs(v) < 1e15 ? std::round(v * scale) / scale : v;
        int n = std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(d), r);
        if (n > 0 && n <= width) {
            std::string out(static_cast<std::size_t>(width - n), ' ');
            out.append(buf, static_cast<std::size_t>(n));
            resultText(ctx, out);
            return;
        }
    }
    // Even with no decimals the number did not fit, so the result is `width` asterisks:
    // STR(123456, 3) gives '***'.
    resultText(ctx, std::string(static_cast<std::size_t>(width), '*'));
}

// NULL is false and numbers are true when nonzero. Text, and a blob read as text, is true only in
// the listed spellings, so 'TRUE' or '.Y.' are false.
bool truthy(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(v) != 0;
    case SQLITE_FLOAT:
        return sqlite3_value_double(v) != 0.0;
    default: {
        std::string_view s = textOf(v);
        return s == "T" || s == "t" || s == ".T." || s == ".t." || s == "1" || s == "Y" || s == "y";
    }
    }
}

// SQLite evaluates all three arguments before the call; the chosen one is returned with its own
// type.
void foxIif(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, truthy(argv[0]) ? argv[1] : argv[2]);
}

void foxNvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, isNull(argv[0]) ? argv[1] : argv[0]);
}

// Returns 1 or 0, never NULL.
void foxIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int(ctx, isNull(argv[0]) ? 1 : 0);
}

// Numbers are empty at zero. Text or a blob is empty when it holds only blanks, tabs, CR or LF,
// which includes the empty string.
void foxEmpty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    bool empty = false;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        empty = false; // FoxPro: EMPTY(.NULL.) is false
        break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        empty = sqlite3_value_double(v) == 0.0;
        break;
    default: {
        std::string_view s = textOf(v);
        empty = s.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }
    }
    sqlite3_result_int(ctx, empty ? 1 : 0);
}

// Skips the common prefix, and a text that is a prefix of the other sorts first.
int gbkCollate(void*, int na, const void* a, int nb, const void* b) {
    std::string_view x(static_cast<const char*>(a), static_cast<std::size_t>(na));
    std::string_view y(static_cast<const char*>(b), static_cast<std::size_t>(nb));
    std::size_t n = std::min(x.size(), y.size());
    std::size_t i = 0;
    while (i < n && x[i] == y[i]) ++i;
    // Equal up to the shorter length: the shorter text sorts first, and equal lengths compare
    // equal.
    if (i == n) return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    auto cx = static_cast<unsigned char>(x[i]);
    auto cy = static_cast<unsigned char>(y[i]);
    // Up to the first difference both texts agree. When one side differs with an ASCII
    // character there, GBK orders like UTF-8 does (every double-byte code lies above ASCII).
    if (cx < 0x80 || cy < 0x80) return cx < cy ? -1 : 1;
    while (i > 0 && (static_cast<unsigned char>(x[i]) & 0xC0) == 0x80) --i;
    // The start was moved back to the first byte of the character holding the difference. The
    // shared prefix makes that position the same in both texts, so gbk::compareUtf8 sees whole
    // characters on both sides.
    int c = gbk::compareUtf8(x.substr(i), y.substr(i));
    if (c != 0) return c;
    // Different texts never compare equal, even when GBK cannot tell them apart.
    c = x.substr(i).compare(y.substr(i));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- functions whose cost is not linear in their texts -----------------------------------
// SQLite's own LIKE, instr and replace compare the pattern at every position of the text, so one
// call over texts of a few megabytes can run for minutes between two steps of the statement,
// where the time bound cannot stop it. These search with memmem (linear in both texts) or
// watch the statement's deadline themselves.

Deadline* deadlineOf(sqlite3_context* ctx) {
    // The user data passed to add() at registration; it is null for every function registered
    // without a deadline.
    return static_cast<Deadline*>(sqlite3_user_data(ctx));
}

// A negative new value makes sqlite3_limit only report the connection's current limit.
std::int64_t lengthLimit(sqlite3_context* ctx) {
    return sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
}

void timedOut(sqlite3_context* ctx) {
    sqlite3_result_error(ctx, "interrupted: the statement ran out of time", -1);
}

// One character of a UTF-8 text at i (a broken sequence counts byte by byte).
std::size_t charAt(std::string_view s, std::size_t i) {
    // Precondition: i < s.size(). A lead byte not followed by enough continuation bytes counts as
    // one byte, so a broken sequence never swallows the ASCII that follows it.
    std::size_t n = std::min(utf8Len(static_cast<unsigned char>(s[i])), s.size() - i);
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

enum class Match { Yes, No, OutOfTime };

// FoxPro LIKE, case-sensitive: % any run of characters, _ one character, `escape` (when not
// empty) makes the next pattern character literal. The greedy walk goes back only to the
// last %, so it needs at most text x pattern steps; the deadline is asked every 64K steps.
Match likeMatch(std::string_view pat, std::string_view str, std::string_view escape,
                Deadline* deadline) {
    // starP is npos until a % has been seen. starS is the text position the last % has absorbed up
    // to.
    std::size_t p = 0, s = 0;
    std::size_t starP = std::string_view::npos, starS = 0;
    std::uint32_t steps = 0;
    while (s < str.size()) {
        // The deadline is checked when the 32-bit step counter's low 16 bits wrap to zero; a null
        // deadline is never checked.
        if ((++steps & 0xFFFF) == 0 && deadline && deadline->expired()) return Match::OutOfTime;
        if (p < pat.size()) {
            std::size_t pn = charAt(pat, p);
            std::string_view pc = pat.substr(p, pn);
            if (escape.empty() || pc != escape) {
                if (pc == "%") {
                    starP = p;
                    p += pn;
                    starS = s;
                    continue;
                }
                if (pc == "_") {
                    p += pn;
                    s += charAt(str, s);
                    continue;
                }
            } else { // escaped: the next character is literal
                // An escape as the last pattern character cannot match anything.
                if (p + pn >= pat.size()) return Match::No;
                p += pn;
                pn = charAt(pat, p);
                pc = pat.substr(p, pn);
            }
            // The pattern character is compared bytewise with the text at s;
            // std::string_view::compare clamps at the end of the text.
            if (str.compare(s, pn, pc) == 0) {
                p += pn;
                s += pn;
                continue;
            }
        }
        // On a mismatch, the pattern restarts just after the last %, which is a single byte, and
        // the % absorbs one more text character. Pattern '%b' against 'ab' fails at 'a', retries
        // from text position 1, and matches.
        if (starP == std::string_view::npos) return Match::No;
        p = starP + 1;
        starS += charAt(str, starS);
        s = starS;
    }
    // Once the text is used up, only trailing % characters may be left in the pattern.
    while (p < pat.size() && pat[p] == '%' && (escape.empty() || escape != "%"))
        ++p;
    return p == pat.size() ? Match::Yes : Match::No;
}

// like(pattern, text [, escape]), as SQLite calls it for "text LIKE pattern [ESCAPE e]".
void foxLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (isNull(argv[i])) {
            sqlite3_result_null(ctx);
            return;
        }
    // SQLite passes the pattern first and the text second.
    std::string_view pat = textOf(argv[0]);
    std::string_view str = textOf(argv[1]);
    std::string_view escape;
    if (argc > 2) {
        escape = textOf(argv[2]);
        // ESCAPE must be exactly one UTF-8 character, whatever its byte length.
        if (escape.empty() || charAt(escape, 0) != escape.size()) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // The same pattern length limit that SQLite's built-in LIKE enforces, read from the
    // connection.
    if (static_cast<std::int64_t>(pat.size()) >
        sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    switch (likeMatch(pat, str, escape, deadlineOf(ctx))) {
    case Match::Yes:
        sqlite3_result_int(ctx, 1);
        break;
    case Match::No:
        sqlite3_result_int(ctx, 0);
        break;
    case Match::OutOfTime:
        timedOut(ctx);
        break;
    }
}

bool bothBlobs(sqlite3_value** argv) {
    return sqlite3_value_type(argv[0]) == SQLITE_BLOB && sqlite3_value_type(argv[1]) == SQLITE_BLOB;
}

// A zero-length blob can have a null pointer, so it becomes an empty view.
std::string_view bytesOf(sqlite3_value* v) {
    const void* p = sqlite3_value_blob(v);
    return {p ? static_cast<const char*>(p) : "", static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

// The first test covers both a start past the end and a needle longer than what remains, so the
// pointer arithmetic below stays within the buffer.
std::size_t findBytes(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.size() > hay.size() - std::min(from, hay.size())) return std::string_view::npos;
    // memchr for a one-byte needle; memmem otherwise. Both run in time linear in the texts.
    const void* at =
        needle.size() == 1
            ? std::memchr(hay.data() + from, needle[0], hay.size() - from)
            : ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data())
              : std::string_view::npos;
}

// instr(text, part): the 1-based character position of the first occurrence, 0 when none
// (byte position for two blobs).
void foxInstr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    // Only when both arguments are blobs is the search bytewise with a byte position; otherwise
    // both are read as text.
    const bool blobs = bothBlobs(argv);
    std::string_view hay = blobs ? bytesOf(argv[0]) : textOf(argv[0]);
    std::string_view needle = blobs ? bytesOf(argv[1]) : textOf(argv[1]);
    std::size_t at = findBytes(hay, needle, 0);
    if (at == std::string_view::npos) {
        sqlite3_result_int64(ctx, 0);
        return;
    }
    std::int64_t pos = 1;
    if (blobs) {
        pos += static_cast<std::int64_t>(at);
    } else {
        // The character position is 1 plus the number of lead bytes before the match: 'a' in '中a'
        // is found at byte 3, giving position 2.
        for (std::size_t i = 0; i < at; ++i)
            if ((static_cast<unsigned char>(hay[i]) & 0xC0) != 0x80) ++pos;
    }
    sqlite3_result_int64(ctx, pos);
}

// replace(text, from, to): every occurrence of `from` replaced, refused before it is built
// when the result would pass the length limit; an empty `from` leaves the text as it is.
void foxReplace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int i = 0; i < 3; ++i)
        if (isNull(argv[i])) {
            sqlite3_result_null(ctx);
            return;
        }
    std::string_view str = textOf(argv[0]);
    std::string_view from = textOf(argv[1]);
    // An empty `from` returns the first argument itself, keeping its type.
    if (from.empty()) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    std::string_view to = textOf(argv[2]);
    // The first pass counts non-overlapping matches, each search starting after the previous
    // match, so the final size is known exactly. For 'aaa' with 'aa' → 'b': one match, size 3 + 1
    // × (1 − 2) = 2, result 'ba'.
    std::int64_t count = 0;
    for (std::size_t at = findBytes(str, from, 0); at != std::string_view::npos;
         at = findBytes(str, from, at + from.size()))
        ++count;
    const std::int64_t size = static_cast<std::int64_t>(str.size()) +
                              count * (static_cast<std::int64_t>(to.size()) -
                                       static_cast<std::int64_t>(from.size()));
    // The limit is checked before any memory is reserved, so an oversized result never gets built.
    if (size > lengthLimit(ctx)) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    std::size_t done = 0;
    // The second pass repeats the same searches, copying the text between matches and `to` in
    // place of each match.
    for (std::size_t at = findBytes(str, from, 0); at != std::string_view::npos;
         at = findBytes(str, from, at + from.size())) {
        out.append(str.substr(done, at - done));
        out.append(to);
        done = at + from.size();
    }
    out.append(str.substr(done));
    resultText(ctx, out);
}

// SQLITE_DETERMINISTIC lets SQLite treat equal arguments as giving equal results. SQLITE_INNOCUOUS
// allows use from schema code when untrusted schemas are restricted. `deadline` becomes the user
// data that deadlineOf reads back.
void add(sqlite3* db, const char* name, int nargs,
         void (*fn)(sqlite3_context*, int, sqlite3_value**), Deadline* deadline = nullptr) {
    sqlite3_create_function_v2(db, name, nargs,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, deadline,
                               fn, nullptr, nullptr, nullptr);
}

// Lower case, sorted for a binary search.
constexpr std::array<std::string_view, 84> kDialectFunctions = {
    "abs",       "acos",      "acosh",     "alltrim",
    "asin",      "asinh",     "atan",      "atan2",
    "atanh",     "avg",       "ceil",      "ceiling",
    "char",      "coalesce",  "cos",       "cosh",
    "count",     "current_date", "current_time", "current_timestamp",
    "date",      "datetime",  "degrees",   "empty",
    "exp",       "floor",     "fox_add",
    "group_concat", "hex",    "ifnull",    "iif",
    "instr",     "isnull",    "julianday", "left",
    "len",       "length",    "like",      "likelihood",
    "likely",    "ln",        "log",       "log10",
    "log2",      "lower",     "ltrim",     "max",
    "min",       "mod",       "nullif",    "nvl",
    "pi",        "pow",       "power",
    "quote",     "radians",   "random",    "randomblob",
    "replace",   "right",     "round",     "rtrim",
    "sign",      "sin",       "sinh",      "sqrt",
    "str",       "strftime",  "substr",    "substring",
    "sum",       "tan",       "tanh",      "time",
    "total",     "trim",      "trunc",     "typeof",
    "unicode",   "unixepoch", "unlikely",  "upper",     "val",       "zeroblob",
};

// Too few initialisers would leave empty entries, which sort first and fail the front check; too
// many do not compile.
static_assert(std::is_sorted(kDialectFunctions.begin(), kDialectFunctions.end()) &&
              !kDialectFunctions.front().empty());

} // namespace

// ASCII-only lower-casing makes the lookup case-insensitive. Names over 32 bytes are refused
// before copying, since no listed name is that long.
bool isDialectFunction(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::binary_search(kDialectFunctions.begin(), kDialectFunctions.end(), key);
}

// Each name is registered per argument count; names shared with SQLite's built-ins replace them on
// this connection for that count. The collation named GBK is the one the translator writes as
// COLLATE GBK.
void registerFoxFunctions(sqlite3* db, Deadline* deadline) {
    sqlite3_create_collation_v2(db, "GBK", SQLITE_UTF8, nullptr, gbkCollate, nullptr);
    add(db, "fox_add", 2, foxAdd);
    add(db, "alltrim", 1, foxTrim<Both>);
    add(db, "trim", 1, foxTrim<Right>); // FoxPro TRIM removes trailing blanks only
    add(db, "rtrim", 1, foxTrim<Right>);
    add(db, "ltrim", 1, foxTrim<Left>);
    add(db, "left", 2, foxLeft);
    add(db, "right", 2, foxRight);
    add(db, "substr", 2, foxSubstr);
    add(db, "substr", 3, foxSubstr);
    add(db, "len", 1, foxLen);
    add(db, "val", 1, foxVal);
    add(db, "str", 1, foxStr);
    add(db, "str", 2, foxStr);
    add(db, "str", 3, foxStr);
    add(db, "iif", 3, foxIif);
    add(db, "nvl", 2, foxNvl);
    add(db, "isnull", 1, foxIsNull);
    add(db, "empty", 1, foxEmpty);
    // LIKE is the only function that gets the deadline, so likeMatch can stop a long match between
    // steps.
    add(db, "like", 2, foxLike, deadline);
    add(db, "like", 3, foxLike, deadline);
    add(db, "instr", 2, foxInstr);
    add(db, "replace", 3, foxReplace);
}

} // namespace sql
