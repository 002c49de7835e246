#pragma once
// SQLite virtual-table module "dbf" over one table file:
//   CREATE VIRTUAL TABLE name USING dbf('/path/to/file.dbf')
// Rows are the records that are not marked deleted; rowid is the 1-based record number, so a
// row keeps its place in the file across statements. Writes go to the file at once and are
// undone on rollback, so a failing statement or transaction leaves the file as it was.
#include "dbf/dbf.h"

#include <string>
#include <vector>

struct sqlite3;

namespace sql {

void registerDbfModule(sqlite3* db);

// The schema a table file is exposed with: one column per visible field, declared with its
// type and size ("CHAR(20)", "NUMERIC(8,2)", ...) so result columns can report both.
std::string dbfDeclaredSchema(const std::vector<dbf::Field>& fields);

// Collation "GBK" and the FoxPro functions (fox_add, alltrim, trim, ltrim, left, right, substr,
// val, str, len, iif, nvl, empty, isnull).
void registerFoxFunctions(sqlite3* db);

} // namespace sql
