#include "sql/dbfvtab.h"

#include "text/gbk.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace sql {
namespace {

// One change made in the current transaction, kept so a rollback can take it back.
struct UndoEntry {
    enum Kind { RestoreRecord, RemoveAppended } kind;
    std::uint32_t recno;
    std::string raw; // the record as it was (RestoreRecord)
};

struct DbfVtab : sqlite3_vtab {
    std::string path;
    std::vector<dbf::Field> fields;
    std::vector<int> visible; // SQL column -> field index
    double rowsHint = 1000;
    std::unique_ptr<dbf::Table> writer; // open while the transaction writes
    std::vector<UndoEntry> undo;
    std::map<int, std::size_t> savepoints; // savepoint -> undo size when it was taken

    dbf::Table& writable() {
        if (!writer) writer = dbf::Table::open(path, true);
        return *writer;
    }
};

struct EqFilter {
    int field;
    std::string bytes; // GBK bytes the trimmed field must equal
};

struct DbfCursor : sqlite3_vtab_cursor {
    std::unique_ptr<dbf::Table> table;
    std::unique_ptr<dbf::Table::Scanner> scanner;
    std::string single; // the record of a rowid lookup
    std::string_view rec;
    std::uint32_t recno = 0;
    bool eof = true;
    bool rowidLookup = false;
    std::vector<EqFilter> filters;
    std::string text; // conversion buffer of column(), reused from row to row
};

void setError(sqlite3_vtab* vt, const char* msg) {
    sqlite3_free(vt->zErrMsg);
    vt->zErrMsg = sqlite3_mprintf("%s", msg);
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

std::string declaredType(const dbf::Field& f) {
    using T = dbf::FieldType;
    auto wd = [&](const char* n) {
        return std::string(n) + "(" + std::to_string(f.width) + "," + std::to_string(f.decimals) +
               ")";
    };
    switch (f.type) {
    case T::Character:
    case T::Other:
        return "CHAR(" + std::to_string(f.width) + ")";
    case T::Numeric:
        return wd("NUMERIC");
    case T::Float:
        return wd("FLOAT");
    case T::Double:
        return wd("DOUBLE");
    case T::Integer:
        return "INTEGER";
    case T::Currency:
        return "CURRENCY";
    case T::Logical:
        return "LOGICAL";
    case T::Date:
        return "DATE";
    case T::DateTime:
        return "DATETIME";
    case T::Memo:
        return "MEMO_TEXT";
    }
    return "CHAR";
}

std::string unquoteArg(const char* arg) {
    std::string s = arg ? arg : "";
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
        char q = s.front();
        std::string out;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            out += s[i];
            if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) ++i;
        }
        return out;
    }
    return s;
}

int connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
    if (argc < 4) {
        *err = sqlite3_mprintf("dbf: the table file is missing");
        return SQLITE_ERROR;
    }
    auto vt = std::make_unique<DbfVtab>();
    std::memset(static_cast<sqlite3_vtab*>(vt.get()), 0, sizeof(sqlite3_vtab));
    vt->path = unquoteArg(argv[3]);
    try {
        auto table = dbf::Table::open(vt->path);
        vt->fields = table->fields();
        vt->rowsHint = table->recordCount() + 1.0;
    } catch (const std::exception& e) {
        *err = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
    for (int i = 0; i < static_cast<int>(vt->fields.size()); ++i)
        if (!vt->fields[i].system) vt->visible.push_back(i);
    std::string schema = dbfDeclaredSchema(vt->fields);
    int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s: %s", vt->path.c_str(), sqlite3_errmsg(db));
        return rc;
    }
    *out = vt.release();
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* vt) {
    delete static_cast<DbfVtab*>(vt);
    return SQLITE_OK;
}

bool isTextField(const dbf::Field& f) {
    return f.type == dbf::FieldType::Character || f.type == dbf::FieldType::Other;
}

int bestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
    auto* vt = static_cast<DbfVtab*>(base);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.usable && c.iColumn == -1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1;
            info->estimatedRows = 1;
            info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
            return SQLITE_OK;
        }
    }
    // Equality on text columns is checked on the stored bytes before anything is decoded.
    // SQLite checks the constraint again (omit stays 0); this only skips rows early.
    std::string columns;
    int n = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
        if (c.iColumn >= static_cast<int>(vt->visible.size())) continue;
        if (!isTextField(vt->fields[vt->visible[c.iColumn]])) continue;
        const char* coll = sqlite3_vtab_collation(info, i);
        if (coll && sqlite3_stricmp(coll, "BINARY") != 0 && sqlite3_stricmp(coll, "GBK") != 0)
            continue;
        info->aConstraintUsage[i].argvIndex = ++n;
        columns += std::to_string(c.iColumn) + ",";
    }
    if (n > 0) {
        info->idxNum = 2;
        info->idxStr = sqlite3_mprintf("%s", columns.c_str());
        info->needToFreeIdxStr = 1;
        info->estimatedCost = vt->rowsHint / 4 + 10;
        info->estimatedRows = static_cast<sqlite3_int64>(vt->rowsHint / 10) + 1;
    } else {
        info->idxNum = 0;
        info->estimatedCost = vt->rowsHint + 10;
        info->estimatedRows = static_cast<sqlite3_int64>(vt->rowsHint);
    }
    return SQLITE_OK;
}

int openCursor(sqlite3_vtab* base, sqlite3_vtab_cursor** out) {
    auto* vt = static_cast<DbfVtab*>(base);
    auto cur = std::make_unique<DbfCursor>();
    try {
        cur->table = dbf::Table::open(vt->path);
    } catch (const std::exception& e) {
        setError(base, e.what());
        return SQLITE_ERROR;
    }
    *out = cur.release();
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* c) {
    delete static_cast<DbfCursor*>(c);
    return SQLITE_OK;
}

bool passesFilters(const DbfCursor& c) {
    for (const auto& f : c.filters)
        if (trimRight(c.table->rawField(c.rec, f.field)) != f.bytes) return false;
    return true;
}

// Moves to the next live record that passes the filters.
int advance(DbfCursor* c) {
    try {
        if (c->rowidLookup) {
            c->eof = true;
            return SQLITE_OK;
        }
        while (c->scanner->next()) {
            c->rec = c->scanner->record();
            if (dbf::Table::isDeleted(c->rec)) continue;
            if (!c->filters.empty() && !passesFilters(*c)) continue;
            c->recno = c->scanner->recno();
            return SQLITE_OK;
        }
        c->eof = true;
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(c->pVtab, e.what());
        return SQLITE_ERROR;
    }
}

int filter(sqlite3_vtab_cursor* base, int idxNum, const char* idxStr, int argc,
           sqlite3_value** argv) {
    auto* c = static_cast<DbfCursor*>(base);
    auto* vt = static_cast<DbfVtab*>(base->pVtab);
    c->eof = false;
    c->filters.clear();
    c->rowidLookup = false;
    try {
        c->table->refresh();
        if (idxNum == 1 && argc == 1) {
            c->rowidLookup = true;
            sqlite3_int64 rowid = sqlite3_value_int64(argv[0]);
            if (sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER || rowid < 1 ||
                rowid > static_cast<sqlite3_int64>(c->table->recordCount())) {
                c->eof = true;
                return SQLITE_OK;
            }
            c->recno = static_cast<std::uint32_t>(rowid - 1);
            c->table->readRecord(c->recno, c->single);
            c->rec = c->single;
            if (dbf::Table::isDeleted(c->rec)) c->eof = true;
            return SQLITE_OK;
        }
        if (idxNum == 2 && idxStr) {
            std::string_view cols(idxStr);
            for (int i = 0; i < argc; ++i) {
                std::size_t comma = cols.find(',');
                int column = 0;
                std::from_chars(cols.data(), cols.data() + comma, column);
                cols.remove_prefix(comma + 1);
                if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) continue;
                int field = vt->visible[column];
                std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])),
                                      sqlite3_value_bytes(argv[i]));
                std::string bytes = gbk::fromUtf8(text);
                // A value with trailing blanks or wider than the column matches nothing: stored
                // values are read without their padding.
                if (bytes.size() > static_cast<std::size_t>(vt->fields[field].width) ||
                    trimRight(bytes).size() != bytes.size()) {
                    c->eof = true;
                    return SQLITE_OK;
                }
                c->filters.push_back({field, std::move(bytes)});
            }
        }
        c->scanner = std::make_unique<dbf::Table::Scanner>(*c->table);
    } catch (const std::exception& e) {
        setError(base->pVtab, e.what());
        return SQLITE_ERROR;
    }
    return advance(c);
}

int nextRow(sqlite3_vtab_cursor* base) {
    return advance(static_cast<DbfCursor*>(base));
}

int atEof(sqlite3_vtab_cursor* base) {
    return static_cast<DbfCursor*>(base)->eof;
}

void resultValue(sqlite3_context* ctx, const dbf::Value& v) {
    if (std::holds_alternative<std::monostate>(v)) {
        sqlite3_result_null(ctx);
    } else if (auto* i = std::get_if<std::int64_t>(&v)) {
        sqlite3_result_int64(ctx, *i);
    } else if (auto* d = std::get_if<double>(&v)) {
        sqlite3_result_double(ctx, *d);
    } else {
        const auto& s = std::get<std::string>(v);
        sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

// Numbers stored as text (N and F columns): blank is 0.
void resultNumeric(sqlite3_context* ctx, std::string_view raw, const char* file) {
    raw = trimLeft(trimRight(raw));
    if (raw.empty()) {
        sqlite3_result_int64(ctx, 0);
        return;
    }
    std::int64_t iv = 0;
    auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), iv);
    if (ec == std::errc() && p == raw.data() + raw.size()) {
        sqlite3_result_int64(ctx, iv);
        return;
    }
    double dv = 0;
    auto [p2, ec2] = std::from_chars(raw.data(), raw.data() + raw.size(), dv);
    if (ec2 == std::errc() && p2 == raw.data() + raw.size()) {
        sqlite3_result_double(ctx, dv);
        return;
    }
    if (raw.find_first_not_of('*') == std::string_view::npos) { // overflow marker
        sqlite3_result_null(ctx);
        return;
    }
    std::string msg = std::string("Invalid number in table file ") + file;
    sqlite3_result_error(ctx, msg.c_str(), -1);
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int col) {
    auto* c = static_cast<DbfCursor*>(base);
    auto* vt = static_cast<DbfVtab*>(base->pVtab);
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK; // UPDATE leaves this column alone
    if (col < 0 || col >= static_cast<int>(vt->visible.size())) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    int field = vt->visible[col];
    const dbf::Field& f = vt->fields[field];
    try {
        if (isTextField(f)) {
            std::string_view raw = trimRight(c->table->rawField(c->rec, field));
            if (gbk::isAscii(raw)) {
                sqlite3_result_text64(ctx, raw.data(), raw.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                gbk::toUtf8(raw, c->text);
                sqlite3_result_text64(ctx, c->text.data(), c->text.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8);
            }
        } else if (f.type == dbf::FieldType::Numeric || f.type == dbf::FieldType::Float) {
            resultNumeric(ctx, c->table->rawField(c->rec, field), vt->path.c_str());
        } else {
            resultValue(ctx, c->table->decode(c->rec, field));
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    *out = static_cast<DbfCursor*>(base)->recno + 1;
    return SQLITE_OK;
}

dbf::Value toDbfValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_NULL:
        return std::monostate{};
    default:
        return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                           sqlite3_value_bytes(v));
    }
}

int update(sqlite3_vtab* base, int argc, sqlite3_value** argv, sqlite3_int64* outRowid) {
    auto* vt = static_cast<DbfVtab*>(base);
    try {
        dbf::Table& t = vt->writable();
        auto recnoOf = [&](sqlite3_value* v) -> std::uint32_t {
            sqlite3_int64 id = sqlite3_value_int64(v);
            if (id < 1 || id > static_cast<sqlite3_int64>(t.recordCount()))
                throw dbf::Error("Record is out of range.");
            return static_cast<std::uint32_t>(id - 1);
        };
        if (argc == 1) { // DELETE
            std::uint32_t recno = recnoOf(argv[0]);
            std::string old;
            t.readRecord(recno, old);
            vt->undo.push_back({UndoEntry::RestoreRecord, recno, old});
            t.setDeleted(recno, true);
            return SQLITE_OK;
        }
        int ncols = argc - 2;
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { // INSERT
            if (sqlite3_value_type(argv[1]) != SQLITE_NULL)
                throw dbf::Error("The record number of a new row cannot be chosen.");
            std::string raw = t.blankRecord();
            for (int i = 0; i < ncols && i < static_cast<int>(vt->visible.size()); ++i) {
                if (sqlite3_value_type(argv[2 + i]) == SQLITE_NULL) continue;
                t.encode(raw, vt->visible[i], toDbfValue(argv[2 + i]));
            }
            std::uint32_t recno = t.append(raw);
            vt->undo.push_back({UndoEntry::RemoveAppended, recno, {}});
            *outRowid = recno + 1;
            return SQLITE_OK;
        }
        // UPDATE
        if (sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
            throw dbf::Error("The record number of a row cannot be changed.");
        std::uint32_t recno = recnoOf(argv[0]);
        std::string old;
        t.readRecord(recno, old);
        std::string raw = old;
        for (int i = 0; i < ncols && i < static_cast<int>(vt->visible.size()); ++i) {
            if (sqlite3_value_nochange(argv[2 + i])) continue;
            t.encode(raw, vt->visible[i], toDbfValue(argv[2 + i]));
        }
        if (raw != old) {
            vt->undo.push_back({UndoEntry::RestoreRecord, recno, old});
            t.write(recno, raw);
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(base, e.what());
        return SQLITE_ERROR;
    }
}

// Takes back the changes after `keep` entries of the undo log, newest first.
void undoTo(DbfVtab* vt, std::size_t keep) {
    if (vt->undo.size() <= keep) return;
    try {
        dbf::Table& t = vt->writable();
        while (vt->undo.size() > keep) {
            const UndoEntry& u = vt->undo.back();
            if (u.kind == UndoEntry::RestoreRecord)
                t.write(u.recno, u.raw);
            else
                t.setDeleted(u.recno, true);
            vt->undo.pop_back();
        }
        t.flush();
    } catch (...) {
        vt->undo.resize(keep);
    }
}

int txBegin(sqlite3_vtab* base) {
    // Level -1 is the start of the transaction: a statement or savepoint rollback that names
    // it (SQLite does so when the table joined outside any savepoint) undoes everything.
    auto* vt = static_cast<DbfVtab*>(base);
    vt->savepoints.clear();
    vt->savepoints[-1] = vt->undo.size();
    return SQLITE_OK;
}

int txSync(sqlite3_vtab* base) {
    auto* vt = static_cast<DbfVtab*>(base);
    try {
        if (vt->writer) vt->writer->flush();
    } catch (const std::exception& e) {
        setError(base, e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int txCommit(sqlite3_vtab* base) {
    auto* vt = static_cast<DbfVtab*>(base);
    vt->undo.clear();
    vt->savepoints.clear();
    vt->writer.reset();
    return SQLITE_OK;
}

int txRollback(sqlite3_vtab* base) {
    auto* vt = static_cast<DbfVtab*>(base);
    undoTo(vt, 0);
    vt->savepoints.clear();
    vt->writer.reset();
    return SQLITE_OK;
}

int spSave(sqlite3_vtab* base, int n) {
    auto* vt = static_cast<DbfVtab*>(base);
    vt->savepoints.erase(vt->savepoints.lower_bound(n), vt->savepoints.end());
    vt->savepoints[n] = vt->undo.size();
    return SQLITE_OK;
}

int spRelease(sqlite3_vtab* base, int n) {
    auto* vt = static_cast<DbfVtab*>(base);
    vt->savepoints.erase(vt->savepoints.lower_bound(n), vt->savepoints.end());
    return SQLITE_OK;
}

int spRollbackTo(sqlite3_vtab* base, int n) {
    auto* vt = static_cast<DbfVtab*>(base);
    // A table that joined the transaction after savepoint n was taken has its first mark at
    // a higher level; everything it did is then younger than n.
    auto it = vt->savepoints.lower_bound(n);
    if (it != vt->savepoints.end()) undoTo(vt, it->second);
    vt->savepoints.erase(vt->savepoints.upper_bound(n), vt->savepoints.end());
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 2;
    m.xCreate = connect;
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xDestroy = disconnect;
    m.xOpen = openCursor;
    m.xClose = closeCursor;
    m.xFilter = filter;
    m.xNext = nextRow;
    m.xEof = atEof;
    m.xColumn = column;
    m.xRowid = rowid;
    m.xUpdate = update;
    m.xBegin = txBegin;
    m.xSync = txSync;
    m.xCommit = txCommit;
    m.xRollback = txRollback;
    m.xSavepoint = spSave;
    m.xRelease = spRelease;
    m.xRollbackTo = spRollbackTo;
    return m;
}

const sqlite3_module kModule = makeModule();

} // namespace

std::string dbfDeclaredSchema(const std::vector<dbf::Field>& fields) {
    std::string s = "CREATE TABLE x(";
    bool first = true;
    for (const auto& f : fields) {
        if (f.system) continue;
        if (!first) s += ", ";
        first = false;
        s += "\"";
        for (char ch : f.name) {
            if (ch == '"') s += '"';
            s += ch;
        }
        s += "\" " + declaredType(f);
    }
    s += ")";
    return s;
}

void registerDbfModule(sqlite3* db) {
    sqlite3_create_module_v2(db, "dbf", &kModule, nullptr, nullptr);
}

} // namespace sql
