// The dialog 备份与恢复: the panel in front, and what its buttons do with the flows' answers.
#include "client/gui/unitexchange/dlgrecover.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

// Each case opens a fresh dialog, so the title set by an earlier showpanel cannot carry over into
// the next case.
TEST(DlgRecover, ShowsThePanelTheCallerAsksForWithItsCaption) {
    const struct {
        TdlgRecover::Panel panel;
        const char* caption;
        const char* front;
    } cases[] = {{TdlgRecover::Panel::LocalBackup, "数据备份", "TePanel1"},
                 {TdlgRecover::Panel::ServerBackup, "服务器备份", "plfwqbf"},
                 {TdlgRecover::Panel::Restore, "数据恢复", "TePanel2"}};
    for (const auto& c : cases) {
        TdlgRecover dlg;
        EXPECT_EQ(dlg.windowTitle().toStdString(), "备份与恢复");
        dlg.showpanel(c.panel, c.caption);
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.caption);
        // The panel in front is identified by the object name of the stack's current widget.
        EXPECT_EQ(dlg.panels->currentWidget()->objectName().toStdString(), c.front);
    }
}

TEST(DlgRecover, RestoreClosesOnlyWhenTheFlowSucceeded) {
    TdlgRecover dlg;
    dlg.showpanel(TdlgRecover::Panel::Restore, "数据恢复");
    std::vector<std::string> asked;
    bool succeed = false;
    // The flow is a replaceable callback: it records every file it is asked about and answers with
    // succeed, so the test decides whether the dialog accepts.
    dlg.restore = [&](const std::string& file) {
        asked.push_back(file);
        return succeed;
    };
    dlg.browse = [] { return std::string("/x/SH2009_10001_2026121601.zip"); };
    // Edit2 is still empty, so the flow is asked about "" and answers false, leaving the dialog
    // open.
    dlg.BitBtn1->click(); // nothing chosen yet: the flow says why
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // BitBtn3 calls browse and puts its path into Edit2, which the user cannot edit.
    dlg.BitBtn3->click();
    EXPECT_EQ(dlg.Edit2->text().toStdString(), "/x/SH2009_10001_2026121601.zip");
    EXPECT_TRUE(dlg.Edit2->isReadOnly());
    succeed = true;
    dlg.BitBtn1->click();
    // Both clicks reached the flow, the first with the empty text and the second with the browsed
    // path.
    EXPECT_EQ(asked, (std::vector<std::string>{"", "/x/SH2009_10001_2026121601.zip"}));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(DlgRecover, BackupButtonIsDisabledWhileTheFlowRunsAndServerBackupAccepts) {
    TdlgRecover dlg;
    dlg.showpanel(TdlgRecover::Panel::LocalBackup, "数据备份");
    bool enabledduring = true;
    // Reads the button's state while the flow runs: the dialog must disable btbackup around the
    // call and enable it again even when the flow fails.
    dlg.localbackup = [&] {
        enabledduring = dlg.btbackup->isEnabled();
        return false;
    };
    dlg.btbackup->click();
    EXPECT_FALSE(enabledduring);
    EXPECT_TRUE(dlg.btbackup->isEnabled());
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    TdlgRecover server;
    server.showpanel(TdlgRecover::Panel::ServerBackup, "服务器备份");
    // A true answer from serverbackup is enough for btdown to accept the dialog.
    server.serverbackup = [] { return true; };
    server.btdown->click();
    EXPECT_EQ(server.result(), QDialog::Accepted);
}

} // namespace
