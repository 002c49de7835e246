/*
 * Tests the launcher's login window and data module over small tables written into a temporary
 * installation: which projects are listed, the checks made when OK is pressed, the client program
 * chosen by a project's category, the recent file written on a start, prefilling from
 * "project;kind;code" text, and where the skin is looked up. The client start normally goes
 * through a replaceable startprocess callback that only records its path and argument; two tests
 * use spawnclient to run or fail a real file. A last test runs the same path over the model the
 * build ships.
 */
#include "common/ubasefuncation.h"
#include "launcher/launcherdb.h"
#include "launcher/launcherlogin.h"
#include "testtables.h"
#include "ui/scriptedport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace testing_ui;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Launcher : public ::testing::Test {
protected:
    // A blank in the installation path: the client must still get its argument whole.
    Installation inst{"my inst"};
    ui::ScriptedPort port;
    ui::ScopedPort scope{port};
    launcher::Tdbmodule dm;
    int starts = 0;
    std::string startedPath, startedArg;

    // The program directory points at the installation's bin directory, where the tests look for
    // recent.TXT and log.TXT. The project table holds four projects, of which only 2007 has kgzt
    // 0. The data module is created last, once the model tables exist.
    void SetUp() override {
        setprogramdir(inst.binfile);
        makeTable(inst.modeldb + "XX_DW.dbf", {C("xxdm", 5), C("xxmc", 60)},
                  {{S("10001"), S("北京大学")}, {S("10002"), S("中国人民大学")}});
        makeTable(inst.modeldb + "xm_gg_lb.dbf", {C("xmlbm", 2), C("xmlb", 40)},
                  {{S("SH"), S("学位授权审核")}, {S("XK"), S("学科评估")}, {S("ZZ"), S("其他")}});
        makeTable(inst.modeldb + "xm_gg_bh.dbf", {C("xmbh", 10), C("xmlbm", 2), C("kgzt", 1)},
                  {{S("2008"), S("SH"), S("1")},
                   {S("2009"), S("XK"), S("1")},
                   {S("2010"), S("ZZ"), S("1")},
                   {S("2007"), S("SH"), S("0")}});
        ASSERT_TRUE(dm.DataModuleCreate()) << port.report();
    }
    // Clears the program directory so it does not carry over into later tests.
    void TearDown() override { setprogramdir(""); }

    // A window whose client start is recorded instead of run.
    std::unique_ptr<launcher::TfrmLogin> window(std::string argument = {}) {
        auto w = std::make_unique<launcher::TfrmLogin>(dm, std::move(argument));
        // Counts each start and records its path and argument, and reports success so OKBtnClick
        // can finish and accept the window.
        w->startprocess = [this](const std::string& path, const std::string& arg) {
            ++starts;
            startedPath = path;
            startedArg = arg;
            return true;
        };
        return w;
    }

    // xmbhs runs parallel to the combo box entries, so the index of a project number is its entry;
    // an unknown number leaves the selection as it was.
    static void selectProject(launcher::TfrmLogin& w, const std::string& xmbh) {
        for (std::size_t i = 0; i < w.xmbhs.size(); ++i)
            if (w.xmbhs[i] == xmbh) w.cbxmlb->setCurrentIndex(static_cast<int>(i));
    }
    static std::string selectedProject(launcher::TfrmLogin& w) {
        // at() throws if the combo box has no current entry.
        return w.xmbhs.at(w.cbxmlb->currentIndex());
    }
};

TEST_F(Launcher, ListsOnlyStartedProjects) {
    auto w = window();
    ASSERT_TRUE(w->FormCreate()) << port.report();
    // Three of the four projects are started; 2007 is left out, the first entry is selected and no
    // kind is checked.
    EXPECT_EQ(w->xmbhs.size(), 3u);
    EXPECT_EQ(std::count(w->xmbhs.begin(), w->xmbhs.end(), "2007"), 0);
    EXPECT_EQ(w->cbxmlb->count(), 3);
    EXPECT_EQ(w->cbxmlb->currentIndex(), 0);
    EXPECT_FALSE(w->rbxk->isChecked());
    EXPECT_FALSE(w->rbdw->isChecked());
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Launcher, NoStartedProjectEndsTheLauncher) {
    // The project table is rewritten to hold only the unstarted project.
    makeTable(inst.modeldb + "xm_gg_bh.dbf", {C("xmbh", 10), C("xmlbm", 2), C("kgzt", 1)},
              {{S("2007"), S("SH"), S("0")}});
    port.answerMessage("当前不存在启动的项目");
    EXPECT_FALSE(window()->FormCreate());
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Launcher, MissingProjectTableIsAnErrorNotACrash) {
    // Without the project table, an error is shown first, checked below by its icon, and then the
    // no-project message.
    std::filesystem::remove(inst.modeldb + "xm_gg_bh.dbf");
    port.answerMessage("").answerMessage("当前不存在启动的项目");
    EXPECT_FALSE(window()->FormCreate());
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(port.shown()[0].icon, ui::Icon::Error);
}

TEST_F(Launcher, RefusesWithoutKindOrWithAnUnknownCode) {
    struct Case {
        int kind; // -1 none, 0 discipline, 1 unit
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {-1, "10001", "请选择登录的用户类型"}, // everything else filled in
        {1, "", "请输入正确的学校代码"},
        {0, "99999", "请输入正确的学校代码"},
        {1, "10001 ", "请输入正确的学校代码"}, // a trailing blank is not the code
    };
    // Each case uses a fresh window, and the port is cleared after FormCreate so only the
    // refusal's message is expected; no case starts a client or writes a recent file.
    for (const Case& c : cases) {
        auto w = window();
        ASSERT_TRUE(w->FormCreate());
        if (c.kind >= 0) w->setRadioIndex(c.kind);
        w->txtDLZH->setText(QString::fromUtf8(c.code));
        port.clear();
        port.answerMessage(c.message);
        EXPECT_FALSE(w->OKBtnClick()) << c.code;
        EXPECT_TRUE(port.finished()) << c.code << ": " << port.report();
    }
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(std::filesystem::exists(inst.binfile + "recent.TXT"));
}

TEST_F(Launcher, StartsTheClientOfTheCategory) {
    struct Case {
        const char* xmbh;
        int kind;
        const char* program;
        const char* arg;
    };
    // In these tables category SH leads to pelrun and XK to vodadoza; the argument is project,
    // kind and code joined by semicolons, and the same text is stored as the recent entry. Typing
    // the code fills the name box from XX_DW.
    for (const Case& c :
         {Case{"2008", 1, "pelrun", "2008;1;10001"}, Case{"2009", 0, "vodadoza", "2009;0;10001"}}) {
        auto w = window();
        ASSERT_TRUE(w->FormCreate());
        selectProject(*w, c.xmbh);
        (c.kind ? w->rbdw : w->rbxk)->click();
        w->txtDLZH->setText("10001");
        EXPECT_EQ(w->txtdlmm->text(), QString::fromUtf8("北京大学"));
        EXPECT_TRUE(w->OKBtnClick());
        EXPECT_EQ(w->result(), QDialog::Accepted);
        EXPECT_EQ(startedPath, inst.binfile + c.program);
        EXPECT_EQ(startedArg, c.arg);
        std::string recent;
        ASSERT_TRUE(readrecent(recent));
        EXPECT_EQ(recent, c.arg);
    }
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Launcher, UnknownCategoryIsAnErrorAndTheWindowStays) {
    auto w = window();
    ASSERT_TRUE(w->FormCreate());
    // Project 2010 is of category ZZ, for which no client program exists; the scripted error
    // message is the category code.
    selectProject(*w, "2010");
    w->setRadioIndex(0);
    w->txtDLZH->setText("10001");
    port.answerMessage("ZZ");
    EXPECT_FALSE(w->OKBtnClick());
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(port.shown()[0].icon, ui::Icon::Error);
    EXPECT_EQ(starts, 0);
    EXPECT_NE(w->result(), QDialog::Accepted);
}

TEST_F(Launcher, ClientThatCannotStartKeepsTheWindowAndRecent) {
    // The recent entry written beforehand must survive a start that fails.
    ASSERT_TRUE(writerecent("2009;0;10002"));
    auto w = window();
    w->startprocess = launcher::spawnclient; // binfile holds no pelrun
    ASSERT_TRUE(w->FormCreate());
    selectProject(*w, "2008");
    w->setRadioIndex(1);
    w->txtDLZH->setText("10001");
    port.answerMessage("请查看是否有执行该系统的权限");
    EXPECT_FALSE(w->OKBtnClick());
    EXPECT_TRUE(port.finished()) << port.report();
    std::string recent;
    readrecent(recent);
    EXPECT_EQ(recent, "2009;0;10002");

    // A client file without the right to run it is refused the same way.
    std::ofstream(inst.binfile + "pelrun") << "#!/bin/sh\n";
    ::chmod((inst.binfile + "pelrun").c_str(), 0644);
    port.answerMessage("请查看是否有执行该系统的权限");
    EXPECT_FALSE(w->OKBtnClick());
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Launcher, PrefillsFieldByFieldAndSkipsBadOnes) {
    struct Case {
        const char* text;
        const char* xmbh; // project selected afterwards
        int kind;         // radio index afterwards
        const char* code;
    };
    // Each field of "project;kind;code" is applied on its own and a bad one is skipped: project
    // 2008 is selected before each prefill so a skipped project shows as 2008, and index 2 is
    // taken by radioIndex but checks neither button.
    const Case cases[] = {
        {"2009;1;10002", "2009", 1, "10002"},
        {"2010;0;10001", "2010", 0, "10001"},
        {"nosuch;x;10001", "2008", -1, "10001"}, // unknown project, bad index
        {"2009", "2009", -1, ""},                // one field only
        {"2009;2;10001", "2009", 2, "10001"},    // reserved index: no kind checked
        {"2009;7;10001", "2009", -1, "10001"},   // out of range: skipped
        {"", "2008", -1, ""},
    };
    for (const Case& c : cases) {
        auto w = window();
        ASSERT_TRUE(w->FormCreate());
        selectProject(*w, "2008");
        w->prefill(c.text);
        EXPECT_EQ(selectedProject(*w), c.xmbh) << c.text;
        EXPECT_EQ(w->radioIndex(), c.kind) << c.text;
        EXPECT_EQ(w->rbxk->isChecked(), c.kind == 0) << c.text;
        EXPECT_EQ(w->rbdw->isChecked(), c.kind == 1) << c.text;
        EXPECT_EQ(w->txtDLZH->text().toStdString(), c.code) << c.text;
    }
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Launcher, ChoosingAKindAfterTheReservedIndexClearsTheCode) {
    auto w = window();
    ASSERT_TRUE(w->FormCreate());
    // After the reserved index 2, choosing a kind clears the code and the name box and sets the
    // code label; switching between kinds 0 and 1 later keeps the code and looks its name up
    // again.
    w->prefill("2008;2;10001");
    EXPECT_EQ(w->txtdlmm->text(), QString::fromUtf8("北京大学"));
    w->rbxk->click();
    EXPECT_EQ(w->radioIndex(), 0);
    EXPECT_TRUE(w->txtDLZH->text().isEmpty());
    EXPECT_TRUE(w->txtdlmm->text().isEmpty());
    EXPECT_EQ(w->lzh->text(), QString::fromUtf8("学校代码："));
    // Switching between the two kinds keeps the code.
    w->txtDLZH->setText("10002");
    w->rbdw->click();
    EXPECT_EQ(w->txtDLZH->text(), QStringLiteral("10002"));
    EXPECT_EQ(w->txtdlmm->text(), QString::fromUtf8("中国人民大学"));
}

TEST_F(Launcher, DataModuleFallsBackAndFindsItsOwnSkin) {
    // No settings in the installation: defaults and a log line.
    EXPECT_EQ(dm.centerport, "80");
    // The module from SetUp found no settings, so the center port falls back to "80" and the log
    // gets a line.
    EXPECT_NE(readFile(inst.binfile + "log.TXT").find("\xb7\xfe\xce\xf1\xc6\xf7"), // 服务器
              std::string::npos);
    EXPECT_TRUE(dm.skinfile.empty());
    // Each module looks for its skin when created: myskin1.mskn is ignored and only myskin.mskn in
    // the model directory is taken.
    std::ofstream(inst.modeldb + "myskin1.mskn") << "QWidget{}";
    launcher::Tdbmodule other;
    ASSERT_TRUE(other.DataModuleCreate());
    EXPECT_TRUE(other.skinfile.empty()); // the client's skin is not the launcher's
    std::ofstream(inst.modeldb + "myskin.mskn") << "QWidget{}";
    launcher::Tdbmodule third;
    ASSERT_TRUE(third.DataModuleCreate());
    EXPECT_EQ(third.skinfile, inst.modeldb + "myskin.mskn");
}

TEST_F(Launcher, DataModuleWithoutModelDirectoryEnds) {
    // Without the model directory, creation fails after a message and requests termination.
    std::filesystem::remove_all(inst.modeldb);
    port.answerMessage("请安装Microsoft Visual Foxpro 6.0！");
    launcher::Tdbmodule broken;
    EXPECT_FALSE(broken.DataModuleCreate());
    EXPECT_TRUE(broken.terminaterequested);
    EXPECT_TRUE(port.finished()) << port.report();
}

// ---- clicked through for real ---------------------------------------------------------------

bool waitForFile(const std::string& path) {
    // The client runs as a separate process, so this polls every 50 ms for up to 400 rounds, 20
    // seconds in all.
    for (int i = 0; i < 400; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(Launcher, ClickThroughStartsTheFakeClientWithOneArgument) {
    const std::string fake = inst.binfile + "pelrun";
    // The fake client writes its own path, its argument count and its first argument to a
    // temporary file and then renames it, so args.txt never appears half written. The count of 1
    // shows that the blank in the installation path stays inside $0 and does not split the
    // argument.
    std::ofstream(fake) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/args.txt\"\n"
                           "printf '%s\\n' \"$0\" \"$#\" \"$1\" > \"$out.tmp\" && mv \"$out.tmp\" "
                           "\"$out\"\n";
    ::chmod(fake.c_str(), 0755);

    auto w = window();
    // Here the real spawnclient runs the fake script, and the clicks and key presses go through
    // Qt's event handling.
    w->startprocess = launcher::spawnclient;
    ASSERT_TRUE(w->FormCreate());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    selectProject(*w, "2008");
    QTest::mouseClick(w->rbdw, Qt::LeftButton);
    w->txtDLZH->clear();
    QTest::keyClicks(w->txtDLZH, "10001");
    EXPECT_EQ(w->txtdlmm->text(), QString::fromUtf8("北京大学"));
    QTest::mouseClick(w->OKBtn, Qt::LeftButton);
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(w->result(), QDialog::Accepted);

    ASSERT_TRUE(waitForFile(inst.binfile + "args.txt"));
    EXPECT_EQ(readFile(inst.binfile + "args.txt"), fake + "\n1\n2008;1;10001\n");
    std::string recent;
    ASSERT_TRUE(readrecent(recent));
    EXPECT_EQ(recent, "2008;1;10001");

    // Started again, the launcher pre-selects the same project, kind and code.
    auto again = window();
    ASSERT_TRUE(again->FormCreate());
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.get()));
    EXPECT_EQ(selectedProject(*again), "2008");
    EXPECT_TRUE(again->rbdw->isChecked());
    EXPECT_EQ(again->txtDLZH->text(), QStringLiteral("10001"));
    // Enter in the code field presses the button.
    QTest::keyClick(again->txtDLZH, Qt::Key_Return);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(startedArg, "2008;1;10001");
}

TEST_F(Launcher, ArgumentPrefillsOnActivationButStartsNothing) {
    ASSERT_TRUE(writerecent("2008;0;10001"));
    // An argument given to the window is used instead of the recent entry; it is applied on
    // activation, and prefilling never starts a client.
    auto w = window("2009;1;10002");
    ASSERT_TRUE(w->FormCreate());
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(selectedProject(*w), "2009");
    EXPECT_TRUE(w->rbdw->isChecked());
    EXPECT_EQ(w->txtDLZH->text(), QStringLiteral("10002"));
    EXPECT_EQ(starts, 0);

    // What the user changes survives a later activation (a message box closing).
    w->txtDLZH->setText("10001");
    // A later activation does not prefill again, so the code the user typed stays.
    w->FormActivate();
    EXPECT_EQ(w->txtDLZH->text(), QStringLiteral("10001"));
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(port.finished()) << port.report();
}

} // namespace

// ---- over the model the build ships -----------------------------------------------------------

TEST(LauncherOnModel, StartsTheClientOfAShippedProject) {
    Installation inst;
    copyModel(RAVEL_MODELDB, inst.modeldb);
    setprogramdir(inst.binfile);
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    launcher::Tdbmodule dm;
    ASSERT_TRUE(dm.DataModuleCreate()) << port.report();
    // The shipped model carries myskin.mskn, which the module finds.
    EXPECT_EQ(dm.skinfile, inst.modeldb + "myskin.mskn");

    launcher::TfrmLogin w(dm);
    std::string started;
    w.startprocess = [&started](const std::string& path, const std::string& arg) {
        started = path + " " + arg;
        return true;
    };
    ASSERT_TRUE(w.FormCreate()) << port.report();
    // Every started project belongs to a category the launcher can serve.
    ASSERT_FALSE(w.xmbhs.empty());
    // Each category code the window gathered must map to a client program.
    for (const std::string& code : w.xmlbcodes)
        EXPECT_FALSE(dm.programfor(code).empty()) << code;
    const auto sh = std::find(w.xmbhs.begin(), w.xmbhs.end(), "SH2009");
    ASSERT_NE(sh, w.xmbhs.end());
    w.cbxmlb->setCurrentIndex(static_cast<int>(sh - w.xmbhs.begin()));
    w.rbdw->click();
    w.txtDLZH->setText("10003");
    EXPECT_EQ(w.txtdlmm->text(), QString::fromUtf8("清华大学"));
    EXPECT_TRUE(w.OKBtnClick()) << port.report();
    EXPECT_EQ(started, inst.binfile + "pelrun SH2009;1;10003");
    // This test has no fixture, so it clears the program directory itself.
    setprogramdir("");
}
