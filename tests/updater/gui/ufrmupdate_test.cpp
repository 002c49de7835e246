// The updater's window off screen: what it shows before, during and after an update.
#include "../updaterfixture.h"
#include "sql/database.h"
#include "sql/query.h"
#include "updater/gui/ufrmupdate.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace updatertest;

// The window is created before any version check, so the update button starts disabled and only
// the flow's checked signal enables it.
TEST_F(UpdateFixture, WindowShowsTheUpdateAndClosesAfterIt) {
    publish();
    sql::Database db{"DbModel"};
    sql::Query q{&db, "qModel"};
    TUpdateFlow flow(context(db, q));
    Tfrmupdate window(flow, "");
    window.show();
    EXPECT_EQ(window.windowTitle(), QString("信息申报客户端更新"));
    EXPECT_EQ(window.Label1->text(), QString("系统更新，请点击更新按钮"));
    EXPECT_EQ(window.btUpdate->text(), QString("更 新"));
    EXPECT_EQ(window.CancelBtn->text(), QString("退 出"));
    EXPECT_FALSE(window.btUpdate->isEnabled());

    QSignalSpy checked(&flow, &TUpdateFlow::checked);
    // connectcenter returns at once; checked.wait runs the event loop for up to ten seconds until
    // the reply is handled.
    flow.connectcenter();
    ASSERT_TRUE(checked.wait(10000));
    EXPECT_TRUE(window.btUpdate->isEnabled());
    EXPECT_EQ(window.SBarUpdate->currentMessage(), QString("已连接服务器，准备更新!"));

    QSignalSpy finished(&window, &QDialog::finished);
    // The click disables the button at once. The dialog closes by itself when the update ends; the
    // finished wait allows twenty seconds. After that the list holds nine step messages, the bar
    // is at 100 and only the success text reached the port.
    QTest::mouseClick(window.btUpdate, Qt::LeftButton);
    EXPECT_FALSE(window.btUpdate->isEnabled());
    EXPECT_EQ(window.Label1->text(), QString("系统正在更新，请稍侯！"));
    ASSERT_TRUE(finished.wait(20000)) << ::testing::PrintToString(inst.port.texts);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.lbMessage->count(), 9);
    EXPECT_EQ(window.lbMessage->item(0)->text(), QString("正在下载单位代码"));
    EXPECT_EQ(window.SBarUpdate->currentMessage(), QString("系统更新成功!"));
    EXPECT_EQ(window.pb->value(), 100);
    EXPECT_FALSE(window.btUpdate->isEnabled());
    EXPECT_EQ(inst.port.texts, std::vector<std::string>{"系统更新成功!"});
}

} // namespace
