// The SQL boundary: only the dialect runs, the connection itself refuses everything else even
// when it is prepared past the translation, and no statement runs past the time bound.
#include "sql_fixture.h"

#include "sql/quote.h"

#include <sqlite3.h>
#include <sys/resource.h>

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

// Functions and tables that reach outside the dialect: native pointers, shared libraries, the
// engine's own schema and introspection. The connection refuses them before they run.
TEST_F(SqlBoundary, OnlyTheDialectsFunctionsAndTheTableFilesAreReached) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"select fts3_tokenizer('simple')", "the function fts3_tokenizer"},
        {"select hex(fts3_tokenizer('simple')) from t", "the function fts3_tokenizer"},
        {"select load_extension(" + sql::quote(outside.path + "/x.so") + ")",
         "the function load_extension"},
        {"select sqlite_compileoption_get(0)", "the function sqlite_compileoption_get"},
        // minutes inside one call for a wide field: not the dialect's anyway
        {"select printf('%.*c', 2000000000, 'x')", "the function printf"},
        {"select n from t where glob('1*', n)", "the function glob"},
        {"select json_extract('{}', '$.a')", "the function json_extract"},
        // SQLite's built-in tables (their connect is refused first, naming what it needs)
        {"select * from json_each", "the table"},
        {"select * from dbstat", "the table"},
        {"select name from sqlite_master", "the table sqlite_master"},
    };
    for (const auto& [text, what] : refused) {
        try {
            rowsOf(db, text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find("Statement not allowed: it uses " + what),
                      std::string::npos)
                << text << " -> " << e.what();
        }
    }
    EXPECT_THROW(db.execute("delete from sqlite_master"), sql::Error);
    // The dialect's functions, SQLite's plain ones and LIKE in its FoxPro form still run.
    EXPECT_EQ(rowsOf(db, "select alltrim(str(n,5))+'x', upper('a'), abs(-2), round(2.5), "
                         "instr('北京大学', '大'), replace('a-b-c', '-', '+'), count(*) "
                         "from t where n like '1_' and 'Ab' not like 'ab' "
                         "and '50%' like '50!%' escape '!' group by n order by n desc"),
              (Strings{"19x|A|2|3|3|a+b+c|1", "18x|A|2|3|3|a+b+c|1", "17x|A|2|3|3|a+b+c|1",
                       "16x|A|2|3|3|a+b+c|1", "15x|A|2|3|3|a+b+c|1", "14x|A|2|3|3|a+b+c|1",
                       "13x|A|2|3|3|a+b+c|1", "12x|A|2|3|3|a+b+c|1", "11x|A|2|3|3|a+b+c|1",
                       "10x|A|2|3|3|a+b+c|1"}));
}

// One call can be as costly as a whole statement: a value built past the length bound is
// refused before it is built, and work that loops inside a single call stops at the statement's
// time bound. None of them may take more than a bounded amount of memory.
TEST_F(SqlBoundary, OneFunctionCallIsBoundedLikeAStatement) {
    db.setTimeLimit(std::chrono::milliseconds(300));
    const std::string zeros = "hex(zeroblob(1000000))"; // two million '0'
    const std::string quarterZeros = "hex(zeroblob(250000))";
    struct Case {
        std::string text;
        std::string outcome; // the result, or a part of the error's message
    };
    const std::vector<Case> cases = {
        {"select hex(randomblob(400000000))", "too big"},
        {"select length(zeroblob(2000000000))", "too big"},
        {"select length(replace(hex(zeroblob(4000000)), '0', '000'))", "too big"},
        {"select length(zeroblob(9000000) + zeroblob(9000000))", "too big"},
        // quadratic in SQLite's own forms: minutes for one call
        {"select instr(" + zeros + ", " + quarterZeros + " + '1')", "0"},
        {"select length(replace(" + zeros + ", " + quarterZeros + " + '1', 'x'))", "2000000"},
        {"select " + zeros + " like '%' + hex(zeroblob(1000)) + '1'", "ran longer than 300 ms"},
        {"select count(*) from t where " + zeros + " like '%' + hex(zeroblob(n*50)) + '1'",
         "ran longer than 300 ms"},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::string outcome;
        try {
            const Strings rows = rowsOf(db, c.text);
            outcome = rows.empty() ? "" : rows.front();
        } catch (const sql::Error& e) {
            outcome = e.what();
        }
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.text << " -> " << outcome;
        // A guard against a bound that does not hold, far above the 300 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.text;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak resident KiB";
    EXPECT_EQ(rowsOf(db, "select count(*) from t"), Strings{"40"});
}

// A number written with an exponent is that number, in the select list as in a condition.
TEST_F(SqlBoundary, NumbersWithAnExponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select 1.5e3", "1500"},          {"select 1e3", "1000"},
        {"select 2.5E-1", "0.25"},         {"select .5e1", "5"},
        {"select 1E+2 + 1", "101"},        {"select 1.5e3 e3", "1500"},
        {"select count(*) from t where n = 4e1", "1"},
        {"select count(*) from t where n<2.5e1.and.n>1.5E1", "9"},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(rowsOf(db, text), Strings{value}) << text;
}

} // namespace
