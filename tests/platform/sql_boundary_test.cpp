// The SQL boundary: only the dialect runs, the connection itself refuses everything else even
// when it is prepared past the translation, and no statement runs past the time bound.
#include "sql_fixture.h"

#include "sql/quote.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

using namespace sqltest;
using Strings = std::vector<std::string>;

namespace {

namespace fs = std::filesystem;

class SqlBoundary : public ::testing::Test {
protected:
    TempDir dir, outside;
    sql::Database db{"test"};

    void SetUp() override {
        std::vector<Row> rows;
        for (int i = 1; i <= 40; ++i)
            rows.push_back({std::int64_t{i}});
        makeTable(dir.path, "t.dbf", {N("N", 4)}, rows);
        db.open(dir.path);
        db.execute("set null off");
    }

    std::vector<std::string> filesIn(const std::string& path) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// Statements outside the dialect, each of which would write a file, change the connection or
// run without end if it reached SQLite.
std::vector<std::string> outsideTheDialect(const std::string& outside) {
    return {
        "vacuum into " + sql::quote(outside + "/copy.db"),
        "attach database " + sql::quote(outside + "/other.db") + " as other",
        "detach database main",
        "pragma writable_schema=1",
        "PRAGMA case_sensitive_like = OFF",
        "with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c",
        "create table made (a text)",
        "drop table t",
        "alter table t add column b",
        "begin",
        "set ansi on",
    };
}

TEST_F(SqlBoundary, OnlyTheDialectIsAccepted) {
    for (const std::string& text : outsideTheDialect(outside.path)) {
        try {
            db.execute(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find("Statement not allowed"), std::string::npos)
                << text << " -> " << e.what();
        }
        sql::Query q(&db);
        q.setSql(text);
        EXPECT_THROW(q.open(), sql::Error) << text;
        EXPECT_THROW(q.execSql(), sql::Error) << text;
    }
    EXPECT_TRUE(filesIn(outside.path).empty());
    EXPECT_EQ(filesIn(dir.path), Strings{"t.dbf"});
    // The dialect itself goes on working on the same connection.
    db.execute("SET  NULL  OFF;");
    db.execute("insert into t (n) values (41)");
    EXPECT_EQ(rowsOf(db, "select count(*) from t where n in (select n from t where n>39) "
                         "union select 0 from t order by 1"),
              (Strings{"0", "2"}));
}

TEST_F(SqlBoundary, TheConnectionRefusesWhatTheTranslationWouldNot) {
    EXPECT_EQ(rowsOf(db, "select count(*) from t"), Strings{"40"}); // binds the table
    sqlite3* h = db.handle();
    std::vector<std::string> texts = outsideTheDialect(outside.path);
    texts.pop_back(); // "set ansi on" is no SQLite statement at all
    for (const std::string& text : texts) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(h, text.c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st); // VACUUM is refused when it runs
        sqlite3_finalize(st);
        // SQLite refuses to alter a virtual table before asking
        if (text.rfind("alter", 0) != 0) {
            EXPECT_EQ(rc, SQLITE_AUTH) << text << ": " << sqlite3_errmsg(h);
        }
        // and whatever was refused, the table file is still there and readable
        EXPECT_EQ(rowsOf(db, "select count(*) from t"), Strings{"40"}) << text;
    }
    EXPECT_TRUE(filesIn(outside.path).empty());
    EXPECT_TRUE(sqlite3_get_autocommit(h));

    // The layer's own SQL still passes: table bindings, transactions, cached-update writes.
    makeTable(dir.path, "u.dbf", {C("A", 3)});
    db.begin();
    db.execute("insert into u (a) values ('x')");
    db.commit();
    sql::Query q(&db);
    q.setSql("select * from u");
    q.setRequestLive(true);
    q.setCachedUpdates(true);
    q.open();
    q.edit();
    q.fieldByName("a").setAsString("y");
    q.post();
    q.applyUpdates();
    EXPECT_EQ(rowsOf(db, "select a from u"), Strings{"y"});
}

TEST_F(SqlBoundary, AStatementRunningPastTheBoundIsStopped) {
    EXPECT_EQ(db.timeLimit(), sql::Database::kDefaultTimeLimit);
    db.setTimeLimit(std::chrono::milliseconds(200));
    // 40^5 rows: minutes of work without the bound.
    const auto start = std::chrono::steady_clock::now();
    try {
        rowsOf(db, "select count(*) from t a, t b, t c, t d, t e");
        ADD_FAILURE() << "ran to the end";
    } catch (const sql::Error& e) {
        EXPECT_NE(std::string(e.what()).find("ran longer than 200 ms"), std::string::npos)
            << e.what();
    }
    // Only a guard against a bound that does not hold, far above the 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The connection is usable again, and a bound of zero means none.
    EXPECT_EQ(rowsOf(db, "select count(*) from t a, t b"), Strings{"1600"});
    db.setTimeLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(rowsOf(db, "select count(*) from t a, t b, t c"), Strings{"64000"});
}

} // namespace
