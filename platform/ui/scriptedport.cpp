/*
 * Implements the test port: each answer* call appends a Step to a queue, and each overridden
 * prompt builds a Shown record and passes it to take(). take() logs the prompt and consumes the
 * front step only when its kind matches and its match text occurs in the prompt's text or caption.
 * Otherwise it records a failure line and the prompt gets its safe answer. Path lists for
 * multi-file steps wait in a second queue, files_, that is popped in step with those steps.
 * report() and finished() read what is left of the script and the failures collected.
 */
#include "ui/scriptedport.h"

#include <sstream>

namespace ui {

// Covers every Kind; "?" is reached only for a value outside the enumeration.
const char* kindName(ScriptedPort::Kind kind) {
    switch (kind) {
    case ScriptedPort::Kind::Message:
        return "message";
    case ScriptedPort::Kind::Folder:
        return "folder chooser";
    case ScriptedPort::Kind::OpenFile:
        return "open-file chooser";
    case ScriptedPort::Kind::OpenFiles:
        return "multi-file chooser";
    case ScriptedPort::Kind::SaveFile:
        return "save-file chooser";
    case ScriptedPort::Kind::Input:
        return "text prompt";
    case ScriptedPort::Kind::Account:
        return "account prompt";
    case ScriptedPort::Kind::Open:
        return "opened file";
    }
    return "?";
}

// The Step carries no paths: the list waits in files_, and openFileNames() pops it only when this
// step is consumed, which keeps the two queues aligned.
ScriptedPort& ScriptedPort::answerOpenFiles(const std::string& match,
                                           std::vector<std::string> paths) {
    script_.push_back({Kind::OpenFiles, match, Ok, {}, {}});
    files_.push_back(std::move(paths));
    return *this;
}

// The answer is checked against the box's buttons only when the box is shown, in message().
ScriptedPort& ScriptedPort::answerMessage(const std::string& match, Button answer) {
    script_.push_back({Kind::Message, match, answer, {}, {}});
    return *this;
}

ScriptedPort& ScriptedPort::answerFolder(const std::string& match, const std::string& folder) {
    script_.push_back({Kind::Folder, match, Ok, folder, {}});
    return *this;
}

ScriptedPort& ScriptedPort::answerOpenFile(const std::string& match, const std::string& path) {
    script_.push_back({Kind::OpenFile, match, Ok, path, {}});
    return *this;
}

ScriptedPort& ScriptedPort::answerSaveFile(const std::string& match, const std::string& path) {
    script_.push_back({Kind::SaveFile, match, Ok, path, {}});
    return *this;
}

// A nullopt text scripts a cancelled prompt.
ScriptedPort& ScriptedPort::answerInput(const std::string& match, std::optional<std::string> text) {
    script_.push_back({Kind::Input, match, Ok, std::move(text), {}});
    return *this;
}

ScriptedPort& ScriptedPort::answerAccount(const std::string& match,
                                          std::optional<CenterAccount> account) {
    script_.push_back({Kind::Account, match, Ok, {}, std::move(account)});
    return *this;
}

std::vector<std::string> ScriptedPort::messages() const {
    std::vector<std::string> out;
    for (const Shown& s : shown_) {
        if (s.kind == Kind::Message) out.push_back(s.text);
    }
    return out;
}

bool ScriptedPort::sawMessage(const std::string& match) const {
    for (const Shown& s : shown_) {
        if (s.kind == Kind::Message && s.text.find(match) != std::string::npos) return true;
    }
    return false;
}

// Failures come first, then one line for each step still unused.
std::string ScriptedPort::report() const {
    std::ostringstream out;
    for (const std::string& f : failures_)
        out << f << '\n';
    for (const Step& s : script_)
        out << "expected but not shown: " << kindName(s.kind) << " \"" << s.match << "\"\n";
    return out.str();
}

// acceptNotices_ and current_ are kept.
void ScriptedPort::clear() {
    script_.clear();
    files_.clear();
    shown_.clear();
    failures_.clear();
}

// Only the front step is ever tried, so steps must be scripted in the order the prompts appear; a
// matching step further back is not used. An empty match always matches, since find("") returns 0.
const ScriptedPort::Step* ScriptedPort::take(const Shown& s) {
    shown_.push_back(s);
    if (!script_.empty()) {
        const Step& next = script_.front();
        const bool matches =
            next.kind == s.kind && (s.text.find(next.match) != std::string::npos ||
                                    s.caption.find(next.match) != std::string::npos);
        if (matches) {
            // Copied out before pop_front so the returned pointer stays valid; it is good until
            // the next take().
            current_ = next;
            script_.pop_front();
            return &current_;
        }
    }
    // Only a box whose buttons are exactly Ok qualifies (Ok|Cancel does not). Returning nullptr
    // makes message() fall back to Ok without a failure.
    if (acceptNotices_ && s.kind == Kind::Message && s.buttons == Ok) return nullptr;
    std::ostringstream f;
    f << "unexpected " << kindName(s.kind) << ": [" << s.caption << "] " << s.text;
    if (!script_.empty())
        f << " (expected " << kindName(script_.front().kind) << " \"" << script_.front().match
          << "\")";
    failures_.push_back(f.str());
    return nullptr;
}

Button ScriptedPort::message(const std::string& text, const std::string& caption, Icon icon,
                             int buttons) {
    if (const Step* step = take({Kind::Message, text, caption, icon, buttons})) {
        // A scripted button the box does not offer is a failure. For example, Yes scripted for an
        // Ok|Cancel box is recorded and the box is answered Cancel.
        if (buttons == NoButton || (buttons & step->button)) return step->button;
        failures_.push_back("scripted answer is not a button of: [" + caption + "] " + text);
    }
    // The safe way out of a box nobody expected.
    for (Button b : {Cancel, No, Ok})
        if (buttons & b) return b;
    return buttons & Yes ? Yes : NoButton;
}

std::string ScriptedPort::chooseFolder(const std::string& caption, const std::string& initial) {
    // The initial folder is passed as the text, so a match can name either it or the caption.
    const Step* step = take({Kind::Folder, initial, caption, Icon::None, NoButton});
    return step && step->text ? *step->text : std::string();
}

std::string ScriptedPort::openFileName(const std::string& caption, const std::string& dir,
                                       const std::string&) {
    const Step* step = take({Kind::OpenFile, dir, caption, Icon::None, NoButton});
    return step && step->text ? *step->text : std::string();
}

std::vector<std::string> ScriptedPort::openFileNames(const std::string& caption,
                                                     const std::string& dir, const std::string&) {
    // With no matching step, or no list queued, the chooser counts as cancelled.
    const Step* step = take({Kind::OpenFiles, dir, caption, Icon::None, NoButton});
    if (!step || files_.empty()) return {};
    std::vector<std::string> paths = std::move(files_.front());
    files_.pop_front();
    return paths;
}

std::string ScriptedPort::saveFileName(const std::string& caption, const std::string& dir,
                                       const std::string&) {
    const Step* step = take({Kind::SaveFile, dir, caption, Icon::None, NoButton});
    return step && step->text ? *step->text : std::string();
}

std::optional<std::string> ScriptedPort::getInputInfo(const std::string& prompt) {
    // The text is left empty, so only the prompt itself can satisfy the match.
    const Step* step = take({Kind::Input, std::string(), prompt, Icon::None, NoButton});
    return step ? step->text : std::nullopt;
}

std::optional<CenterAccount> ScriptedPort::askCenterAccount(const std::string& caption,
                                                            const std::string& account) {
    const Step* step = take({Kind::Account, account, caption, Icon::None, NoButton});
    return step ? step->account : std::nullopt;
}

// Bypasses take(): opening a file is never scripted and never a failure.
bool ScriptedPort::openFile(const std::string& path) {
    shown_.push_back({Kind::Open, path, "", Icon::None, NoButton});
    return true;
}

std::vector<std::string> ScriptedPort::opened() const {
    std::vector<std::string> out;
    for (const Shown& s : shown_)
        if (s.kind == Kind::Open) out.push_back(s.text);
    return out;
}

} // namespace ui
