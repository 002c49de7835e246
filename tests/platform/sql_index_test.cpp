// The key index of the table module: for every equality the index serves, the rows are those a
// full scan returns, in the same order; an index never outlives a change of its file, whoever
// made it; a statement stopped by the time bound leaves none half built.
#include "sql_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace sqltest;
using Strings = std::vector<std::string>;

namespace {

namespace fs = std::filesystem;

// Bytes this process has read through read(2) and pread(2) so far.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

std::vector<dbf::FieldSpec> layout() {
    return {C("XMBH", 20), C("XXDM", 5), C("YJXKM", 4), C("EJXKM", 6), C("SQLBM", 2),
            C("MC", 30),   N("XH", 6)};
}

// 600 rows of 24 applications (four categories, GBK project names, blank codes), a few of
// them deleted: more than a table needs before the module indexes it.
std::vector<Row> sampleRows() {
    const char* projects[] = {"SH2009", "项目甲", ""};
    const char* categories[] = {"10", "11", "20", "21"};
    std::vector<Row> rows;
    for (int i = 0; i < 600; ++i) {
        const int app = i % 24;
        rows.push_back({std::string(projects[app % 3]), std::string(app < 12 ? "10001" : "10002"),
                        std::string(app % 2 ? "0812" : "0813"),
                        std::string(app % 4 < 2 ? "000000" : "081201"),
                        std::string(categories[app % 4]),
                        std::string(i % 5 == 0 ? "北京 大学" : i % 7 == 0 ? "" : "row"),
                        std::int64_t{i}});
    }
    return rows;
}

class SqlIndex : public ::testing::Test {
protected:
    // Indexes are kept only for files left alone a while: the shared fixture settles once.
    static void SetUpTestSuite() {
        settled_ = new TempDir;
        makeTable(settled_->path, "k.dbf", layout(), sampleRows());
        auto t = dbf::Table::open(settled_->path + "/k.dbf", true);
        for (std::uint32_t r : {3u, 27u, 28u, 599u})
            t->setDeleted(r, true);
        t.reset();
        for (TempDir*& dir : scratch_) {
            dir = new TempDir;
            fs::copy_file(settled_->file("k.dbf"), dir->file("k.dbf"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    }
    static void TearDownTestSuite() {
        delete settled_;
        for (TempDir* dir : scratch_)
            delete dir;
    }

    void SetUp() override {
        db.open(settled_->path);
        db.execute("set null off");
    }

    static TempDir* settled_;
    static TempDir* scratch_[6]; // copies for the test that changes the file
    sql::Database db{"test"};
};

TempDir* SqlIndex::settled_ = nullptr;
TempDir* SqlIndex::scratch_[6] = {};

// `where` with {c} standing for each compared column: the same condition once on the columns
// themselves (which the index serves) and once on an expression of them (which it cannot).
std::string onColumns(std::string where) {
    for (std::size_t at; (at = where.find("{")) != std::string::npos;)
        where.erase(at, 1), where.erase(where.find("}"), 1);
    return where;
}
std::string onExpressions(std::string where) {
    for (std::size_t at; (at = where.find("{")) != std::string::npos;) {
        const std::size_t end = where.find("}", at);
        where = where.substr(0, at) + "(" + where.substr(at + 1, end - at - 1) + "+'')" +
                where.substr(end + 1);
    }
    return where;
}

TEST_F(SqlIndex, ReturnsWhatAFullScanReturns) {
    struct Case {
        const char* what;
        const char* where;
        std::size_t rows; // how many the scan finds, so no case passes by finding nothing
        bool ordered = true; // SQLite joins the two sides of an OR in an order of its own
    };
    const std::vector<Case> cases = {
        {"one key column", "{yjxkm}='0812'", 297},
        {"all five key columns",
         "{xmbh}='SH2009' and {xxdm}='10001' and {yjxkm}='0812' and {ejxkm}='000000' and "
         "{sqlbm}='11'",
         25},
        {"an application's key", "{xmbh}='SH2009' and {xxdm}='10002' and {yjxkm}='0813' and "
                                 "{ejxkm}='081201' and {sqlbm}='20'",
         25},
        {"GBK text", "{xmbh}='项目甲' and {sqlbm}='11'", 50},
        {"blank values", "{xmbh}='' and {mc}=''", 22},
        {"an inner blank", "{mc}='北京 大学' and {xxdm}='10001'", 60},
        {"trailing blanks never match", "{yjxkm}='0812 '", 0},
        {"wider than the column", "{sqlbm}='100'", 0},
        {"text GBK cannot hold", "{mc}='😀'", 0},
        {"the same column twice", "{sqlbm}='10' and {sqlbm}='10'", 149},
        {"the same column, two values", "{sqlbm}='10' and {sqlbm}='11'", 0},
        {"a parameter", "{yjxkm}=:code and xh<100", 49},
        {"a NULL parameter", "{yjxkm}=:none", 0},
        {"with another condition", "{xxdm}='10001' and xh between 100 and 200", 53},
        {"one of two", "{sqlbm}='21' or {ejxkm}='081201' and {sqlbm}='20'", 297, false},
    };
    sql::Params params;
    params.set("code", std::string("0813"));
    params.set("none", sql::Value{});
    for (const Case& c : cases) {
        const std::string select = "select xh, xmbh, mc from k where ";
        auto rows = [&](const std::string& where) {
            Strings r = rowsOf(db, select + where, params);
            if (!c.ordered) std::sort(r.begin(), r.end());
            return r;
        };
        const Strings scan = rows(onExpressions(c.where));
        EXPECT_EQ(scan.size(), c.rows) << c.what;
        // the first statement builds the index, the second reads through it
        EXPECT_EQ(rows(onColumns(c.where)), scan) << c.what;
        EXPECT_EQ(rows(onColumns(c.where)), scan) << c.what;
    }
    // Columns of one table compared with those of another row of it: the inner side is
    // looked up once per outer row.
    const std::string join = "select a.xh, b.xh from k a, k b where {a.yjxkm}={b.yjxkm} and "
                             "{a.sqlbm}={b.sqlbm} and {a.xmbh}={b.xmbh} and a.xh<30 and b.xh<60";
    const Strings scan = rowsOf(db, onExpressions(join));
    EXPECT_EQ(scan.size(), 131u);
    EXPECT_EQ(rowsOf(db, onColumns(join)), scan);
}

// GROUP BY and DISTINCT on text columns come out of the table group by group: the same groups,
// values and order as SQLite's own sort gives them.
TEST_F(SqlIndex, GroupsAreWhatSqliteMakesOfThem) {
    const std::vector<std::string> cases = {
        "select {sqlbm}, count(*), sum(xh), max(mc) from k group by {sqlbm}",
        "select {xmbh}, {yjxkm}, count(*) from k group by {xmbh}, {yjxkm}",
        "select {mc}, min(xh) from k where {xxdm}='10002' group by {mc}",
        "select {xmbh}, count(*) from k where {yjxkm}='0812' and {sqlbm}='11' group by {xmbh} "
        "having count(*) > 1",
        "select distinct {mc}, {xmbh} from k",
        "select distinct {ejxkm} from k where xh > 590",
        "select {yjxkm}, count(*) from k group by {yjxkm} order by 2 desc",
    };
    for (const std::string& c : cases) {
        const Strings sorted = rowsOf(db, onExpressions(c));
        EXPECT_FALSE(sorted.empty()) << c;
        EXPECT_EQ(rowsOf(db, onColumns(c)), sorted) << c;
    }
}

TEST_F(SqlIndex, ReadsOnlyTheRowsItNames) {
    const std::string key = "select count(*) from k where xmbh='SH2009' and xxdm='10001' and "
                            "yjxkm='0812' and ejxkm='000000' and sqlbm='11'";
    const std::string app = "select count(*) from k where xmbh='SH2009' and xxdm='10002' and "
                            "yjxkm='0813' and ejxkm='081201' and sqlbm='20'";
    long long before = bytesRead();
    EXPECT_EQ(rowsOf(db, key), Strings{"25"});
    const long long building = bytesRead() - before;
    before = bytesRead();
    EXPECT_EQ(rowsOf(db, app), Strings{"25"});
    const long long lookup = bytesRead() - before;
    EXPECT_GT(building, 600 * 74);  // the whole table
    EXPECT_LT(lookup, building / 4); // its header and the 25 rows
}

// However the file changes between two statements - this connection's writes and a rollback,
// another process writing in place or appending, a copy over it or a new file renamed in - the
// next one reads the new rows. Each change lands on a live index: the file had settled, and the
// index was built and read through before the change.
TEST_F(SqlIndex, NeverOutlivesAChangeOfItsFile) {
    const std::string app = "{xmbh}='SH2009' and {yjxkm}='0812' and {sqlbm}='11' and {xxdm}='10001'";
    auto rows = [&](const std::string& where) {
        return rowsOf(db, "select xh, mc from k where " + onColumns(where));
    };
    auto scanned = [&](const std::string& where) {
        return rowsOf(db, "select xh, mc from k where " + onExpressions(where));
    };
    auto indexLive = [&] {
        const long long before = bytesRead();
        rows(app);
        return bytesRead() - before < static_cast<long long>(fs::file_size(settled_->file("k.dbf")) / 4);
    };
    const Strings original = scanned(app);
    ASSERT_EQ(original.size(), 25u);

    // This connection's writes keep the index up to date, a rollback included.
    db.open(scratch_[0]->path);
    EXPECT_EQ(rows(app), original);
    ASSERT_TRUE(indexLive());
    db.execute("insert into k (xmbh, xxdm, yjxkm, ejxkm, sqlbm, xh) "
               "values ('SH2009', '10001', '0812', '000000', '11', 900)");
    EXPECT_EQ(rows(app).size(), 26u);
    db.execute("update k set yjxkm='0813' where xh=900");
    EXPECT_EQ(rows(app), original);
    EXPECT_EQ(rows("{yjxkm}='0813' and xh=900").size(), 1u);
    db.begin();
    db.execute("update k set yjxkm='0812' where xh=900");
    db.execute("delete from k where xh=9");
    EXPECT_EQ(rows(app).size(), 25u);
    db.rollback();
    EXPECT_EQ(rows(app), original);
    EXPECT_EQ(rows(app), scanned(app));
    EXPECT_EQ(rows("{yjxkm}='0813' and xh=900").size(), 1u);

    // Changes from outside, each on a copy of its own.
    const std::string dbfsql = RAVEL_DBFSQL;
    auto shell = [&](const std::string& dir, const std::string& statement) {
        ASSERT_EQ(std::system((dbfsql + " " + dir + " \"" + statement + "\" >/dev/null").c_str()), 0);
    };
    // Another table of the same size: row 75 takes the application's key, row 57 leaves it,
    // row 81 has another name.
    TempDir other;
    std::vector<Row> otherRows = sampleRows();
    otherRows[75][4] = std::string("11");
    otherRows[57][1] = std::string("10002");
    otherRows[81][5] = std::string("改过");
    makeTable(other.path, "k.dbf", layout(), otherRows);
    ASSERT_EQ(fs::file_size(other.file("k.dbf")), fs::file_size(settled_->file("k.dbf")));

    struct Change {
        const char* what;
        std::function<void(const std::string& dir)> apply;
    };
    const std::vector<Change> changes = {
        {"another process moves a row into the key, in place",
         [&](const std::string& dir) { shell(dir, "update k set sqlbm='11' where xh=51"); }},
        {"another process deletes a row",
         [&](const std::string& dir) { shell(dir, "delete from k where xh=57"); }},
        {"another process appends a row",
         [&](const std::string& dir) {
             shell(dir, "insert into k (xmbh, xxdm, yjxkm, sqlbm, xh) "
                        "values ('SH2009', '10001', '0812', '11', 901)");
         }},
        {"a copy over the file (same inode, same size)",
         [&](const std::string& dir) {
             fs::copy_file(other.file("k.dbf"), dir + "/k.dbf", fs::copy_options::overwrite_existing);
         }},
        {"a new file renamed in (same size)",
         [&](const std::string& dir) {
             fs::copy_file(other.file("k.dbf"), dir + "/k.new");
             fs::rename(dir + "/k.new", dir + "/k.dbf");
         }},
    };
    ASSERT_LE(changes.size() + 1, std::size(scratch_));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        const std::string& dir = scratch_[i + 1]->path;
        db.open(dir);
        EXPECT_EQ(rows(app), original) << c.what;
        ASSERT_TRUE(indexLive()) << c.what;
        c.apply(dir);
        const Strings now = scanned(app);
        EXPECT_NE(now, original) << c.what;
        EXPECT_EQ(rows(app), now) << c.what;
        EXPECT_EQ(rows(app), now) << c.what;
    }
}

TEST_F(SqlIndex, AStatementStoppedByTheTimeBoundLeavesNoHalfBuiltIndex) {
    db.setTimeLimit(std::chrono::milliseconds(50));
    // The bound is looked at every thousand steps of SQLite's program, about a hundred rows
    // here; each row costs a millisecond or more (2 MB of hex), so by then it has passed on a
    // fast machine as on a loaded one, and the scan that builds the index stops before its end.
    EXPECT_THROW(rowsOf(db, "select count(*) from k where sqlbm='10' and "
                            "length(hex(zeroblob(1000000 + xh)))>0"),
                 sql::Error);
    db.setTimeLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(rowsOf(db, "select count(*) from k where sqlbm='10'"), Strings{"149"});
    EXPECT_EQ(rowsOf(db, "select count(*) from k where sqlbm='10'"), Strings{"149"});
}

} // namespace
