#pragma once
// Translation of the FoxPro SQL dialect into SQLite SQL.
//
// What changes: `+` becomes fox_add(a, b) (joins texts, adds numbers); `==` becomes `=`;
// `!=` and `#` become `<>`; "TOP n" (before or after the select list) becomes LIMIT n; .T. .F.
// .NULL. become 1, 0, NULL; "double-quoted" text becomes a '...' literal; ORDER BY terms,
// relational comparisons (<, >, <=, >=) and the argument of min()/max() get COLLATE GBK so
// texts order by their GBK bytes (equality, GROUP BY and DISTINCT need no collation);
// "set null off" is recognised and produces no SQL. Everything else (comma joins, aliases
// with and without AS, GROUP BY/HAVING, IN (select ...), UNION, LIKE, named :parameters,
// FoxPro function names such as alltrim/val/str which the database registers) passes through.
//
// Names SQLite reserves (a column "isnull"), names beginning with a digit (the table
// "2010_10001_xm_gg_bbh") and the functions LEFT and RIGHT are written "quoted". The database
// should switch off SQLite's double-quoted text fallback (SQLITE_DBCONFIG_DQS_DML), so that a
// misspelt quoted name is an error rather than a text value.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foxsql {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The statements of the dialect. Anything else (CREATE, DROP, ATTACH, PRAGMA, VACUUM, WITH,
// any other SET ...) is refused with an Error "Statement not allowed: ...".
enum class Kind { Select, Insert, Update, Delete, Set };

struct Options {
    // For a plain select from one table: append ", rowid AS __recno" to the select list, so a
    // live result knows the record each row came from.
    bool appendRowid = false;
};

struct Translation {
    Kind kind = Kind::Select;
    std::string sql;                 // SQLite text (empty for Kind::Set)
    std::vector<std::string> tables; // every table name the statement names, as written, once
    // A plain select from exactly one table: no DISTINCT, GROUP BY, aggregate, UNION, join or
    // sub-select in the FROM clause. Only such a result can be live.
    bool singleTable = false;
    std::string baseTable; // the table of a singleTable select (or INSERT/UPDATE/DELETE)
    bool rowidAppended = false;
    std::string setCommand; // for Kind::Set: the words after SET, lower-case ("null off")
};

// Throws Error with a short message ("Syntax error near ...") for text it cannot read.
Translation translate(std::string_view foxSql, const Options& options = {});

} // namespace foxsql
