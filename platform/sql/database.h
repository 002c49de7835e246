#pragma once
// A database object bound to one directory of table files (a "data source"). Every table file
// there is a table named by its file name without extension, found without regard to case.
// Statements are written in the FoxPro dialect (foxsql.h) and run on SQLite through a virtual
// table module over the files; a file replaced, deleted or created between two statements is
// seen correctly by the next one.
#include "dbf/dbf.h"

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

using Value = dbf::Value;

// An engine error; what() is the engine's message text.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text the user reads for an engine message: "Translate Error. Value out of bounds."
// becomes "数值超出范围，请重新输入！"; any other text is returned trimmed.
std::string userMessage(const std::string& engineText);

// Named parameters, matched to ":name" in the statement without regard to case.
class Params {
public:
    void set(const std::string& name, Value value);
    const Value* find(const std::string& name) const; // nullptr when unset
    void clear() { values_.clear(); }
    bool empty() const { return values_.empty(); }

private:
    std::map<std::string, Value> values_; // keys upper-case
};

class Database {
public:
    explicit Database(std::string name = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Binds the object to a directory and opens the connection. Throws Error when the
    // directory is missing or unreadable.
    void open(const std::string& directory);
    void close();
    bool isOpen() const;
    const std::string& directory() const;
    const std::string& name() const;

    // Runs one statement that returns no rows ("set null off" included); returns the number
    // of rows changed. Throws Error.
    //
    // Only the dialect is accepted here and by Query: SELECT (with UNION and sub-selects),
    // INSERT, UPDATE, DELETE and "set null off". Anything else - schema changes, ATTACH,
    // PRAGMA, VACUUM, WITH ... - is refused with an Error before it runs, and an authorizer on
    // the connection refuses the same operations should one ever get through the translation.
    int execute(const std::string& foxSql, const Params& params = {});

    // The longest one statement may run (time spent inside the engine, not the caller's
    // pauses between rows); a statement still running then is stopped with an Error.
    // Zero means no bound.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};
    void setTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds timeLimit() const;

    // Explicit transactions: the writes of every statement in between reach the files at
    // commit, together.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // --- used by Query --------------------------------------------------------------------
    sqlite3* handle();
    // Makes sure every named table is bound to its current file (called before a statement
    // is prepared; tables whose file layout changed are rebound, vanished ones dropped).
    void bindTables(const std::vector<std::string>& tables);
    // Records the current state of tables this connection has just written, so its own
    // writes do not make the next statement look at the files again.
    void noteWritten(const std::vector<std::string>& tables);
    // While an EngineScope lives, what is prepared on the connection is the layer's own SQL
    // (table bindings, transactions, cached-update writes) and passes the authorizer.
    class EngineScope {
    public:
        explicit EngineScope(Database& db);
        ~EngineScope();
        EngineScope(const EngineScope&) = delete;
        EngineScope& operator=(const EngineScope&) = delete;

    private:
        Database& db_;
    };
    // The reason the authorizer gave for refusing the last statement prepared ("" when none).
    std::string refusal() const;
    void clearRefusal();
    // One sqlite3_step of a statement from outside, under the time limit; `used` carries the
    // time the statement has spent so far. Returns SQLite's result code; throws Error when
    // the statement ran out of time.
    int boundedStep(sqlite3_stmt* stmt, std::chrono::nanoseconds& used);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sql
