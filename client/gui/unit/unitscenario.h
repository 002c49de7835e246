#pragma once
// The unit submission's part of `pelrun --scenario`:
//
//   opinion TEXT|cancel   what to do in the next review opinion window: type TEXT ("\n" for a
//                         line break) and press 保存, or press 取消
//
//   recover BUTTON...     what to do in the next 备份与恢复 dialog: press the buttons named, in
//                         order (btbackup, BitBtn3 浏览, BitBtn1 恢复, BitBtn2 关闭 ...); its
//                         folder and file choosers take the `choose` answers queued
//
// and the transcript lines of what the unit window would show: the printed sheet
// ("SHEET path stamp"), each overview report ("REPORT title pages N stamp") and the package
// handed to the upload ("UPLOAD path"); paths inside the installation relative to it. An opinion window with nothing queued for it is
// written "UNEXPECTED opinion", cancelled, and fails the run.
#include <deque>
#include <ostream>
#include <string>

class Tfrmspyj;
class TdlgRecover;

class TUnitScenario {
public:
    // Answers the unit's windows for the lifetime of the object.
    explicit TUnitScenario(std::ostream& out);
    ~TUnitScenario();
    TUnitScenario(const TUnitScenario&) = delete;
    TUnitScenario& operator=(const TUnitScenario&) = delete;

    // Queues the action of an "opinion" command.
    void queue(const std::string& action) { actions_.push_back(action); }
    // Queues the buttons of a "recover" command.
    void queuerecover(const std::string& buttons) { recovers_.push_back(buttons); }

    bool failed() const { return failed_; }
    // Actions queued but never used, one "UNUSED opinion ..." line each; true when any.
    bool reportunused();

private:
    int answer(Tfrmspyj& window);
    int answer(TdlgRecover& dialog);

    std::ostream& out_;
    std::deque<std::string> actions_;
    std::deque<std::string> recovers_;
    bool failed_ = false;
};
