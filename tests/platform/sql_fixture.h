/*
 * TempDir creates a unique directory under the system temp path and removes it with all its
 * contents when destroyed, so every test starts from an empty directory. The field builders fix
 * each type's width: given for character and numeric fields, 4 for memo, 1 for logical and 8 for
 * date. makeTable writes a table through the dbf module, rowsOf runs a select and renders its rows
 * as strings, and readBytes returns a file's whole content.
 */
#pragma once
// Small helpers for the SQL tests: a scratch directory and tables built from a field list.
#include "dbf/dbf.h"
#include "sql/query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sqltest {

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the six X characters in place; data() provides the writable buffer it
        // needs.
        std::string tmpl = (std::filesystem::temp_directory_path() / "sqltest-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline dbf::FieldSpec C(const char* n, int w) {
    return {n, dbf::FieldType::Character, w, 0};
}
inline dbf::FieldSpec N(const char* n, int w, int d = 0) {
    return {n, dbf::FieldType::Numeric, w, d};
}
inline dbf::FieldSpec M(const char* n) {
    return {n, dbf::FieldType::Memo, 4, 0};
}
inline dbf::FieldSpec L(const char* n) {
    return {n, dbf::FieldType::Logical, 1, 0};
}
inline dbf::FieldSpec D(const char* n) {
    return {n, dbf::FieldType::Date, 8, 0};
}

using Row = std::vector<dbf::Value>;

// Creates DIR/FILE with the fields and appends the rows (values in field order).
inline void makeTable(const std::string& dir, const std::string& file,
                      const std::vector<dbf::FieldSpec>& fields,
                      const std::vector<Row>& rows = {}) {
    std::string path = dir + "/" + file;
    dbf::Table::create(path, fields);
    // A table without rows is only created, never opened for writing.
    if (rows.empty()) return;
    auto t = dbf::Table::open(path, true);
    for (const Row& r : rows) {
        // Each row starts as a blank record, and values are encoded by field position, so a short
        // row leaves the later fields blank.
        std::string raw = t->blankRecord();
        for (std::size_t i = 0; i < r.size(); ++i)
            t->encode(raw, static_cast<int>(i), r[i]);
        t->append(raw);
    }
    // flush writes the appended records before the table handle is released.
    t->flush();
}

// Every row of a select, each value as Field::asString gives it, joined by "|".
inline std::vector<std::string> rowsOf(sql::Database& db, const std::string& text,
                                       const sql::Params& params = {}) {
    sql::Query q(&db);
    q.setSql(text);
    q.params() = params;
    q.open();
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next()) {
        std::string line;
        for (int i = 0; i < q.fieldCount(); ++i) {
            if (i) line += "|";
            line += q.field(i).asString();
        }
        out.push_back(line);
    }
    return out;
}

inline std::string readBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as an empty string, not as an error.
    if (!f) return {};
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

} // namespace sqltest
