/*
 * Answers each check results window from a queue of scripted actions and writes what the window
 * shows to the transcript stream. The constructor installs answer as the window's hook and the
 * destructor removes it; queue fills the deque from results commands, answer takes one action per
 * window, and reportunused lists whatever is left.
 */
#include "client/gui/check/checkscenario.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/gui/check/ufrmCheckResult.h"

#include <QLabel>
#include <QPushButton>

#include <cstdlib>

TCheckScenario::TCheckScenario(std::ostream& out) : out_(out) {
    TfrmCheckResult::setHook([this](TfrmCheckResult& w) { return answer(w); });
}

TCheckScenario::~TCheckScenario() {
    TfrmCheckResult::setHook({});
}

bool TCheckScenario::queue(const std::string& rest, std::string& error) {
    // Only all-digit text counts as a number, so an empty string or "-1" is refused here; "0"
    // passes and is rejected later by answer.
    const bool number = !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    if (rest != "close" && rest != "continue" && rest != "save" && !number) {
        error = "results close|continue|save|N";
        return false;
    }
    actions_.push_back(rest);
    return true;
}

int TCheckScenario::answer(TfrmCheckResult& w) {
    out_ << "RESULTS " << TScenarioPort::escaped(w.Label3->text().toStdString()) << '\n';
    for (const auto& r : w.findings())
        out_ << r.xh << '\t' << r.cwlx << '\t' << TScenarioPort::escaped(r.jcxm) << '\n';
    out_.flush();
    if (actions_.empty()) {
        out_ << "UNEXPECTED results\n";
        failed_ = true;
        w.btExitClick();
        return w.result();
    }
    const std::string action = actions_.front();
    actions_.pop_front();
    if (action == "close") {
        w.btExitClick();
    } else if (action == "continue") {
        if (!w.btContinue->isVisibleTo(&w)) {
            out_ << "ERROR the results window offers no 继续\n";
            failed_ = true;
            w.btExitClick();
        } else {
            w.btContinueClick();
        }
    } else if (action == "save") {
        w.btnSaveClick();
        w.btExitClick();
    } else {
        const int n = std::atoi(action.c_str());
        // Findings are numbered from 1 in window order: the action "3" double-clicks row 2, and a
        // number above the count fails the run.
        if (n < 1 || n > static_cast<int>(w.findings().size())) {
            out_ << "ERROR no finding " << action << '\n';
            failed_ = true;
            w.btExitClick();
        } else {
            w.findingDoubleClick(n - 1);
        }
    }
    out_.flush();
    return w.result();
}

bool TCheckScenario::reportunused() {
    for (const auto& a : actions_)
        out_ << "UNUSED results " << a << '\n';
    out_.flush();
    return !actions_.empty();
}
