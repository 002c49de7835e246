/*
 * Wires the window's local backup and restore commands to the backup dialog. openrecover disables
 * the data-maintenance panel, shows the dialog with the caller's flows, then re-enables the panel,
 * resets each unit database and refreshes the table. The flows run backup and restore under the
 * window's unit lock.
 */
#include "client/gui/unitexchange/recovercommands.h"

#include "client/flows/unitexchange/backup.h"
#include "client/flows/unitexchange/restore.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "common/log.h"
#include "sql/query.h"

#include <QPointer>

namespace unitexchangegui {

namespace {

// The unit's databases as the window reads them after the dialog changed their files.
void readyunitdatabases(const unit::UnitContext& ctx) {
    // A failure on one database is logged and the loop moves on to the others.
    for (sql::Database* db : {&ctx.down(), &ctx.work(), &ctx.input()}) {
        try {
            sql::Query q(db);
            q.setSql("set null off");
            q.execSql();
        } catch (const std::exception& e) {
            writelog("set null off: " + std::string(e.what()));
        }
    }
}

} // namespace

int openrecover(TfrmxkImp& window, TdlgRecover::Panel panel, const std::string& caption,
                const std::function<void(TdlgRecover&)>& setup) {
    window.TePanel1->setEnabled(false);
    int result = QDialog::Rejected;
    {
        TdlgRecover dlg(&window);
        dlg.showpanel(panel, caption);
        if (setup) setup(dlg);
        result = dlg.run();
    }
    window.TePanel1->setEnabled(true);
    readyunitdatabases(window.context());
    window.refreshtable();
    return result;
}

int btlocalbackClick(TfrmxkImp& window) {
    return openrecover(window, TdlgRecover::Panel::LocalBackup, "数据备份", [&](TdlgRecover& dlg) {
        // Capturing the window by reference is fine here because the dialog, and so this flow,
        // does not outlive openrecover.
        dlg.localbackup = [&window] {
            // Starts false, so the flow reports failure unless the locked action ran and
            // succeeded.
            bool done = false;
            window.withunitlock([&] { done = unitexchange::btbackupClick(window.context()); });
            return done;
        };
    });
}

int btRecoverClick(TfrmxkImp& window) {
    return openrecover(window, TdlgRecover::Panel::Restore, "数据恢复", [&](TdlgRecover& dlg) {
        // The chooser's result goes straight into Edit2; an empty result keeps the previous file.
        dlg.browse = [&window] { return unitexchange::choosebackup(window.context()); };
        dlg.restore = [&window](const std::string& file) {
            bool done = false;
            window.withunitlock(
                [&] { done = unitexchange::restorebackup(window.context(), file); });
            return done;
        };
    });
}

void attachrecovercommands(TfrmxkImp& w) {
    QPointer<TfrmxkImp> window(&w);
    // Commands hold a QPointer and do nothing once the window is gone.
    w.setcommand("btlocalback", [window] {
        if (window) btlocalbackClick(*window);
    });
    w.setcommand("btRecover", [window] {
        if (window) btRecoverClick(*window);
    });
}

} // namespace unitexchangegui
