#pragma once
// The user-interaction port: every message box, question, file or folder choice and modal
// dialog of the flows goes through it. Programs install the Qt implementation; tests install
// a scripted one that answers by script and records what the user would have seen.
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class Icon { None, Information, Warning, Error, Question };

// Buttons of a message box, combinable as flags; also the answer.
// YesToAll and NoToAll ("全是", "全否") answer the same question for the rest of a batch.
enum Button : int { NoButton = 0, Ok = 1, Cancel = 2, Yes = 4, No = 8, YesToAll = 16, NoToAll = 32 };

// What the center-account prompt hands back.
struct CenterAccount {
    std::string account;
    std::string password;
};

class Port {
public:
    virtual ~Port() = default;

    // A modal message box; returns the button pressed.
    virtual Button message(const std::string& text, const std::string& caption, Icon icon,
                           int buttons) = 0;

    // The folder-browsing dialog; empty when cancelled.
    virtual std::string chooseFolder(const std::string& caption, const std::string& initial) = 0;
    // File choosers; empty when cancelled. `filter` as Qt writes it ("Excel (*.xlsx)"). `dir`
    // is the folder to start in, for saving also the proposed name. Saving does not ask about
    // replacing an existing file: the caller does.
    virtual std::string openFileName(const std::string& caption, const std::string& dir,
                                     const std::string& filter) = 0;
    virtual std::string saveFileName(const std::string& caption, const std::string& dir,
                                     const std::string& filter) = 0;
    // The multi-select file chooser; the chosen files in the order given, empty when
    // cancelled. The base implementation offers the single chooser.
    virtual std::vector<std::string> openFileNames(const std::string& caption,
                                                   const std::string& dir,
                                                   const std::string& filter);

    // The one-line text prompt; the text as typed (untrimmed, never blank) or nothing when
    // cancelled. The base implementation answers "cancelled".
    virtual std::optional<std::string> getInputInfo(const std::string& prompt);
    // The account-and-password prompt with `account` pre-filled; nothing when cancelled.
    // The base implementation answers "cancelled".
    virtual std::optional<CenterAccount> askCenterAccount(const std::string& caption,
                                                          const std::string& account);
    // Opens a file in the desktop's program for it (a workbook in the spreadsheet program);
    // false when nothing could be started. The base implementation opens nothing.
    virtual bool openFile(const std::string& path);

    // Convenience forms used throughout the flows.
    void inform(const std::string& text, const std::string& caption = "提示") {
        message(text, caption, Icon::Information, Ok);
    }
    void warn(const std::string& text, const std::string& caption = "警告") {
        message(text, caption, Icon::Warning, Ok);
    }
    void error(const std::string& text, const std::string& caption = "错误") {
        message(text, caption, Icon::Error, Ok);
    }
    bool askYesNo(const std::string& text, const std::string& caption = "提示") {
        return message(text, caption, Icon::Question, Yes | No) == Yes;
    }
};

// The port in use. Without an installed port every message is answered with its first
// button and logged to stderr, so code running headless never blocks.
Port& port();
void setPort(Port* p); // not owned; nullptr restores the default

// Installs a port for the lifetime of the object and puts the previous one back afterwards.
class ScopedPort {
public:
    explicit ScopedPort(Port& p);
    ~ScopedPort();
    ScopedPort(const ScopedPort&) = delete;
    ScopedPort& operator=(const ScopedPort&) = delete;

private:
    Port* previous_;
};

// The application's standard error box for an error that escaped a handler; the program
// goes on. Its caption is the application's name (the title the program set at entry).
void showException(const std::string& text);

} // namespace ui
