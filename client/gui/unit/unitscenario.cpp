#include "client/gui/unit/unitscenario.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/gui/unit/ufrmspyj.h"
#include "client/gui/unit/ufrmxkhzprt.h"
#include "client/gui/unit/unitcommands.h"

#include "common/paths.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// A path inside the installation as the transcript writes it: relative to the installation.
std::string shown(const std::string& path) {
    const std::string root = getFullPath("/");
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
}
} // namespace

TUnitScenario::TUnitScenario(std::ostream& out) : out_(out) {
    Tfrmspyj::setHook([this](Tfrmspyj& w) { return answer(w); });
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
    Tfrmxkhzprt::setHook({});
    unitgui::setSheetHook({});
    unitgui::setUploadHook({});
}

int TUnitScenario::answer(Tfrmspyj& w) {
    out_ << "OPINION " << TScenarioPort::escaped(w.DBMemo1->toPlainText().toStdString()) << '\n';
    if (actions_.empty()) {
        out_ << "UNEXPECTED opinion\n";
        out_.flush();
        failed_ = true;
        w.btnClose->click();
        return w.result();
    }
    const std::string action = actions_.front();
    actions_.pop_front();
    if (action == "cancel") {
        w.btnClose->click();
    } else {
        QString text = QString::fromStdString(action);
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        w.DBMemo1->setPlainText(text);
        w.btnSave->click();
    }
    out_.flush();
    return w.result();
}

bool TUnitScenario::reportunused() {
    for (const auto& a : actions_)
        out_ << "UNUSED opinion " << a << '\n';
    out_.flush();
    return !actions_.empty();
}
