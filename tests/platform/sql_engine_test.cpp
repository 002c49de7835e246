// The SQL engine over table files: binding of files to tables, FoxPro semantics of values,
// the dialect's functions, GBK order and statement atomicity.
#include "sql_fixture.h"

#include "fs/filenames.h"
#include "sql/quote.h"

#include <filesystem>

using namespace sqltest;
using Strings = std::vector<std::string>;

namespace {

// Tests the SQL engine that reads the table files of a directory as tables. Each test gets a fresh
// scratch directory holding XX_DW.DBF with four rows, a database opened on it, and the statement
// "set null off" run first. Tests then create, copy over or remove table files after the open and
// expect the next statement to see them as they are. Results are checked through rowsOf, which
// turns each row into its values joined by "|"; some checks also compare a file's raw bytes before
// and after a statement.
class SqlEngine : public ::testing::Test {
protected:
    TempDir dir;
    sql::Database db{"test"};

    void SetUp() override {
        makeTable(dir.path, "XX_DW.DBF", {C("XXDM", 5), C("XXMC", 60)},
                  {{std::string("10001"), std::string("北京大学")},
                   {std::string("10003"), std::string("清华大学")},
                   {std::string("10055"), std::string("南开大学")},
                   {std::string("80000"), std::string("中国科学院研究生院")}});
        db.open(dir.path);
        db.execute("set null off");
    }
};

TEST_F(SqlEngine, FixedWidthKeysCompareWithoutPaddingAndTrailingBlanksDiffer) {
    sql::Params p;
    p.set("xxdm", std::string("10001"));
    EXPECT_EQ(rowsOf(db, "select xxmc  from XX_DW where xxdm=:xxdm", p), Strings{"北京大学"});
    // Set under a differently cased name, this value is expected to replace the binding of :xxdm;
    // its trailing blank makes it differ from every stored key, so nothing matches.
    p.set("XXDM", std::string("10001 "));
    EXPECT_TRUE(rowsOf(db, "select xxmc from xx_dw where xxdm=:xxdm", p).empty());
    // A shorter value is stored padded and still equals its unpadded form.
    db.execute("insert into xx_dw (xxdm,xxmc) values ('123','短码')");
    EXPECT_EQ(rowsOf(db, "select xxmc from xx_dw where xxdm='123'"), Strings{"短码"});
    // == is the exact comparison, and len gives 3 rather than the column's width of 5, so the
    // stored padding is not part of the value read back.
    EXPECT_EQ(rowsOf(db, "select len(xxdm) from xx_dw where xxdm=='123'"), Strings{"3"});
}

TEST_F(SqlEngine, TableNamesIgnoreCaseAndFollowTheFilesOnDisk) {
    // Xx_Dw finds XX_DW.DBF: a table name need not match the file name's case.
    EXPECT_EQ(rowsOf(db, "select count(*) from Xx_Dw").at(0), "4");
    // A file copied over with another layout is seen by the next statement.
    makeTable(dir.path, "other.dbf", {C("XXDM", 5), C("XXMC", 60), N("JSS", 5)},
              {{std::string("20001"), std::string("新表"), std::int64_t{7}}});
    ASSERT_TRUE(fsx::copyFile(dir.file("other.dbf"), dir.file("xx_dw.dbf")));
    // JSS exists only in the copied layout, so this statement read the file as it is now, not as
    // it was at open.
    EXPECT_EQ(rowsOf(db, "select xxmc,jss from XX_DW"), Strings{"新表|7"});
    // A deleted file is gone for the next statement; a new one appears.
    ASSERT_TRUE(fsx::removeFile(dir.file("XX_DW.DBF")));
    // With the file removed, the table no longer exists and the select throws.
    EXPECT_THROW(rowsOf(db, "select * from xx_dw"), sql::Error);
    makeTable(dir.path, "NEW_ONE.dbf", {C("A", 3)}, {{std::string("x")}});
    EXPECT_EQ(rowsOf(db, "select a from new_one"), Strings{"x"});
}

TEST_F(SqlEngine, InsertLeavesOmittedColumnsBlankNeverNull) {
    makeTable(dir.path, "t.dbf", {C("A", 4), N("B", 5), N("C", 8, 2), L("F"), D("DT"), M("MM")});
    db.execute("insert into t (a) values ('x')");
    // In field order: A holds x, numeric B and C read 0, logical F reads 0, the date and memo are
    // empty, and isnull gives 0 for both B and MM.
    EXPECT_EQ(rowsOf(db, "select a,b,c,f,dt,mm,isnull(b),isnull(mm) from t"),
              Strings{"x|0|0|0|||0|0"});
}

TEST_F(SqlEngine, ValueOutOfBoundsIsRefusedAndTheWholeStatementTakenBack) {
    makeTable(dir.path, "n.dbf", {C("K", 2), N("V", 5, 2)},
              {{std::string("a"), 1.5}, {std::string("b"), 2.5}});
    std::string before = readBytes(dir.file("n.dbf"));
    // Width 5 with two decimals holds at most 99.99, so 100.99 has no place and the statement
    // fails part way through.
    try {
        // The first row fits (99.99), the second does not (100.99).
        db.execute("update n set v = v + 98.49");
        FAIL() << "expected an error";
    } catch (const sql::Error& e) {
        EXPECT_STREQ(e.what(), "Translate Error. Value out of bounds.");
        // userMessage turns the engine's text into the message shown to users.
        EXPECT_EQ(sql::userMessage(e.what()), "数值超出范围，请重新输入！");
    }
    // A byte-equal file and unchanged values show that the row which did fit was undone along with
    // the failing one.
    EXPECT_EQ(readBytes(dir.file("n.dbf")), before);
    EXPECT_EQ(rowsOf(db, "select v from n order by k"), (Strings{"1.5", "2.5"}));
    // Text that userMessage has no message for comes back with its surrounding blanks and newline
    // trimmed.
    EXPECT_EQ(sql::userMessage("  no such table: x \n"), "no such table: x");
}

TEST_F(SqlEngine, TextLongerThanItsColumnIsCutAtACharacterBoundary) {
    makeTable(dir.path, "w.dbf", {C("S", 5)});
    db.execute("insert into w (s) values ('中文字符')"); // 8 bytes in GBK -> two characters fit
    EXPECT_EQ(rowsOf(db, "select s from w"), Strings{"中文"});
}

TEST_F(SqlEngine, OrderAndComparisonFollowGbkBytes) {
    // Unicode order would be 上 北 天; GBK (pinyin) order is 北 上 天.
    makeTable(dir.path, "city.dbf", {C("MC", 20)},
              {{std::string("天津")}, {std::string("上海")}, {std::string("北京")}});
    // Plain ORDER BY sorts by GBK bytes; the checks that follow show the same order for an
    // expression, for > against a literal, and for max and min.
    EXPECT_EQ(rowsOf(db, "select mc from city order by mc"), (Strings{"北京", "上海", "天津"}));
    EXPECT_EQ(rowsOf(db, "select mc from city order by alltrim(mc) desc"),
              (Strings{"天津", "上海", "北京"}));
    EXPECT_EQ(rowsOf(db, "select mc from city where mc > '北京' order by 1"),
              (Strings{"上海", "天津"}));
    EXPECT_EQ(rowsOf(db, "select max(mc), min(mc) from city"), Strings{"天津|北京"});
}

// Expected rows are in rowsOf's form, values joined by "|"; an empty list means the statement
// returns no row.
struct DialectCase {
    const char* sql;
    Strings rows;
};

TEST_F(SqlEngine, DialectFunctionsAndForms) {
    makeTable(dir.path, "dm_xkml.dbf",
              {C("YJXKM", 4), C("YJXKMC", 60), C("EJXKM", 6), C("EJXKMC", 60), C("XKMLM", 2),
               C("XKMLMC", 20)},
              {{std::string("0812"), std::string("计算机科学与技术"), std::string("081201"),
                std::string("计算机系统结构"), std::string("08"), std::string("工学")},
               {std::string("0812"), std::string("计算机科学与技术"), std::string("081202"),
                std::string("计算机软件与理论"), std::string("08"), std::string("工学")},
               {std::string("0101"), std::string("哲学"), std::string("010101"),
                std::string("马克思主义哲学"), std::string("01"), std::string("哲学")}});
    makeTable(dir.path, "nums.dbf", {C("XSSX", 5), N("A", 6), N("B", 8, 2), C("T", 10)},
              {{std::string(" 2"), std::int64_t{1}, 2.25, std::string("  ab  ")},
               {std::string("10"), std::int64_t{3}, 0.5, std::string("Ab")},
               {std::string("1"), std::int64_t{5}, 1.0, std::string("x")}});
    // left, right, substr and len count GBK bytes without splitting a character: '计算机abc' is 3 × 2
    // + 3 = 9 bytes, left(...,4) keeps two characters, and right(...,4) gives abc because the
    // fourth byte from the end is half of 机. str pads to ten characters by default, and str(b,6,1)
    // rounds 2.25 to 2.3. val reads a leading number and gives 0 when there is none, so ordering
    // by it yields 1, 2, 10, and " 2" keeps its leading blank.
    const DialectCase cases[] = {
        {"select distinct yjxkm+'-'+yjxkmc from dm_xkml where yjxkm='0812'",
         {"0812-计算机科学与技术"}},
        {"select distinct ejxkm+'-'+ejxkmc c from dm_xkml where yjxkm='0812' order by c",
         {"081201-计算机系统结构", "081202-计算机软件与理论"}},
        {"select a+b, a+1, (a+b)*2 from nums where xssx='10'", {"3.5|4|7"}},
        {"select '['+alltrim(t)+']', '['+trim(t)+']', '['+ltrim(t)+']' from nums where a=1",
         {"[ab]|[  ab]|[ab]"}},
        {"select left('计算机abc',4), right('计算机abc',4), substr('计算机abc',3,4), "
         "len('计算机abc'), upper('ab'), lower('AB') from nums where a=1",
         {"计算|abc|算机|9|AB|ab"}},
        {"select val(xssx), str(a), str(b,6,1), val('12.5x'), val('abc') from nums order by 1",
         {"1|         5|   1.0|12.5|0", "2|         1|   2.3|12.5|0",
          "10|         3|   0.5|12.5|0"}},
        {"select DM,v from (select xssx DM,VAL (xssx) v from nums) order by  v",
         {"1|1", " 2|2", "10|10"}},
        {"select a from nums where t like 'A%'", {"3"}},
        {"select a from nums where t like '_b'", {"3"}},
        {"select yjxkmc, ejxkm pzsj top 1 from dm_xkml order by ejxkm desc",
         {"计算机科学与技术|081202"}},
        {"select count(*),yjxkm from dm_xkml group by yjxkm having count(*)>1", {"2|0812"}},
        {"select ejxkm from dm_xkml where yjxkm in (select yjxkm from dm_xkml where "
         "ejxkmc like '%哲学%') order by 1",
         {"010101"}},
        {"select ejxkm from dm_xkml where ejxkm not in (select ejxkm from dm_xkml where "
         "xkmlm='08')",
         {"010101"}},
        {"select distinct xkmlmc as mc from dm_xkml where xkmlm='01' union select distinct "
         "xkmlmc as mc from dm_xkml where xkmlm='08' order by 1",
         {"工学", "哲学"}},
        {"select m.YJXKM, m.YJXKMC from DM_XKML m, nums n where m.xkmlm='01' and n.a=5",
         {"0101|哲学"}},
        {"select sum(a), max(b), min(a) from nums", {"9|2.25|1"}},
        {"select xssx from nums where 1=2", {}},
        {"select iif(a>2,'big','small'), empty(0), empty('  '), nvl(null,'d') from nums "
         "where a=3",
         {"big|1|1|d"}},
    };
    // SCOPED_TRACE labels any failure in this pass with the statement that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(rowsOf(db, c.sql), c.rows);
    }
}

TEST_F(SqlEngine, ProbeReportsDeclaredTypeAndSize) {
    makeTable(dir.path, "XM_SH_JBQK_ZDXK.dbf", {C("XMBH", 20), C("MC", 100), N("XH", 4)});
    sql::Query q(&db);
    q.setSql("select mc from XM_SH_JBQK_ZDXK where 1=2");
    // With 1=2 no row comes back, yet the fields still report the width and type declared in the
    // file.
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
    // fieldByName finds MC under either case.
    EXPECT_EQ(q.fieldByName("MC").size(), 100);
    EXPECT_EQ(q.fieldByName("mc").dataType(), sql::FieldType::String);
    q.setSql("select jss from XM_SH_JBQK_ZDXK where 1=2");
    // A column the file lacks fails at open, even though no row would be read.
    EXPECT_THROW(q.open(), sql::Error);
}

TEST_F(SqlEngine, QuotedDataCannotChangeAStatement) {
    std::string hostile = "x' or '1'='1";
    // quote makes the whole text one literal, so the or-condition inside it is compared as text
    // and matches no name.
    EXPECT_TRUE(rowsOf(db, "select xxdm from xx_dw where xxmc=" + sql::quote(hostile)).empty());
    // An embedded apostrophe is stored and read back unchanged.
    db.execute("insert into xx_dw (xxdm,xxmc) values ('99999'," + sql::quote("O'Brien") + ")");
    EXPECT_EQ(rowsOf(db, "select xxmc from xx_dw where xxdm='99999'"), Strings{"O'Brien"});
}

TEST_F(SqlEngine, DeletedRecordsAreHiddenAndTransactionsRollBack) {
    db.execute("delete from xx_dw where xxdm='10003'");
    // The deleted record no longer counts: 4 - 1 = 3.
    EXPECT_EQ(rowsOf(db, "select count(*) from xx_dw").at(0), "3");
    std::string before = readBytes(dir.file("XX_DW.DBF"));
    db.begin();
    db.execute("insert into xx_dw (xxdm,xxmc) values ('1','a')");
    db.execute("update xx_dw set xxmc='改' where xxdm='10001'");
    EXPECT_EQ(rowsOf(db, "select count(*) from xx_dw").at(0), "4"); // visible inside
    // Rollback undoes both the insert and the update made since begin.
    db.rollback();
    EXPECT_EQ(rowsOf(db, "select xxmc from xx_dw where xxdm='10001'"), Strings{"北京大学"});
    EXPECT_EQ(rowsOf(db, "select count(*) from xx_dw").at(0), "3");
    (void)before;
}

// A work table emptied and filled again on every run (the check's findings, its copies of
// memo tables) gives the space of its deleted records back instead of growing with each run;
// a table that keeps a live record, or whose emptying is rolled back, keeps its records.
TEST_F(SqlEngine, AnEmptiedTableGivesItsSpaceBack) {
    makeTable(dir.path, "w.dbf", {N("XH", 6), C("JCXM", 100), M("NR")});
    // Each fill adds 20 rows numbered from `from`; JCXM is built in SQL as 第 plus the number, and
    // the memo is 备注 followed by 200 x, 206 bytes when read back as UTF-8.
    auto fill = [&](int from) {
        for (int i = from; i < from + 20; ++i)
            db.execute("insert into w (xh, jcxm, nr) values (" + std::to_string(i) +
                       ", '第' + '" + std::to_string(i) + "', '备注" + std::string(200, 'x') + "')");
    };
    auto sizes = [&] {
        return std::make_pair(std::filesystem::file_size(dir.file("w.dbf")),
                              std::filesystem::file_size(dir.file("w.fpt")));
    };
    fill(0);
    // These are the sizes of the table and memo files after one fill; thirty rounds of emptying
    // and refilling must leave both at exactly this size.
    const auto once = sizes();
    for (int run = 1; run <= 30; ++run) {
        db.execute("delete from w");
        fill(run * 100);
    }
    EXPECT_EQ(sizes(), once);
    // The last round started at 3000, so the rows run from 3000 to 3019.
    EXPECT_EQ(rowsOf(db, "select count(*), min(xh), max(jcxm) from w"),
              Strings{"20|3000|第3019"});
    EXPECT_EQ(rowsOf(db, "select nr from w where xh=3005").at(0).size(), 206u);

    // Keeping row 3000 and rolling back the emptying both leave the table never empty, so the next
    // 20 rows are appended: 21 rows and a larger file.
    db.execute("delete from w where xh<>3000");
    db.begin();
    db.execute("delete from w");
    db.rollback();
    fill(4000);
    EXPECT_EQ(rowsOf(db, "select count(*) from w"), Strings{"21"});
    EXPECT_GT(sizes().first, once.first);
    // Emptied and filled in one transaction, the table is never empty at its end.
    db.begin();
    db.execute("delete from w");
    fill(5000);
    db.commit();
    EXPECT_EQ(rowsOf(db, "select count(*), min(xh) from w"), Strings{"20|5000"});
    // Emptied outside a transaction, the table must equal a freshly created one, apart from the
    // first four bytes of the table file, which the dBASE header uses for the version and the date
    // of last update.
    db.execute("delete from w");
    makeTable(dir.path, "fresh.dbf", {N("XH", 6), C("JCXM", 100), M("NR")});
    EXPECT_EQ(readBytes(dir.file("w.dbf")).substr(4), readBytes(dir.file("fresh.dbf")).substr(4));
    EXPECT_EQ(readBytes(dir.file("w.fpt")), readBytes(dir.file("fresh.fpt")));
}

// Emptied and filled again inside one transaction (the check's table of years), the table
// fills its deleted records from the first on, so its file keeps its size; the rows are those
// inserted, in their order, and a rollback brings back the rows as they were.
TEST_F(SqlEngine, ATableEmptiedAndFilledInOneTransactionKeepsItsSize) {
    makeTable(dir.path, "y.dbf", {C("YEARS", 4), N("XH", 4)});
    // Each call empties the table and inserts n rows, with YEARS counting up from `first` and XH
    // from 0, all in one committed transaction.
    auto refill = [&](int first, int n) {
        db.begin();
        db.execute("delete from y");
        for (int i = 0; i < n; ++i)
            db.execute("insert into y (years, xh) values ('" + std::to_string(first + i) + "', " +
                       std::to_string(i) + ")");
        db.commit();
    };
    refill(2000, 10);
    // This is the file size with ten rows; thirty more refills of ten rows must reuse the deleted
    // records and keep it.
    const auto once = std::filesystem::file_size(dir.file("y.dbf"));
    for (int run = 1; run <= 30; ++run)
        refill(2000 + run, 10);
    EXPECT_EQ(std::filesystem::file_size(dir.file("y.dbf")), once);
    refill(1990, 4); // fewer rows: the deleted ones after them are cut
    EXPECT_LT(std::filesystem::file_size(dir.file("y.dbf")), once);
    EXPECT_EQ(rowsOf(db, "select years from y"), (Strings{"1990", "1991", "1992", "1993"}));

    db.begin();
    db.execute("delete from y");
    db.execute("insert into y (years, xh) values ('2100', 0)");
    // Deleting what this transaction just inserted leaves only 2101 visible; the rollback then
    // restores the four rows as they were before begin.
    db.execute("delete from y where xh=0");
    db.execute("insert into y (years, xh) values ('2101', 1)");
    EXPECT_EQ(rowsOf(db, "select years from y"), Strings{"2101"});
    db.rollback();
    EXPECT_EQ(rowsOf(db, "select years from y"), (Strings{"1990", "1991", "1992", "1993"}));
    refill(2200, 6); // four records filled again, two appended
    EXPECT_EQ(rowsOf(db, "select years from y"),
              (Strings{"2200", "2201", "2202", "2203", "2204", "2205"}));
}

TEST_F(SqlEngine, ErrorsComeBackAsEngineText) {
    // A syntax error and an unknown column both throw sql::Error.
    EXPECT_THROW(db.execute("select from"), sql::Error);
    EXPECT_THROW(rowsOf(db, "select nosuch from xx_dw"), sql::Error);
    try {
        // A parameter that was never bound is named in the error text.
        rowsOf(db, "select xxmc from xx_dw where xxdm=:missing");
        FAIL();
    } catch (const sql::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
    // Opening a directory that does not exist throws.
    sql::Database nodir;
    EXPECT_THROW(nodir.open(dir.file("no-such-dir")), sql::Error);
}

} // namespace
