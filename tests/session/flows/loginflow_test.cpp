// The login's logic through the scripted port: command-line logins, pre-filling and refusals.
#include "fakes.h"
#include "ui/scriptedport.h"

namespace {

// Each test installs this port with ScopedPort and queues answers for the message boxes it
// expects.
class LoginFlowTest : public ShellFixture {
protected:
    ui::ScriptedPort port;
};

TEST_F(LoginFlowTest, CommandLineLogsInAsUnitUserOfStartedProject) {
    ui::ScopedPort scoped(port);
    TLoginFlow flow(data);
    std::vector<std::string> status;
    flow.onstatus = [&](const std::string& a, const std::string& b, const std::string& c) {
        status = {a, b, c};
    };
    ASSERT_TRUE(flow.FormCreate());

    // Level 1 makes yhlx "2", a unit user. 10001 is in zsdw, so the unit-table steps run.
    ASSERT_TRUE(flow.autologin("P2;1;10001"));

    EXPECT_TRUE(port.finished()) << port.report();
    const TLoginSession& s = LoginSession;
    EXPECT_EQ(s.yhlx, "2");
    EXPECT_EQ(s.xmbh, "P2");
    EXPECT_EQ(s.xmlb, "专项评估");
    EXPECT_EQ(s.xxdm, "10001");
    EXPECT_EQ(s.xxmc, "北方大学");
    EXPECT_EQ(s.logincode, "10001");
    // Project and code are joined with underscores: P2 and 10001 give P2_10001_, the same prefix
    // passed to copyunittables.
    EXPECT_EQ(s.dwtablepre, "P2_10001_");
    EXPECT_TRUE(s.isuniversity);
    EXPECT_TRUE(s.iszsdw);
    EXPECT_EQ(CurrentApplication.xxdm, "10001");
    EXPECT_EQ(CurrentApplication.xxmc, "北方大学");
    // The unit's first login creates its missing tables, then brings them up to date.
    EXPECT_EQ(data.copiedprefix, "P2_10001_");
    EXPECT_EQ(data.copied, data.missing);
    EXPECT_EQ(data.updatedwmodelcalls, 1);
    EXPECT_EQ(data.prepared, std::vector<std::string>{"2"});
    // onstatus receives the project, its kind name, and the code and unit name joined by a blank.
    EXPECT_EQ(status, (std::vector<std::string>{"P2", "专项评估", "10001 北方大学"}));
    // recent.TXT receives the command line back once the login succeeds.
    EXPECT_EQ(recentline(), "P2;1;10001");
}

// A replacement of the discipline's files that a crash interrupted (its journal left behind)
// is rolled back before the login reads any table, and the dead process's leftovers go.
TEST_F(LoginFlowTest, LoginRollsBackAnInterruptedReplacementFirst) {
    ui::ScopedPort scoped(port);
    const std::string xk = (root / "xkworkdb").string() + "/";
    std::filesystem::create_directories(xk + "doc");
    const std::string live = xk + "P1_50002_0101_10_XM_SH_XKJJ.dbf";
    const std::string parked = xk + ".P1_50002_0101_10_XM_SH_XKJJ.dbf.install-old";
    std::ofstream(live) << "half of the new set";
    std::ofstream(parked) << "the old table";
    std::ofstream(xk + "doc/.~P1_50002_0101_10.docx.part") << "a sheet never swapped in";
    // Each journal line is tab-separated: the live file, the staged new file, then the parked old
    // file. After the login the parked contents replace the live file, and the journal, the parked
    // file and the doc part file are gone.
    std::ofstream(xk + "P1_50002_0101_10_import.journal")
        << live << "\t" << xk << ".P1_50002_0101_10_XM_SH_XKJJ.dbf.install-new\t" << parked
        << "\n";
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());
    // The rollback happens inside the login; the test makes no separate call for it.
    ASSERT_TRUE(flow.autologin("P1;0;50002"));
    EXPECT_TRUE(port.finished()) << port.report();
    std::ifstream in(live);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old table");
    for (const auto& gone : {parked, xk + "P1_50002_0101_10_import.journal",
                             xk + "doc/.~P1_50002_0101_10.docx.part"})
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
}

TEST_F(LoginFlowTest, DisciplineUserSkipsTheUnitTables) {
    ui::ScopedPort scoped(port);
    // With zsdw empty and level 0 the user becomes a discipline user, yhlx "3". No tables are
    // copied and updatedwmodel is never called.
    data.zsdw.clear();
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());
    ASSERT_TRUE(flow.autologin("P1;0;50002"));
    EXPECT_EQ(LoginSession.yhlx, "3");
    EXPECT_FALSE(LoginSession.isuniversity);
    EXPECT_FALSE(LoginSession.iszsdw);
    EXPECT_TRUE(data.copied.empty());
    EXPECT_EQ(data.updatedwmodelcalls, 0);
    EXPECT_EQ(data.prepared, std::vector<std::string>{"3"});
    EXPECT_EQ(recentline(), "P1;0;50002");
}

TEST_F(LoginFlowTest, TwoFieldCommandLineKeepsTheCodeFromRecent) {
    ui::ScopedPort scoped(port);
    writerecentfile("P1;0;50002");
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());
    std::string recent;
    ASSERT_TRUE(readrecent(recent));
    // prefill from recent sets the unit code to 50002. The two-field command line then keeps that
    // code, and recent is rewritten with all three fields.
    flow.prefill(recent); // the window's showing
    EXPECT_EQ(flow.unitname, "南方研究所");

    ASSERT_TRUE(flow.autologin("P2;1"));
    EXPECT_EQ(LoginSession.xmbh, "P2");
    EXPECT_EQ(LoginSession.yhlx, "2");
    EXPECT_EQ(LoginSession.xxdm, "50002");
    EXPECT_EQ(recentline(), "P2;1;50002");
}

TEST_F(LoginFlowTest, UnknownCodeIsRefusedAndNotPressedAgain) {
    ui::ScopedPort scoped(port);
    // Only one refusal box is queued, so a second box would leave the port unfinished or add a
    // message.
    port.answerMessage("请输入正确的学校代码");
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());

    EXPECT_FALSE(flow.autologin("P1;1;99999"));
    EXPECT_FALSE(flow.autologin("P1;1;99999")); // the window came back: no second press
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(port.messages().size(), 1u);
    EXPECT_EQ(LoginSession.yhlx, "");
    EXPECT_EQ(LoginSession.xxdm, "");
    EXPECT_EQ(data.updatedwmodelcalls, 0);
    EXPECT_TRUE(data.prepared.empty());
    // Nothing is written to recent because the login failed.
    EXPECT_EQ(recentline(), "");
}

TEST_F(LoginFlowTest, CodesThatAreNotListedExactlyAreRefused) {
    ui::ScopedPort scoped(port);
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());
    // Only listed codes matched exactly pass: empty, padded and prefix codes are each refused.
    // Clearing the port per code makes each refusal show its own box.
    for (const std::string code : {"", "10001 ", " 10001", "1000"}) {
        port.clear();
        port.answerMessage("请输入正确的学校代码");
        flow.setunitcode(code);
        EXPECT_FALSE(flow.OKBtnClick()) << '"' << code << '"';
        EXPECT_TRUE(port.finished()) << '"' << code << "\" " << port.report();
    }
    EXPECT_EQ(LoginSession.yhlx, "");
}

TEST_F(LoginFlowTest, NoStartedProject) {
    ui::ScopedPort scoped(port);
    // Runs twice: once with an empty project list, and once with a failing query whose own error
    // box comes before the same no-started-project message.
    for (bool fail : {false, true}) {
        port.clear();
        data.projects.clear();
        data.failprojects = fail;
        if (fail) port.answerMessage("xm_gg_bh"); // the error box of the failed query
        port.answerMessage("所有项目都没有启动!");
        TLoginFlow flow(data);
        EXPECT_FALSE(flow.FormCreate());
        EXPECT_TRUE(port.finished()) << port.report();
        EXPECT_TRUE(flow.xmbhlist.empty());
    }
}

TEST_F(LoginFlowTest, PrefillSkipsUnusableFields) {
    ui::ScopedPort scoped(port);
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());
    struct Case {
        std::string text;
        int project, radio;
        std::string code, name;
    };
    // Each case resets the fields first, because a field prefill cannot use keeps its prior value.
    // P2 is the second started project, giving index 1. Unknown P9 keeps index 0, the level "x"
    // keeps radio 0, and 77777 fills the code but leaves the name empty.
    const Case cases[] = {
        {"P2;1;10001", 1, 1, "10001", "北方大学"},
        {"P9;1;10001", 0, 1, "10001", "北方大学"},   // project no longer started
        {"P2;x;50002", 1, 0, "50002", "南方研究所"}, // level no number
        {"P2;7;77777", 1, 1, "77777", ""},           // any other level is the unit
        {"P2", 1, 0, "", ""},
        {"", 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        flow.projectindex = 0;
        flow.radioindex = 0;
        flow.unitcode.clear();
        flow.unitname.clear();
        flow.prefill(c.text);
        EXPECT_EQ(flow.projectindex, c.project) << c.text;
        EXPECT_EQ(flow.radioindex, c.radio) << c.text;
        EXPECT_EQ(flow.unitcode, c.code) << c.text;
        EXPECT_EQ(flow.unitname, c.name) << c.text;
    }
}

TEST_F(LoginFlowTest, FailingStepShowsTheErrorAndKeepsValuesSetSoFar) {
    ui::ScopedPort scoped(port);
    // prepretable throws this text. xmbh and yhlx, set before that step, remain in LoginSession
    // afterward.
    data.failprepretable = "Cannot create file xm_sh_temp.dbf";
    port.answerMessage("Cannot create file");
    TLoginFlow flow(data);
    ASSERT_TRUE(flow.FormCreate());
    EXPECT_FALSE(flow.autologin("P1;1;10001"));
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(LoginSession.xmbh, "P1");
    EXPECT_EQ(LoginSession.yhlx, "2");
    EXPECT_EQ(recentline(), ""); // later steps did not run
}

} // namespace
