#pragma once
// A database object bound to one directory of table files (a "data source"). Every table file
// there is a table named by its file name without extension, found without regard to case.
// Statements are written in the FoxPro dialect (foxsql.h) and run on SQLite through a virtual
// table module over the files; a file replaced, deleted or created between two statements is
// seen correctly by the next one.
#include "dbf/dbf.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;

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
    int execute(const std::string& foxSql, const Params& params = {});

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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sql
