#pragma once
// The unit submission's part of `pelrun --scenario`:
//
//   opinion TEXT|cancel   what to do in the next review opinion window: type TEXT ("\n" for a
//                         line break) and press 保存, or press 取消
//
// and the transcript lines of what the unit window would show: the printed sheet
// ("SHEET path stamp"), each overview report ("REPORT title pages N stamp") and the package
// handed to the upload ("UPLOAD path"); paths inside the installation relative to it. An opinion window with nothing queued for it is
// written "UNEXPECTED opinion", cancelled, and fails the run.
#include <deque>
#include <ostream>
#include <string>

class Tfrmspyj;

class TUnitScenario {
public:
    // Answers the unit's windows for the lifetime of the object.
    explicit TUnitScenario(std::ostream& out);
    ~TUnitScenario();
    TUnitScenario(const TUnitScenario&) = delete;
    TUnitScenario& operator=(const TUnitScenario&) = delete;

    // Queues the action of an "opinion" command.
    void queue(const std::string& action) { actions_.push_back(action); }

    bool failed() const { return failed_; }
    // Actions queued but never used, one "UNUSED opinion ..." line each; true when any.
    bool reportunused();

private:
    int answer(Tfrmspyj& window);

    std::ostream& out_;
    std::deque<std::string> actions_;
    bool failed_ = false;
};
