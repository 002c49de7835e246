#pragma once
// Internal to the SQL layer: one statement of FoxPro text prepared on a Database.
#include "sql/database.h"
#include "sql/foxsql.h"

#include <chrono>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace sql {

class Statement {
public:
    // Translates, binds the tables the statement names and prepares it. A SET command
    // prepares nothing. Throws Error.
    Statement(Database& db, const std::string& foxSql, const Params& params,
              const foxsql::Options& options = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const foxsql::Translation& translation() const { return tr_; }
    bool step(); // true while a row is ready; throws Error
    void runToEnd();
    int columnCount() const;
    std::string columnName(int i) const;
    std::string declaredType(int i) const; // "" for expressions
    std::string originName(int i) const;   // table column a result column comes from, or ""
    Value value(int i) const;

private:
    Database& db_;
    foxsql::Translation tr_;
    sqlite3_stmt* stmt_ = nullptr;
    std::chrono::nanoseconds used_{0}; // time spent running, against the database's limit
};

// Runs SQLite text directly as the layer's own SQL, past the authorizer: never outside
// text. Not bounded in time (each is one row's write or a transaction command). `lastRowid`
// receives the rowid of an INSERT.
void runNative(Database& db, const std::string& sqliteSql, const std::vector<Value>& binds = {},
               long long* lastRowid = nullptr);

// Reads one result value.
Value columnValue(sqlite3_stmt* stmt, int i);

} // namespace sql
