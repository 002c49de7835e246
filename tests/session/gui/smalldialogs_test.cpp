// The small dialogs themselves (refusals, masking) and the client's port showing them.
#include "client/flows/session/prompts.h"
#include "client/gui/session/smalldialogs.h"
#include "ui/scriptedport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs TDlgGetInputInfo under a ScriptedPort scoped to the test, so the refusal message is
// answered by the script and no real box appears. setPrompt sets both the window title and the
// caption label.
TEST(InputDialog, BlankTextIsRefusedAndTheDialogStays) {
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    TDlgGetInputInfo dlg;
    dlg.setPrompt("请输入学科方向");
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("请输入学科方向"));
    EXPECT_EQ(dlg.lCaption->text(), QString::fromUtf8("请输入学科方向"));
    // Each of the three blank values queues one expected "请输入信息" message before OKBtnClick. The
    // click must return false and leave the dialog unaccepted.
    for (const char* blank : {"", "   ", "\t "}) {
        dlg.txtInputInfo->setText(blank);
        port.answerMessage("请输入信息");
        EXPECT_FALSE(dlg.OKBtnClick());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    // " a " is accepted and text() returns it with its spaces, so only text that is all whitespace
    // is refused and nothing is trimmed.
    dlg.txtInputInfo->setText(" a ");
    EXPECT_TRUE(dlg.OKBtnClick());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.text(), " a ");
    // finished() reports whether every scripted answer was used, so each refusal above must have
    // shown its message.
    EXPECT_TRUE(port.finished()) << port.report();
}

// Both expected messages are queued up front, one for each refused click: a blank password with an
// account, then a blank account with a password. A refusal leaves the account text as typed.
TEST(AccountDialog, EmptyPasswordIsRefusedAndTheAccountKept) {
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    TfrmUserPass dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("专家信息提交登录"));
    dlg.txtUserCode->setText("10001SH");
    dlg.txtUserPass->setText("  ");
    port.answerMessage("请输入信息").answerMessage("请输入信息");
    EXPECT_FALSE(dlg.OKBtnClick());
    EXPECT_EQ(dlg.txtUserCode->text(), QStringLiteral("10001SH"));
    dlg.txtUserCode->setText(" ");
    dlg.txtUserPass->setText("pw");
    EXPECT_FALSE(dlg.OKBtnClick());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(port.finished()) << port.report();

    // The password is masked with '#'.
    EXPECT_EQ(dlg.txtUserPass->echoMode(), QLineEdit::Password);
    // The mask character is read from the line edit's style hint once the dialog is shown and
    // exposed, so it is the character of the widget as displayed.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.txtUserPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                  dlg.txtUserPass),
              '#');
}

// Runs `step` once the dialog of the given class is the active modal window.
template <class D> void whenModal(std::function<void(D*)> step) {
    // A zero-delay singleShot runs the step from the event loop after the caller has entered the
    // dialog's modal loop, so the dialog is the active modal widget by then. If the active modal
    // widget is not a D, the failure is recorded and that widget is closed so the blocked call can
    // return.
    QTimer::singleShot(0, [step] {
        auto* d = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (!d) {
            ADD_FAILURE() << "no modal dialog";
            if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        step(d);
    });
}

// ClientPort is the real port, so getinputinfo opens the actual modal dialog. Return accepts the
// typed " x " unchanged. Escape cancels: the call returns false and the caller's "old" text is
// left as it was.
TEST(ClientPort, InputDialogEnterAcceptsAndEscCancels) {
    ClientPort client;
    ui::ScopedPort scope(client);
    whenModal<TDlgGetInputInfo>([](TDlgGetInputInfo* d) {
        EXPECT_TRUE(d->txtInputInfo->hasFocus());
        QTest::keyClicks(d->txtInputInfo, " x ");
        QTest::keyClick(d->txtInputInfo, Qt::Key_Return);
    });
    std::string text;
    EXPECT_TRUE(getinputinfo("请输入学科方向", text));
    EXPECT_EQ(text, " x ");

    whenModal<TDlgGetInputInfo>([](TDlgGetInputInfo* d) {
        QTest::keyClicks(d->txtInputInfo, "abc");
        QTest::keyClick(d->txtInputInfo, Qt::Key_Escape);
    });
    text = "old";
    EXPECT_FALSE(getinputinfo("请输入学科方向", text));
    EXPECT_EQ(text, "old");
}

// account starts as "10001" and "SH" is passed separately; the dialog shows "10001SH" and that
// joined value comes back in account. A Return in the account field only moves focus to the
// password field, and a second Return accepts.
TEST(ClientPort, AccountDialogEnterMovesToPasswordThenAccepts) {
    ClientPort client;
    ui::ScopedPort scope(client);
    whenModal<TfrmUserPass>([](TfrmUserPass* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("请输入Quillbase提交的用户名和密码"));
        EXPECT_EQ(d->txtUserCode->text(), QStringLiteral("10001SH"));
        d->txtUserCode->setFocus();
        QTest::keyClick(d->txtUserCode, Qt::Key_Return);
        EXPECT_TRUE(d->txtUserPass->hasFocus());
        QTest::keyClicks(d->txtUserPass, "Secret");
        QTest::keyClick(d->txtUserPass, Qt::Key_Return);
    });
    std::string account = "10001", password;
    EXPECT_TRUE(askcenteraccount("请输入Quillbase提交的用户名和密码", account, password, "SH"));
    EXPECT_EQ(account, "10001SH");
    EXPECT_EQ(password, "Secret");
}

} // namespace
