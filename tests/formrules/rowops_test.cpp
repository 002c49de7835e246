// The row bar on real table files: insert, delete, move and renumber on a numbered list
// (XM_SH_XSJL_XSHY) and on an unnumbered list of page Ⅰ (XM_SH_JBQK_ZDXK).
#include "client/flows/form/rowops.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace form;

// Each test gets its own fixture, so a fresh installation copy and work database; open() must run
// before any other helper, since it fills the table, sets the query's SQL and builds `list` from
// the opened query.
class RowOps : public ::testing::Test {
protected:
    formtest::AppFixture f;
    // open() sets the query's SQL itself, so this one query object serves whichever table a test
    // opens.
    sql::Query q{&f.work, "QXSJL_XSHY"};
    RowList list;

    // Stores rows named r1..rN numbered 1..N and opens the list as the form does.
    void open(const char* table, int rows) {
        const std::string t = f.ctx.table(table);
        // Rows go straight into the stored file with the key bound by exec; row i gets xh i and
        // the name ri, in hymc for the XSHY table and in mc for any other, which is why the
        // helpers default to hymc.
        for (int i = 1; i <= rows; ++i)
            f.exec("insert into " + t + " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh," +
                   (std::string(table) == "XM_SH_XSJL_XSHY" ? "hymc" : "mc") +
                   ") values (:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm," + std::to_string(i) + ",'r" +
                   std::to_string(i) + "')");
        q.setSql("select * from " + t + " where " + keywhere());
        bindkey(q, f.ctx.key);
        // A live query with cached updates keeps the row bar's changes in the query until
        // applyUpdates, which lets the tests count the file's rows before and after applying.
        q.setRequestLive(true);
        q.setCachedUpdates(true);
        q.open();
        list = rowlist(q, *tableinfo(table), f.ctx.key);
    }

    // "name:xh" in display order.
    std::string shown(const char* name = "hymc") {
        std::string s;
        // Rows come in the order displayorder gives for the list's order column, not record order;
        // each moveTo changes the current record, so q is left on the last row shown.
        for (int rec : displayorder(q, list.ordercolumn)) {
            q.moveTo(rec);
            s += (s.empty() ? "" : " ") + q.fieldByName(name).asString() + ":" +
                 q.fieldByName("xh").asString();
        }
        return s;
    }
    std::string nameat(int rec, const char* name = "hymc") {
        q.moveTo(rec);
        return q.fieldByName(name).asString();
    }
    // The record number of the row named `name`.
    int rec(const std::string& name) {
        // A linear scan over record numbers 1..recordCount; 0 means no row carries the name. A
        // freshly inserted row has an empty name, so rec("") would find it.
        for (int r = 1; r <= q.recordCount(); ++r)
            if (nameat(r) == name) return r;
        return 0;
    }
};

TEST_F(RowOps, InsertBelowTheSelectionShiftsOnlyTheOldFollowers) {
    open("XM_SH_XSJL_XSHY", 3);
    // With limit 15, the selection {r2} and the current row r2, the new row takes number 3 and
    // only r3 shifts, to 4; the new row is appended as the last record, so the focus equals
    // recordCount.
    RowOpResult r = insertrow(list, 15, {rec("r2")}, rec("r2"));
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(shown(), "r1:1 r2:2 :3 r3:4");
    EXPECT_EQ(r.focus, q.recordCount());
    EXPECT_EQ(r.selected, std::vector<int>{r.focus});
    // The new row carries the key and reaches the file only when the cache is applied.
    sql::Query check(&f.work);
    check.setSql("select count(*) from " + f.ctx.table("XM_SH_XSJL_XSHY") + " where " + keywhere());
    bindkey(check, f.ctx.key);
    check.open();
    EXPECT_EQ(check.field(0).asInteger(), 3);
    q.applyUpdates();
    check.open();
    EXPECT_EQ(check.field(0).asInteger(), 4);

    // With no selection and no current row, the new row goes to the end and takes the next number,
    // 5.
    r = insertrow(list, 15, {}, 0);
    EXPECT_EQ(shown(), "r1:1 r2:2 :3 r3:4 :5");
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

// Each refusal answers its own scripted message: a limit of 3 already reached by 3 rows, two
// selected rows giving no single position, and a limit of 0; afterwards no row was added and
// nothing is cached.
TEST_F(RowOps, InsertRefusals) {
    open("XM_SH_XSJL_XSHY", 3);
    f.port.answerMessage("已填条目数已经达到本表限额，无法添加新的条目。");
    EXPECT_FALSE(insertrow(list, 3, {}, 0).changed);
    f.port.answerMessage("请选择要添加条目的位置！");
    EXPECT_FALSE(insertrow(list, 15, {1, 2}, 1).changed);
    f.port.answerMessage("已填条目数已经达到本表限额"); // no rule row: a limit of 0
    EXPECT_FALSE(insertrow(list, 0, {}, 0).changed);
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_FALSE(q.updatesPending());
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(RowOps, InsertIntoEmptyListsAndPageOne) {
    // In an empty list the first inserted row is numbered 1.
    open("XM_SH_XSJL_XSHY", 0);
    insertrow(list, 15, {}, 0);
    EXPECT_EQ(shown(), ":1");

    // The query is closed before open() gives it the other table's SQL.
    q.close();
    open("XM_SH_JBQK_ZDXK", 2);
    // On a page Ⅰ list the fifth argument supplies xh (here always 1234) instead of a
    // position-based number; the new row also carries the key, whose sqlbm is the fixture's
    // default "10".
    RowOpResult r = insertrow(list, 8, {}, 1, [] { return 1234; });
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(r.placeafter, 1);
    q.moveTo(r.focus);
    EXPECT_EQ(q.fieldByName("xh").asInteger(), 1234);
    EXPECT_EQ(q.fieldByName("sqlbm").asString(), "10");
    // Two hundred draws check that randomxh stays within 0..9999.
    for (int i = 0; i < 200; ++i) {
        int x = randomxh();
        ASSERT_TRUE(x >= 0 && x <= 9999) << x;
    }
}

TEST_F(RowOps, DeletingRowsTwoAndFourOfFive) {
    // Deleting r2 and r4 of five renumbers the survivors 1..3 without gaps; the focus goes to the
    // row now holding the highest deleted number, or to the last row when none does, as with 4
    // here.
    open("XM_SH_XSJL_XSHY", 5);
    f.port.answerMessage("是否删除本表中选中的条目?", ui::Yes);
    RowOpResult r = deleterows(list, {rec("r2"), rec("r4")});
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(shown(), "r1:1 r3:2 r5:3");
    EXPECT_EQ(nameat(r.focus), "r5"); // no row holds 4 any more: the last one
    EXPECT_TRUE(r.selected.empty());
    // Applying the cache and reopening from the file shows the same numbers, so the renumbering
    // reaches the file.
    q.applyUpdates();
    q.open();
    EXPECT_EQ(shown(), "r1:1 r3:2 r5:3");
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST_F(RowOps, DeleteAsksAndNeedsASelection) {
    open("XM_SH_XSJL_XSHY", 3);
    // An empty selection is refused before any question is asked; answering No to the question
    // leaves all three rows.
    f.port.answerMessage("请先选中需要删除的条目，再点击删除按钮。");
    EXPECT_FALSE(deleterows(list, {}).changed);
    f.port.answerMessage("是否删除本表中选中的条目?", ui::No);
    EXPECT_FALSE(deleterows(list, {1}).changed);
    EXPECT_EQ(q.recordCount(), 3);
    f.port.answerMessage("是否删除本表中选中的条目?", ui::Yes);
    RowOpResult r = deleterows(list, {rec("r1")});
    EXPECT_EQ(shown(), "r2:1 r3:2");
    EXPECT_EQ(nameat(r.focus), "r2"); // now numbered 1, the highest deleted number
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

// Page Ⅰ lists are not numbered: every selected row goes, not just the current one.
TEST_F(RowOps, PageOneDeleteRemovesEverySelectedRow) {
    // This table names rows in mc and is not renumbered, so rows are checked by record position:
    // r1 and r4 remain and the focus is record 2.
    open("XM_SH_JBQK_ZDXK", 4);
    f.port.answerMessage("是否删除本表中选中的条目?", ui::Yes);
    RowOpResult r = deleterows(list, {2, 3});
    ASSERT_TRUE(r.changed);
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(nameat(1, "mc"), "r1");
    EXPECT_EQ(nameat(2, "mc"), "r4");
    EXPECT_EQ(r.focus, 2);
}

// A move is refused as a whole when any selected row already sits at the end it moves toward, e.g.
// {r1,r3} up because r1 is first; otherwise each selected row moves one step: from r2 r3 r1 r4,
// moving {r2,r1} down gives r3 r2 r4 r1.
TEST_F(RowOps, MovesAreBlockedAtTheEnds) {
    open("XM_SH_XSJL_XSHY", 4);
    struct M {
        std::vector<const char*> rows;
        bool up;
        const char* after;
    };
    const M moves[] = {
        {{"r1", "r2"}, true, "r1:1 r2:2 r3:3 r4:4"},
        {{"r1", "r3"}, true, "r1:1 r2:2 r3:3 r4:4"},
        {{"r4"}, false, "r1:1 r2:2 r3:3 r4:4"},
        {{"r2", "r4"}, false, "r1:1 r2:2 r3:3 r4:4"},
        {{"r2", "r3"}, true, "r2:1 r3:2 r1:3 r4:4"},
        {{"r2", "r1"}, false, "r3:1 r2:2 r4:3 r1:4"},
        {{"r3", "r1"}, true, "r3:1 r2:2 r4:3 r1:4"},
    };
    // Records keep their numbers while xh changes, so each round rebuilds the selection by name.
    for (const M& m : moves) {
        std::vector<int> sel;
        for (const char* n : m.rows)
            sel.push_back(rec(n));
        RowOpResult r = moverows(list, sel, m.up);
        EXPECT_EQ(shown(), m.after);
        EXPECT_EQ(r.selected, sel); // the moved rows stay selected
    }
    // The focus is the first moved row at its new place.
    RowOpResult r = moverows(list, {rec("r4")}, true);
    EXPECT_EQ(nameat(r.focus), "r4");
    EXPECT_EQ(shown(), "r3:1 r4:2 r2:3 r1:4");
}

// Rows appended straight into the cache with xh 7, 2 and 9 leave gaps and disorder; rearrangexh
// renumbers them 1..3 in xh order and returns true, and a second call, finding nothing to change,
// returns false.
TEST_F(RowOps, RearrangeClosesGapsInDisplayOrder) {
    open("XM_SH_XSJL_XSHY", 0);
    for (int xh : {7, 2, 9}) {
        q.append();
        stampkey(q, f.ctx.key);
        q.fieldByName("xh").setAsInteger(xh);
        q.fieldByName("hymc").setAsString("x" + std::to_string(xh));
        q.post();
    }
    EXPECT_TRUE(rearrangexh(q, "xh"));
    EXPECT_EQ(shown(), "x2:1 x7:2 x9:3");
    EXPECT_FALSE(rearrangexh(q, "xh"));
}

} // namespace
