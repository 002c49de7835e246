/*
 * Translates one FoxPro-dialect statement into SQLite text and records what it found in a
 * Translation. `translate` tokenizes the input, handles SET NULL OFF by itself, refuses any
 * statement that does not begin with SELECT, INSERT, UPDATE or DELETE, and passes the tokens to
 * Parser. Parser is a recursive-descent parser that builds the SQLite text piece by piece. As it
 * goes it fills in the statement kind, the tables named, the base table, and whether a
 * single-table SELECT gets a rowid column appended. Each expression comes back as an Ex carrying
 * its binding strength, so operands are parenthesised only where SQLite would read them
 * differently. Text ordering and relational comparisons get COLLATE GBK, `+` becomes fox_add, and
 * reserved words are quoted.
 */
#include "sql/foxsql.h"

#include "sql/foxsql_lexer.h"
#include "sql/quote.h"
#include "text/textutil.h"

#include <algorithm>
#include <array>

namespace foxsql {
namespace {

using detail::Tok;
using detail::Token;
using text::iequals;

// Binding strength of an emitted expression, so an operand is parenthesised when SQLite would
// read it differently from FoxPro.
enum Prec { Or = 1, And, Not, Cmp, Add, Mul, Unary, Primary };

// An emitted expression: `s` is its SQLite text, and `prec` is how tightly it binds. Primary means
// it never needs parentheses as an operand or before COLLATE.
struct Ex {
    std::string s;
    int prec = Primary;
};

// Words SQLite reserves: a column or table of that name must be written "quoted".
// Blank-separated, with a blank at both ends, for a whole-word search.
constexpr std::string_view kSqliteKeywords =
    " abort action add after all alter always analyze and as asc attach autoincrement before "
    " begin between by cascade case cast check collate column commit conflict constraint "
    " create cross current current_date current_time current_timestamp database default "
    " deferrable deferred delete desc detach distinct do drop each else end escape except "
    " exclude exclusive exists explain fail filter first following for foreign from full "
    " generated glob group groups having if ignore immediate in index indexed initially "
    " inner insert instead intersect into is isnull join key last left like limit match "
    " materialized natural no not nothing notnull null nulls of offset on or order others "
    " outer over partition plan pragma preceding primary query raise range recursive "
    " references regexp reindex release rename replace restrict returning right rollback row "
    " rows savepoint select set table temp temporary then ties to transaction trigger "
    " unbounded union unique update using vacuum values view virtual when where window with "
    " without ";

// Pads the lower-cased word with blanks so only whole words match: "order" finds " order ", but
// "ord" finds nothing. Words over 20 bytes are rejected at once, since every listed keyword is
// shorter.
bool isSqliteKeyword(std::string_view word) {
    if (word.empty() || word.size() > 20) return false;
    const std::string key = " " + text::lower(word) + " ";
    return kSqliteKeywords.find(key) != std::string_view::npos;
}

// Words that end an expression or a name in this dialect; they are never read as an alias.
constexpr std::array<std::string_view, 37> kClauseWords = {
    "select", "from",  "where", "group",  "order", "having", "union",    "top", "into",   "as",
    "and",    "or",    "not",   "in",     "like",  "is",     "between",  "on",  "join",   "inner",
    "left",   "right", "full",  "outer",  "cross", "asc",    "desc",     "set", "values", "when",
    "then",   "else",  "end",   "escape", "limit", "by",     "distinct",
};

// Case-insensitive membership test, used with kClauseWords to keep clause words from being taken
// as names or aliases.
bool inList(std::string_view word, const auto& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view k) { return iequals(word, k); });
}

// A name goes out unchanged only when it is non-empty, does not start with a digit, consists of
// word bytes, and is not an SQLite keyword. So "order", "2col" or a name with a blank comes back
// quoted through sql::quoteIdent.
std::string identifier(const std::string& name) {
    bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name)
        plain = plain && detail::isWordByte(static_cast<unsigned char>(c));
    if (plain && !isSqliteKeyword(name)) return name;
    return sql::quoteIdent(name);
}

// COLLATE binds tighter than any operator, so a composite operand is wrapped first: "a - b"
// becomes "(a - b) COLLATE GBK", while a column or call takes the suffix directly.
std::string withCollation(const Ex& e) {
    if (e.prec >= Primary) return e.s + " COLLATE GBK";
    return "(" + e.s + ") COLLATE GBK";
}

// Calls to these five names set the parser's aggregate flag, which keeps the enclosing SELECT from
// being treated as a plain single-table result.
bool isAggregateName(std::string_view name) {
    return iequals(name, "count") || iequals(name, "sum") || iequals(name, "avg") ||
           iequals(name, "min") || iequals(name, "max");
}

// What one SELECT (between UNIONs) looked like, for deciding whether its result can be live.
struct Core {
    // head, items, rest and limit are kept apart so assemble() can put LIMIT after ORDER BY, wrap
    // a member of a compound, or append the rowid column to the select list afterwards.
    std::string head;  // "SELECT [DISTINCT]"
    std::string items; // the select list
    std::string rest;  // FROM ... HAVING
    std::string limit; // the TOP count, empty when none
    // distinct comes from SELECT DISTINCT. grouped is set by GROUP BY or HAVING. aggregate is set
    // when any aggregate call appears in this core's own clauses, not in its sub-selects.
    bool distinct = false;
    bool grouped = false;
    bool aggregate = false;
    bool simpleFrom = false; // exactly one named table, no join, no sub-select
    // The last plain table named in FROM; it is used as the base table only when simpleFrom holds.
    std::string fromTable;
};

// `sql` is the assembled text; `joins` holds one operator fewer than `cores`, the one that goes
// before cores[i + 1].
struct SelectResult {
    std::string sql;
    std::vector<Core> cores;
    std::vector<std::string> joins; // the compound operator before each later member
    std::string order;              // " ORDER BY ..." of the whole, or empty
};

// The nesting bound counted by DepthGuard; input nested deeper raises Error rather than recursing
// further.
constexpr int kMaxDepth = 200;

// Parses a token vector that ends with an End token, keeping only a cursor into it. Results go
// into the caller's Translation through out_, which must outlive the parser.
class Parser {
public:
    // `rowid` asks for a rowid column on a qualifying single-table SELECT; `source` is kept only
    // to quote text in error messages.
    Parser(std::string_view source, std::vector<Token> tokens, Translation& out, bool rowid)
        : src_(source), toks_(std::move(tokens)), out_(out), rowid_(rowid) {}

    // Entry point: dispatches on the first word and requires the whole token list to be consumed.
    void statement() {
        if (isWord("select")) {
            SelectResult r = compoundSelect();
            out_.kind = Kind::Select;
            // Only a non-compound SELECT can qualify as single-table. It must read exactly one
            // named table, with no DISTINCT, grouping or aggregate. Only then is rowid appended as
            // __recno, if it was asked for.
            if (r.cores.size() == 1) {
                Core& c = r.cores.front();
                out_.singleTable = c.simpleFrom && !c.distinct && !c.grouped && !c.aggregate;
                if (out_.singleTable) {
                    out_.baseTable = c.fromTable;
                    if (rowid_) {
                        c.items += ", rowid AS __recno";
                        out_.rowidAppended = true;
                    }
                }
            }
            // Re-assembled here because the items may have changed after compoundSelect built
            // r.sql.
            out_.sql = assemble(r);
        } else if (isWord("insert")) {
            out_.kind = Kind::Insert;
            out_.sql = insert();
        } else if (isWord("update")) {
            out_.kind = Kind::Update;
            out_.sql = update();
        } else if (isWord("delete")) {
            out_.kind = Kind::Delete;
            out_.sql = remove();
        } else {
            fail();
        }
        // At most one trailing semicolon is allowed; any other leftover token is a syntax error.
        if (peek().type == Tok::Semicolon) next();
        if (peek().type != Tok::End) fail();
    }

private:
    // ---- token access -------------------------------------------------------------------

    const Token& peek(std::size_t ahead = 0) const {
        // Clamps to the last token, the End token, so looking ahead past the end never reads out
        // of range.
        const std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    const Token& next() {
        const Token& t = toks_[pos_];
        // Never advances past the final token, so repeated next() calls at the end keep returning
        // End.
        if (pos_ + 1 < toks_.size()) ++pos_;
        return t;
    }
    bool isWord(std::string_view w, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.type == Tok::Word && iequals(t.text, w);
    }
    bool isOp(std::string_view op, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.type == Tok::Op && t.text == op;
    }
    bool acceptWord(std::string_view w) {
        if (!isWord(w)) return false;
        next();
        return true;
    }
    void expectWord(std::string_view w) {
        if (!acceptWord(w)) fail();
    }
    void expect(Tok type) {
        if (peek().type != type) fail();
        next();
    }

    // Quotes at most 40 bytes of the offending token from the source text, or reports the end of
    // the statement when the tokens ran out.
    [[noreturn]] void fail() const {
        const Token& t = peek();
        if (t.type == Tok::End) throw Error("Syntax error near the end of the statement.");
        std::size_t len = std::min<std::size_t>(t.len, 40);
        // never cut a multi-byte character in half
        while (len < t.len && len > 0 &&
               (static_cast<unsigned char>(src_[t.pos + len]) & 0xC0) == 0x80)
            --len;
        throw Error("Syntax error near '" + std::string(src_.substr(t.pos, len)) + "'.");
    }

    // Counts one level of nesting for its lifetime; the destructor undoes the count even when
    // parsing throws. On overflow it undoes its own increment before throwing, because the
    // destructor will not run.
    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) {
            if (++depth > kMaxDepth) {
                --depth;
                throw Error("Statement nested too deeply.");
            }
        }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    // A name: table, column or alias. Keywords of the dialect are refused.
    std::string name() {
        // Refusing clause words here is what stops "SELECT a FROM" from taking FROM as a column or
        // table name.
        const Token& t = peek();
        if (t.type != Tok::Word || inList(t.text, kClauseWords)) fail();
        next();
        return t.text;
    }

    // Records each table once, compared case-insensitively; the first spelling seen is kept.
    void addTable(const std::string& table) {
        for (const auto& t : out_.tables)
            if (iequals(t, table)) return;
        out_.tables.push_back(table);
    }

    // ---- SELECT -------------------------------------------------------------------------

    SelectResult compoundSelect() {
        // An ORDER BY after the last member belongs to the whole compound. r.sql is built here
        // because sub-selects use it directly.
        DepthGuard guard(depth_);
        SelectResult r;
        r.cores.push_back(selectCore());
        while (isWord("union")) {
            next();
            r.joins.push_back(acceptWord("all") ? " UNION ALL " : " UNION ");
            r.cores.push_back(selectCore());
        }
        if (isWord("order")) {
            next();
            expectWord("by");
            r.order = " ORDER BY " + orderList();
        }
        r.sql = assemble(r);
        return r;
    }

    // `rest` already begins with a blank when it is non-empty, so no separator is added.
    static std::string coreText(const Core& c) { return c.head + " " + c.items + c.rest; }

    // For a single core, LIMIT comes after ORDER BY, as SQLite requires.
    static std::string assemble(const SelectResult& r) {
        if (r.cores.size() == 1) {
            const Core& c = r.cores.front();
            return coreText(c) + r.order + (c.limit.empty() ? "" : " LIMIT " + c.limit);
        }
        std::string s;
        for (std::size_t i = 0; i < r.cores.size(); ++i) {
            if (i > 0) s += r.joins[i - 1];
            const Core& c = r.cores[i];
            // A member's own row limit must not turn into a limit of the whole compound.
            if (c.limit.empty())
                s += coreText(c);
            else
                s += "SELECT * FROM (" + coreText(c) + " LIMIT " + c.limit + ")";
        }
        return s + r.order;
    }

    // TOP takes a whole number or a parameter; a number containing a decimal point is refused.
    std::string topCount() {
        const Token& t = peek();
        if (t.type != Tok::Number && t.type != Tok::Param) fail();
        if (t.type == Tok::Number && t.text.find('.') != std::string::npos) fail();
        next();
        return t.text;
    }

    // TOP may appear before the select list or after it, but not in both places; a second TOP
    // fails.
    Core selectCore() {
        Core c;
        expectWord("select");
        c.head = "SELECT";
        if (acceptWord("distinct")) {
            c.distinct = true;
            c.head += " DISTINCT";
        } else {
            acceptWord("all");
        }
        if (acceptWord("top")) c.limit = topCount();

        // The outer flag is saved and cleared so this core records only its own aggregates. It is
        // restored at the end, so a sub-select's COUNT does not mark the enclosing query.
        const bool outerAggregate = aggregate_;
        aggregate_ = false;
        std::string items;
        while (true) {
            if (!items.empty()) items += ", ";
            items += selectItem();
            if (peek().type != Tok::Comma) break;
            next();
        }
        if (isWord("top")) {
            next();
            if (!c.limit.empty()) fail();
            c.limit = topCount();
        }
        c.items = std::move(items);

        if (acceptWord("from")) c.rest += " FROM " + fromList(c);
        if (acceptWord("where")) c.rest += " WHERE " + expr().s;
        if (isWord("group")) {
            next();
            expectWord("by");
            c.grouped = true;
            std::string list;
            while (true) {
                if (!list.empty()) list += ", ";
                list += expr().s;
                if (peek().type != Tok::Comma) break;
                next();
            }
            c.rest += " GROUP BY " + list;
        }
        if (acceptWord("having")) {
            c.grouped = true;
            c.rest += " HAVING " + expr().s;
        }
        c.aggregate = aggregate_;
        aggregate_ = outerAggregate;
        return c;
    }

    // Handles *, table.*, an expression with an AS alias (either a name or a quoted string), and
    // an expression followed by a bare alias.
    std::string selectItem() {
        if (isOp("*")) {
            next();
            return "*";
        }
        if (peek().type == Tok::Word && peek(1).type == Tok::Dot && isOp("*", 2)) {
            std::string table = name();
            next();
            next();
            return identifier(table) + ".*";
        }
        std::string s = expr().s;
        if (acceptWord("as")) {
            const Token& t = peek();
            if (t.type == Tok::String) {
                next();
                return s + " AS " + identifier(t.text);
            }
            return s + " AS " + identifier(name());
        }
        // "PZSJ PZSJ TOP 4", "TRIM(DGSJ) STR from": a bare word after the expression that is
        // not a clause word is its alias.
        if (peek().type == Tok::Word && !inList(peek().text, kClauseWords))
            return s + " AS " + identifier(name());
        return s;
    }

    // `simple` turns false as soon as a sub-select appears, and `refs` counts every table
    // reference. simpleFrom needs both: no sub-select and exactly one reference, so a comma list
    // or any join disqualifies it.
    std::string fromList(Core& c) {
        std::string s;
        int refs = 0;
        bool simple = true;
        s += tableRef(c, simple);
        ++refs;
        while (true) {
            if (peek().type == Tok::Comma) {
                next();
                s += ", " + tableRef(c, simple);
                ++refs;
                continue;
            }
            std::string join;
            if (acceptWord("inner"))
                join = "INNER JOIN";
            else if (acceptWord("left"))
                join = "LEFT JOIN";
            else if (acceptWord("right"))
                join = "RIGHT JOIN";
            else if (acceptWord("full"))
                join = "FULL JOIN";
            else if (acceptWord("cross"))
                join = "CROSS JOIN";
            else if (isWord("join"))
                join = "JOIN";
            if (join.empty()) break;
            // OUTER is optional after INNER, LEFT, RIGHT or FULL; JOIN must follow in every case.
            // ON is optional, so a join can also go out without a condition.
            if (join != "JOIN" && join != "CROSS JOIN") acceptWord("outer");
            expectWord("join");
            s += " " + join + " " + tableRef(c, simple);
            ++refs;
            if (acceptWord("on")) s += " ON " + expr().s;
        }
        c.simpleFrom = simple && refs == 1;
        return s;
    }

    // "(" followed by SELECT starts a derived table; otherwise the name is recorded both in the
    // table list and as the core's fromTable. An alias follows either after AS or as a bare
    // non-clause word.
    std::string tableRef(Core& c, bool& simple) {
        std::string s;
        if (peek().type == Tok::LParen && isWord("select", 1)) {
            next();
            SelectResult sub = compoundSelect();
            expect(Tok::RParen);
            s = "(" + sub.sql + ")";
            simple = false;
        } else {
            const std::string table = name();
            addTable(table);
            c.fromTable = table;
            s = identifier(table);
        }
        if (acceptWord("as")) return s + " AS " + identifier(name());
        if (peek().type == Tok::Word && !inList(peek().text, kClauseWords))
            return s + " " + identifier(name());
        return s;
    }

    // Every key is sorted with the GBK collation, so text orders as FoxPro orders GBK text; DESC
    // or ASC is optional after each key.
    std::string orderList() {
        std::string s;
        while (true) {
            if (!s.empty()) s += ", ";
            s += withCollation(expr());
            if (acceptWord("desc"))
                s += " DESC";
            else if (acceptWord("asc"))
                s += " ASC";
            if (peek().type != Tok::Comma) break;
            next();
        }
        return s;
    }

    // ---- INSERT / UPDATE / DELETE -------------------------------------------------------

    std::string targetTable() {
        // Marks the written table as the base table for INSERT, UPDATE and DELETE.
        const std::string table = name();
        addTable(table);
        out_.baseTable = table;
        return identifier(table);
    }

    std::string exprList() {
        std::string s;
        while (true) {
            if (!s.empty()) s += ", ";
            s += expr().s;
            if (peek().type != Tok::Comma) break;
            next();
        }
        return s;
    }

    // "(" opens a column list only when it is not followed by SELECT. After it comes either a
    // single VALUES row or a SELECT, which may be parenthesised.
    std::string insert() {
        expectWord("insert");
        expectWord("into");
        std::string s = "INSERT INTO " + targetTable();
        if (peek().type == Tok::LParen && !isWord("select", 1)) {
            next();
            std::string cols;
            while (true) {
                if (!cols.empty()) cols += ", ";
                cols += identifier(name());
                if (peek().type != Tok::Comma) break;
                next();
            }
            expect(Tok::RParen);
            s += " (" + cols + ")";
        }
        if (acceptWord("values")) {
            expect(Tok::LParen);
            s += " VALUES (" + exprList() + ")";
            expect(Tok::RParen);
            return s;
        }
        const bool paren = peek().type == Tok::LParen;
        if (paren) next();
        if (!isWord("select")) fail();
        SelectResult sub = compoundSelect();
        if (paren) expect(Tok::RParen);
        return s + " " + sub.sql;
    }

    // Each assignment is "column = expression"; a qualified target such as "t.col" loses its
    // qualifier.
    std::string update() {
        expectWord("update");
        std::string s = "UPDATE " + targetTable();
        expectWord("set");
        std::string sets;
        while (true) {
            if (!sets.empty()) sets += ", ";
            std::string column = name();
            // "alias.column" is accepted and written as the plain column
            if (peek().type == Tok::Dot) {
                next();
                column = name();
            }
            if (!isOp("=")) fail();
            next();
            sets += identifier(column) + " = " + expr().s;
            if (peek().type != Tok::Comma) break;
            next();
        }
        s += " SET " + sets;
        if (acceptWord("where")) s += " WHERE " + expr().s;
        return s;
    }

    // DELETE takes one table and an optional WHERE; no join or alias is accepted.
    std::string remove() {
        expectWord("delete");
        expectWord("from");
        std::string s = "DELETE FROM " + targetTable();
        if (acceptWord("where")) s += " WHERE " + expr().s;
        return s;
    }

    // ---- expressions --------------------------------------------------------------------

    Ex expr() {
        // OR binds most loosely. Both operands already bind more tightly, so they are joined
        // without parentheses.
        DepthGuard guard(depth_);
        Ex l = conjunction();
        while (acceptWord("or")) {
            Ex r = conjunction();
            l = {l.s + " OR " + r.s, Or};
        }
        return l;
    }

    Ex conjunction() {
        Ex l = negation();
        while (acceptWord("and")) {
            Ex r = negation();
            l = {l.s + " AND " + r.s, And};
        }
        return l;
    }

    Ex negation() {
        // NOT and ! nest to any depth; each level is guarded because the recursion does not pass
        // through expr().
        if (isWord("not") || isOp("!")) {
            DepthGuard guard(depth_);
            next();
            Ex e = negation();
            return {"NOT " + e.s, Not};
        }
        return comparison();
    }

    // A comparison or any looser operand on the left gets parentheses, so "a = b < c" goes out as
    // "(a = b) < c". This is needed because SQLite gives relational and equality operators
    // different precedence.
    static std::string cmpLeft(const Ex& e) { return e.prec <= Cmp ? "(" + e.s + ")" : e.s; }

    Ex comparison() {
        Ex l = additive();
        while (true) {
            const Token& t = peek();
            if (t.type == Tok::Op) {
                std::string op = t.text;
                // == and = both become =; !=, # and <> all become <>.
                if (op == "==" || op == "=")
                    op = "=";
                else if (op == "!=" || op == "#" || op == "<>")
                    op = "<>";
                else if (op != "<" && op != ">" && op != "<=" && op != ">=")
                    break;
                next();
                Ex r = additive();
                // Only <, >, <= and >= get COLLATE GBK on the right operand, which is enough for
                // SQLite to compare the pair in GBK order. = and <> keep byte comparison.
                const bool relational = op != "=" && op != "<>";
                l = {cmpLeft(l) + " " + op + " " + (relational ? withCollation(r) : r.s), Cmp};
                continue;
            }
            if (t.type != Tok::Word) break;
            bool negated = false;
            // NOT is consumed here only when LIKE, IN or BETWEEN follows; otherwise the loop stops
            // at it.
            if (isWord("not") && (isWord("like", 1) || isWord("in", 1) || isWord("between", 1))) {
                next();
                negated = true;
            }
            const std::string no = negated ? "NOT " : "";
            if (acceptWord("like")) {
                Ex r = additive();
                std::string s = cmpLeft(l) + " " + no + "LIKE " + r.s;
                if (acceptWord("escape")) s += " ESCAPE " + additive().s;
                l = {s, Cmp};
            } else if (acceptWord("in")) {
                expect(Tok::LParen);
                std::string inner;
                if (isWord("select"))
                    inner = compoundSelect().sql;
                else
                    inner = exprList();
                expect(Tok::RParen);
                l = {cmpLeft(l) + " " + no + "IN (" + inner + ")", Cmp};
            } else if (acceptWord("between")) {
                Ex lo = additive();
                expectWord("and");
                Ex hi = additive();
                l = {cmpLeft(l) + " " + no + "BETWEEN " + withCollation(lo) + " AND " +
                         withCollation(hi),
                     Cmp};
            } else if (isWord("is")) {
                next();
                const bool isNot = acceptWord("not");
                // IS accepts only NULL after it, either as the literal token or as the word; IS
                // NOT NULL is also handled.
                if (!(peek().type == Tok::Literal && peek().text == "NULL") && !isWord("null"))
                    fail();
                next();
                l = {cmpLeft(l) + (isNot ? " IS NOT NULL" : " IS NULL"), Cmp};
            } else {
                break;
            }
        }
        return l;
    }

    // "+" becomes a fox_add call, which chooses numeric addition or text concatenation when the
    // statement runs, and which as a call never needs parentheses. For example, "a - b + c"
    // becomes "fox_add(a - b, c)".
    Ex additive() {
        Ex l = multiplicative();
        while (isOp("+") || isOp("-")) {
            const bool plus = next().text == "+";
            Ex r = multiplicative();
            if (plus)
                l = {"fox_add(" + l.s + ", " + r.s + ")", Primary};
            else
                l = {l.s + " - " + r.s, Add};
        }
        return l;
    }

    // *, / and % are written as they are; SQLite reads % as remainder.
    Ex multiplicative() {
        Ex l = unary();
        while (isOp("*") || isOp("/") || isOp("%")) {
            const std::string op = next().text;
            Ex r = unary();
            l = {l.s + " " + op + " " + r.s, Mul};
        }
        return l;
    }

    Ex unary() {
        // A unary plus is dropped, and a unary minus is applied to the operand that follows it.
        DepthGuard guard(depth_);
        if (isOp("-")) {
            next();
            Ex e = unary();
            // "- -1" must not become "--1", which SQLite reads as a comment
            return {(e.s.starts_with("-") ? "- " : "-") + e.s, Unary};
        }
        if (isOp("+")) {
            next();
            return unary();
        }
        return primary();
    }

    // Numbers, parameters and literal tokens are copied as they are; string tokens are re-quoted
    // for SQLite.
    Ex primary() {
        const Token t = peek();
        switch (t.type) {
        case Tok::Number:
        case Tok::Param:
        case Tok::Literal:
            next();
            return {t.text, Primary};
        case Tok::String:
            next();
            return {sql::quote(t.text), Primary};
        case Tok::LParen: {
            next();
            std::string inner;
            if (isWord("select"))
                inner = compoundSelect().sql;
            else
                inner = expr().s;
            expect(Tok::RParen);
            return {"(" + inner + ")", Primary};
        }
        case Tok::Word:
            break;
        default:
            fail();
        }
        if (iequals(t.text, "null")) {
            next();
            return {"NULL", Primary};
        }
        if (iequals(t.text, "case")) return caseExpr();
        if (iequals(t.text, "exists")) {
            next();
            expect(Tok::LParen);
            if (!isWord("select")) fail();
            std::string inner = compoundSelect().sql;
            expect(Tok::RParen);
            return {"EXISTS (" + inner + ")", Primary};
        }
        // LEFT( and RIGHT( are FoxPro functions although the words also start a join
        if (peek(1).type == Tok::LParen &&
            (!inList(t.text, kClauseWords) || iequals(t.text, "left") || iequals(t.text, "right")))
            return call();
        // Any other word is a column, optionally written as table.column, with each part quoted
        // when needed.
        std::string s = identifier(name());
        if (peek().type == Tok::Dot) {
            next();
            s += "." + identifier(name());
        }
        return {s, Primary};
    }

    // COUNT(*) and the DISTINCT prefix are accepted only in the five aggregates. MIN or MAX with
    // one argument compares in GBK order. With several arguments it is passed through without a
    // collation.
    Ex call() {
        const Token fn = next();
        next(); // (
        const bool aggregate = isAggregateName(fn.text);
        if (aggregate) aggregate_ = true;
        std::string args;
        if (aggregate && isOp("*")) {
            next();
            args = "*";
        } else if (peek().type != Tok::RParen) {
            if (aggregate && acceptWord("distinct")) args = "DISTINCT ";
            const bool extreme = iequals(fn.text, "min") || iequals(fn.text, "max");
            Ex first = expr();
            if (extreme && peek().type == Tok::RParen) {
                // The largest or smallest text is the one GBK orders last or first.
                args += withCollation(first);
            } else {
                args += first.s;
                if (peek().type == Tok::Comma) {
                    next();
                    args += ", " + exprList();
                }
            }
        }
        expect(Tok::RParen);
        // LEFT and RIGHT are reserved in SQLite; quoted they still name the function.
        return {identifier(fn.text) + "(" + args + ")", Primary};
    }

    // An operand before the first WHEN makes a simple CASE. At least one WHEN is required; ELSE is
    // optional.
    Ex caseExpr() {
        next();
        std::string s = "CASE";
        if (!isWord("when")) s += " " + expr().s;
        if (!isWord("when")) fail();
        while (acceptWord("when")) {
            s += " WHEN " + expr().s;
            expectWord("then");
            s += " THEN " + expr().s;
        }
        if (acceptWord("else")) s += " ELSE " + expr().s;
        expectWord("end");
        return {s + " END", Primary};
    }

    // src_ must outlive the parser because fail() quotes from it. depth_ is changed only by
    // DepthGuard, and aggregate_ is set by call() and saved and restored per core.
    std::string_view src_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    Translation& out_;
    bool rowid_;
    int depth_ = 0;
    bool aggregate_ = false;
};

// Always throws; the message names the refused command together with the list of allowed ones.
[[noreturn]] void refuse(std::string_view what) {
    throw Error("Statement not allowed: " + std::string(what) +
                ". Only SELECT, INSERT, UPDATE, DELETE and SET NULL OFF can be run.");
}

} // namespace

Translation translate(std::string_view foxSql, const Options& options) {
    Translation t;
    std::vector<Token> tokens = detail::tokenize(foxSql);
    // A token list whose first token is End means the input held no tokens at all.
    if (tokens.front().type == Tok::End) throw Error("Empty statement.");
    const Token& first = tokens.front();
    // SET is checked from the source spelling of each token, with semicolons skipped, so "set
    // Null OFF;" is accepted. No parser runs, and the returned sql is left empty.
    if (first.type == Tok::Word && iequals(first.text, "set")) {
        // "set null off": the words after SET, lower-case and single-spaced
        t.kind = Kind::Set;
        std::string words;
        for (std::size_t i = 1; i < tokens.size() && tokens[i].type != Tok::End; ++i) {
            if (tokens[i].type == Tok::Semicolon) continue;
            if (!words.empty()) words += ' ';
            words += text::lower(foxSql.substr(tokens[i].pos, tokens[i].len));
        }
        if (words != "null off") refuse("SET " + text::upper(words));
        t.setCommand = std::move(words);
        return t;
    }
    // Only these four verbs reach the parser; everything else is refused by its first word or,
    // failing that, its first token.
    const bool known = first.type == Tok::Word &&
                       (iequals(first.text, "select") || iequals(first.text, "insert") ||
                        iequals(first.text, "update") || iequals(first.text, "delete"));
    if (!known) {
        // Schema changes, ATTACH, PRAGMA, VACUUM, WITH ...: never from a running program.
        refuse(first.type == Tok::Word
                   ? text::upper(first.text)
                   : std::string("a statement beginning with '") +
                         std::string(foxSql.substr(first.pos, first.len)) + "'");
    }
    // The tokens move into the parser, which fills `t`; options.appendRowid decides the __recno
    // column.
    Parser parser(foxSql, std::move(tokens), t, options.appendRowid);
    parser.statement();
    return t;
}

} // namespace foxsql
