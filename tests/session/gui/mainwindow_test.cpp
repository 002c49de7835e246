// The windows clicked through for real (offscreen): the login window, and the main window's
// session start with and without a command line.
#include "centerserver.h"
#include "client/flows/session/mainwindow.h"
#include "client/flows/session/uLoadData.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/session/dlgxkchose.h"
#include "client/gui/session/uLogin.h"
#include "client/gui/session/ufrmcjMain.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "common/udbmodel.h"
#include "fakes.h"
#include "ui/scriptedport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

class GuiTest : public ShellFixture {
protected:
    // Points the environment at this fixture's login data, module and LoginSession. The version
    // check is off and theme calls are only counted. The chooser hook always answers 0812 doctoral
    // and counts its calls.
    void SetUp() override {
        ShellFixture::SetUp();
        env.logindata = &data;
        env.dm = &module;
        env.login = &LoginSession;
        env.versioncheck = false;
        env.settheme = [this](QWidget*) { ++themed; };
        setdbmodule(&module); // the discipline chooser reads it; its hook answers here
        TDlgxkchose::setHook([this]() -> std::optional<TDisciplineChoice> {
            ++choosercalls;
            TDisciplineChoice c;
            c.yjxkm = "0812";
            c.yjxkmc = "计算机科学与技术";
            c.ejxkm = "000000";
            c.sqlbm = "10";
            c.sqlb = "一级学科博士点";
            return c;
        });
    }
    void TearDown() override {
        // The hook is static, so it is cleared before the base teardown, or it would leak into
        // later tests.
        TDlgxkchose::setHook({});
        ShellFixture::TearDown();
    }

    TShellEnv env;
    Tdbmodule module;
    int themed = 0;
    int choosercalls = 0;
    ui::ScriptedPort port;
};

TEST_F(GuiTest, LoginWindowTypedByHand) {
    ui::ScopedPort scoped(port);
    // The recent file holds project;kind;code. Its kind 0 with code 50002 is what showing the
    // window pre-fills.
    writerecentfile("P2;0;50002");
    TfrmLogin login(env);
    ASSERT_FALSE(login.creationfailed());
    EXPECT_EQ(login.windowTitle(), "Quillmere beta版——系统登录");
    EXPECT_EQ(login.cbxmlb->count(), 2);
    EXPECT_EQ(login.cbxmlb->currentIndex(), 0);
    EXPECT_TRUE(login.rbxk->isChecked());
    EXPECT_FALSE(login.RadioGroup1->isVisible());

    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    // Showing pre-fills from recent.TXT.
    EXPECT_EQ(login.cbxmlb->currentIndex(), 1);
    EXPECT_EQ(login.txtDLZH->text(), "50002");
    EXPECT_EQ(login.txtDLMM->text(), "南方研究所");

    // The name field follows the code field. Clearing the code clears it, and the partial "1000"
    // matches nothing. Only the complete "10001" fills in the unit's name.
    login.txtDLZH->clear();
    EXPECT_EQ(login.txtDLMM->text(), "");
    QTest::keyClicks(login.txtDLZH, "1000");
    EXPECT_EQ(login.txtDLMM->text(), "");
    QTest::keyClicks(login.txtDLZH, "1");
    EXPECT_EQ(login.txtDLMM->text(), "北方大学");
    QTest::mouseClick(login.rbdw, Qt::LeftButton);
    EXPECT_TRUE(login.RadioGroup1dw->isChecked());
    login.cbxmlb->setCurrentIndex(0);

    QSignalSpy accepted(&login, &QDialog::accepted);
    QTest::mouseClick(login.OKBtn, Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(LoginSession.yhlx, "2");
    EXPECT_EQ(LoginSession.xmbh, "P1");
    EXPECT_EQ(LoginSession.xxdm, "10001");
    // After OK the recent file holds the new login: project P1, kind 1 (the unit radio button),
    // code 10001.
    EXPECT_EQ(recentline(), "P1;1;10001");
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_GE(themed, 1);
}

// Return in the code field moves focus to the name field, and Return there presses OK. An unknown
// code is refused with a message and the window stays open. The keypad Enter key accepts once the
// code is valid.
TEST_F(GuiTest, LoginWindowEnterKeysAndRefusal) {
    ui::ScopedPort scoped(port);
    TfrmLogin login(env);
    login.show();
    login.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    login.txtDLZH->setFocus();
    QTest::keyClicks(login.txtDLZH, "99999");
    QTest::keyClick(login.txtDLZH, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), login.txtDLMM);

    port.answerMessage("请输入正确的学校代码");
    QSignalSpy accepted(&login, &QDialog::accepted);
    QTest::keyClick(login.txtDLMM, Qt::Key_Return); // presses OK
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(login.isVisible());

    login.txtDLZH->setText("50002");
    QTest::keyClick(login.txtDLMM, Qt::Key_Enter);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(LoginSession.yhlx, "3");
}

// With no project started, construction fails and asks the program to terminate after its message.
TEST_F(GuiTest, LoginWindowWithoutProjectEndsTheProgram) {
    ui::ScopedPort scoped(port);
    data.projects.clear();
    port.answerMessage("所有项目都没有启动!");
    TfrmLogin login(env);
    EXPECT_TRUE(login.creationfailed());
    EXPECT_TRUE(terminaterequested());
    EXPECT_TRUE(port.finished()) << port.report();
}

// The main window started with a login text on the command line.
class MainWindowTest : public GuiTest {
protected:
    // Shows the main window and waits for the session start it triggers.
    void start(TfrmcjMain& main) {
        // The spy exists before show() because showing is what triggers the session start.
        QSignalSpy started(&main, &TfrmcjMain::sessionstarted);
        main.show();
        ASSERT_TRUE(started.wait(5000));
    }
    // Counts the windows open in the main window's MDI area.
    static int children(TfrmcjMain& main) { return main.mdi->subWindowList().size(); }
};

// Kind 1 on the command line starts a unit session without showing the login. One maximized unit
// window opens and the status panels show the project and the unit.
TEST_F(MainWindowTest, CommandLineUnitUserOpensTheUnitWindow) {
    ui::ScopedPort scoped(port);
    env.commandline = "P1;1;10001";
    TfrmcjMain main(env);
    EXPECT_EQ(main.windowTitle(), "Ravelin 2.2.1版  ");
    TfrmLogin login(env, &main);
    main.setloginform(&login);
    start(main);

    EXPECT_FALSE(login.isVisible());
    EXPECT_FALSE(main.loginpending);
    ASSERT_EQ(children(main), 1);
    EXPECT_TRUE(main.frmxkImp);
    EXPECT_TRUE(main.mdi->subWindowList().first()->isMaximized());
    EXPECT_EQ(main.panel(0), "项目编号：");
    EXPECT_EQ(main.panel(1), "P1");
    EXPECT_EQ(main.panel(3), "学位授权审核");
    EXPECT_EQ(main.panel(5), "10001 北方大学");

    // Activation appends the user kind once.
    for (int i = 0; i < 3; ++i) {
        QEvent activation(QEvent::ActivationChange);
        main.activateWindow();
        QApplication::sendEvent(&main, &activation);
    }
    EXPECT_EQ(main.windowTitle(), "Ravelin 2.2.1版  （单位用户）");
    EXPECT_TRUE(port.finished()) << port.report();
}

// Kind 0 starts a discipline session: the form opens and the start thread presses bttb. The short
// wait then confirms it was pressed only once and the chooser hook ran once.
TEST_F(MainWindowTest, CommandLineDisciplineUserGetsTheChooserOnce) {
    ui::ScopedPort scoped(port);
    env.commandline = "P1;0;50002";
    TfrmcjMain main(env);
    TfrmLogin login(env, &main);
    main.setloginform(&login);
    start(main);

    ASSERT_TRUE(main.frmxxtb);
    // The start thread presses bttb once the form has been shown.
    QTRY_COMPARE_WITH_TIMEOUT(main.frmxxtb->bttbpresses, 1, 5000);
    QTest::qWait(50);
    EXPECT_EQ(main.frmxxtb->bttbpresses, 1);
    EXPECT_EQ(choosercalls, 1);
    // This installation has no model to make the application's tables from: nothing binds.
    EXPECT_FALSE(main.frmxxtb->flow().isopen());
    EXPECT_EQ(children(main), 1);
}

// A rejected command-line code shows its message and leaves the main window open with no child
// windows. The caption is unchanged and termination is not requested.
TEST_F(MainWindowTest, BadCommandLineLeavesTheMainWindowEmpty) {
    ui::ScopedPort scoped(port);
    port.answerMessage("请输入正确的学校代码");
    env.commandline = "P1;1;99999";
    TfrmcjMain main(env);
    TfrmLogin login(env, &main);
    main.setloginform(&login);
    start(main);

    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_FALSE(login.isVisible()); // never shown modally
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(children(main), 0);
    EXPECT_EQ(LoginSession.yhlx, "");
    EXPECT_EQ(main.windowTitle().toStdString(), kMainCaption); // no user kind without a login
    EXPECT_FALSE(terminaterequested());
}

TEST_F(MainWindowTest, ModalLoginByHandAndGivingUp) {
    ui::ScopedPort scoped(port);
    {
        TfrmcjMain main(env);
        TfrmLogin login(env, &main);
        main.setloginform(&login);
        // The user types a code and presses OK in the modal login window.
        QTimer::singleShot(100, &login, [&login] {
            login.txtDLZH->setText("50002");
            QTest::mouseClick(login.OKBtn, Qt::LeftButton);
        });
        start(main);
        EXPECT_FALSE(terminaterequested());
        EXPECT_TRUE(main.frmxxtb);
        EXPECT_EQ(LoginSession.yhlx, "3");
        // The first activation came while the login was still pending: the caption follows
        // the session, not that activation.
        QEvent activation(QEvent::ActivationChange);
        main.activateWindow();
        QApplication::sendEvent(&main, &activation);
        EXPECT_EQ(main.windowTitle().toStdString(), "Ravelin 2.2.1版  （学科用户）");
    }
    {
        // Cancel in the modal login requests termination and opens no window.
        TfrmcjMain main(env);
        TfrmLogin login(env, &main);
        main.setloginform(&login);
        QTimer::singleShot(100, &login,
                           [&login] { QTest::mouseClick(login.CancelBtn, Qt::LeftButton); });
        start(main);
        EXPECT_TRUE(terminaterequested());
        EXPECT_EQ(children(main), 0);
    }
    EXPECT_TRUE(port.finished()) << port.report();
}

// Answering No makes close() return false and keeps the window. Yes closes it and requests
// termination.
TEST_F(MainWindowTest, CloseQuestion) {
    ui::ScopedPort scoped(port);
    env.commandline = "P1;1;10001";
    TfrmcjMain main(env);
    TfrmLogin login(env, &main);
    main.setloginform(&login);
    start(main);

    port.answerMessage("是否要退出系统？", ui::No);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(terminaterequested());

    port.answerMessage("是否要退出系统？", ui::Yes);
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(terminaterequested());
    EXPECT_TRUE(port.finished()) << port.report();
}

// With the version check on, webConn exists before show. The check runs on the first showing, and
// the No answer lets the session open its unit window.
TEST_F(MainWindowTest, FirstShowingAsksTheCenterForVersions) {
    ui::ScopedPort scoped(port);
    CenterServer center; // announces xk-1.6 against a local 1.5
    env.versioncheck = true;
    env.versionconfig.url = center.url();
    env.versionconfig.localversion = [](const std::string&) { return 1.5; };
    env.versionconfig.updater = (root / "binfile" / "tovask_update").string();
    env.commandline = "P1;1;10001";
    port.answerMessage("发现采集系统新版本！", ui::No);
    TfrmcjMain main(env);
    TfrmLogin login(env, &main);
    main.setloginform(&login);
    ASSERT_NE(main.webConn, nullptr);
    QSignalSpy checked(main.webConn, &TVersionCheck::finished);
    start(main);
    // The check may already have finished before wait() is called, so an existing emission counts.
    ASSERT_TRUE(checked.count() == 1 || checked.wait(10000));
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_FALSE(terminaterequested()); // No: work goes on
    EXPECT_EQ(children(main), 1);
    // Shown again later: no second check.
    main.hide();
    main.show();
    QTest::qWait(100);
    EXPECT_EQ(checked.count(), 1);
}

TEST_F(MainWindowTest, StartThreadEndsWhenTheFormGoesUnshown) {
    // The loader gets the form's shown state and a callback that clicks bttb, with the form passed
    // last. The guard confirms the form is really deleted.
    auto* form = new Tfrmxxtb(module, LoginSession);
    QPointer<Tfrmxxtb> guard(form);
    auto* loader = new TLoadData(
        form->shownstate(), [form] { form->bttb->click(); }, form);
    loader->start();
    delete form; // never shown: the thread must not wait forever, nor press anything
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(choosercalls, 0);
}

// The notice line starts empty, scrolling, with a pointing-hand cursor. It stops while the mouse
// is over it and resumes on leave.
TEST_F(MainWindowTest, NoticeLineStopsUnderTheMouse) {
    TfrmcjMain main(env);
    TScrollText* notice = main.LMDTextScroll1;
    EXPECT_EQ(notice->text(), "");
    EXPECT_EQ(notice->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(notice->scrolling());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(notice, &enter);
    EXPECT_FALSE(notice->scrolling());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(notice, &leave);
    EXPECT_TRUE(notice->scrolling());
}

} // namespace
