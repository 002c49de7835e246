#pragma once
// The check's command of `pelrun --scenario`:
//
//   results close|continue|save|N   what to do with the next check results window: press 关闭,
//                                   继续 or 保存 (a "choose FOLDER" queued before says where), or
//                                   double-click finding N (its running order in the window)
//                                   and so bring the form to its place
//
// The results window writes "RESULTS label" and one line per finding (xh, result type, text)
// to the transcript; a window with nothing queued for it is written "UNEXPECTED results" and
// closed, and fails the run, as an unexpected prompt does.
#include <deque>
#include <ostream>
#include <string>

class TfrmCheckResult;

class TCheckScenario {
public:
    // Answers the results window for the lifetime of the object.
    explicit TCheckScenario(std::ostream& out);
    ~TCheckScenario();
    TCheckScenario(const TCheckScenario&) = delete;
    TCheckScenario& operator=(const TCheckScenario&) = delete;

    // Queues the action of a "results" command; false with the reason in `error`.
    bool queue(const std::string& action, std::string& error);

    // A window found nothing queued, or its action could not be carried out.
    bool failed() const { return failed_; }
    // Actions queued but never used, one "UNUSED results ..." line each; true when any.
    bool reportunused();

private:
    int answer(TfrmCheckResult& window);

    std::ostream& out_;
    std::deque<std::string> actions_;
    bool failed_ = false;
};
