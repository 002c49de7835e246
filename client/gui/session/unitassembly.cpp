/*
 * Builds a unit window and attaches its commands: 修改 here, and submit, exchange and recover from
 * their own modules. When the MDI area belongs to a TfrmcjMain, status panel 6 shows the window's
 * status text.
 */
#include "client/gui/session/unitassembly.h"

#include "client/gui/session/formassembly.h"
#include "client/gui/session/ufrmcjMain.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "client/gui/unit/unitcommands.h"
#include "client/gui/unitexchange/exchangecommands.h"
#include "client/gui/unitexchange/recovercommands.h"
#include "common/udbmodel.h"

#include <QMdiArea>
#include <QPointer>

namespace {

// 修改 (btUpdateInfoClick): the package must be built again; the discipline form opens in unit
// mode on the selected application, and the list is rebuilt when the form is left.
void attachmodify(TfrmxkImp& w, Tdbmodule& dm, QMdiArea* area) {
    // The command may run after the window is gone, so it holds a QPointer and returns when that
    // is null.
    QPointer<TfrmxkImp> window(&w);
    w.setcommand("btUpdateInfo", [window, &dm, area] {
        if (!window) return;
        const auto row = window->selectedrow();
        // Without a selected row, the command does nothing.
        if (!row) return;
        window->context().session->unitpackagestale = true;
        const TCurrentApplication app = unit::rowapplication(window->context(), *row);
        // The global CurrentApplication is set before the form opens for it.
        CurrentApplication = app;
        // The list is refreshed when the form is left, if the unit window still exists.
        openforunit(dm, window->context().login, app, area, [window] {
            if (window) window->refreshtable();
        });
    });
}

} // namespace

TfrmxkImp* makeunitwindow(Tdbmodule& dm, const TLoginSession& login, QMdiArea* area) {
    auto* w = new TfrmxkImp(dm, login);
    // qobject_cast yields null when area is null or its window is not the main window, and then
    // onstatus stays unset.
    if (auto* main = area ? qobject_cast<TfrmcjMain*>(area->window()) : nullptr) {
        QPointer<TfrmcjMain> m(main);
        w->onstatus = [m](const std::string& text) {
            if (m) m->setpanel(6, QString::fromStdString(text));
        };
    }
    attachmodify(*w, dm, area);
    unitgui::attachsubmitcommands(*w, exchangegui::uploadpackage);
    exchangegui::attachexchangecommands(*w);
    unitexchangegui::attachrecovercommands(*w);
    return w;
}
