// The user-interaction port without a screen: the scripted port, the default one and the
// standard error box.
#include "ui/port.h"
#include "ui/scriptedport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(ScriptedPort, AnswersInOrderAndRecords) {
    ui::ScriptedPort p;
    // Answers queue in order and each prompt takes the next one; here each scripted text is part
    // of the prompt it answers, for example "退出" within "是否要退出系统？".
    p.answerMessage("退出", ui::No)
        .answerFolder("目录", "/tmp/x")
        .answerInput("学科方向", std::string(" a "))
        .answerAccount("用户名", ui::CenterAccount{"u1SH", "pw"});
    // For the life of the scope, ui::port() returns p.
    ui::ScopedPort scope(p);

    EXPECT_FALSE(ui::port().askYesNo("是否要退出系统？"));
    EXPECT_EQ(ui::port().chooseFolder("选择导出的目录", "/home"), "/tmp/x");
    EXPECT_EQ(ui::port().getInputInfo("请输入学科方向"), std::optional<std::string>(" a "));
    auto acc = ui::port().askCenterAccount("请输入用户名和密码", "u1");
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->account, "u1SH");
    EXPECT_EQ(acc->password, "pw");

    EXPECT_TRUE(p.finished()) << p.report();
    // There is one record per prompt. For the folder and account prompts, the recorded text is the
    // default passed in ("/home", "u1").
    ASSERT_EQ(p.shown().size(), 4u);
    EXPECT_EQ(p.shown()[0].icon, ui::Icon::Question);
    EXPECT_EQ(p.shown()[1].text, "/home");
    EXPECT_EQ(p.shown()[3].text, "u1");
}

TEST(ScriptedPort, UnexpectedPromptFailsWithSafeAnswer) {
    ui::ScriptedPort p;
    // "别的" matches none of the four prompts, so each fails with a declining result: No, Cancel, an
    // empty folder, no input. The unused answer stays pending and is listed in the report.
    p.answerMessage("别的");
    ui::ScopedPort scope(p);
    // A question nobody scripted is declined, never confirmed.
    EXPECT_EQ(ui::port().message("删除吗？", "提示", ui::Icon::Question, ui::Yes | ui::No), ui::No);
    EXPECT_EQ(ui::port().message("继续？", "提示", ui::Icon::Question, ui::Ok | ui::Cancel),
              ui::Cancel);
    EXPECT_EQ(ui::port().chooseFolder("目录", ""), "");
    EXPECT_FALSE(ui::port().getInputInfo("x"));
    EXPECT_FALSE(p.finished());
    EXPECT_EQ(p.failures().size(), 4u);
    EXPECT_EQ(p.pending(), 1u);
    EXPECT_NE(p.report().find("删除吗？"), std::string::npos);
    EXPECT_NE(p.report().find("expected but not shown"), std::string::npos);
}

TEST(ScriptedPort, NoticesCanBeAcceptedButQuestionsStillFail) {
    ui::ScriptedPort p;
    // With notices accepted, an unscripted inform passes and is still recorded; an unscripted
    // question still fails and returns No.
    p.setAcceptNotices(true);
    ui::ScopedPort scope(p);
    ui::port().inform("保存成功");
    EXPECT_TRUE(p.finished());
    EXPECT_TRUE(p.sawMessage("保存成功"));
    EXPECT_FALSE(ui::port().askYesNo("是否继续？"));
    EXPECT_EQ(p.failures().size(), 1u);
}

TEST(ScriptedPort, AnswerThatIsNoButtonOfTheBoxIsAFailure) {
    ui::ScriptedPort p;
    // Yes is scripted, but the box offers only Ok, so Ok is returned and the mismatch counts as a
    // failure.
    p.answerMessage("", ui::Yes);
    ui::ScopedPort scope(p);
    EXPECT_EQ(ui::port().message("提示", "x", ui::Icon::Information, ui::Ok), ui::Ok);
    EXPECT_EQ(p.failures().size(), 1u);
}

TEST(Port, ScopedPortRestoresPreviousAndDefaultTakesFirstButton) {
    ui::ScriptedPort outer, inner;
    {
        ui::ScopedPort a(outer);
        {
            ui::ScopedPort b(inner);
            EXPECT_EQ(&ui::port(), &inner);
        }
        EXPECT_EQ(&ui::port(), &outer);
    }
    // Once both scopes close, the port is the headless default rather than either scripted port.
    EXPECT_NE(&ui::port(), &outer);
    // The headless default never blocks: first button, empty choices.
    EXPECT_TRUE(ui::port().askYesNo("q"));
    EXPECT_EQ(ui::port().message("q", "c", ui::Icon::Question, ui::Ok | ui::Cancel), ui::Ok);
    EXPECT_EQ(ui::port().chooseFolder("c", "/"), "");
    EXPECT_FALSE(ui::port().askCenterAccount("c", "a"));
}

TEST(Port, ShowExceptionIsAnErrorBoxCaptionedWithTheApplication) {
    ui::ScriptedPort p;
    p.answerMessage("磁盘已满");
    ui::ScopedPort scope(p);
    // The name is restored after the call so later tests see it unchanged; the error box takes it
    // as its caption.
    const QString old = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("Ravelmark");
    ui::showException("磁盘已满");
    QCoreApplication::setApplicationName(old);
    ASSERT_TRUE(p.finished()) << p.report();
    EXPECT_EQ(p.shown()[0].icon, ui::Icon::Error);
    EXPECT_EQ(p.shown()[0].caption, "Ravelmark");
}

} // namespace
