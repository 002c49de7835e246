#pragma once
// SQLite virtual-table module "dbf" over one table file:
//   CREATE VIRTUAL TABLE name USING dbf('/path/to/file.dbf')
// Rows are the records that are not marked deleted; rowid is the 1-based record number, so a
// row keeps its place in the file across statements. Writes go to the file at once and are
// undone on rollback, so a failing statement or transaction leaves the file as it was.
#include "dbf/dbf.h"

#include <chrono>
#include <string>
#include <vector>

struct sqlite3;

namespace sql {

// The time bound of the statement running on a connection. SQLite's progress handler only
// runs between the steps of its program, so work that loops inside one call (a function over
// a long text, a table filter passing over many records) asks it as it goes.
struct Deadline {
    bool armed = false;  // a bounded statement is running
    bool passed = false; // the bound was hit during this step
    std::chrono::steady_clock::time_point at;

    bool expired() {
        if (armed && !passed && std::chrono::steady_clock::now() >= at) passed = true;
        return passed;
    }
};

// What a connection's authorizer, progress handler and table module share.
struct ConnectionState {
    Deadline deadline;
    int ownSql = 0; // > 0 while the layer runs its own SQL (bindings, connects, writes)
};

// `state` outlives the connection: the cursors of every table consult its deadline, and a
// table's connect marks the schema work SQLite does for it as the layer's own.
void registerDbfModule(sqlite3* db, ConnectionState* state);

// The schema a table file is exposed with: one column per visible field, declared with its
// type and size ("CHAR(20)", "NUMERIC(8,2)", ...) so result columns can report both.
std::string dbfDeclaredSchema(const std::vector<dbf::Field>& fields);

// Collation "GBK" and the FoxPro functions (fox_add, alltrim, trim, ltrim, left, right, substr,
// val, str, len, iif, nvl, empty, isnull), with LIKE, instr and replace in forms whose time
// stays linear in their texts or is bounded by `deadline`.
void registerFoxFunctions(sqlite3* db, Deadline* deadline);

// The functions a statement may call: the dialect's and SQLite's own that compute a value from
// their arguments alone. Extension loading, the full-text tokenizer registry, introspection and
// everything else is refused by the connection's authorizer.
bool isDialectFunction(std::string_view name);

} // namespace sql
