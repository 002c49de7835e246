// The results window off screen under the scripted port: colours, label, 继续 only where asked
// for (and never by Esc or Enter), the empty text, saving, and a finding's place handed on.
#include "checkfixture.h"

#include "client/gui/check/ufrmCheckResult.h"
#include "ui/scriptedport.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace checktest;

namespace {

// An application with one warning, one error and a finding without result type.
struct Seeded {
    App app;
    Seeded() {
        // check() fills temp_check with the two seeded findings; the row 9 inserted after it has
        // empty sftg and cwlx and sets no place columns.
        app.execp("update :pXM_SH_RCPY_ZYKC set xs=0 where xh=2");
        app.execp("update :pXM_SH_JBQK_ZDXK set mc=''");
        app.check();
        app.exec("insert into temp_check (xh,sftg,cwlx,jcxm,yjxkm) values "
                 "(9,'','','000000','0812')");
    }
};

QColor colourOf(TfrmCheckResult& w, int row) {
    // The static_cast relies on the grid's model being a QStandardItemModel; column 4's item
    // carries the colour checked here.
    auto* m = static_cast<QStandardItemModel*>(w.cxGrid1->model());
    return m->item(row, 4)->foreground().color();
}

TEST(CheckWindow, ShowsTheFindingsColouredByType) {
    Seeded s;
    TfrmCheckResult w(s.app.db);
    w.setLabel(check::checkresultlabel("0812", "计算机科学与技术"));
    w.setContinueVisible(false);
    w.show();
    // Three rows, in xh order: the warning, the error and the typeless row 9.
    ASSERT_EQ(w.cxGrid1->model()->rowCount(), 3);
    EXPECT_EQ(w.cxGrid1->model()->data(w.cxGrid1->model()->index(0, 0)).toString(), "1");
    EXPECT_EQ(w.cxGrid1->model()->data(w.cxGrid1->model()->index(1, 3)).toString(), "错误");
    EXPECT_EQ(colourOf(w, 0), QColor(0, 128, 128));
    EXPECT_EQ(colourOf(w, 1), QColor(255, 0, 0));
    // The typeless row falls back to black.
    EXPECT_EQ(colourOf(w, 2), QColor(0, 0, 0));
    EXPECT_FALSE(w.lbEmpty->isVisible());
    EXPECT_FALSE(w.btContinue->isVisible());
    EXPECT_EQ(w.Label3->text(), "当前检查的学科代码:0812;学科名称:计算机科学与技术");
    EXPECT_EQ(w.windowTitle(), "上报信息检查结果");
    // The title bar offers no close button.
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w.cxGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(CheckWindow, AnEmptyResultShowsItsText) {
    App app;
    app.check();
    TfrmCheckResult w(app.db);
    w.show();
    EXPECT_EQ(w.cxGrid1->model()->rowCount(), 0);
    EXPECT_TRUE(w.lbEmpty->isVisible());
    EXPECT_EQ(w.lbEmpty->text(), "没有检查结果信息");
}

int execWith(TfrmCheckResult& w, std::function<void()> act) {
    // The action is queued to run once exec's event loop starts, since exec blocks until the
    // dialog closes.
    QTimer::singleShot(0, &w, [act] { act(); });
    return w.exec();
}

TEST(CheckWindow, OnlyTheContinueButtonContinues) {
    Seeded s;
    TfrmCheckResult w(s.app.db);
    w.setLabel(check::kContinueQuestion);
    w.setContinueVisible(true);
    // The same window is executed four times, each time ended by a different action.
    EXPECT_EQ(execWith(w, [&] { w.btContinue->click(); }), TfrmCheckResult::kContinueResult);
    EXPECT_NE(execWith(w, [&] { QTest::keyClick(&w, Qt::Key_Escape); }),
              TfrmCheckResult::kContinueResult);
    int enter = execWith(w, [&] {
        // If Enter left the window open, 关闭 ends exec so the test cannot hang; either way the
        // result must not be the continue code.
        QTest::keyClick(&w, Qt::Key_Return);
        if (w.isVisible()) w.btExit->click();
    });
    EXPECT_NE(enter, TfrmCheckResult::kContinueResult);
    EXPECT_NE(execWith(w, [&] { w.btExit->click(); }), TfrmCheckResult::kContinueResult);
}

TEST(CheckWindow, SaveWritesTheWorkbookInTheChosenFolder) {
    Seeded s;
    TempDir dir;
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerFolder("选择保存错误信息文件的目录", dir.path)
        .answerMessage("错误信息保存成功，保存位置及名称为" + dir.path + "/错误信息.xlsx!");
    TfrmCheckResult w(s.app.db);
    w.show();
    w.btnSave->click();
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_TRUE(fs::is_regular_file(dir.path + "/错误信息.xlsx"));
}

// Shown beside the form, the window stays open while its findings are worked through: each
// double-click hands on the place and marks the finding visited; a finding of no place does
// nothing.
TEST(CheckWindow, DoubleClickHandsOnThePlaceAndKeepsTheListOpen) {
    Seeded s;
    QWidget form;
    // Heap-allocated and parented to form so that closing can delete it; alive becomes null when
    // that happens.
    auto* w = new TfrmCheckResult(s.app.db, {}, &form);
    QPointer<TfrmCheckResult> alive(w);
    // The spy records each Location handed on by a double-click.
    QSignalSpy spy(w, &TfrmCheckResult::findingActivated);
    w->showbeside();
    EXPECT_FALSE(w->isModal());
    ASSERT_TRUE(w->isVisible());
    // Row 9 has no level and is counted in neither total.
    EXPECT_EQ(w->lbCounts->text(), "错误 1 项，警告 1 项");

    // Row 0 is the warning seeded on ZYKC row 2, field XS.
    w->findingDoubleClick(0);
    ASSERT_EQ(spy.count(), 1);
    const auto where = spy.at(0).at(0).value<check::Location>();
    EXPECT_EQ(where.table, "XM_SH_RCPY_ZYKC");
    EXPECT_EQ(where.field, "XS");
    EXPECT_EQ(where.row, 2);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->visited(0));
    EXPECT_FALSE(w->visited(1));
    auto* m = static_cast<QStandardItemModel*>(w->cxGrid1->model());
    // A visited finding's text turns italic, while the unvisited error stays upright.
    EXPECT_TRUE(m->item(0, 4)->font().italic());
    EXPECT_FALSE(m->item(1, 4)->font().italic());

    // Row 2 has no place: no signal is sent and it is not marked visited.
    w->findingDoubleClick(2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(w->visited(2));

    // 关闭 ends the window for good.
    w->btExit->click();
    // Deferred deletes run only from the event loop, so they are flushed here before the pointer
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// Every caption fits its column at the header's own (bold) font.
TEST(CheckWindow, NoHeaderIsClipped) {
    Seeded s;
    TfrmCheckResult w(s.app.db);
    w.show();
    QHeaderView* header = w.cxGrid1->horizontalHeader();
    // Every section but the last is compared with its size hint.
    for (int i = 0; i < header->count() - 1; ++i)
        EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i)) << i;
}

TEST(CheckWindow, TheOpenerNeedsAResultsTable) {
    TempDir dir;
    sql::Database db;
    // A fresh empty folder has no temp_check, so the opener reports the missing results and
    // returns -1.
    db.open(dir.path);
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerMessage("检查结果不存在，请检查后再查看!");
    EXPECT_EQ(showcheckresult(db, dir.path, "x", false, {}), -1);
    EXPECT_TRUE(port.finished()) << port.report();
}

} // namespace
