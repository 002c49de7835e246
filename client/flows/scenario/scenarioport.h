#pragma once
// The user-interaction port of a scenario run: what the program shows is written to the
// transcript - "MSG text" for a notice, "ASK text -> answer" for a question, "INPUT prompt ->
// text" for the one-line prompt, "CHOOSE title -> path" for a file or folder dialog, "OPEN
// path" for a file opened in the desktop's program - and the
// answers come from the queues the scenario filled beforehand. A prompt whose queue is empty
// is written "UNEXPECTED kind text", answered with its safe choice (Cancel, No, nothing) and
// fails the run. Line breaks inside texts are written "\r" and "\n".
#include "ui/port.h"

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class TScenarioPort : public ui::Port {
public:
    explicit TScenarioPort(std::ostream& out) : out_(out) {}

    void queueanswer(ui::Button answer) { answers_.push_back(answer); }
    void queueinput(std::optional<std::string> text) { inputs_.push_back(std::move(text)); }
    void queuechoice(std::string path) { choices_.push_back(std::move(path)); }
    // The answer to the next multi-select file dialog: the files in order, as the transcript
    // shows them; a relative one is handed over as lying in `base` (a folder with "/").
    void queuefiles(std::vector<std::string> paths, std::string base = {}) {
        files_.push_back({std::move(paths), std::move(base)});
    }

    // A prompt found nothing queued.
    bool failed() const { return failed_; }
    // Answers queued but never asked for, one "UNUSED ..." line each; true when there were any.
    bool reportunused();

    ui::Button message(const std::string& text, const std::string& caption, ui::Icon icon,
                       int buttons) override;
    std::string chooseFolder(const std::string& caption, const std::string& initial) override;
    std::string openFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    std::string saveFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    // Written "CHOOSE title -> p1|p2|…"; answered from queuefiles().
    std::vector<std::string> openFileNames(const std::string& caption, const std::string& dir,
                                           const std::string& filter) override;
    std::optional<std::string> getInputInfo(const std::string& prompt) override;
    std::optional<ui::CenterAccount> askCenterAccount(const std::string& caption,
                                                      const std::string& account) override;
    // Written "OPEN path" (relative to the current folder when inside it) and reported opened.
    bool openFile(const std::string& path) override;

    // A text as the transcript writes it: CR as "\r", LF as "\n", tab as "\t".
    static std::string escaped(const std::string& text);
    static const char* answername(ui::Button answer);

private:
    std::string choose(const std::string& title);
    void line(const std::string& text);

    std::ostream& out_;
    std::deque<ui::Button> answers_;
    std::deque<std::optional<std::string>> inputs_;
    std::deque<std::string> choices_;
    struct Files {
        std::vector<std::string> paths;
        std::string base;
    };
    std::deque<Files> files_;
    bool failed_ = false;
};
