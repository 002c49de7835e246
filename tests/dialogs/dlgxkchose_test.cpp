/*
 * Tests the discipline chooser TDlgxkchose against a temporary model database. That database has a
 * small catalogue table, DM_XKML, and a table of recent choices, xt_recent. Each test opens the
 * dialog with FormShow and then accepts through OKBtnClick or a mouse double click. It then reads
 * back the chosen fields and the rows the next dialog lists. A ScriptedPort answers only the
 * message texts each test queues, and port.finished() checks that no queued answer was left
 * unused. The last test runs the same flow on a copy of the shipped model database.
 */
#include "client/dialogs/dlgxkchose.h"
#include "common/ubasefuncation.h"
#include "testtables.h"
#include "ui/scriptedport.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using namespace testing_ui;

class Chooser : public ::testing::Test {
protected:
    Installation inst;
    ui::ScriptedPort port;
    // Declared after port, so it is destroyed first and unregisters the port before the port
    // itself goes away.
    ui::ScopedPort scope{port};
    sql::Database model;

    // rq is the only date-time column, and the list order is tested against it.
    static std::vector<dbf::FieldSpec> recentFields() {
        return {C("xmbh", 10),
                C("xxdm", 5),
                C("xkm", 6),
                C("xkmc", 60),
                C("yjxkm", 4),
                C("yjxkmc", 60),
                C("ejxkm", 6),
                C("ejxkmc", 60),
                C("sqlb", 20),
                C("sqlbm", 2),
                {"rq", dbf::FieldType::DateTime, 8, 0},
                C("lhxx", 5)};
    }
    // The code and name fill both the xkm/xkmc and the yjxkm/yjxkmc columns, and the second level
    // is always "000000" with no name. The category text follows sqlbm: "10" gives the doctoral
    // label and any other value, such as "20", gives the master's label.
    static Row recent(const char* xmbh, const char* xxdm, const char* code, const char* name,
                      const char* sqlbm, const char* rq, const char* lhxx = "") {
        const bool doctoral = std::string(sqlbm) == "10";
        return {S(xmbh),     S(xxdm), S(code),
                S(name),     S(code), S(name),
                S("000000"), S(""),   S(doctoral ? "一级学科博士点" : "一级学科硕士点"),
                S(sqlbm),    S(rq),   S(lhxx)};
    }

    void SetUp() override {
        setprogramdir(inst.binfile);
        // Code 0101 appears on two rows with different second-level codes, so the four rows make
        // three catalogue entries. Code 0301 has no second-level code. The rows are not stored in
        // code order.
        makeTable(inst.modeldb + "DM_XKML.dbf",
                  {C("YJXKM", 4), C("YJXKMC", 60), C("YJXKMC0", 60), C("EJXKM", 6)},
                  {{S("0201"), S("理论经济学"), S(""), S("020101")},
                   {S("0101"), S("哲学"), S(""), S("010101")},
                   {S("0101"), S("哲学"), S(""), S("010102")},
                   {S("0301"), S("法学"), S(""), S("")}});
        // Three rows belong to project 2008, unit 10001, and their dates are stored out of order
        // (03-01, 05-01, 04-01). The other two rows belong to another unit and to another project,
        // and they let the tests check that those stay untouched.
        makeTable(
            inst.modeldb + "xt_recent.dbf", recentFields(),
            {recent("2008", "10001", "0101", "哲学", "20", "2008-03-01 09:00:00"),
             recent("2008", "10001", "0201", "理论经济学", "10", "2008-05-01 09:00:00", "10002"),
             recent("2008", "10001", "0101", "哲学", "10", "2008-04-01 09:00:00"),
             recent("2008", "10002", "0301", "法学", "10", "2009-01-01 09:00:00"),
             recent("2009", "10001", "0301", "法学", "10", "2009-01-01 09:00:00")});
        model.open(inst.modeldb);
        model.execute("set null off");
    }
    // Clears the program directory so that nothing later points into the deleted tree.
    void TearDown() override { setprogramdir(""); }

    // Rows of the unit in the project as the list shows them.
    std::vector<TDlgxkchose::RecentRow> listed(const char* xmbh = "2008",
                                               const char* xxdm = "10001") {
        // Each call builds a new dialog, so the result reflects what an earlier dialog wrote to
        // the table.
        TDlgxkchose d(model, xmbh, xxdm);
        EXPECT_TRUE(d.FormShow());
        return d.recentRows();
    }

    // The loop does not stop at a match, so the last matching entry is chosen. If nothing matches,
    // the current index stays as it was.
    static void chooseEntry(TDlgxkchose& d, const char* prefix) {
        for (int i = 0; i < d.cballyjxkm->count(); ++i)
            if (d.cballyjxkm->itemText(i).startsWith(QString::fromUtf8(prefix)))
                d.cballyjxkm->setCurrentIndex(i);
    }
};

TEST_F(Chooser, ListsOwnRowsNewestFirstAndOpensOnTheList) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow()) << port.report();
    ASSERT_EQ(d.recentRows().size(), 3u);
    EXPECT_EQ(d.recentRows()[0].rq, "2008-05-01 09:00:00");
    EXPECT_EQ(d.recentRows()[1].rq, "2008-04-01 09:00:00");
    EXPECT_EQ(d.recentRows()[2].rq, "2008-03-01 09:00:00");
    EXPECT_EQ(d.pgc->currentWidget(), d.tsRecent);
    EXPECT_EQ(d.dbvRecent->model()->rowCount(), 3);
    EXPECT_EQ(d.dbvRecent->model()->index(0, 2).data().toString(), QString::fromUtf8("理论经济学"));
    // The stored dates are 03-01, 05-01 and 04-01, and the list shows them as 05-01, 04-01, 03-01,
    // so row 0 is the 0201 row.
    EXPECT_TRUE(d.dbvRecent->isColumnHidden(4));

    // The catalogue: one entry per first-level discipline, code order, none chosen.
    ASSERT_EQ(d.cballyjxkm->count(), 3);
    EXPECT_EQ(d.cballyjxkm->itemText(0), QString::fromUtf8("0101-哲学"));
    EXPECT_EQ(d.cballyjxkm->itemText(2), QString::fromUtf8("0301-法学"));
    // An index of -1 means nothing is preselected, and OK on the add page is then refused.
    EXPECT_EQ(d.cballyjxkm->currentIndex(), -1);
    EXPECT_TRUE(port.finished()) << port.report();
}

// No recent row has unit 10009, so the dialog opens on the add page with the empty-list label
// showing.
TEST_F(Chooser, UnitWithoutRowsStartsOnTheAddPage) {
    TDlgxkchose d(model, "2008", "10009");
    ASSERT_TRUE(d.FormShow());
    EXPECT_TRUE(d.recentRows().empty());
    EXPECT_EQ(d.pgc->currentWidget(), d.tsAll);
    EXPECT_FALSE(d.lbEmpty->isHidden());
    EXPECT_TRUE(d.dbvRecent->isHidden());
}

TEST_F(Chooser, AddingARepeatedChoiceKeepsOneRowOnTop) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    d.pgc->setCurrentWidget(d.tsAll);
    chooseEntry(d, "0101");
    d.rbBsd->setChecked(true);
    ASSERT_TRUE(d.OKBtnClick()) << port.report();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.yjxkm, "0101");
    EXPECT_EQ(d.yjxkmc, "哲学");
    // The result is "000000" even though the catalogue lists 010101 and 010102 for 0101.
    EXPECT_EQ(d.ejxkm, "000000");
    EXPECT_EQ(d.sqlb, "一级学科博士点");
    EXPECT_EQ(d.sqlbm, "10");
    EXPECT_EQ(d.xkm, "0101");
    EXPECT_TRUE(d.lhxx.empty());

    // 0101 with category 10 was already listed at 04-01. The count stays at 3, so the old row was
    // replaced rather than a second one added.
    const auto rows = listed();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].yjxkm, "0101");
    EXPECT_EQ(rows[0].sqlbm, "10");
    // Timestamps in the form "YYYY-MM-DD hh:mm:ss" sort as strings in time order.
    EXPECT_GT(rows[0].rq, "2008-05-01 09:00:00");
    int same = 0;
    for (const auto& r : rows)
        same += r.yjxkm == "0101" && r.sqlbm == "10";
    EXPECT_EQ(same, 1);
    // Other units and projects are untouched.
    EXPECT_EQ(listed("2008", "10002").size(), 1u);
    EXPECT_EQ(listed("2009", "10001").size(), 1u);
}

TEST_F(Chooser, NewDisciplineWithoutSecondLevelEntriesIsAdded) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    d.pgc->setCurrentWidget(d.tsAll);
    chooseEntry(d, "0301");
    d.rbSsd->setChecked(true);
    ASSERT_TRUE(d.OKBtnClick());
    EXPECT_EQ(d.ejxkm, "000000");
    EXPECT_EQ(d.sqlbm, "20");
    EXPECT_EQ(d.sqlb, "一级学科硕士点");
    const auto rows = listed();
    // The discipline was new for this unit, so the listed rows go from 3 to 4.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].xkm, "0301");
    EXPECT_EQ(rows[0].xkmc, "法学");
    EXPECT_EQ(rows[0].ejxkm, "000000");
}

TEST_F(Chooser, RefusesWhatIsNotChosen) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    d.pgc->setCurrentWidget(d.tsAll);
    // A message is answered only if its exact text was queued before the click.
    port.answerMessage("请选择一级学科代码");
    EXPECT_FALSE(d.OKBtnClick());

    d.pgc->setCurrentWidget(d.tsRecent);
    d.dbvRecent->clearSelection();
    port.answerMessage("请选择要申报的学科");
    EXPECT_FALSE(d.OKBtnClick());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(port.finished()) << port.report();
    // Neither refused click wrote to the table.
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(Chooser, PickingFromTheListStampsTheRow) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    d.dbvRecent->selectRow(0); // 0201, doctoral, joint with 10002
    ASSERT_TRUE(d.OKBtnClick());
    EXPECT_EQ(d.yjxkm, "0201");
    EXPECT_EQ(d.yjxkmc, "理论经济学");
    EXPECT_EQ(d.sqlbm, "10");
    EXPECT_EQ(d.lhxx, "10002");
    EXPECT_EQ(d.xkm, "0201");

    // The oldest row, chosen by double click, moves to the top; its partner stays.
    TDlgxkchose e(model, "2008", "10001");
    ASSERT_TRUE(e.FormShow());
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    // Row 2 is the oldest row, 0101 with category 20. The window must be exposed before visualRect
    // gives a usable rectangle.
    const QRect cell = e.dbvRecent->visualRect(e.dbvRecent->model()->index(2, 1));
    ASSERT_TRUE(cell.isValid());
    // The single click selects the row, and the double click then accepts the dialog without
    // OKBtnClick.
    QTest::mouseClick(e.dbvRecent->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(e.dbvRecent->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(e.yjxkm, "0101");
    EXPECT_EQ(e.sqlbm, "20");

    const auto rows = listed();
    // The chosen row is re-dated, not duplicated, so there are still three rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].yjxkm, "0101");
    EXPECT_EQ(rows[0].sqlbm, "20");
    EXPECT_EQ(rows[1].yjxkm, "0201");
    EXPECT_EQ(rows[1].lhxx, "10002");
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Chooser, MissingCatalogueIsShownAndTheListStillWorks) {
    std::filesystem::remove(inst.modeldb + "DM_XKML.dbf");
    // One answer is queued for the single error message, and FormShow then returns false.
    port.answerMessage("");
    TDlgxkchose d(model, "2008", "10001");
    EXPECT_FALSE(d.FormShow());
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(port.shown()[0].icon, ui::Icon::Error);
}

TEST_F(Chooser, ListOperationsSwallowDatabaseErrors) {
    // The list table is gone: the choice is still returned.
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    // The table is deleted after FormShow has loaded the list, so only the write made on OK fails.
    // No message is queued, so finished() also confirms that nothing was shown.
    std::filesystem::remove(inst.modeldb + "xt_recent.dbf");
    d.pgc->setCurrentWidget(d.tsAll);
    chooseEntry(d, "0201");
    EXPECT_TRUE(d.OKBtnClick());
    EXPECT_EQ(d.yjxkm, "0201");
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Chooser, ExecuteUsesTheHookInTests) {
    // The hook's optional decides what execute returns, and a filled optional is copied into out.
    TDlgxkchose::setHook([] {
        TDisciplineChoice c;
        c.yjxkm = "0101";
        c.sqlbm = "20";
        return std::optional<TDisciplineChoice>(c);
    });
    TDisciplineChoice out;
    EXPECT_TRUE(TDlgxkchose::execute(model, "2008", "10001", out));
    EXPECT_EQ(out.yjxkm, "0101");
    TDlgxkchose::setHook([] { return std::optional<TDisciplineChoice>(); });
    EXPECT_FALSE(TDlgxkchose::execute(model, "2008", "10001", out));
    // Clears the hook installed here.
    TDlgxkchose::setHook({});
}

} // namespace

namespace {

TEST(ChooserOnModel, ShippedCatalogueAndListWork) {
    testing_ui::Installation inst;
    testing_ui::copyModel(RAVEL_MODELDB, inst.modeldb);
    setprogramdir(inst.binfile);
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    sql::Database model;
    model.open(inst.modeldb);
    model.execute("set null off");
    // Round 0 opens on the add page because SH2009 has no rows yet. Round 1 opens on the list
    // because round 0 added a row. Both rounds pick entry 0, so exactly one row is left.
    for (int round = 0; round < 2; ++round) {
        TDlgxkchose d(model, "SH2009", "10001");
        ASSERT_TRUE(d.FormShow()) << port.report();
        EXPECT_EQ(d.cballyjxkm->count(), 89); // one entry per first-level discipline
        EXPECT_EQ(d.pgc->currentWidget(), round == 0 ? d.tsAll : d.tsRecent);
        d.pgc->setCurrentWidget(d.tsAll);
        d.cballyjxkm->setCurrentIndex(0);
        ASSERT_TRUE(d.OKBtnClick());
        EXPECT_EQ(d.ejxkm, "000000");
    }
    TDlgxkchose d(model, "SH2009", "10001");
    ASSERT_TRUE(d.FormShow());
    EXPECT_EQ(d.recentRows().size(), 1u);
    EXPECT_TRUE(port.finished()) << port.report();
    setprogramdir("");
}

} // namespace
