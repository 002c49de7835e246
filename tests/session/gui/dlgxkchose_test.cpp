// The discipline chooser window: its pages, its grid, its controls forwarding to the choice,
// the double click, and the hook the form's tests use.
#include "client/gui/session/dlgxkchose.h"
#include "xkchosefixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace {

class ChooserWindow : public ChooserTables {
protected:
    // Sets the combo to each item starting with prefix; the loop does not stop, so the last match
    // wins. The prefix is converted from UTF-8 to match the item texts.
    static void chooseEntry(TDlgxkchose& d, const char* prefix) {
        for (int i = 0; i < d.cballyjxkm->count(); ++i)
            if (d.cballyjxkm->itemText(i).startsWith(QString::fromUtf8(prefix)))
                d.cballyjxkm->setCurrentIndex(i);
    }
};

// The window opens on the recent page with three rows, the name in column 2 and column 4 hidden.
// The combo lists three entries with none selected, so OK on the add page needs a choice first.
TEST_F(ChooserWindow, OpensOnTheListWithItsColumns) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow()) << port.report();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("选择申报学科代码"));
    EXPECT_EQ(d.pgc->currentWidget(), d.tsRecent);
    EXPECT_EQ(d.dbvRecent->model()->rowCount(), 3);
    EXPECT_EQ(d.dbvRecent->model()->index(0, 2).data().toString(), QString::fromUtf8("理论经济学"));
    EXPECT_TRUE(d.dbvRecent->isColumnHidden(4));
    ASSERT_EQ(d.cballyjxkm->count(), 3);
    EXPECT_EQ(d.cballyjxkm->itemText(0), QString::fromUtf8("0101-哲学"));
    EXPECT_EQ(d.cballyjxkm->currentIndex(), -1);
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(ChooserWindow, TheNameColumnIsNotCutByTheOthers) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    // Shown so the view lays out and its column widths are real.
    d.show();
    QTableView* table = d.dbvRecent;
    QAbstractItemView* v = table; // sizeHintForColumn is public here
    // The name shown whole, the date column no wider than its heading or its dates.
    EXPECT_GE(table->columnWidth(2), v->sizeHintForColumn(2));
    EXPECT_LE(table->columnWidth(3),
              std::max(v->sizeHintForColumn(3), table->horizontalHeader()->sectionSizeHint(3)));
}

// A unit without rows starts on the add page, with the empty-list label shown instead of the grid.
TEST_F(ChooserWindow, UnitWithoutRowsStartsOnTheAddPage) {
    TDlgxkchose d(model, "2008", "10009");
    ASSERT_TRUE(d.FormShow());
    EXPECT_EQ(d.pgc->currentWidget(), d.tsAll);
    EXPECT_FALSE(d.lbEmpty->isHidden());
    EXPECT_TRUE(d.dbvRecent->isHidden());
}

// On each page OK is refused until something is chosen: no combo entry on the add page, no
// selected row on the list page. Afterwards the dialog result is Accepted and choice() carries the
// picked row, including the 10002 partner for 0201.
TEST_F(ChooserWindow, ControlsOfEachPageMakeTheChoice) {
    TDlgxkchose d(model, "2008", "10001");
    ASSERT_TRUE(d.FormShow());
    d.pgc->setCurrentWidget(d.tsAll);
    port.answerMessage("请选择一级学科代码");
    EXPECT_FALSE(d.OKBtnClick());
    chooseEntry(d, "0301");
    d.rbSsd->setChecked(true);
    ASSERT_TRUE(d.OKBtnClick()) << port.report();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.choice().yjxkm, "0301");
    EXPECT_EQ(d.choice().sqlbm, "20");

    TDlgxkchose e(model, "2008", "10001");
    ASSERT_TRUE(e.FormShow());
    e.dbvRecent->clearSelection();
    port.answerMessage("请选择要申报的学科");
    EXPECT_FALSE(e.OKBtnClick());
    // A refused OK leaves the dialog unaccepted.
    EXPECT_NE(e.result(), QDialog::Accepted);
    e.dbvRecent->selectRow(1);
    ASSERT_TRUE(e.OKBtnClick());
    EXPECT_EQ(e.choice().yjxkm, "0201");
    EXPECT_EQ(e.choice().lhxx, "10002");
    EXPECT_TRUE(port.finished()) << port.report();
}

// The click selects row 2 (0101, master's) and the double click then acts as OK. The dialog is
// accepted and the row is stamped to the top of the list.
TEST_F(ChooserWindow, DoubleClickOnARowPressesOk) {
    TDlgxkchose e(model, "2008", "10001");
    ASSERT_TRUE(e.FormShow());
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    const QRect cell = e.dbvRecent->visualRect(e.dbvRecent->model()->index(2, 1));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(e.dbvRecent->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(e.dbvRecent->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(e.choice().yjxkm, "0101");
    EXPECT_EQ(e.choice().sqlbm, "20");
    EXPECT_EQ(listed()[0].yjxkm, "0101");
    EXPECT_TRUE(port.finished()) << port.report();
}

// Even when loading fails, the add page is the one left current.
TEST_F(ChooserWindow, MissingCatalogueIsShownAndTheAddPageOpens) {
    std::filesystem::remove(inst.modeldb + "DM_XKML.dbf");
    port.answerMessage("");
    TDlgxkchose d(model, "2008", "10001");
    EXPECT_FALSE(d.FormShow());
    EXPECT_EQ(d.pgc->currentWidget(), d.tsAll);
    EXPECT_TRUE(port.finished()) << port.report();
}

// With a hook set, execute() returns the hook's choice without a window. An empty optional makes
// execute() return false. setHook({}) removes the hook so later tests get the real window.
TEST_F(ChooserWindow, ExecuteUsesTheHookInTests) {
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
    TDlgxkchose::setHook({});
}

} // namespace
