#include "sql/database.h"

#include "fs/filenames.h"
#include "sql/dbfvtab.h"
#include "sql/engine.h"
#include "sql/foxsql.h"
#include "sql/quote.h"
#include "text/textutil.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace sql {

namespace {

using text::lower;
using text::upper;

struct Binding {
    std::string path;
    dbf::FileStamp sig; // a change means the next statement must look at the file again
    std::string schema; // the declared columns; a different one means the layout changed
};

} // namespace

std::string userMessage(const std::string& engineText) {
    std::string t = text::trim(engineText);
    if (t == dbf::kValueOutOfBounds) return "数值超出范围，请重新输入！";
    return t;
}

void Params::set(const std::string& name, Value value) {
    std::string key = upper(name);
    if (!key.empty() && key.front() == ':') key.erase(0, 1);
    values_[key] = std::move(value);
}

const Value* Params::find(const std::string& name) const {
    std::string key = upper(name);
    if (!key.empty() && key.front() == ':') key.erase(0, 1);
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

namespace {

// What the authorizer and the progress handler of a connection look at.
struct Guard {
    ConnectionState state; // the running step's deadline; the layer's own SQL
    std::string refusal;   // why the authorizer refused the last statement
    const std::map<std::string, Binding>* tables = nullptr; // the table files bound
};

// Bounds of one value and one statement: a text or blob (a memo, a function's result) of at
// most 16 MiB, statement text of at most 4 MiB. SQLite's own heap in this process is capped
// as well, so no statement can take the machine's memory whatever it calls.
constexpr int kMaxValueBytes = 16 << 20;
constexpr int kMaxStatementBytes = 4 << 20;
constexpr sqlite3_int64 kMaxEngineHeap = sqlite3_int64{512} << 20;

const char* actionName(int action) {
    switch (action) {
    case SQLITE_ATTACH:
        return "ATTACH";
    case SQLITE_DETACH:
        return "DETACH";
    case SQLITE_PRAGMA:
        return "PRAGMA";
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return "a transaction command";
    case SQLITE_RECURSIVE:
        return "a recursive query";
    case SQLITE_ANALYZE:
    case SQLITE_REINDEX:
        return "a maintenance command";
    default:
        return "a change of the database schema";
    }
}

// Statements from outside may read and write the rows of the directory's table files and call
// the dialect's functions, nothing else: no other table (SQLite's schema, its built-in
// table-valued functions), no function that reaches outside (extension loading, the full-text
// tokenizer registry, introspection), no ATTACH/DETACH (which VACUUM needs as well), no PRAGMA,
// no schema change, no transaction command, no recursive query. The layer's own SQL runs inside
// an EngineScope.
int authorize(void* ctx, int action, const char* arg1, const char* arg2, const char*,
              const char*) {
    auto* d = static_cast<Guard*>(ctx);
    if (d->state.ownSql > 0) return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (arg2 && isDialectFunction(arg2)) return SQLITE_OK;
        if (d->refusal.empty()) d->refusal = std::string("the function ") + (arg2 ? arg2 : "?");
        return SQLITE_DENY;
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (arg1 && d->tables && d->tables->count(lower(arg1))) return SQLITE_OK;
        if (d->refusal.empty())
            d->refusal = std::string("the table ") + (arg1 ? arg1 : "?") + ", which is no table file";
        return SQLITE_DENY;
    default:
        if (d->refusal.empty()) d->refusal = actionName(action);
        return SQLITE_DENY;
    }
}

// Called by SQLite every thousand instructions of a running statement.
int checkDeadline(void* ctx) {
    return static_cast<Guard*>(ctx)->state.deadline.expired() ? 1 : 0;
}

} // namespace

struct Database::Impl {
    std::string name;
    std::string directory;
    sqlite3* db = nullptr;
    std::map<std::string, Binding> bound; // key: table name in lower case
    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
    Guard guard; // shared with the connection's callbacks
};

Database::Database(std::string name) : d(std::make_unique<Impl>()) {
    d->name = std::move(name);
}

Database::~Database() {
    close();
}

void Database::open(const std::string& directory) {
    close();
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(directory.c_str(), R_OK | X_OK) != 0)
        throw Error("The table directory '" + directory + "' does not exist or cannot be read.");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw Error(msg);
    }
    static std::once_flag heapCapped;
    std::call_once(heapCapped, [] { sqlite3_hard_heap_limit64(kMaxEngineHeap); });
    // A double-quoted name is always a name: a misspelt column must be an error, not a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
    registerDbfModule(db, &d->guard.state);
    // FoxPro's LIKE tells upper from lower case, as the registered one does.
    registerFoxFunctions(db, &d->guard.state.deadline);
    // From here on only what the authorizer lets through is prepared.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    d->guard.tables = &d->bound;
    sqlite3_set_authorizer(db, authorize, &d->guard);
    sqlite3_progress_handler(db, 1000, checkDeadline, &d->guard);
    d->db = db;
    d->directory = directory;
}

void Database::close() {
    if (!d->db) return;
    sqlite3_close_v2(d->db);
    d->db = nullptr;
    d->bound.clear();
}

bool Database::isOpen() const {
    return d->db != nullptr;
}
const std::string& Database::directory() const {
    return d->directory;
}
const std::string& Database::name() const {
    return d->name;
}

sqlite3* Database::handle() {
    if (!d->db)
        throw Error("Database " + (d->name.empty() ? d->directory : d->name) + " is not open.");
    return d->db;
}

void Database::bindTables(const std::vector<std::string>& tables) {
    sqlite3* db = handle();
    EngineScope own(*this);
    for (const std::string& table : tables) {
        std::string key = lower(table);
        if (key.empty() || key.rfind("sqlite_", 0) == 0) continue;
        auto name = fsx::resolve(d->directory, table + ".dbf");
        std::optional<std::string> found;
        if (name) found = fsx::join(d->directory, *name);
        auto it = d->bound.find(key);
        dbf::FileStamp sig;
        if (!found || !dbf::stampOf(*found, sig)) {
            if (it != d->bound.end()) {
                sqlite3_exec(db, ("DROP TABLE IF EXISTS " + quoteIdent(key)).c_str(), nullptr,
                             nullptr, nullptr);
                d->bound.erase(it);
            }
            continue;
        }
        if (it != d->bound.end() && it->second.path == *found && it->second.sig == sig) continue;
        // New, replaced or changed file: bind it again when its layout differs.
        std::string schema;
        try {
            schema = dbfDeclaredSchema(dbf::Table::open(*found)->fields());
        } catch (const std::exception& e) {
            throw Error(e.what());
        }
        if (it != d->bound.end() && it->second.path == *found && it->second.schema == schema) {
            it->second.sig = sig;
            continue;
        }
        if (it != d->bound.end()) {
            sqlite3_exec(db, ("DROP TABLE IF EXISTS " + quoteIdent(key)).c_str(), nullptr, nullptr,
                         nullptr);
            d->bound.erase(it);
        }
        std::string create =
            "CREATE VIRTUAL TABLE " + quoteIdent(key) + " USING dbf(" + quote(*found) + ")";
        char* err = nullptr;
        if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            throw Error(msg);
        }
        d->bound[key] = Binding{*found, sig, schema};
    }
}

void Database::noteWritten(const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
        auto it = d->bound.find(lower(table));
        if (it == d->bound.end()) continue;
        dbf::FileStamp sig;
        if (dbf::stampOf(it->second.path, sig)) it->second.sig = sig;
    }
}

Database::EngineScope::EngineScope(Database& db) : db_(db) {
    ++db_.d->guard.state.ownSql;
}

Database::EngineScope::~EngineScope() {
    --db_.d->guard.state.ownSql;
}

std::string Database::refusal() const {
    return d->guard.refusal;
}

void Database::clearRefusal() {
    d->guard.refusal.clear();
}

void Database::setTimeLimit(std::chrono::milliseconds limit) {
    d->timeLimit =
        limit < std::chrono::milliseconds::zero() ? std::chrono::milliseconds::zero() : limit;
}

std::chrono::milliseconds Database::timeLimit() const {
    return d->timeLimit;
}

int Database::boundedStep(sqlite3_stmt* stmt, std::chrono::nanoseconds& used) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    Deadline& dl = d->guard.state.deadline;
    const bool bounded = d->timeLimit > std::chrono::milliseconds::zero();
    if (bounded) {
        dl.at = start + (d->timeLimit - used);
        dl.armed = true;
        dl.passed = false;
    }
    const int rc = sqlite3_step(stmt);
    dl.armed = false;
    used += clock::now() - start;
    if (bounded && dl.passed) {
        dl.passed = false;
        sqlite3_reset(stmt);
        throw Error("The statement was stopped: it ran longer than " +
                    std::to_string(d->timeLimit.count()) + " ms.");
    }
    return rc;
}

int Database::execute(const std::string& foxSql, const Params& params) {
    Statement st(*this, foxSql, params);
    st.runToEnd();
    return sqlite3_changes(handle());
}

// Transactions are the layer's own commands; runNative runs them in an EngineScope.
void Database::begin() {
    runNative(*this, "BEGIN");
}
void Database::commit() {
    runNative(*this, "COMMIT");
}
void Database::rollback() {
    if (inTransaction()) runNative(*this, "ROLLBACK");
}
bool Database::inTransaction() const {
    return d->db && !sqlite3_get_autocommit(d->db);
}

} // namespace sql
