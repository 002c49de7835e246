/*
 * Turns one statement in the FoxPro dialect into a prepared SQLite statement on a Database, binds
 * its named parameters, and steps it, reporting every failure as Error. The Statement constructor
 * translates the text, binds the tables it names and prepares it. Before preparing, it clears the
 * database's refusal so that a refused function can be named in the error, and it rejects trailing
 * statements and parameters without values. step runs through the database's bounded step and,
 * when a non-select finishes, reports its tables as written. runNative runs plain SQLite text with
 * positional values inside the database's EngineScope.
 */
#include "sql/engine.h"

#include <sqlite3.h>

#include <cctype>

namespace sql {

namespace {

// Returns true for a null pointer or for text made only of whitespace and semicolons; for example
// "  ;\n" passes and "; select 1" fails at the 's'.
bool onlyBlanksOrSemicolons(const char* p) {
    for (; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return false;
    return true;
}

void bindValue(sqlite3_stmt* st, int index, const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v))
        sqlite3_bind_int64(st, index, *i);
    else if (auto* d = std::get_if<double>(&v))
        sqlite3_bind_double(st, index, *d);
    else if (auto* s = std::get_if<std::string>(&v))
        sqlite3_bind_text64(st, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else
        sqlite3_bind_null(st, index);
}

[[noreturn]] void fail(sqlite3* db) {
    throw Error(sqlite3_errmsg(db));
}

} // namespace

// Text and blob columns both come back as a string of exactly sqlite3_column_bytes bytes, so
// embedded zero bytes are kept.
Value columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, i);
    case SQLITE_NULL:
        return std::monostate{};
    default: {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        return std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    }
}

Statement::Statement(Database& db, const std::string& foxSql, const Params& params,
                     const foxsql::Options& options)
    : db_(db) {
    sqlite3* h = db.handle();
    try {
        tr_ = foxsql::translate(foxSql, options);
    } catch (const foxsql::Error& e) {
        throw Error(e.what());
    }
    // A Set statement has nothing to prepare; stmt_ stays null, so step returns false and
    // columnCount returns 0.
    if (tr_.kind == foxsql::Kind::Set) return;
    db.bindTables(tr_.tables);
    const char* tail = nullptr;
    // Cleared first, so a refusal seen after a failed prepare belongs to this statement.
    db.clearRefusal();
    const int rc =
        sqlite3_prepare_v2(h, tr_.sql.c_str(), static_cast<int>(tr_.sql.size()), &stmt_, &tail);
    // A refused function comes back as an ordinary error; the refusal says what it was.
    if (rc != SQLITE_OK && !db.refusal().empty())
        throw Error("Statement not allowed: it uses " + db.refusal() + ".");
    if (rc != SQLITE_OK) fail(h);
    // Prepare succeeds with a null statement when the text holds only blanks or comments.
    if (!stmt_) throw Error("The statement is empty.");
    // tail points just past the first statement; anything there other than blanks and semicolons
    // is a second statement.
    if (!onlyBlanksOrSemicolons(tail)) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw Error("Only one statement can be run at a time.");
    }
    int n = sqlite3_bind_parameter_count(stmt_);
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt_, i);
        // Names keep their prefix, such as ":id"; a bare "?" has no name, so it never finds a
        // value.
        const Value* v = name ? params.find(name) : nullptr;
        if (!v) {
            std::string nm = name ? name : "?";
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            // Strips the leading colon, so ":id" is reported as 'id'.
            if (!nm.empty() && nm.front() == ':') nm.erase(0, 1);
            throw Error("No value for parameter '" + nm + "'.");
        }
        bindValue(stmt_, i, *v);
    }
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

bool Statement::step() {
    if (!stmt_) return false;
    int rc = db_.boundedStep(stmt_, used_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        // Tables count as written only when a statement runs to completion.
        if (tr_.kind != foxsql::Kind::Select) db_.noteWritten(tr_.tables);
        return false;
    }
    std::string msg = rc == SQLITE_AUTH ? "Statement not allowed: it uses " + db_.refusal() + "."
                                        : sqlite3_errmsg(db_.handle());
    sqlite3_reset(stmt_);
    throw Error(msg);
}

void Statement::runToEnd() {
    while (step()) {
    }
}

int Statement::columnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

std::string Statement::columnName(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}

std::string Statement::declaredType(int i) const {
    const char* t = sqlite3_column_decltype(stmt_, i);
    return t ? t : "";
}

std::string Statement::originName(int i) const {
    const char* n = sqlite3_column_origin_name(stmt_, i);
    return n ? n : "";
}

Value Statement::value(int i) const {
    return columnValue(stmt_, i);
}

void runNative(Database& db, const std::string& sqliteSql, const std::vector<Value>& binds,
               long long* lastRowid) {
    sqlite3* h = db.handle();
    Database::EngineScope own(db);
    sqlite3_stmt* st = nullptr;
    // A length of -1 makes SQLite read up to the terminating zero.
    if (sqlite3_prepare_v2(h, sqliteSql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail(h);
    for (std::size_t i = 0; i < binds.size(); ++i)
        bindValue(st, static_cast<int>(i + 1), binds[i]);
    int rc;
    // Result rows are discarded; only whether the run completes matters.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        std::string msg = sqlite3_errmsg(h);
        sqlite3_finalize(st);
        throw Error(msg);
    }
    if (lastRowid) *lastRowid = sqlite3_last_insert_rowid(h);
    sqlite3_finalize(st);
}

} // namespace sql
