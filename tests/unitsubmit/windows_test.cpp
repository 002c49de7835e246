// The unit's windows off screen: the review opinion window saves through its buttons, and the
// overview report's preview paints the pages of its layout.
#include "client/gui/unit/ufrmspyj.h"
#include "client/gui/unit/ufrmxkhzprt.h"
#include "unitfixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace unittest;

// The opinion table is emptied so the first window opens blank. iszsdw is copied into ctx.login by
// hand because the context keeps its own login and this test does not go through env().
TEST(UnitWindows, OpinionWindowSavesAndCancels) {
    UnitBench b;
    b.s->exec("delete from " + b.s->table("XM_SH_SHYJ"));
    LoginSession.iszsdw = true;
    b.ctx.login = LoginSession;
    {
        Tfrmspyj w(b.ctx, ownrow());
        ASSERT_TRUE(w.created());
        EXPECT_EQ(w.windowTitle().toStdString(), unit::kOpinionCaption);
        EXPECT_FALSE(w.lbmess->isHidden());
        // Text of only spaces and a newline counts as empty: Save refuses with the empty-opinion
        // message and the dialog stays unresolved as Rejected.
        w.DBMemo1->setPlainText(QString::fromUtf8("  \n "));
        w.btnSave->click();
        EXPECT_EQ(w.result(), QDialog::Rejected); // refused, still open
        EXPECT_TRUE(b.s->port.sawMessage(unit::kOpinionEmpty));
        w.DBMemo1->setPlainText(QString::fromUtf8("同意申报。"));
        w.btnSave->click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    {
        // A second window reopens from the saved table. Close must discard the edit, which the
        // OpinionFlow load below shows by still returning the first text.
        Tfrmspyj w(b.ctx, ownrow());
        EXPECT_EQ(w.DBMemo1->toPlainText().toStdString(), "同意申报。");
        w.DBMemo1->setPlainText(QString::fromUtf8("不同意。"));
        w.btnClose->click();
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
    unit::OpinionFlow check(b.ctx, ownrow());
    ASSERT_TRUE(check.load());
    EXPECT_EQ(check.text(), "同意申报。");
}

// The hook stands in for the preview so the layout can be inspected. setversion(3) gives the
// version table a row before BitBtn1Click reads dbdown. The hook is reset to empty afterwards so
// no later test calls this lambda with dangling captures.
TEST(UnitWindows, ReportPreviewHookTakesTheLayout) {
    UnitBench b;
    int pages = 0;
    std::string title;
    Tfrmxkhzprt::setHook([&](const unit::ReportLayout& l) {
        pages = l.pageCount();
        title = l.report().title;
        Tfrmxkhzprt window(l); // the window itself builds on the same layout
        EXPECT_EQ(window.windowTitle().toStdString(), "汇总工作统计打印-学科");
    });
    b.setversion(3);
    std::vector<unit::OverviewReport> shown = unit::BitBtn1Click(
        b.s->module.dbdwwork, b.s->module.DbModel, &b.s->module.dbdown, LoginSession, {},
        [&](const unit::ReportLayout& l) { Tfrmxkhzprt::preview(l, nullptr); },
        QDateTime::currentDateTime());
    Tfrmxkhzprt::setHook({});
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(title, "申报博士学位授权一级学科点汇总表");
}
