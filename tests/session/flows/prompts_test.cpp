// The small dialogs' wrapping routines through the scripted port: the folder as a path, where
// the choosers start, replacing a file, the text as typed, the account suffix.
#include "client/flows/session/prompts.h"
#include "common/installation.h"
#include "common/settings.h"
#include "ui/scriptedport.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

namespace {

TEST(SmallDialogs, ChooseFolderTrimsAndRefusesWhatIsNoFolder) {
    testing_install::Installation inst;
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

// The user's home for a while, so the choosers' fallback is a folder of the test's own.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home) : old_(qgetenv("HOME")) { qputenv("HOME", home.toUtf8()); }
    ~ScopedHome() { qputenv("HOME", old_); }

private:
    QByteArray old_;
};

// The choosers start in the last folder chosen in any of them, kept in the settings; a folder
// inside the installation, or one that is gone, gives way to the user's home.
TEST(SmallDialogs, ChoosersStartInTheLastFolderChosenOutsideTheInstallation) {
    testing_install::Installation inst;
    QTemporaryDir home, work, other;
    ScopedHome scopedhome(home.path());
    const std::string h = QDir(home.path()).canonicalPath().toStdString();
    const std::string w = QDir(work.path()).canonicalPath().toStdString();
    const std::string o = QDir(other.path()).canonicalPath().toStdString();

    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerFolder("模版", w)
        .answerOpenFile("导入", o + "/list.xlsx")
        .answerSaveFile("另存为PDF", inst.dir("backup") + "x.pdf") // inside: not kept
        .answerFolder("导出", "");
    EXPECT_EQ(choosefolder("请选择保存模版的文件夹"), w);
    EXPECT_EQ(chooseopenfile("数据信息导入", "*.xlsx"), o + "/list.xlsx");
    EXPECT_EQ(choosesavefile("另存为PDF", "简况表.pdf", "PDF (*.pdf)"), inst.dir("backup") + "x.pdf");
    EXPECT_EQ(choosefolder("选择导出学科文件的目录"), "");
    ASSERT_TRUE(port.finished()) << port.report();
    ASSERT_EQ(port.shown().size(), 4u);
    EXPECT_EQ(port.shown()[0].text, h);
    EXPECT_EQ(port.shown()[1].text, w);
    EXPECT_EQ(port.shown()[2].text, o + "/简况表.pdf");
    EXPECT_EQ(port.shown()[3].text, o);

    for (const std::string& kept : {inst.root() + "/binfile", o + "/gone"}) {
        ASSERT_TRUE(writesetting("dialogs", "lastfolder", kept));
        port.clear();
        port.answerFolder("", "");
        choosefolder("请选择保存模版的文件夹");
        ASSERT_EQ(port.shown().size(), 1u);
        EXPECT_EQ(port.shown()[0].text, h) << kept;
    }
}

// A file that exists is replaced only when the user agrees.
TEST(SmallDialogs, ChooseSaveFileAsksBeforeReplacing) {
    testing_install::Installation inst;
    QTemporaryDir tmp;
    const std::string file = tmp.path().toStdString() + "/a.pdf";
    std::ofstream(file) << "x";
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    port.answerSaveFile("另存为PDF", file)
        .answerMessage("文件已存在：" + file, ui::No)
        .answerSaveFile("另存为PDF", file)
        .answerMessage("文件已存在：" + file, ui::Yes)
        .answerSaveFile("另存为PDF", tmp.path().toStdString() + "/new.pdf");
    EXPECT_EQ(choosesavefile("另存为PDF", "a.pdf", "PDF (*.pdf)"), "");
    EXPECT_EQ(choosesavefile("另存为PDF", "a.pdf", "PDF (*.pdf)"), file);
    EXPECT_EQ(choosesavefile("另存为PDF", "a.pdf", "PDF (*.pdf)"), tmp.path().toStdString() + "/new.pdf");
    EXPECT_TRUE(port.finished()) << port.report();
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
