/*
 * Redirects the unit windows' modal steps into a scenario transcript. The constructor installs
 * hooks for the opinion window, the recover dialog, the report preview, the sheet preview and the
 * upload, and the destructor clears all five. Opinion and recover answers are taken in order from
 * actions_ and recovers_. A step with no queued answer, or a button that is missing or disabled,
 * writes an UNEXPECTED line and sets failed_. reportunused lists the answers left over at the end.
 */
#include "client/gui/unit/unitscenario.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/gui/unit/ufrmspyj.h"
#include "client/gui/unit/ufrmxkhzprt.h"
#include "client/gui/unit/unitcommands.h"
#include "client/gui/unitexchange/dlgrecover.h"

#include "common/paths.h"
#include "common/ubasefuncation.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// A path inside the installation as the transcript writes it: relative to the installation.
std::string shown(const std::string& path) {
    const std::string root = getFullPath("/");
    // Strips the installation root only when the path starts with it: with root R, R +
    // "work/a.pdf" is written as work/a.pdf; other paths are written unchanged.
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
}
} // namespace

TUnitScenario::TUnitScenario(std::ostream& out) : out_(out) {
    Tfrmspyj::setHook([this](Tfrmspyj& w) { return answer(w); });
    TdlgRecover::setHook([this](TdlgRecover& d) { return answer(d); });
    Tfrmxkhzprt::setHook([this](const unit::ReportLayout& layout) {
        out_ << "REPORT " << layout.report().title << " pages " << layout.pageCount() << ' '
             << TScenarioPort::escaped(layout.report().stamp) << '\n';
        out_.flush();
    });
    unitgui::setSheetHook([this](const unit::PrintedSheet& sheet) {
        out_ << "SHEET " << shown(sheet.path) << ' ' << TScenarioPort::escaped(sheet.stamp) << '\n';
        out_.flush();
        return true;
    });
    unitgui::setUploadHook([this](const std::string& package) {
        out_ << "UPLOAD " << shown(package) << '\n';
        out_.flush();
    });
}

TUnitScenario::~TUnitScenario() {
    Tfrmspyj::setHook({});
    TdlgRecover::setHook({});
    Tfrmxkhzprt::setHook({});
    unitgui::setSheetHook({});
    unitgui::setUploadHook({});
}

int TUnitScenario::answer(Tfrmspyj& w) {
    // The memo's text before the answer is applied goes into the transcript.
    out_ << "OPINION " << TScenarioPort::escaped(w.DBMemo1->toPlainText().toStdString()) << '\n';
    if (actions_.empty()) {
        out_ << "UNEXPECTED opinion\n";
        out_.flush();
        failed_ = true;
        // With no answer queued, the window is cancelled, so the caller sees Rejected.
        w.btnClose->click();
        return w.result();
    }
    const std::string action = actions_.front();
    actions_.pop_front();
    // The answer "cancel" closes the window without saving; any other answer is the memo text.
    if (action == "cancel") {
        w.btnClose->click();
    } else {
        QString text = QString::fromStdString(action);
        // Answers write line breaks as \n; these become real newlines before the memo is filled,
        // and the save closes the window with Accepted only if the flow accepts it.
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        w.DBMemo1->setPlainText(text);
        w.btnSave->click();
    }
    out_.flush();
    return w.result();
}

int TUnitScenario::answer(TdlgRecover& d) {
    out_ << "RECOVER " << d.windowTitle().toStdString() << '\n';
    out_.flush();
    if (recovers_.empty()) {
        out_ << "UNEXPECTED recover\n";
        failed_ = true;
        return QDialog::Rejected;
    }
    const std::string buttons = recovers_.front();
    recovers_.pop_front();
    // The answer lists object names separated by spaces; empty pieces from repeated spaces are
    // skipped, and the buttons are clicked in turn, stopping at the first one that cannot be
    // clicked.
    for (const std::string& name : splitstr(buttons, " ")) {
        if (name.empty()) continue;
        auto* b = d.findChild<QPushButton*>(QString::fromStdString(name));
        if (!b || !b->isEnabled()) {
            out_ << "UNEXPECTED button " << name << '\n';
            failed_ = true;
            break;
        }
        b->click();
    }
    out_.flush();
    // The dialog's result after the clicks is returned in place of the modal loop's result.
    return d.result();
}

bool TUnitScenario::reportunused() {
    for (const auto& a : actions_)
        out_ << "UNUSED opinion " << a << '\n';
    for (const auto& r : recovers_)
        out_ << "UNUSED recover " << r << '\n';
    out_.flush();
    // True when any opinion or recover answer was left unused.
    return !actions_.empty() || !recovers_.empty();
}
