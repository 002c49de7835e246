#include "sql/database.h"

#include "fs/filenames.h"
#include "sql/dbfvtab.h"
#include "sql/engine.h"
#include "sql/foxsql.h"
#include "sql/names.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

namespace sql {

namespace {

using names::lower;
using names::quoteIdent;
using names::upper;

// What identifies the content of a table file on disk: a change means the next statement
// must look at it again.
struct FileSignature {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileSignature&) const = default;
};

bool signatureOf(const std::string& path, FileSignature& sig) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    sig.dev = st.st_dev;
    sig.ino = st.st_ino;
    sig.size = st.st_size;
    sig.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

struct Binding {
    std::string path;
    FileSignature sig;
    std::string schema; // the declared columns; a different one means the layout changed
};

} // namespace

std::string userMessage(const std::string& engineText) {
    std::string t = engineText;
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    t.erase(t.begin(), std::find_if(t.begin(), t.end(), notSpace));
    t.erase(std::find_if(t.rbegin(), t.rend(), notSpace).base(), t.end());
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

struct Database::Impl {
    std::string name;
    std::string directory;
    sqlite3* db = nullptr;
    std::map<std::string, Binding> bound; // key: table name in lower case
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
    // A double-quoted name is always a name: a misspelt column must be an error, not a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    registerDbfModule(db);
    registerFoxFunctions(db);
    // FoxPro's LIKE tells upper from lower case.
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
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
    for (const std::string& table : tables) {
        std::string key = lower(table);
        if (key.empty() || key.rfind("sqlite_", 0) == 0) continue;
        auto name = fsx::resolve(d->directory, table + ".dbf");
        std::optional<std::string> found;
        if (name) found = fsx::join(d->directory, *name);
        auto it = d->bound.find(key);
        FileSignature sig;
        if (!found || !signatureOf(*found, sig)) {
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
        // The path goes in as a '...' argument with quotes doubled.
        std::string arg = "'";
        for (char c : *found) {
            if (c == '\'') arg += '\'';
            arg += c;
        }
        arg += "'";
        std::string create = "CREATE VIRTUAL TABLE " + quoteIdent(key) + " USING dbf(" + arg + ")";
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
        FileSignature sig;
        if (signatureOf(it->second.path, sig)) it->second.sig = sig;
    }
}

int Database::execute(const std::string& foxSql, const Params& params) {
    Statement st(*this, foxSql, params);
    st.runToEnd();
    return sqlite3_changes(handle());
}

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
