// The small dialogs' wrapping routines through the scripted port: the folder as a path, the
// text as typed, the account suffix.
#include "client/flows/session/prompts.h"
#include "ui/scriptedport.h"

#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

namespace {

TEST(SmallDialogs, ChooseFolderTrimsAndRefusesWhatIsNoFolder) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    std::ofstream(dir + "/file.txt") << "x";
    struct Case {
        std::string answer, expected;
    };
    const Case cases[] = {
        {dir + "/", dir},
        {dir + "//", dir},
        {dir, dir},
        {"/", "/"}, // the root keeps its slash: "/" + "/name" still names a file
        {"", ""},   // cancelled
        {dir + "/missing", ""},
        {dir + "/file.txt", ""},
    };
    for (const Case& c : cases) {
        ui::ScriptedPort port;
        ui::ScopedPort scope(port);
        port.answerFolder("选择导出学科文件的目录", c.answer);
        EXPECT_EQ(choosefolder("选择导出学科文件的目录", "/home"), c.expected) << c.answer;
        EXPECT_TRUE(port.finished()) << port.report();
        EXPECT_EQ(port.shown()[0].text, "/home");
    }
}

TEST(SmallDialogs, GetInputInfoReturnsTheTextAsTyped) {
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerInput("请输入学科方向", std::string("  新方向 "))
        .answerInput("请输入学科方向", std::nullopt);
    std::string text = "old";
    EXPECT_TRUE(getinputinfo("请输入学科方向", text));
    EXPECT_EQ(text, "  新方向 ");
    text = "old";
    EXPECT_FALSE(getinputinfo("请输入学科方向", text));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST(SmallDialogs, AccountSuffixIsAppendedOnlyWhenMissing) {
    struct Case {
        const char* account;
        const char* suffix;
        const char* prefilled;
    };
    for (const Case& c : {Case{"10001", "SH", "10001SH"}, Case{"10001SH", "SH", "10001SH"},
                          Case{"SH10001", "SH", "SH10001"}, Case{"10001", "", "10001"}}) {
        ui::ScriptedPort port;
        ui::ScopedPort scope(port);
        port.answerAccount("请输入", ui::CenterAccount{"typed", "Pw"});
        std::string account = c.account, password;
        EXPECT_TRUE(
            askcenteraccount("请输入Quillbase提交的用户名和密码", account, password, c.suffix));
        EXPECT_EQ(port.shown()[0].text, c.prefilled);
        EXPECT_EQ(account, "typed");
        EXPECT_EQ(password, "Pw");
    }
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerAccount("", std::nullopt);
    std::string account = "10001", password = "keep";
    EXPECT_FALSE(askcenteraccount("x", account, password, "SH"));
    EXPECT_EQ(account, "10001");
    EXPECT_EQ(password, "keep");
}

} // namespace
