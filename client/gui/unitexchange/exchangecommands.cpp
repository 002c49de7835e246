/*
 * Connects the unit window to the exchange flows. panelof turns the window's progress panel,
 * buttons and dialogs into the callbacks an exchange drives. keep parents a started exchange to
 * the window and deletes it once it has finished. The upload and the btServerBack command both
 * start an exchange this way; the latter first shows the dialog's server panel through
 * openserverbackup.
 */
#include "client/gui/unitexchange/exchangecommands.h"

#include "client/gui/unit/ufrmxkimp.h"
#include "client/gui/unitexchange/dlgrecover.h"
#include "client/gui/unitexchange/ufrmupload.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace exchangegui {

namespace {

// The window's progress panel and bars as the exchange drives them; the bar counts KiB once
// the size is known and runs as a busy bar before.
unitexchange::ExchangePanel panelof(TfrmxkImp& w) {
    // Each callback checks a QPointer, so a callback that fires after the window is gone does
    // nothing.
    QPointer<TfrmxkImp> window(&w);
    unitexchange::ExchangePanel p;
    p.show = [window](const std::string& label) {
        if (!window) return;
        window->lbMess->setText(QString::fromStdString(label));
        // A range of 0 to 0 makes the bar a busy indicator until byte counts arrive.
        window->pb->setRange(0, 0);
        window->pb->setValue(0);
        window->plwt->show();
        window->plwt->raise();
    };
    p.hide = [window] {
        if (window) window->plwt->hide();
    };
    p.bytes = [window](const std::string&, std::uint64_t done, std::uint64_t total) {
        // A zero total is ignored. For example, 1,048,576 of 5,242,880 bytes sets the range 0–5120
        // and the value 1024 (KiB).
        if (!window || total == 0) return;
        window->pb->setRange(0, static_cast<int>(total / 1024));
        window->pb->setValue(static_cast<int>(done / 1024));
    };
    p.buttons = [window](bool on) {
        if (window) window->Panel5->setEnabled(on);
    };
    p.maintenance = [window](bool on) {
        if (window) window->TePanel1->setEnabled(on);
    };
    p.uploaderr = [window](const std::string& text) {
        if (!window) return;
        TfrmUploadErr e(window->context(), text, window);
        e.exec();
    };
    p.withunitlock = [window](const std::function<void()>& action) {
        return window && window->withunitlock(action);
    };
    p.closewindow = [window] {
        // The zero-delay timer defers the exit until control returns to the event loop, so the
        // exchange callback finishes before the window's exit runs.
        if (window) QTimer::singleShot(0, window, [window] {
            if (window) window->btexitClick();
        });
    };
    return p;
}

// The exchange lives with the window until it has finished.
void keep(std::unique_ptr<unitexchange::UnitExchange> exchange, TfrmxkImp& w) {
    if (!exchange) return;
    // Ownership moves to the window. An exchange that has already stopped is deleted later; a
    // running one is deleted on its finished signal.
    auto* e = exchange.release();
    e->setParent(&w);
    if (!e->running()) e->deleteLater();
    else QObject::connect(e, &unitexchange::UnitExchange::finished, e, &QObject::deleteLater);
}

} // namespace

void uploadpackage(TfrmxkImp& w, const std::string& package) {
    keep(unitexchange::startsubmitupload(w.context(), panelof(w), package, Tfrmupload::ask(&w), &w),
         w);
}

bool openserverbackup(TfrmxkImp& w) {
    TdlgRecover d(&w);
    d.showpanel(TdlgRecover::Panel::ServerBackup, "服务器备份");
    // The flow always succeeds, so pressing 备份 accepts and the function returns true.
    d.serverbackup = [] { return true; };
    return d.run() == QDialog::Accepted;
}

void attachexchangecommands(TfrmxkImp& w) {
    QPointer<TfrmxkImp> window(&w);
    w.setcommand("btServerBack", [window] {
        if (!window) return;
        // Returns false when the window is gone before the dialog would open.
        auto open = [window] { return window && openserverbackup(*window); };
        keep(unitexchange::btServerBackClick(window->context(), panelof(*window), open, window),
             *window);
    });
}

} // namespace exchangegui
