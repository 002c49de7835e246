/*
 * Implements Query and Field over a Statement. open() runs a select and copies every row into
 * memory. Each field's type and width come from the declared column type or, failing that, from
 * the first non-null value. Navigation moves a cursor over those rows, and Field reads the current
 * row or, while editing, the edit buffer. A live single-table select carries a hidden rowid
 * column. With it, post() and deleteRecord() either write at once inside a savepoint, or mark rows
 * and collect deleted rowids for applyUpdates() to write in one savepoint; snapshot holds the rows
 * cancelUpdates() restores.
 */
#include "sql/query.h"

#include "sql/engine.h"
#include "sql/quote.h"
#include "text/gbk.h"
#include "text/textutil.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sql {

namespace {

using text::upper;

// Name of the extra last column a live open asks for; its value becomes Row::rowid and it is
// hidden from the fields.
const char* kRowidColumn = "__recno";

// "CHAR(20)", "NUMERIC(8,2)" ... as declared by the table module.
void parseDeclared(const std::string& decl, FieldType& type, int& size, int& decimals) {
    // Upper-cased first, so "char(20)" matches too. A type not listed leaves type untouched
    // (Unknown by default), and open() later guesses it from the values.
    std::string u = upper(decl);
    auto numbers = [&]() {
        auto open = u.find('(');
        if (open == std::string::npos) return;
        const char* p = u.c_str() + open + 1;
        const char* end = u.c_str() + u.size();
        auto r = std::from_chars(p, end, size);
        // "NUMERIC(8,2)" gives size 8 and decimals 2. Without a comma, decimals keeps the value it
        // came in with.
        if (r.ptr < end && *r.ptr == ',') std::from_chars(r.ptr + 1, end, decimals);
    };
    // rfind(x, 0) == 0 is a prefix test: "CHARACTER(5)" also counts as text.
    if (u.rfind("CHAR", 0) == 0) {
        type = FieldType::String;
        numbers();
    } else if (u.rfind("NUMERIC", 0) == 0 || u.rfind("FLOAT", 0) == 0 ||
               u.rfind("DOUBLE", 0) == 0) {
        numbers();
        // NUMERIC without decimals is whole numbers, so "NUMERIC(8)" is Integer and "NUMERIC(8,2)"
        // is Float. FLOAT and DOUBLE are always Float.
        type =
            (u.rfind("NUMERIC", 0) == 0 && decimals == 0) ? FieldType::Integer : FieldType::Float;
    } else if (u == "INTEGER") {
        type = FieldType::Integer;
        size = 4;
    } else if (u == "CURRENCY") {
        type = FieldType::Float;
        size = 8;
        decimals = 4;
    } else if (u == "LOGICAL") {
        type = FieldType::Boolean;
        size = 1;
    } else if (u == "DATE") {
        type = FieldType::Date;
        size = 8;
    } else if (u == "DATETIME") {
        type = FieldType::DateTime;
        size = 8;
    } else if (u.rfind("MEMO", 0) == 0) {
        type = FieldType::Memo;
        size = 4;
    }
}

// Null gives Unknown, which makes open() go on to the next row's value.
FieldType typeOfValue(const Value& v) {
    if (std::holds_alternative<std::int64_t>(v)) return FieldType::Integer;
    if (std::holds_alternative<double>(v)) return FieldType::Float;
    if (std::holds_alternative<std::string>(v)) return FieldType::String;
    return FieldType::Unknown;
}

std::string formatNumber(double v) {
    if (std::isnan(v) || std::isinf(v)) return std::to_string(v);
    // Whole values below 1e18 are printed as integers: 3.0 gives "3".
    if (v == std::trunc(v) && std::fabs(v) < 1e18) return std::to_string(static_cast<long long>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    // An exponent from %.15g is replaced by fixed notation with trailing zeros cut: 1e-5 becomes
    // "0.0000100000", then "0.00001".
    if (s.find('e') != std::string::npos) {
        std::snprintf(buf, sizeof buf, "%.10f", v);
        s = buf;
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// Static storage, because Field::value returns it by reference when there is nothing to read.
const Value kNull{};

// Variant equality compares the alternative as well: int64 5 and double 5.0 differ, so writeUpdate
// would write such a column.
bool sameValue(const Value& a, const Value& b) {
    return a == b;
}

} // namespace

// values is what the user sees. original is the row as read or last written, which writeUpdate
// compares against. status tells applyUpdates which statement the row needs.
struct Row {
    enum class Status { Unmodified, Modified, Inserted };
    std::vector<Value> values;
    std::vector<Value> original;
    long long rowid = 0;
    Status status = Status::Unmodified;
};

// cur indexes rows; buffer is a copy of the row being edited or the new row, and it replaces or
// joins rows only on post().
struct Query::Impl {
    Database* db = nullptr;
    std::string name;
    std::string sql;
    Params params;
    bool open = false;
    bool live = false;
    bool cached = false;
    bool modifiable = false;
    std::string baseTable;
    std::vector<Field> fields;
    std::vector<Row> rows;
    std::vector<Row> snapshot;      // rows as last read or applied, for cancelUpdates
    std::vector<long long> deleted; // rowids deleted in the cache
    int cur = 0;
    bool eof = true;
    bool bof = true;
    State state = State::Inactive;
    Row buffer; // the row being edited or inserted
    int rowsAffected = 0;

    // True as soon as any row is marked or any rowid waits for deletion.
    bool pending() const {
        if (!deleted.empty()) return true;
        for (const Row& r : rows)
            if (r.status != Row::Status::Unmodified) return true;
        return false;
    }
};

// --- Field ------------------------------------------------------------------------------

const Value& Field::value() const {
    // While editing, reads come from the buffer, so a value set is seen before post(). A closed or
    // empty query reads null.
    const auto& d = *query_->d;
    if (d.state == Query::State::Edit || d.state == Query::State::Insert)
        return d.buffer.values[index_];
    if (!d.open || d.rows.empty()) return kNull;
    return d.rows[d.cur].values[index_];
}

bool Field::isNull() const {
    return std::holds_alternative<std::monostate>(value());
}

// Null reads as an empty string; integers and doubles are formatted as text.
std::string Field::asString() const {
    const Value& v = value();
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return formatNumber(*d);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

namespace {

// Only spaces are stripped, not tabs.
std::string_view withoutBlanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return t;
}

// The whole text read as one number of type T; false when anything is left over.
template <typename T> bool parseWhole(std::string_view t, T& out) {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // std::from_chars accepts neither leading blanks nor a '+', and the end check rejects "12x".
    return ec == std::errc() && p == t.data() + t.size();
}

} // namespace

long long Field::asInteger() const {
    const Value& v = value();
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // Doubles are rounded to the nearest integer, halves away from zero: 2.5 gives 3.
    if (auto* d = std::get_if<double>(&v)) return std::llround(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string_view t = withoutBlanks(*s);
        if (t.empty()) return 0;
        long long r = 0;
        // An integer text is tried first, then a decimal one: "2.5" fails the first and gives 3
        // from the second. Blank text is 0; any other text throws.
        if (parseWhole(t, r)) return r;
        double dv = 0;
        if (parseWhole(t, dv)) return std::llround(dv);
        throw Error("'" + *s + "' is not a valid integer value");
    }
    return 0;
}

double Field::asFloat() const {
    const Value& v = value();
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string_view t = withoutBlanks(*s);
        if (t.empty()) return 0;
        double dv = 0;
        if (parseWhole(t, dv)) return dv;
        throw Error("'" + *s + "' is not a valid floating point value");
    }
    return 0;
}

// Text is case-folded and must be one of five spellings: "t" and ".t." are true, while "yes" and
// "F" are false.
bool Field::asBoolean() const {
    const Value& v = value();
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string u = upper(*s);
        return u == "T" || u == ".T." || u == "TRUE" || u == "Y" || u == "1";
    }
    return false;
}

void Field::setValue(const Value& v) {
    auto& d = *query_->d;
    if (d.state != Query::State::Edit && d.state != Query::State::Insert)
        throw Error("Dataset not in edit or insert mode");
    Value stored = v;
    // A text longer than its column is cut to it here already, as the user will see it.
    if (auto* s = std::get_if<std::string>(&stored);
        s && type_ == FieldType::String && size_ > 0 &&
        gbk::byteLength(*s) > static_cast<std::size_t>(size_)) {
        *s = gbk::toUtf8(gbk::cutGbk(gbk::fromUtf8(*s), static_cast<std::size_t>(size_)));
    }
    // buffer.values was sized to the field count by append() or edit(), so index_ is in range.
    d.buffer.values[index_] = std::move(stored);
}

// --- Query ------------------------------------------------------------------------------

Query::Query(Database* db, std::string name) : d(std::make_unique<Impl>()) {
    d->db = db;
    d->name = std::move(name);
}

Query::~Query() = default;

void Query::setDatabase(Database* db) {
    // Closing first drops rows and cached changes read from the previous database.
    close();
    d->db = db;
}
Database* Query::database() const {
    return d->db;
}
const std::string& Query::name() const {
    return d->name;
}

void Query::setSql(const std::string& text) {
    // Changing the SQL text closes the query, discarding its rows and any unapplied cached
    // updates.
    close();
    d->sql = text;
}
void Query::addSql(const std::string& line) {
    close();
    if (!d->sql.empty()) d->sql += "\n";
    d->sql += line;
}
void Query::clearSql() {
    close();
    d->sql.clear();
}
const std::string& Query::sql() const {
    return d->sql;
}

Params& Query::params() {
    return d->params;
}
void Query::setParam(const std::string& name, const Value& value) {
    d->params.set(name, value);
}

void Query::open() {
    close();
    if (!d->db) throw Error("No database is set for query " + d->name + ".");
    foxsql::Options opt;
    // The rowid column is requested only for a live query.
    opt.appendRowid = d->live;
    Statement st(*d->db, d->sql, d->params, opt);
    const auto& tr = st.translation();
    if (tr.kind != foxsql::Kind::Select) throw Error("The statement returns no rows.");
    int n = st.columnCount();
    int rowidCol = -1;
    // The last column counts as the rowid only if the translation appended it and it has the
    // expected name. Otherwise every column is a visible field.
    if (tr.rowidAppended && n > 0 && st.columnName(n - 1) == kRowidColumn) rowidCol = n - 1;
    int visible = rowidCol >= 0 ? n - 1 : n;
    d->fields.clear();
    d->fields.resize(static_cast<std::size_t>(visible));
    for (int i = 0; i < visible; ++i) {
        Field& f = d->fields[i];
        f.query_ = this;
        f.index_ = i;
        f.name_ = st.columnName(i);
        f.origin_ = st.originName(i);
        parseDeclared(st.declaredType(i), f.type_, f.size_, f.decimals_);
    }
    while (st.step()) {
        Row r;
        r.values.reserve(static_cast<std::size_t>(visible));
        for (int i = 0; i < visible; ++i)
            r.values.push_back(st.value(i));
        if (rowidCol >= 0) {
            Value id = st.value(rowidCol);
            if (auto* p = std::get_if<std::int64_t>(&id)) r.rowid = *p;
        }
        // original starts equal to values, so an unchanged row writes nothing.
        r.original = r.values;
        d->rows.push_back(std::move(r));
    }
    // A field still Unknown takes the type of its first non-null value. The assignment sits inside
    // the condition, so the loop stops there; an all-null column stays Unknown.
    for (Field& f : d->fields)
        if (f.type_ == FieldType::Unknown)
            for (const Row& r : d->rows)
                if ((f.type_ = typeOfValue(r.values[f.index_])) != FieldType::Unknown) break;
    // Editing needs both the rowid, for WHERE rowid=?, and a single base table.
    d->modifiable = rowidCol >= 0 && tr.singleTable;
    d->baseTable = tr.baseTable;
    // The rows as read become the point cancelUpdates() returns to.
    d->snapshot = d->rows;
    d->open = true;
    d->state = State::Browse;
    first();
}

// Cached changes are dropped unwritten. live, cached, the SQL text and the parameters survive for
// the next open.
void Query::close() {
    d->open = false;
    d->rows.clear();
    d->snapshot.clear();
    d->deleted.clear();
    d->fields.clear();
    d->state = State::Inactive;
    d->cur = 0;
    d->eof = d->bof = true;
    d->modifiable = false;
}

bool Query::isOpen() const {
    return d->open;
}

void Query::execSql() {
    close();
    if (!d->db) throw Error("No database is set for query " + d->name + ".");
    Statement st(*d->db, d->sql, d->params);
    st.runToEnd();
    // A Set statement reports 0 rather than whatever sqlite3_changes still holds.
    d->rowsAffected =
        st.translation().kind == foxsql::Kind::Set ? 0 : sqlite3_changes(d->db->handle());
}

int Query::rowsAffected() const {
    return d->rowsAffected;
}

void Query::first() {
    d->cur = 0;
    d->bof = true;
    // bof is set even with rows, and eof only when there are none.
    d->eof = d->rows.empty();
}

void Query::last() {
    d->cur = d->rows.empty() ? 0 : static_cast<int>(d->rows.size()) - 1;
    // eof is set with the cursor on the last row, so a loop that tests eof right after last() ends
    // at once.
    d->eof = true;
    d->bof = d->rows.empty();
}

void Query::next() {
    // A pending edit is posted before moving. If posting throws, the cursor stays where it is.
    if (d->state == State::Edit || d->state == State::Insert) post();
    if (d->cur + 1 < static_cast<int>(d->rows.size())) {
        ++d->cur;
        d->bof = false;
    } else {
        // At the last row the cursor stays put and only eof is set.
        d->eof = true;
    }
}

void Query::prior() {
    if (d->state == State::Edit || d->state == State::Insert) post();
    if (d->cur > 0) {
        --d->cur;
        d->eof = false;
    } else {
        d->bof = true;
    }
}

bool Query::eof() const {
    // A closed query reports both eof and bof.
    return !d->open || d->eof;
}
bool Query::bof() const {
    return !d->open || d->bof;
}
bool Query::isEmpty() const {
    return d->rows.empty();
}
int Query::recordCount() const {
    return static_cast<int>(d->rows.size());
}
int Query::recNo() const {
    return d->rows.empty() ? 0 : d->cur + 1;
}

void Query::moveTo(int recNo) {
    // The empty check comes before posting, so a pending insert on an empty dataset is not posted
    // here.
    if (d->rows.empty()) return;
    if (d->state == State::Edit || d->state == State::Insert) post();
    int n = static_cast<int>(d->rows.size());
    // recNo is clamped: 0 goes to row 1, and 99 with 5 rows goes to row 5.
    d->cur = std::clamp(recNo, 1, n) - 1;
    d->eof = d->bof = false;
}

int Query::fieldCount() const {
    return static_cast<int>(d->fields.size());
}

Field& Query::field(int index) {
    if (index < 0 || index >= fieldCount()) throw Error("Field index out of range");
    return d->fields[index];
}

Field* Query::findField(const std::string& name) {
    // Case is ignored, and with repeated names the first field wins.
    for (Field& f : d->fields)
        if (text::iequals(f.name_, name)) return &f;
    return nullptr;
}

Field& Query::fieldByName(const std::string& name) {
    Field* f = findField(name);
    if (!f) throw Error("Field '" + name + "' not found.");
    return *f;
}

void Query::setRequestLive(bool live) {
    d->live = live;
}
bool Query::requestLive() const {
    return d->live;
}
void Query::setCachedUpdates(bool cached) {
    // Switching cached updates off writes pending changes first. If that throws, cached stays on
    // and the changes stay pending.
    if (!cached && d->cached && d->pending()) applyUpdates();
    d->cached = cached;
}
bool Query::cachedUpdates() const {
    return d->cached;
}
bool Query::canModify() const {
    return d->open && d->modifiable;
}
Query::State Query::state() const {
    return d->state;
}

namespace {

// The statements that bring one cached row to the file.
void writeInsert(Database& db, const std::string& table, const std::vector<Field>& fields, Row& row,
                 long long& newRowid) {
    // Columns with no origin and null values are left out, so the table supplies them. With none
    // left, DEFAULT VALUES is used.
    std::string cols, marks;
    std::vector<Value> binds;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].origin().empty() || std::holds_alternative<std::monostate>(row.values[i]))
            continue;
        if (!cols.empty()) cols += ",", marks += ",";
        cols += quoteIdent(fields[i].origin());
        marks += "?";
        binds.push_back(row.values[i]);
    }
    std::string sql = cols.empty() ? "INSERT INTO " + quoteIdent(table) + " DEFAULT VALUES"
                                   : "INSERT INTO " + quoteIdent(table) + " (" + cols +
                                         ") VALUES (" + marks + ")";
    // newRowid receives the inserted row's rowid from runNative.
    runNative(db, sql, binds, &newRowid);
}

void writeUpdate(Database& db, const std::string& table, const std::vector<Field>& fields,
                 const Row& row) {
    std::string sets;
    std::vector<Value> binds;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Only columns whose value differs from original are set. Without any, no statement runs
        // and the row counts as written.
        if (fields[i].origin().empty() || sameValue(row.values[i], row.original[i])) continue;
        if (!sets.empty()) sets += ",";
        sets += quoteIdent(fields[i].origin()) + "=?";
        binds.push_back(row.values[i]);
    }
    if (sets.empty()) return;
    binds.push_back(static_cast<std::int64_t>(row.rowid));
    runNative(db, "UPDATE " + quoteIdent(table) + " SET " + sets + " WHERE rowid=?", binds);
    // Anything other than exactly one changed row aborts the surrounding savepoint.
    if (sqlite3_changes(db.handle()) != 1)
        throw Error("Record not found or changed by another user.");
}

void writeDelete(Database& db, const std::string& table, long long rowid) {
    runNative(db, "DELETE FROM " + quoteIdent(table) + " WHERE rowid=?",
              {static_cast<std::int64_t>(rowid)});
    if (sqlite3_changes(db.handle()) != 1)
        throw Error("Record not found or changed by another user.");
}

// Runs `work` inside a savepoint: all of it reaches the files, or none of it.
template <typename F> void atomically(Database& db, const std::string& table, F&& work) {
    // Every write goes through this fixed savepoint name.
    runNative(db, "SAVEPOINT query_apply");
    try {
        work();
    } catch (...) {
        try {
            // Rollback errors are swallowed so that the original exception is the one rethrown.
            runNative(db, "ROLLBACK TO query_apply");
            runNative(db, "RELEASE query_apply");
        } catch (...) {
        }
        throw;
    }
    runNative(db, "RELEASE query_apply");
    // The table is reported as written only after the savepoint is released.
    db.noteWritten({table});
}

} // namespace

void Query::append() {
    if (!canModify()) throw Error("Cannot modify a read-only dataset.");
    // An edit already open is posted first, and the new row is blank.
    if (d->state == State::Edit || d->state == State::Insert) post();
    d->buffer = Row{};
    d->buffer.values.assign(d->fields.size(), Value{});
    // original equals the all-null values, and status Inserted marks the row for writeInsert.
    d->buffer.original = d->buffer.values;
    d->buffer.status = Row::Status::Inserted;
    d->state = State::Insert;
}

void Query::edit() {
    if (!canModify()) throw Error("Cannot modify a read-only dataset.");
    // Calling edit() again keeps the buffer as it is; on an empty dataset it starts an insert
    // instead.
    if (d->state == State::Edit || d->state == State::Insert) return;
    if (d->rows.empty()) {
        append();
        return;
    }
    d->buffer = d->rows[d->cur];
    d->state = State::Edit;
}

void Query::post() {
    if (d->state != State::Edit && d->state != State::Insert) return;
    Database& db = *d->db;
    if (d->state == State::Insert) {
        // The buffer is copied, so if the write throws, state stays Insert and what was typed is
        // kept.
        Row r = d->buffer;
        if (!d->cached) {
            long long id = 0;
            atomically(db, d->baseTable, [&] {
                db.bindTables({d->baseTable});
                writeInsert(db, d->baseTable, d->fields, r, id);
            });
            // Without cached updates the row now has its file rowid and is no longer pending. With
            // them it stays Inserted with rowid 0 until applyUpdates.
            r.rowid = id;
            r.status = Row::Status::Unmodified;
            r.original = r.values;
        }
        d->rows.push_back(std::move(r));
        if (!d->cached) d->snapshot.push_back(d->rows.back());
        // The cursor moves to the new row at the end.
        d->cur = static_cast<int>(d->rows.size()) - 1;
    } else {
        Row r = d->buffer;
        if (!d->cached) {
            atomically(db, d->baseTable, [&] {
                db.bindTables({d->baseTable});
                writeUpdate(db, d->baseTable, d->fields, r);
            });
            r.original = r.values;
        } else if (r.status == Row::Status::Unmodified) {
            r.status = Row::Status::Modified;
        }
        d->rows[d->cur] = std::move(r);
        // Uncached writes move the snapshot along, so cancelUpdates() cannot undo them.
        if (!d->cached) d->snapshot = d->rows;
    }
    d->state = State::Browse;
    d->eof = d->bof = false;
}

void Query::cancel() {
    // buffer is left as it is; the next append() or edit() overwrites it.
    if (d->state == State::Edit || d->state == State::Insert) d->state = State::Browse;
}

void Query::deleteRecord() {
    if (!canModify()) throw Error("Cannot modify a read-only dataset.");
    // An unposted new row is not in rows yet, so deleting it only drops the buffer.
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (d->rows.empty()) throw Error("Cannot perform this operation on an empty dataset");
    Row& r = d->rows[d->cur];
    if (!d->cached) {
        Database& db = *d->db;
        atomically(db, d->baseTable, [&] {
            db.bindTables({d->baseTable});
            writeDelete(db, d->baseTable, r.rowid);
        });
    } else if (r.status != Row::Status::Inserted) {
        d->deleted.push_back(r.rowid);
    }
    d->rows.erase(d->rows.begin() + d->cur);
    if (!d->cached) d->snapshot = d->rows;
    // The cursor moves to the row that took the deleted one's place, or to the new last row.
    if (d->cur >= static_cast<int>(d->rows.size()))
        d->cur = std::max(0, static_cast<int>(d->rows.size()) - 1);
    d->eof = d->rows.empty();
}

bool Query::updatesPending() const {
    return d->pending();
}

void Query::applyUpdates() {
    if (d->state == State::Edit || d->state == State::Insert) post();
    if (!d->pending()) return;
    Database& db = *d->db;
    // New rowids go into a side vector, so if anything throws, the rows keep their statuses and
    // the savepoint undoes the file.
    std::vector<long long> newIds(d->rows.size(), 0);
    atomically(db, d->baseTable, [&] {
        db.bindTables({d->baseTable});
        // Deletes run before updates and inserts, which follow the row order.
        for (long long id : d->deleted)
            writeDelete(db, d->baseTable, id);
        for (std::size_t i = 0; i < d->rows.size(); ++i) {
            Row& r = d->rows[i];
            if (r.status == Row::Status::Modified)
                writeUpdate(db, d->baseTable, d->fields, r);
            else if (r.status == Row::Status::Inserted)
                writeInsert(db, d->baseTable, d->fields, r, newIds[i]);
        }
    });
    // Only now, with everything on disk, does the cache forget what it held.
    for (std::size_t i = 0; i < d->rows.size(); ++i) {
        Row& r = d->rows[i];
        if (r.status == Row::Status::Inserted) r.rowid = newIds[i];
        r.status = Row::Status::Unmodified;
        r.original = r.values;
    }
    d->deleted.clear();
    d->snapshot = d->rows;
}

void Query::cancelUpdates() {
    // A pending edit is dropped as well, and the cursor goes back to the first row.
    cancel();
    d->rows = d->snapshot;
    d->deleted.clear();
    first();
}

} // namespace sql
