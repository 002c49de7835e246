#include "sql/dbfvtab.h"

#include "sql/keyindex.h"
#include "text/gbk.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

namespace sql {
namespace {

// One change made in the current transaction, kept so a rollback can take it back.
struct UndoEntry {
    enum Kind { RestoreRecord, RemoveAppended } kind;
    std::uint32_t recno;
    std::string raw; // the record as it was (RestoreRecord)
};

struct DbfVtab : sqlite3_vtab {
    Deadline* deadline = nullptr; // of the connection's running statement
    std::string path;
    std::vector<dbf::Field> fields;
    std::vector<int> visible; // SQL column -> field index
    double rowsHint = 1000;
    std::unique_ptr<dbf::Table> writer; // open while the transaction writes
    std::vector<UndoEntry> undo;
    std::map<int, std::size_t> savepoints; // savepoint -> undo size when it was taken
    bool deletedSome = false; // in this transaction: deleted records at the end are cut at commit
    // Inserts into a table this transaction has emptied fill its deleted records from the first
    // on instead of appending, so a work table emptied and filled again keeps its size (and the
    // records left over are cut at commit). Records [reuseFrom, count) are known deleted.
    static constexpr std::uint32_t kNoReuse = 0xFFFFFFFFu;
    std::uint32_t reuseFrom = kNoReuse;
    bool emptyChecked = false; // since the last delete
    int openCursors = 0;
    TableIndexes indexes;

    dbf::Table& writable() {
        if (!writer) writer = dbf::Table::open(path, true);
        return *writer;
    }
};

struct EqFilter {
    int field;
    std::string bytes; // GBK bytes the trimmed field must equal
};

// Records read together. Grows without clearing: every byte used is read into it first, and
// clearing a whole table's worth before reading it costs as much as the read. A large one is
// asked for in huge pages, so filling it takes a handful of page faults instead of thousands.
class RecordBuffer {
public:
    RecordBuffer() = default;
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    ~RecordBuffer() { release(); }

    char* reserve(std::size_t bytes) {
        if (bytes <= capacity_) return data_;
        release();
        if (bytes >= kHugePage) {
            const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            ::madvise(p, size, MADV_HUGEPAGE); // a hint: ordinary pages do as well
            data_ = static_cast<char*>(p);
            capacity_ = size;
            mapped_ = true;
        } else {
            data_ = new char[bytes];
            capacity_ = bytes;
        }
        return data_;
    }
    const char* data() const { return data_; }

private:
    static constexpr std::size_t kHugePage = 2u << 20;
    void release() {
        if (mapped_)
            ::munmap(data_, capacity_);
        else
            delete[] data_;
        data_ = nullptr;
        capacity_ = 0;
        mapped_ = false;
    }
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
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

    // The rows an index names, read in runs of neighbouring records.
    bool byIndex = false;
    std::vector<std::uint32_t> candidates;
    std::size_t nextCandidate = 0;
    RecordBuffer run;
    std::uint32_t runFirst = 0, runCount = 0;

    // An index this scan builds on its way; kept only when the scan reaches the end.
    std::unique_ptr<KeyIndex> building;
    dbf::FileStamp buildStamp;
    std::chrono::system_clock::time_point buildStarted;
    std::string key;
};

// A table emptied by a transaction is filled again from its first record on when it holds at
// most this many (finding that it is empty takes a read of them all).
constexpr std::uint32_t kReuseMaxRecords = 20000;

bool noLiveRecord(const dbf::Table& t) {
    for (dbf::Table::Scanner s(t); s.next();)
        if (!dbf::Table::isDeleted(s.record())) return false;
    return true;
}

// The plans of bestIndex (idxNum bits): a rowid lookup; equality on text columns (idxStr lists
// them before its "|"); rows delivered group by group (the grouping columns after the "|").
constexpr int kPlanRowid = 1;
constexpr int kPlanEquality = 2;
constexpr int kPlanGrouped = 4;
// A grouped read holds the table's records in memory when they take at most this much;
// larger tables are read record by record in the order of the groups.
constexpr std::uint64_t kResidentBytes = 64ull << 20;

// Tables smaller than this are scanned: an index would not save a read worth having.
constexpr std::uint32_t kIndexMinRecords = 200;
// Records read together for the rows an index names: at most this many bytes, and gaps of at
// most kRunGap records between two named ones are read through rather than sought over.
constexpr std::size_t kRunBytes = 128 * 1024;
constexpr std::uint32_t kRunGap = 8;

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

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** err) {
    if (argc < 4) {
        *err = sqlite3_mprintf("dbf: the table file is missing");
        return SQLITE_ERROR;
    }
    auto vt = std::make_unique<DbfVtab>();
    std::memset(static_cast<sqlite3_vtab*>(vt.get()), 0, sizeof(sqlite3_vtab));
    auto* state = static_cast<ConnectionState*>(aux);
    vt->deadline = &state->deadline;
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
    // SQLite records the declared schema with SQL of its own, which passes the authorizer even
    // when the connect happens while a statement from outside is prepared.
    ++state->ownSql;
    int rc = sqlite3_declare_vtab(db, schema.c_str());
    --state->ownSql;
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
            info->idxNum = kPlanRowid;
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
    // GROUP BY over text columns: the rows come out group by group, in the order of the groups'
    // values as SQLite's own sort would give them, so SQLite needs no sort (which copies every
    // row). DISTINCT is left to SQLite: its rows come in the order each first appears among the
    // rows that pass the whole condition, which the table does not see.
    std::string groups;
    if (info->nOrderBy > 0 && sqlite3_vtab_distinct(info) == 1) {
        for (int i = 0; i < info->nOrderBy; ++i) {
            const int col = info->aOrderBy[i].iColumn;
            if (col < 0 || col >= static_cast<int>(vt->visible.size()) ||
                !isTextField(vt->fields[vt->visible[col]])) {
                groups.clear();
                break;
            }
            groups += std::to_string(col) + ",";
        }
        if (!groups.empty()) info->orderByConsumed = 1;
    }
    info->idxNum = (n > 0 ? kPlanEquality : 0) | (groups.empty() ? 0 : kPlanGrouped);
    if (info->idxNum != 0) {
        info->idxStr = sqlite3_mprintf("%s|%s", columns.c_str(), groups.c_str());
        info->needToFreeIdxStr = 1;
    }
    if (n > 0) {
        info->estimatedCost = vt->rowsHint / 4 + 10;
        info->estimatedRows = static_cast<sqlite3_int64>(vt->rowsHint / 10) + 1;
    } else {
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
    ++vt->openCursors;
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* c) {
    --static_cast<DbfVtab*>(c->pVtab)->openCursors;
    delete static_cast<DbfCursor*>(c);
    return SQLITE_OK;
}

bool passesFilters(const DbfCursor& c) {
    for (const auto& f : c.filters)
        if (trimRight(c.table->rawField(c.rec, f.field)) != f.bytes) return false;
    return true;
}

// A scan that built an index on its way has reached the end: the index is kept when the file
// is still the one it began on.
void finishBuild(DbfCursor* c, DbfVtab* vt) {
    if (!c->building) return;
    std::unique_ptr<KeyIndex> built = std::move(c->building);
    if (c->table->stamp() == c->buildStamp)
        vt->indexes.keep(std::move(built), c->buildStamp, c->buildStarted);
}

// Makes the record of candidate `nextCandidate` available in `run`, read together with the
// candidates that follow it closely.
void readRun(DbfCursor* c) {
    const auto& cand = c->candidates;
    const std::uint32_t first = cand[c->nextCandidate];
    const std::uint32_t count = c->table->recordCount();
    const std::uint32_t most = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(kRunBytes / c->table->recordLength()));
    std::uint32_t end = first + 1;
    for (std::size_t k = c->nextCandidate + 1; k < cand.size(); ++k) {
        if (cand[k] < end || cand[k] >= count || cand[k] - end > kRunGap ||
            cand[k] + 1 - first > most)
            break;
        end = cand[k] + 1;
    }
    c->table->readRecords(first, end - first,
                          c->run.reserve(std::size_t{end - first} * c->table->recordLength()));
    c->runFirst = first;
    c->runCount = end - first;
}

// Moves to the next live record that passes the filters.
int advance(DbfCursor* c) {
    auto* vt = static_cast<DbfVtab*>(c->pVtab);
    try {
        if (c->rowidLookup) {
            c->eof = true;
            return SQLITE_OK;
        }
        std::uint32_t passed = 0;
        // Records passed over here never reach the statement's progress handler.
        auto outOfTime = [&] {
            return (++passed & 0xFFF) == 0 && vt->deadline && vt->deadline->expired();
        };
        if (c->byIndex) {
            const std::size_t len = c->table->recordLength();
            while (c->nextCandidate < c->candidates.size()) {
                if (outOfTime()) return SQLITE_INTERRUPT;
                const std::uint32_t r = c->candidates[c->nextCandidate];
                if (r >= c->table->recordCount()) { // not there any more
                    ++c->nextCandidate;
                    continue;
                }
                if (r < c->runFirst || r - c->runFirst >= c->runCount) readRun(c);
                ++c->nextCandidate;
                c->rec = std::string_view(c->run.data() + (r - c->runFirst) * len, len);
                if (dbf::Table::isDeleted(c->rec)) continue;
                if (!passesFilters(*c)) continue;
                c->recno = r;
                return SQLITE_OK;
            }
            c->eof = true;
            return SQLITE_OK;
        }
        while (c->scanner->next()) {
            if (outOfTime()) return SQLITE_INTERRUPT;
            c->rec = c->scanner->record();
            if (dbf::Table::isDeleted(c->rec)) continue;
            if (c->building) {
                c->building->keyOf(*c->table, c->rec, c->key);
                c->building->add(c->key, c->scanner->recno());
            }
            if (!c->filters.empty() && !passesFilters(*c)) continue;
            c->recno = c->scanner->recno();
            return SQLITE_OK;
        }
        c->eof = true;
        finishBuild(c, vt);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(c->pVtab, e.what());
        return SQLITE_ERROR;
    }
}

// The field numbers listed in a part of idxStr ("3,0,").
std::vector<int> fieldsListed(const DbfVtab* vt, std::string_view cols) {
    std::vector<int> out;
    while (!cols.empty()) {
        const std::size_t comma = cols.find(',');
        int column = 0;
        std::from_chars(cols.data(), cols.data() + comma, column);
        out.push_back(vt->visible[column]);
        cols.remove_prefix(comma == std::string_view::npos ? cols.size() : comma + 1);
    }
    return out;
}

// The candidates of a grouped plan: every live record that passes the filters, ordered group by
// group - groups by the UTF-8 bytes of their values, as SQLite's own sort would order them -
// and the records of one group as they lie in the file.
void groupRows(DbfCursor* c, DbfVtab* vt, const char* idxStr) {
    std::string_view plan(idxStr ? idxStr : "|");
    const std::vector<int> fields = fieldsListed(vt, plan.substr(plan.find('|') + 1));
    const std::uint32_t count = c->table->recordCount();
    const std::size_t len = c->table->recordLength();
    const bool resident = static_cast<std::uint64_t>(count) * len <= kResidentBytes;
    std::unordered_map<std::string, std::vector<std::uint32_t>> groups;
    std::string key, text;
    std::uint32_t passed = 0;
    auto file = [&](std::uint32_t recno, std::string_view rec) {
        if ((++passed & 0xFFF) == 0 && vt->deadline && vt->deadline->expired())
            throw dbf::Error("interrupted");
        if (dbf::Table::isDeleted(rec)) return;
        c->rec = rec;
        if (!passesFilters(*c)) return;
        key.clear();
        for (int f : fields) {
            const std::string_view raw = trimRight(c->table->rawField(rec, f));
            if (gbk::isAscii(raw)) {
                key.append(raw);
            } else {
                gbk::toUtf8(raw, text);
                key.append(text);
            }
            key.push_back('\0'); // ends the value: "ab" before "abc"
        }
        groups[key].push_back(recno);
    };
    if (resident) {
        c->table->readRecords(0, count, c->run.reserve(std::size_t{count} * len));
        c->runFirst = 0;
        c->runCount = count;
        for (std::uint32_t r = 0; r < count; ++r)
            file(r, std::string_view(c->run.data() + std::size_t{r} * len, len));
    } else {
        for (dbf::Table::Scanner s(*c->table); s.next();)
            file(s.recno(), s.record());
        c->runCount = 0;
    }
    std::vector<std::pair<const std::string, std::vector<std::uint32_t>>*> order;
    for (auto& g : groups)
        order.push_back(&g);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (auto* g : order)
        c->candidates.insert(c->candidates.end(), g->second.begin(), g->second.end());
    c->byIndex = true;
}

// The equality filters of an idxNum 2 plan: the GBK bytes each text column must hold, sorted
// by field. Values that cannot match a stored text make the result empty (false); values whose
// stored form is not certain (not text, or text GBK cannot hold) are left to SQLite, which
// checks every constraint again.
bool equalityFilters(const DbfVtab* vt, const char* idxStr, int argc, sqlite3_value** argv,
                     std::vector<EqFilter>& out) {
    std::string_view cols(idxStr ? idxStr : "");
    cols = cols.substr(0, cols.find('|'));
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
        if (gbk::toUtf8(bytes) != text) continue;
        // A value with trailing blanks or wider than the column matches nothing: stored values
        // are read without their padding.
        if (bytes.size() > static_cast<std::size_t>(vt->fields[field].width) ||
            trimRight(bytes).size() != bytes.size())
            return false;
        out.push_back({field, std::move(bytes)});
    }
    std::sort(out.begin(), out.end(), [](const EqFilter& a, const EqFilter& b) {
        return a.field < b.field || (a.field == b.field && a.bytes < b.bytes);
    });
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i].field == out[i - 1].field && out[i].bytes != out[i - 1].bytes) return false;
    out.erase(std::unique(out.begin(), out.end(),
                          [](const EqFilter& a, const EqFilter& b) { return a.field == b.field; }),
              out.end());
    return true;
}

int filter(sqlite3_vtab_cursor* base, int idxNum, const char* idxStr, int argc,
           sqlite3_value** argv) {
    auto* c = static_cast<DbfCursor*>(base);
    auto* vt = static_cast<DbfVtab*>(base->pVtab);
    c->eof = false;
    c->filters.clear();
    c->rowidLookup = false;
    c->byIndex = false;
    c->building.reset();
    c->candidates.clear();
    c->nextCandidate = 0;
    c->runCount = 0;
    try {
        c->table->refresh();
        if (idxNum == kPlanRowid && argc == 1) {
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
        if ((idxNum & kPlanEquality) && !equalityFilters(vt, idxStr, argc, argv, c->filters)) {
            c->eof = true;
            return SQLITE_OK;
        }
        if (idxNum & kPlanGrouped) {
            groupRows(c, vt, idxStr);
            return advance(c);
        }
        if (!c->filters.empty()) {
            std::vector<int> fields;
            for (const EqFilter& f : c->filters)
                fields.push_back(f.field);
            const dbf::FileStamp now = c->table->stamp();
            vt->indexes.validate(now);
            if (KeyIndex* index = vt->indexes.find(fields)) {
                c->key.clear();
                for (const EqFilter& f : c->filters)
                    KeyIndex::appendKeyPart(c->key, f.bytes);
                c->candidates = index->find(c->key);
                c->byIndex = true;
                return advance(c);
            }
            const auto started = std::chrono::system_clock::now();
            if (c->table->recordCount() >= kIndexMinRecords &&
                TableIndexes::settled(now, started)) {
                c->building = std::make_unique<KeyIndex>(std::move(fields));
                c->buildStamp = now;
                c->buildStarted = started;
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

// The indexes follow this module's own writes: before one, they are dropped if someone else
// changed the file since; after it, the record written is filed and the new stamp taken.
void beforeWrite(DbfVtab* vt, const dbf::Table& t) {
    if (!vt->indexes.empty() && !(t.stamp() == vt->indexes.stamp())) vt->indexes.clear();
}

void afterWrite(DbfVtab* vt, const dbf::Table& t, std::uint32_t recno = 0,
                std::string_view record = {}) {
    if (vt->indexes.empty()) return;
    if (!record.empty()) vt->indexes.recordWritten(t, recno, record);
    vt->indexes.moveTo(t.stamp());
}

int update(sqlite3_vtab* base, int argc, sqlite3_value** argv, sqlite3_int64* outRowid) {
    auto* vt = static_cast<DbfVtab*>(base);
    try {
        dbf::Table& t = vt->writable();
        beforeWrite(vt, t);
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
            vt->deletedSome = true;
            vt->emptyChecked = false;
            afterWrite(vt, t);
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
            if (vt->deletedSome && vt->reuseFrom == DbfVtab::kNoReuse && !vt->emptyChecked) {
                vt->emptyChecked = true;
                if (t.recordCount() > 0 && t.recordCount() <= kReuseMaxRecords && noLiveRecord(t))
                    vt->reuseFrom = 0;
            }
            // Past the deleted records, the table grows as usual (and never reuses what it appended).
            if (vt->reuseFrom != DbfVtab::kNoReuse && vt->reuseFrom >= t.recordCount())
                vt->reuseFrom = DbfVtab::kNoReuse;
            std::uint32_t recno = 0;
            if (vt->reuseFrom != DbfVtab::kNoReuse) {
                recno = vt->reuseFrom++;
                std::string old;
                t.readRecord(recno, old);
                vt->undo.push_back({UndoEntry::RestoreRecord, recno, std::move(old)});
                t.write(recno, raw);
            } else {
                recno = t.append(raw);
                vt->undo.push_back({UndoEntry::RemoveAppended, recno, {}});
            }
            afterWrite(vt, t, recno, raw);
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
            afterWrite(vt, t, recno, raw);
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
    vt->reuseFrom = DbfVtab::kNoReuse; // the records taken back may be live again
    vt->emptyChecked = false;
    try {
        dbf::Table& t = vt->writable();
        beforeWrite(vt, t);
        while (vt->undo.size() > keep) {
            const UndoEntry& u = vt->undo.back();
            if (u.kind == UndoEntry::RestoreRecord) {
                t.write(u.recno, u.raw);
                if (!vt->indexes.empty()) vt->indexes.recordWritten(t, u.recno, u.raw);
            } else {
                t.setDeleted(u.recno, true);
            }
            vt->undo.pop_back();
        }
        afterWrite(vt, t);
        t.flush();
    } catch (...) {
        vt->undo.resize(keep);
        vt->indexes.clear();
    }
}

int txBegin(sqlite3_vtab* base) {
    // Level -1 is the start of the transaction: a statement or savepoint rollback that names
    // it (SQLite does so when the table joined outside any savepoint) undoes everything.
    auto* vt = static_cast<DbfVtab*>(base);
    vt->savepoints.clear();
    vt->savepoints[-1] = vt->undo.size();
    vt->deletedSome = false;
    vt->reuseFrom = DbfVtab::kNoReuse;
    vt->emptyChecked = false;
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
    // A table the transaction emptied (a work table emptied before it is filled again) gives
    // back the space of the deleted records after its last live one, so they never pile up.
    if (vt->deletedSome && vt->writer && vt->openCursors == 0) {
        try {
            if (vt->writer->cutDeletedTail()) vt->indexes.clear();
        } catch (const std::exception&) {
            // the records stay, deleted: nothing is lost
        }
    }
    vt->deletedSome = false;
    vt->undo.clear();
    vt->savepoints.clear();
    vt->writer.reset();
    return SQLITE_OK;
}

int txRollback(sqlite3_vtab* base) {
    auto* vt = static_cast<DbfVtab*>(base);
    undoTo(vt, 0);
    vt->deletedSome = false;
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

void registerDbfModule(sqlite3* db, ConnectionState* state) {
    sqlite3_create_module_v2(db, "dbf", &kModule, state, nullptr);
}

} // namespace sql
