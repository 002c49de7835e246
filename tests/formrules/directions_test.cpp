// Directions and persons through the scripted port on real table files: limits, names,
// renames, the atomic delete cascade, the order, persons and the leader tick.
#include "client/flows/form/directions.h"
#include "fixture.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace {

using namespace form;
using testing_install::readFile;
using testing_install::writeFile;

// Each test gets a fresh category-10 application and an empty Directions list. The helpers insert
// through f.exec, which fills the :xmbh…:sqlbm placeholders with the fixture's application key.
// They read back through keywhere and bindkey, so every row they write or count belongs to this
// application only.
class DirectionsTest : public ::testing::Test {
protected:
    formtest::AppFixture f; // category 10: at most 6 directions, 4 persons each
    // Stays empty until a test calls load. AddWithoutTemplate adds to it unloaded, so its first
    // direction gets fxnm 1.
    Directions dirs;

    // The log is written in GBK. Converting it to UTF-8 lets tests search it with the UTF-8
    // literals used here.
    std::string logtext() { return gbk::toUtf8(readFile(f.inst.dir("binfile") + "log.TXT")); }

    // fxnm is the direction's internal number, which other tables hang on; fxxh is its position.
    // The name is pasted between quotes into the statement, so test names must not contain a
    // single quote.
    void direction(long long fxnm, long long fxxh, const std::string& name) {
        f.exec("insert into " + f.ctx.table("XM_SH_XSDW_XKFX") +
               " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm,fxxh,xkfx) values (:xmbh,:xxdm,:yjxkm,:ejxkm,"
               ":sqlbm," + std::to_string(fxnm) + "," + std::to_string(fxxh) + ",'" + name + "')");
    }
    // dtrnm is the person's internal number, which the four DTR tables hang on. xmxh is the
    // person's position within the direction, and sfdtr 1 marks the leader.
    void person(long long fxnm, long long dtrnm, long long xmxh, int sfdtr, const std::string& xm) {
        f.exec("insert into " + f.ctx.table("XM_SH_XKFX_FXDTR") +
               " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm,dtrnm,xmxh,sfdtr,xm) values (:xmbh,:xxdm,:yjxkm,"
               ":ejxkm,:sqlbm," + std::to_string(fxnm) + "," + std::to_string(dtrnm) + "," +
               std::to_string(xmxh) + "," + std::to_string(sfdtr) + ",'" + xm + "')");
    }
    // One row hanging on a direction (fxnm) or a person (dtrnm) in `table`.
    void hang(const std::string& table, const char* column, long long number) {
        // Writes only the key columns and the one link column, which is enough for the delete
        // cascade to find the row.
        f.exec("insert into " + f.ctx.table(table) + " (xmbh,xxdm,yjxkm,ejxkm,sqlbm," + column +
               ") values (:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm," + std::to_string(number) + ")");
    }
    // Counts only this application's rows; `where` is joined with "and", and the default 1=1
    // counts them all.
    long long count(const std::string& table, const std::string& where = "1=1") {
        sql::Query q(&f.work);
        q.setSql("select count(*) from " + f.ctx.table(table) + " where " + keywhere() + " and " + where);
        bindkey(q, f.ctx.key);
        q.open();
        return q.field(0).asInteger();
    }
    // Renders the list as "name#fxnm" joined by commas in items() order, e.g. "A#1,B#5,C#3". One
    // string then checks both the order and the internal numbers.
    std::string names() {
        std::string s;
        for (const Direction& d : dirs.items())
            s += (s.empty() ? "" : ",") + d.name + "#" + std::to_string(d.fxnm);
        return s;
    }
    // A query of the form bound to one direction or person, opened live with cached updates.
    void openbound(sql::Query& q, const std::string& table, const char* column, long long number) {
        // `column` serves as both the field and the parameter name, e.g. "fxnm=:fxnm".
        q.setSql("select * from " + f.ctx.table(table) + " where " + keywhere() + " and " + column +
                 "=:" + column);
        bindkey(q, f.ctx.key);
        q.setParam(column, sql::Value{static_cast<std::int64_t>(number)});
        // Live with cached updates, appended rows stay pending (updatesPending) until applied. The
        // delete tests rely on this to see whether unsaved rows are dropped or kept.
        q.setRequestLive(true);
        q.setCachedUpdates(true);
        q.open();
    }
    // Three directions: A (fxnm 1, persons 11 leader and 12), B (fxnm 5, person 13), C (fxnm 3).
    void threedirections() {
        // The fxnm values (1, 5, 3) differ from the positions (1, 2, 3), so tests can tell an
        // internal number from an index.
        direction(1, 1, "A");
        direction(5, 2, "B");
        direction(3, 3, "C");
        person(1, 11, 1, 1, "甲");
        person(1, 12, 2, 0, "乙");
        person(5, 13, 1, 1, "丙");
        // Each of persons 11, 12 and 13 gets one row in every DTR table. Directions 1 and 5 each
        // get one paper and one project row, and C gets none. After a cascade, each count is then
        // exactly the number of surviving owners.
        for (long long p : {11, 12, 13})
            for (const char* t : {"XM_SH_XKFX_DTRCG", "XM_SH_XKFX_DTRKC", "XM_SH_XKFX_DTRKYXM",
                                  "XM_SH_XKFX_DTRXS"})
                hang(t, "dtrnm", p);
        for (long long d : {1, 5}) {
            hang("XM_SH_XKFX_FBLW", "fxnm", d);
            hang("XM_SH_XKFX_KYXM", "fxnm", d);
        }
        ASSERT_TRUE(dirs.load(f.ctx));
    }
};

TEST_F(DirectionsTest, LoadsInStoredOrder) {
    // A, B, C is both the insertion order and the fxxh order. Loading selects index 0, and indexof
    // maps fxnm 3 to C's position 2.
    threedirections();
    EXPECT_EQ(names(), "A#1,B#5,C#3");
    EXPECT_EQ(dirs.selected(), 0);
    EXPECT_EQ(dirs.indexof(3), 2);
}

TEST_F(DirectionsTest, AtTheLimitNoNameIsAsked) {
    // Six directions is the category-10 limit.
    for (int i = 1; i <= 6; ++i)
        direction(i, i, "D" + std::to_string(i));
    dirs.load(f.ctx);
    // Only the limit message is queued. If adddirection also asked for a name, the port would not
    // be finished.
    f.port.answerMessage("学科方向已经达到允许的最大数量！");
    EXPECT_EQ(adddirection(f.ctx, dirs).outcome, Outcome::Nothing);
    EXPECT_TRUE(f.port.finished()) << f.port.report(); // no input prompt was shown
    EXPECT_EQ(count("XM_SH_XSDW_XKFX"), 6);
}

TEST_F(DirectionsTest, AddStoresTheNameAsStoredWithTheCountAsOrder) {
    threedirections();
    writeFile(directiontemplate(f.ctx), "template");
    // The input is padded with spaces and stored trimmed. The new fxnm is 6, one above the highest
    // existing (5). Its fxxh is 4, the new count, and the selection moves to it at index 3.
    f.port.answerInput("请输入学科方向", std::string("  新方向 "));
    AddedDirection r = adddirection(f.ctx, dirs);
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(names(), "A#1,B#5,C#3,新方向#6");
    EXPECT_EQ(dirs.selected(), 3);
    EXPECT_EQ(count("XM_SH_XSDW_XKFX", "fxnm=6 and fxxh=4 and xkfx=='新方向'"), 1);
    // With the template present, the new direction's narrative is a copy of it.
    EXPECT_TRUE(r.narrative);
    EXPECT_EQ(readFile(directionnarrative(f.ctx, 6)), "template");
    // The path is narrativedir + tableprefix + fxnm + "_xkfxjj.docx".
    EXPECT_EQ(directionnarrative(f.ctx, 6),
              f.ctx.narrativedir + "2008_10001_0101_10_6_xkfxjj.docx");
    // In a unit's table set the file keeps the application's own name, as its package and
    // its check name it, not the prefix every application of the unit shares.
    form::AppContext unit = f.ctx;
    // A unit user's prefix lacks the discipline and category. The narrative name still carries
    // them, so both contexts give the same file.
    unit.tablepre = "2008_10001_";
    EXPECT_EQ(directionnarrative(unit, 6), f.ctx.narrativedir + "2008_10001_0101_10_6_xkfxjj.docx");

    // Names compare as they would be stored: trimmed and cut to the column's 100 bytes.
    const std::string longname(100, 'x');
    // The first add stores only the first 100 bytes. The second input differs only after byte 100,
    // so cut to 100 it equals the stored name and is refused as a duplicate.
    f.port.answerInput("请输入学科方向", longname + "yyy");
    ASSERT_EQ(adddirection(f.ctx, dirs).outcome, Outcome::Done);
    f.port.answerInput("请输入学科方向", longname + "zzz");
    f.port.answerMessage("该学科方向已经存在!");
    EXPECT_EQ(adddirection(f.ctx, dirs).outcome, Outcome::Nothing);
    f.port.answerInput("请输入学科方向", std::string("A"));
    f.port.answerMessage("该学科方向已经存在!");
    EXPECT_EQ(adddirection(f.ctx, dirs).outcome, Outcome::Nothing);
    // A cancelled input (nullopt) adds nothing and shows no message. The count of 5 is A, B, C,
    // 新方向 and the long name.
    f.port.answerInput("请输入学科方向", std::nullopt);
    EXPECT_EQ(adddirection(f.ctx, dirs).outcome, Outcome::Nothing);
    EXPECT_EQ(count("XM_SH_XSDW_XKFX"), 5);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(DirectionsTest, AddWithoutTemplateReportsTheMissingNarrative) {
    // Without the template the direction is still added, but narrative is false and the log names
    // the missing file. No directions were loaded, so this is fxnm 1.
    std::filesystem::remove(f.ctx.modeldir + "xkfxjj.docx"); // the model ships the template
    f.port.answerInput("请输入学科方向", std::string("甲方向"));
    AddedDirection r = adddirection(f.ctx, dirs);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_FALSE(r.narrative);
    EXPECT_EQ(names(), "甲方向#1");
    EXPECT_NE(logtext().find("xkfxjj.docx"), std::string::npos);
}

TEST_F(DirectionsTest, Rename) {
    threedirections();
    // Selects B at index 1. Renaming it to its own name returns Nothing without a message, since
    // only the input answer is queued.
    dirs.select(1);
    f.port.answerInput("请输入新的研究方向", std::string("B"));
    EXPECT_EQ(renamedirection(f.ctx, dirs), Outcome::Nothing); // its own name: nothing
    f.port.answerInput("请输入新的研究方向", std::string("C"));
    f.port.answerMessage("研究方向已经存在，不能重复!");
    EXPECT_EQ(renamedirection(f.ctx, dirs), Outcome::Nothing);
    f.port.answerInput("请输入新的研究方向", std::string("B2"));
    // The rename changes only the name; the internal number 5 and the position stay.
    EXPECT_EQ(renamedirection(f.ctx, dirs), Outcome::Done);
    EXPECT_EQ(names(), "A#1,B2#5,C#3");
    EXPECT_EQ(count("XM_SH_XSDW_XKFX", "fxnm=5 and xkfx=='B2'"), 1);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(DirectionsTest, FailedRenameIsShownAndReported) {
    threedirections();
    // Overwriting the table file with junk makes the update fail. The in-memory list keeps the old
    // names, and the log records the name that was tried.
    writeFile(f.file("XM_SH_XSDW_XKFX"), "damaged");
    f.port.answerInput("请输入新的研究方向", std::string("A2"));
    f.port.answerMessage("修改方向名称时出现异常!");
    EXPECT_EQ(renamedirection(f.ctx, dirs), Outcome::Failed);
    EXPECT_EQ(names(), "A#1,B#5,C#3");
    EXPECT_NE(logtext().find("修改方向名称内码：A2错误"),
              std::string::npos);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

// Deleting a direction removes everything hanging on it and its narrative, nothing of the
// other directions, and drops the unsaved rows the form holds for it.
TEST_F(DirectionsTest, DeleteCascades) {
    // Pending rows sit in papers (on direction 1), supervision (on person 11 of A) and others (on
    // direction 5 of B). The queries for A's rows must be closed, while B's must keep its unsaved
    // row.
    threedirections();
    writeFile(directionnarrative(f.ctx, 1), "doc");
    sql::Query papers(&f.work, "QXKFX_FBLW"), supervision(&f.work, "qXKFX_DTRXS"),
        others(&f.work, "QXKFX_KYXM");
    openbound(papers, "XM_SH_XKFX_FBLW", "fxnm", 1);
    openbound(supervision, "XM_SH_XKFX_DTRXS", "dtrnm", 11);
    openbound(others, "XM_SH_XKFX_KYXM", "fxnm", 5);
    for (sql::Query* q : {&papers, &supervision, &others}) {
        q->append();
        stampkey(*q, f.ctx.key);
        q->post();
    }
    f.port.answerMessage("删除学科方向会同时删除该学科方向下的所有信息。是否删除？", ui::Yes);
    ASSERT_EQ(deletedirection(f.ctx, dirs, {&papers, &supervision, &others}), Outcome::Done);
    // A was at index 0. After it goes, B moves to index 0, so the selection still reads 0.
    EXPECT_EQ(names(), "B#5,C#3");
    EXPECT_EQ(dirs.selected(), 0);
    EXPECT_FALSE(fsx::exists(directionnarrative(f.ctx, 1)));
    // Only 丙, B's person, is left; A's papers and projects are gone, and B's one of each remains.
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR"), 1);
    EXPECT_EQ(count("XM_SH_XKFX_FBLW"), 1);
    EXPECT_EQ(count("XM_SH_XKFX_KYXM"), 1);
    for (const char* t : {"XM_SH_XKFX_DTRCG", "XM_SH_XKFX_DTRKC", "XM_SH_XKFX_DTRKYXM",
                          "XM_SH_XKFX_DTRXS"})
        EXPECT_EQ(count(t), 1) << t; // only person 13 of B keeps its rows
    EXPECT_EQ(count("XM_SH_XSDW_XKFX"), 2);
    // The deleted direction's unsaved rows are gone; B's stay.
    EXPECT_FALSE(papers.isOpen());
    EXPECT_FALSE(supervision.isOpen());
    EXPECT_TRUE(others.updatesPending());

    // Deleting the last one selects the previous; deleting all leaves no selection.
    dirs.select(1);
    // The queued answer gives only part of the question's text, which the port accepts here just
    // as the full text at the first delete.
    f.port.answerMessage("是否删除", ui::Yes);
    deletedirection(f.ctx, dirs, {});
    EXPECT_EQ(dirs.selected(), 0);
    f.port.answerMessage("是否删除", ui::Yes);
    deletedirection(f.ctx, dirs, {});
    EXPECT_EQ(dirs.selected(), -1);
    EXPECT_FALSE(dirs.selectedfxnm());
    // B's person 13 went with B, so no persons remain.
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR"), 0);
    f.port.answerMessage("是否删除", ui::No);
    EXPECT_EQ(deletedirection(f.ctx, dirs, {}), Outcome::Nothing); // nothing selected: no question
    // The No answer was never used: with nothing selected, deletedirection asks nothing.
    EXPECT_EQ(f.port.pending(), 1u);
}

// One unreadable table makes the whole cascade fail: every file stays byte for byte.
TEST_F(DirectionsTest, FailedDeleteLeavesEverythingAsItWas) {
    threedirections();
    writeFile(directionnarrative(f.ctx, 1), "doc");
    // The snapshot is taken after the damage, so "as it was" includes the damaged file itself.
    writeFile(f.file("XM_SH_XKFX_KYXM"), "damaged");
    std::map<std::string, std::string> before;
    for (const TableInfo& t : applicationtables())
        before[t.name] = readFile(f.file(t.name));
    sql::Query papers(&f.work, "QXKFX_FBLW");
    openbound(papers, "XM_SH_XKFX_FBLW", "fxnm", 1);
    // An unsaved row for A, which a failed delete must leave pending.
    papers.append();
    papers.post();

    f.port.answerMessage("删除学科方向会同时删除该学科方向下的所有信息。是否删除？", ui::Yes);
    f.port.answerMessage("删除学科方向时出现异常!");
    // The question is answered Yes, and the failure message is shown. No table file, no list
    // entry, the selection, the pending row and the narrative change. The log names the failing
    // table and fxnm 1.
    EXPECT_EQ(deletedirection(f.ctx, dirs, {&papers}), Outcome::Failed);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
    for (const TableInfo& t : applicationtables())
        EXPECT_EQ(readFile(f.file(t.name)), before[t.name]) << t.name;
    EXPECT_EQ(names(), "A#1,B#5,C#3");
    EXPECT_EQ(dirs.selected(), 0);
    EXPECT_TRUE(papers.updatesPending());
    EXPECT_EQ(readFile(directionnarrative(f.ctx, 1)), "doc");
    EXPECT_NE(logtext().find("删除XM_SH_XKFX_KYXM内码：1错误"),
              std::string::npos);
}

TEST_F(DirectionsTest, MoveAndStoreTheOrder) {
    threedirections();
    // A at index 0 cannot move up. Moving it down swaps it with B, and the selection follows A to
    // index 1.
    EXPECT_EQ(movedirection(dirs, true), Outcome::Nothing); // first cannot go up
    EXPECT_EQ(movedirection(dirs, false), Outcome::Done);
    EXPECT_EQ(names(), "B#5,A#1,C#3");
    EXPECT_EQ(dirs.selected(), 1);
    // C at the last index cannot move down.
    dirs.select(2);
    EXPECT_EQ(movedirection(dirs, false), Outcome::Nothing);
    // savefxxh stores each position as fxxh: B 1, A 2, C 3. Reloading then starts with B.
    ASSERT_TRUE(savefxxh(f.ctx, dirs));
    Directions reread;
    reread.load(f.ctx);
    EXPECT_EQ(reread.items()[0].name, "B");
    EXPECT_EQ(count("XM_SH_XSDW_XKFX", "fxnm=3 and fxxh=3"), 1);

    // With the table damaged, saving fails and the log names direction C.
    writeFile(f.file("XM_SH_XSDW_XKFX"), "damaged");
    EXPECT_FALSE(savefxxh(f.ctx, dirs));
    EXPECT_NE(logtext().find("保存方向顺序：C错误"),
              std::string::npos);
}

// persons is bound to A (fxnm 1), which holds 甲 (leader, xmxh 1) and 乙 (xmxh 2). The selection in
// dirs is A from the load.
class PersonsTest : public DirectionsTest {
protected:
    sql::Query persons{&f.work, "qxkfx_fxdtr"};
    void SetUp() override {
        threedirections();
        openbound(persons, "XM_SH_XKFX_FXDTR", "fxnm", 1);
    }
    // Lists the rows in xmxh order as "name:xmxh", with "*" after the leader, e.g. "甲:1* 乙:2". A
    // new row with no name shows as ":2".
    std::string listed() {
        std::string s;
        for (int rec : displayorder(persons, "xmxh")) {
            persons.moveTo(rec);
            s += (s.empty() ? "" : " ") + persons.fieldByName("xm").asString() + ":" +
                 persons.fieldByName("xmxh").asString() + (persons.fieldByName("sfdtr").asInteger() ? "*" : "");
        }
        return s;
    }
    // Returns the 1-based record number of the row named `xm`, or 0 when none matches; 0 also
    // serves as "no selection" for deleteperson.
    int rec(const std::string& xm) {
        for (int r = 1; r <= persons.recordCount(); ++r) {
            persons.moveTo(r);
            if (persons.fieldByName("xm").asString() == xm) return r;
        }
        return 0;
    }
};

TEST_F(PersonsTest, AddBelowTheSelectionAppliesAtOnce) {
    // Inserting below 甲 gives the new row xmxh 2 and shifts 乙 to 3.
    PersonResult r = addperson(f.ctx, dirs, persons, {rec("甲")});
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(listed(), "甲:1* :2 乙:3");
    persons.moveTo(r.focus);
    // The highest dtrnm in the whole table is 13, B's 丙, so the new person gets 14, not 13 as A's
    // own numbers alone would give.
    EXPECT_EQ(persons.fieldByName("dtrnm").asInteger(), 14); // unique over the whole table
    EXPECT_EQ(persons.fieldByName("zyjszw").asString(), "无");
    EXPECT_FALSE(persons.updatesPending());
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR", "fxnm=1"), 3);

    f.port.answerMessage("请选择要添加条目的位置！");
    // Two selected rows are refused with a message. An empty selection adds a fourth person, which
    // hits the per-direction limit, so the next add is refused.
    EXPECT_EQ(addperson(f.ctx, dirs, persons, {1, 2}).outcome, Outcome::Nothing);
    EXPECT_EQ(addperson(f.ctx, dirs, persons, {}).outcome, Outcome::Done);
    f.port.answerMessage("已填条目数已经达到本表限额，无法添加新的条目。");
    EXPECT_EQ(addperson(f.ctx, dirs, persons, {}).outcome, Outcome::Nothing);
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR", "fxnm=1"), 4);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(PersonsTest, FirstPersonOfADirectionLeadsIt) {
    // addperson takes the direction from dirs' selection, here C at index 2.
    dirs.select(2); // C has nobody
    sql::Query empty(&f.work, "qxkfx_fxdtr");
    openbound(empty, "XM_SH_XKFX_FXDTR", "fxnm", 3);
    ASSERT_EQ(addperson(f.ctx, dirs, empty, {}).outcome, Outcome::Done);
    // The first person of an empty direction is ticked as its leader and placed first.
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR", "fxnm=3 and sfdtr=1 and xmxh=1"), 1);
}

TEST_F(PersonsTest, DeleteRemovesTheLeaderRowsAndClosesTheGap) {
    sql::Query supervision(&f.work, "qXKFX_DTRXS");
    openbound(supervision, "XM_SH_XKFX_DTRXS", "dtrnm", 11);
    // A pending supervision row for 甲 (dtrnm 11) and a pending edit to 乙. The edit must survive
    // the delete; the row must go.
    supervision.append();
    supervision.post();
    persons.moveTo(rec("乙"));
    persons.edit();
    persons.fieldByName("gzdw").setAsString("北京大学");
    persons.post();

    f.port.answerMessage("删除该带头人将会删除该带头人的所有信息\r是否删除学术带头人:甲", ui::Yes);
    // Deleting 甲 closes the gap, so 乙 becomes xmxh 1, and the focus returns on 乙. 乙 is not ticked
    // in 甲's place. 甲's rows go from all four DTR tables, 乙's supervision row stays, and the query
    // bound to 甲 is closed.
    PersonResult r = deleteperson(f.ctx, persons, rec("甲"), {&supervision});
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(listed(), "乙:1");
    EXPECT_EQ(r.focus, rec("乙"));
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR", "gzdw=='北京大学'"), 1); // the pending edit was kept
    for (const char* t : {"XM_SH_XKFX_DTRCG", "XM_SH_XKFX_DTRKC", "XM_SH_XKFX_DTRKYXM",
                          "XM_SH_XKFX_DTRXS"})
        EXPECT_EQ(count(t, "dtrnm=11"), 0) << t;
    EXPECT_EQ(count("XM_SH_XKFX_DTRXS", "dtrnm=12"), 1);
    EXPECT_FALSE(supervision.isOpen());

    f.port.answerMessage("请先选择需要删除的学术带头人！");
    // Record 0 means nothing is selected, so the delete shows the select-first message.
    EXPECT_EQ(deleteperson(f.ctx, persons, 0, {}).outcome, Outcome::Nothing);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(PersonsTest, FailedDeleteRemovesNothing) {
    // The damaged supervision table makes the whole person delete fail. Every file, the order and
    // the leader tick stay as before.
    writeFile(f.file("XM_SH_XKFX_DTRXS"), "damaged");
    std::map<std::string, std::string> before;
    for (const TableInfo& t : applicationtables())
        before[t.name] = readFile(f.file(t.name));
    f.port.answerMessage("是否删除学术带头人:甲", ui::Yes);
    f.port.answerMessage("删除操作出现异常!");
    EXPECT_EQ(deleteperson(f.ctx, persons, rec("甲"), {}).outcome, Outcome::Failed);
    for (const TableInfo& t : applicationtables())
        EXPECT_EQ(readFile(f.file(t.name)), before[t.name]) << t.name;
    EXPECT_EQ(listed(), "甲:1* 乙:2");
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(PersonsTest, OrderAndLeaderTick) {
    // Moving 乙 up swaps the positions, but the leader tick stays with 甲. savepersons then stores
    // the new xmxh.
    RowOpResult m = movepersons(dirs, persons, {rec("乙")}, true);
    EXPECT_TRUE(m.changed);
    EXPECT_EQ(listed(), "乙:1 甲:2*");
    ASSERT_TRUE(savepersons(persons));
    EXPECT_EQ(count("XM_SH_XKFX_FXDTR", "xm=='乙' and xmxh=1"), 1);

    persons.moveTo(rec("乙"));
    persons.edit();
    persons.fieldByName("sfdtr").setAsInteger(1);
    // Ticking 乙 as leader clears 甲. The call returns the records it cleared, so the caller can
    // refresh them.
    std::vector<int> cleared = tickleader(persons, rec("乙"), true);
    EXPECT_EQ(cleared, std::vector<int>{rec("甲")});
    EXPECT_EQ(listed(), "乙:1* 甲:2");

    persons.moveTo(rec("乙"));
    persons.edit();
    persons.fieldByName("sfdtr").setAsInteger(0);
    f.port.answerMessage("请选择当前学科方向的学术带头人!");
    // Unticking the only leader shows a message and clears nothing.
    EXPECT_TRUE(tickleader(persons, rec("乙"), false).empty());
    EXPECT_TRUE(f.port.finished()) << f.port.report();

    Directions none;
    // With no direction selected, the move does nothing.
    EXPECT_FALSE(movepersons(none, persons, {1}, false).changed);
}

} // namespace
