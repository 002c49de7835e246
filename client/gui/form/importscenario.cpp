/*
 * Answers the import window and the error list from a script through the windows' static hooks,
 * which the constructor installs and the destructor clears. queue checks each action and appends
 * it; answer takes actions in order until the window reports itself closed; errors writes the
 * error list and closes it. reportunused lists whatever was never taken.
 */
#include "client/gui/form/importscenario.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/gui/form/ufrmExcelImp.h"
#include "client/gui/form/ufrmImportErr.h"

TImportScenario::TImportScenario(std::ostream& out) : out_(out) {
    // The hooks capture this, so the object must outlive any window run while they are installed.
    TfrmExcelImp::setHook([this](TfrmExcelImp& w) { answer(w); });
    TfrmImportErr::setHook([this](TfrmImportErr& w) { errors(w); });
}

TImportScenario::~TImportScenario() {
    TfrmExcelImp::setHook({});
    TfrmImportErr::setHook({});
}

bool TImportScenario::queue(const std::string& action, std::string& error) {
    // Any other action is refused with the usage text as the reason.
    if (action != "import" && action != "template" && action != "download" && action != "close") {
        error = "excel import|template|download|close";
        return false;
    }
    actions_.push_back(action);
    return true;
}

void TImportScenario::answer(TfrmExcelImp& w) {
    // closed() is checked after each action, so template and download go on to the next action,
    // and an import with outcome Stay leaves the window open for more.
    while (!w.closed()) {
        if (actions_.empty()) {
            out_ << "UNEXPECTED excel\n";
            out_.flush();
            failed_ = true;
            // An empty queue marks the run failed and closes the window so run can return.
            w.btExitClick();
            return;
        }
        const std::string action = actions_.front();
        actions_.pop_front();
        if (action == "import") w.btchosefileClick();
        else if (action == "template") w.linkClick();
        else if (action == "download") w.btExportClick();
        else w.btExitClick();
    }
}

void TImportScenario::errors(TfrmImportErr& w) {
    out_ << "IMPORTERRORS " << TScenarioPort::escaped(w.windowTitle().toStdString()) << '\n';
    for (const form::ImportProblem& p : w.problems())
        out_ << form::problemline(p) << '\n';
    out_.flush();
    // The list is closed without waiting for a user.
    w.reject();
}

bool TImportScenario::reportunused() {
    for (const auto& a : actions_)
        out_ << "UNUSED excel " << a << '\n';
    out_.flush();
    // Actions are reported but stay queued.
    return !actions_.empty();
}
