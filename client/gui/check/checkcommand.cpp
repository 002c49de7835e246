#include "client/gui/check/checkcommand.h"

#include "client/flows/check/checkresult.h"
#include "client/gui/check/ufrmCheckResult.h"
#include "client/gui/form/fieldbox.h"
#include "client/gui/form/formgrid.h"
#include "client/gui/form/ufrmxxtb.h"
#include "common/udbmodel.h"

#include <QPushButton>


namespace {

// The value being typed is taken before the check reads anything, as for the other commands.
bool commitopenvalues(Tfrmxxtb& form) {
    for (TFormGrid* g : form.findChildren<TFormGrid*>())
        if (g->openeditor() && !g->commitediting()) return false;
    for (TFieldBox* b : form.findChildren<TFieldBox*>())
        if (b->hasFocus() && !b->commit()) return false;
    return true;
}

} // namespace

void attachcheckcommand(Tfrmxxtb& form) {
    QPushButton* button = form.commandbutton("btCheck");
    if (!button) return;
    QObject::connect(button, &QPushButton::clicked, &form, [&form] { runformcheck(form, true); });
    button->show();
    // A unit user's save is followed by the check (not after the check's own save).
    form.flow().oncheck = [&form] { runformcheck(form, false); };
}

check::CheckOutcome runformcheck(Tfrmxxtb& form, bool fromButton, FindingsWindow findings) {
    if (!form.flow().isopen() || !commitopenvalues(form)) return check::CheckOutcome::NotChecked;
    const check::CheckCommand command = check::formcheckcommand(form.flow(), fromButton);
    const check::CheckOutcome outcome = check::runcheckcommand(command);
    if (outcome != check::CheckOutcome::Failed) return outcome;
    const TCurrentApplication& app = form.flow().context().app;
    const std::string label = check::checkresultlabel(app.yjxkm, app.yjxkmc);
    const std::string& skin = form.dbmodule().skinfile;
    // One results window per form: a new check replaces the list left open.
    for (TfrmCheckResult* old : form.findChildren<TfrmCheckResult*>(Qt::FindDirectChildrenOnly))
        old->close();
    auto* window = new TfrmCheckResult(*command.setup.work, skin, &form);
    window->setLabel(label);
    window->setContinueVisible(false);
    window->setJumpEnabled(findings == FindingsWindow::Navigable);
    QObject::connect(window, &TfrmCheckResult::findingActivated, &form,
                     [&form](const check::Location& where) { showfindingplace(form, where); });
    // The list before an export is only shown: the export stops with its own message.
    window->showbeside(findings == FindingsWindow::Navigable);
    return outcome;
}

bool showfindingplace(Tfrmxxtb& form, const check::Location& where) {
    return form.showplace(where.table, where.field, where.fxnm, where.dtrnm, where.row);
}
