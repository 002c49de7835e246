// Query: navigation, fields, and live results with immediate and cached updates.
#include "sql_fixture.h"

using namespace sqltest;
using Strings = std::vector<std::string>;

namespace {

// Each test gets a fresh temporary directory holding table T, a database opened on it and the
// query q on that database. Members are built in declaration order, so dir exists before db and q,
// and q is destroyed before db.
class QueryTest : public ::testing::Test {
protected:
    TempDir dir;
    sql::Database db{"test"};
    sql::Query q{&db, "q"};

    void SetUp() override {
        // Three rows have XMBH P1 and one has P2. The P1 rows are stored with XH 1, 2 and then 3,
        // with the P2 row between the second and third, so only the order by clause gives 1, 2, 3.
        // MC is C(10) and BZ is a memo.
        makeTable(dir.path, "T.DBF", {C("XMBH", 20), N("XH", 4), C("MC", 10), M("BZ")},
                  {{std::string("P1"), std::int64_t{1}, std::string("一"), std::string("m1")},
                   {std::string("P1"), std::int64_t{2}, std::string("二"), std::string("")},
                   {std::string("P2"), std::int64_t{1}, std::string("其他"), std::string("")},
                   {std::string("P1"), std::int64_t{3}, std::string("三"), std::string("m3")}});
        db.open(dir.path);
        db.execute("set null off");
    }

    void openLive(bool cached) {
        // The steps run in this order: the parameter and both flags are set before open(), and the
        // parameter limits the result to the three P1 rows.
        q.setSql("select * from t where xmbh=:xmbh order by xh");
        q.setParam("XMBH", std::string("P1"));
        q.setRequestLive(true);
        q.setCachedUpdates(cached);
        q.open();
    }

    // This reads through a separate select on db, so it shows what the file holds and not q's
    // buffer. Fields are joined with '|', and an empty field leaves nothing between two bars.
    Strings fileRows() { return rowsOf(db, "select xmbh,xh,mc,bz from t order by xmbh,xh"); }
};

TEST_F(QueryTest, NavigationAndFields) {
    // addSql appends a line, and the two lines form one statement.
    q.addSql("select xh,mc");
    q.addSql("from t where xmbh='P1' order by xh");
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    // Without setRequestLive the result is read-only.
    EXPECT_FALSE(q.canModify());
    Strings seen;
    for (q.first(); !q.eof(); q.next())
        seen.push_back(q.fieldByName("MC").asString());
    EXPECT_EQ(seen, (Strings{"一", "二", "三"}));
    // After the loop runs past the last row, recNo still reports that row, 3.
    EXPECT_EQ(q.recNo(), 3);
    q.prior();
    EXPECT_EQ(q.fieldByName("xh").asInteger(), 2);
    // size() is the declared width of MC, C(10), not the length of the text.
    EXPECT_EQ(q.fieldByName("mc").size(), 10);
    EXPECT_THROW(q.fieldByName("nosuch"), sql::Error);
    EXPECT_THROW(q.edit(), sql::Error); // not a live result
}

TEST_F(QueryTest, LiveResultWritesAtOnceAndHitsTheRightRecord) {
    // The delete places a deleted record ahead of the live rows in the file, so edit and delete
    // have to find their own records and not count rows from the start.
    db.execute("delete from t where xh=1 and xmbh='P1'"); // a deleted record before the rows
    openLive(false);
    ASSERT_TRUE(q.canModify());
    q.first();
    EXPECT_EQ(q.fieldByName("xh").asInteger(), 2);
    q.edit();
    q.fieldByName("mc").setAsString("贰");
    q.post();
    q.append();
    q.fieldByName("xmbh").setAsString("P1");
    q.fieldByName("xh").setAsInteger(9);
    q.fieldByName("bz").setAsString("新备注");
    q.post();
    q.first();
    q.next(); // xh 3
    q.deleteRecord();
    // The P1 row with XH 1 is gone through the earlier delete and XH 3 through deleteRecord. XH 2
    // carries the edited MC, and the appended row has an empty MC and the memo.
    EXPECT_EQ(fileRows(), (Strings{"P1|2|贰|", "P1|9||新备注", "P2|1|其他|"}));
}

TEST_F(QueryTest, CachedUpdatesReachTheFileOnlyWhenApplied) {
    openLive(true);
    q.first();
    q.edit();
    q.fieldByName("MC").setAsString("改");
    q.post();
    q.next();
    q.deleteRecord();
    q.append();
    q.fieldByName("XMBH").setAsString("P1");
    q.fieldByName("XH").setAsInteger(4);
    q.post();
    EXPECT_TRUE(q.updatesPending());
    // Before applyUpdates the file still holds all four rows as first written.
    EXPECT_EQ(fileRows(), (Strings{"P1|1|一|m1", "P1|2|二|", "P1|3|三|m3", "P2|1|其他|"}));
    q.applyUpdates();
    EXPECT_FALSE(q.updatesPending());
    // The edit of XH 1, the delete of XH 2 and the append of XH 4 with a blank MC and memo all
    // reach the file together.
    EXPECT_EQ(fileRows(), (Strings{"P1|1|改|m1", "P1|3|三|m3", "P1|4||", "P2|1|其他|"}));
    // The appended row now knows its record: a second change updates it, not a new one.
    q.last();
    q.edit();
    q.fieldByName("MC").setAsString("四");
    q.post();
    q.applyUpdates();
    EXPECT_EQ(rowsOf(db, "select mc from t where xh=4"), Strings{"四"});
}

TEST_F(QueryTest, FailedApplyKeepsTheCacheAndTheFile) {
    openLive(true);
    std::string before = readBytes(dir.file("T.DBF"));
    q.first();
    q.edit();
    q.fieldByName("MC").setAsString("好");
    q.post();
    q.append();
    q.fieldByName("XMBH").setAsString("P1");
    // 123456 has six digits, and N(4) allows four.
    q.fieldByName("XH").setAsInteger(123456); // N(4) cannot hold it
    q.post();
    try {
        q.applyUpdates();
        FAIL() << "expected an error";
    } catch (const sql::Error& e) {
        EXPECT_EQ(sql::userMessage(e.what()), "数值超出范围，请重新输入！");
    }
    // The failure writes nothing, not even the valid MC edit posted before it: the file is
    // byte-identical.
    EXPECT_EQ(readBytes(dir.file("T.DBF")), before);
    EXPECT_TRUE(q.updatesPending());
    // The user corrects the value and applies again: nothing typed was lost.
    q.last();
    q.edit();
    q.fieldByName("XH").setAsInteger(12);
    q.post();
    q.applyUpdates();
    EXPECT_EQ(rowsOf(db, "select mc from t where xh=1 and xmbh='P1'"), Strings{"好"});
    EXPECT_EQ(rowsOf(db, "select count(*) from t where xh=12"), Strings{"1"});
}

TEST_F(QueryTest, CancelUpdatesRestoresTheRowsAsRead) {
    openLive(true);
    q.first();
    // The delete removes the first row from the result at once, so the edit that follows changes
    // the row that became current, XH 2.
    q.deleteRecord();
    q.edit();
    q.fieldByName("MC").setAsString("x");
    q.post();
    EXPECT_EQ(q.recordCount(), 2);
    q.cancelUpdates();
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_FALSE(q.updatesPending());
    // After cancelUpdates the deleted first row is back, and the current row reads its MC as first
    // read.
    EXPECT_EQ(q.fieldByName("MC").asString(), "一");
}

TEST_F(QueryTest, CopyByPositionBetweenTwoLiveQueries) {
    // The pattern of a layout refresh: rows of one table appended to another, column by
    // column, each posted and applied at once.
    makeTable(dir.path, "NEWT.DBF", {C("XMBH", 20), N("XH", 4), C("MC", 30), M("BZ"), N("JSS", 4)});
    // These queries have no name. src stays read-only because it needs only to be read.
    sql::Query src(&db), dst(&db);
    dst.setSql("select * from newt");
    dst.setRequestLive(true);
    dst.setCachedUpdates(true);
    dst.open();
    src.setSql("select * from t where  xmbh='P1'");
    src.open();
    for (src.first(); !src.eof(); src.next()) {
        dst.append();
        for (int i = 0; i < src.fieldCount(); ++i)
            dst.field(i).setValue(src.field(i).value());
        dst.post();
        dst.applyUpdates();
    }
    // JSS reads 0 because no row set it, and MC fits in NEWT's wider C(30).
    EXPECT_EQ(rowsOf(db, "select xh,mc,bz,jss from newt order by xh"),
              (Strings{"1|一|m1|0", "2|二||0", "3|三|m3|0"}));
}

} // namespace
