#include "client/gui/session/formassembly.h"

#include "client/gui/check/checkcommand.h"
#include "client/gui/exchange/formexchange.h"
#include "client/gui/form/importcommand.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/session/ufrmcjMain.h"
#include "client/gui/sheet/printcommand.h"
#include "common/session.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// The main window holding `form` (if any) shows which application it has bound.
void showstatusin(QMdiArea* area, Tfrmxxtb* form) {
    auto* main = area ? qobject_cast<TfrmcjMain*>(area->window()) : nullptr;
    if (main)
        QObject::connect(form, &Tfrmxxtb::applicationshown, main, &TfrmcjMain::showapplication);
}

} // namespace

Tfrmxxtb* makeapplicationform(Tdbmodule& dm, const TLoginSession& login, QWidget* parent) {
    auto* form = new Tfrmxxtb(dm, login, parent);
    // The session's record of the application worked on follows the form.
    QObject::connect(&form->flow(), &form::FormFlow::bound, form,
                     [form] { CurrentApplication = form->flow().context().app; });
    exchange::attachformexchange(*form);
    sheetgui::attachprintcommand(*form);
    // The 检查 button and the check after a unit user's save.
    attachcheckcommand(*form);
    // The 导 入 buttons of the lists that can be filled from a workbook.
    attachimportcommand(*form);
    return form;
}

Tfrmxxtb* openforunit(Tdbmodule& dm, const TLoginSession& login, const TCurrentApplication& app,
                      QMdiArea* area, std::function<void()> refreshunitlist) {
    Tfrmxxtb* form = makeapplicationform(dm, login);
    form->setunitmode(std::move(refreshunitlist));
    showstatusin(area, form);
    if (area) {
        QMdiSubWindow* sub = area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->showMaximized();
    } else {
        form->showMaximized();
    }
    form->flow().setapplication(app);
    form->flow().FormShow1();
    return form;
}
