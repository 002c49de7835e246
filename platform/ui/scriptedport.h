#pragma once
// A port for tests: prompts are answered from a script, everything shown is recorded, and a
// prompt the script does not expect is answered with its safe choice (Cancel/No/nothing) and
// noted as a failure. Nothing ever waits for a user.
#include "ui/port.h"

#include <deque>
#include <string>
#include <vector>

namespace ui {

class ScriptedPort : public Port {
public:
    enum class Kind { Message, Folder, OpenFile, OpenFiles, SaveFile, Input, Account, Open };

    struct Shown {
        Kind kind = Kind::Message;
        std::string text;    // message text, or the initial folder / pre-filled account
        std::string caption; // caption, prompt or title
        Icon icon = Icon::None;
        int buttons = NoButton;
    };

    // Expectations, consumed in order. `match` must occur in the prompt's text or caption
    // (an empty match accepts any prompt of that kind).
    ScriptedPort& answerMessage(const std::string& match, Button answer = Ok);
    ScriptedPort& answerFolder(const std::string& match, const std::string& folder);
    ScriptedPort& answerOpenFile(const std::string& match, const std::string& path);
    ScriptedPort& answerOpenFiles(const std::string& match, std::vector<std::string> paths);
    ScriptedPort& answerSaveFile(const std::string& match, const std::string& path);
    ScriptedPort& answerInput(const std::string& match, std::optional<std::string> text);
    ScriptedPort& answerAccount(const std::string& match, std::optional<CenterAccount> account);

    // When on, a notice (a message box whose only button is OK) that the script does not
    // expect is acknowledged and recorded instead of counting as a failure.
    void setAcceptNotices(bool on) { acceptNotices_ = on; }

    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<std::string> messages() const; // texts of the message boxes, in order
    bool sawMessage(const std::string& match) const;
    const std::vector<std::string>& failures() const { return failures_; }
    std::size_t pending() const { return script_.size(); }
    // Every expectation used and nothing unexpected shown.
    bool finished() const { return failures_.empty() && script_.empty(); }
    // Failures and unused expectations, one per line, for a test's failure output.
    std::string report() const;
    void clear();

    Button message(const std::string& text, const std::string& caption, Icon icon,
                   int buttons) override;
    std::string chooseFolder(const std::string& caption, const std::string& initial) override;
    std::string openFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    std::string saveFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    std::vector<std::string> openFileNames(const std::string& caption, const std::string& dir,
                                           const std::string& filter) override;
    std::optional<std::string> getInputInfo(const std::string& prompt) override;
    std::optional<CenterAccount> askCenterAccount(const std::string& caption,
                                                  const std::string& account) override;
    // Recorded (kind Open, the path as text) and reported as opened; nothing is asked.
    bool openFile(const std::string& path) override;
    // The files opened, in order.
    std::vector<std::string> opened() const;

private:
    struct Step {
        Kind kind;
        std::string match;
        Button button = Ok;
        std::optional<std::string> text;
        std::optional<CenterAccount> account;
    };
    // Records the prompt and returns the step that answers it, or nullptr after noting a
    // failure.
    const Step* take(const Shown& s);

    std::deque<Step> script_;
    std::deque<std::vector<std::string>> files_; // answers of the OpenFiles steps, in order
    Step current_;
    std::vector<Shown> shown_;
    std::vector<std::string> failures_;
    bool acceptNotices_ = false;
};

const char* kindName(ScriptedPort::Kind kind);

} // namespace ui
