/*
 * Holds the base Port's fallback answers, a headless default port, and the process-wide
 * current-port pointer. port() returns the installed port, or else a function-local static default
 * that writes every prompt to stderr, takes the first offered button and answers every chooser
 * with an empty string. setPort and ScopedPort both write the same file-level pointer, and
 * ScopedPort restores whatever it found there, so nested scopes must end in reverse order.
 */
#include "ui/port.h"

#include <iostream>

namespace ui {

std::optional<std::string> Port::getInputInfo(const std::string&) {
    return std::nullopt;
}

std::optional<CenterAccount> Port::askCenterAccount(const std::string&, const std::string&) {
    return std::nullopt;
}

// Falls back on the single chooser: an empty choice means cancelled and becomes an empty list,
// anything else a one-element list.
std::vector<std::string> Port::openFileNames(const std::string& caption, const std::string& dir,
                                             const std::string& filter) {
    std::string one = openFileName(caption, dir, filter);
    if (one.empty()) return {};
    return {std::move(one)};
}

bool Port::openFile(const std::string& path) {
    std::cerr << "(not opened: " << path << ")\n";
    return false;
}

namespace {

// Headless stand-in: nobody can answer, so every prompt takes its first button (as a user
// pressing Enter would) and is written to stderr so that the run can be followed.
class DefaultPort final : public Port {
public:
    Button message(const std::string& text, const std::string& caption, Icon,
                   int buttons) override {
        Button answer = NoButton;
        // Checked in this order, so a Yes|No box (flags 12) is answered Yes and askYesNo() returns
        // true when headless; a box offering only YesToAll/NoToAll, or no buttons, gets NoButton.
        for (Button b : {Ok, Yes, No, Cancel}) {
            if (buttons & b) {
                answer = b;
                break;
            }
        }
        std::cerr << "[" << caption << "] " << text << '\n';
        return answer;
    }
    std::string chooseFolder(const std::string& caption, const std::string&) override {
        std::cerr << "[" << caption << "] (folder chooser: no answer)\n";
        return {};
    }
    std::string openFileName(const std::string& caption, const std::string&,
                             const std::string&) override {
        std::cerr << "[" << caption << "] (open-file chooser: no answer)\n";
        return {};
    }
    std::string saveFileName(const std::string& caption, const std::string&,
                             const std::string&) override {
        std::cerr << "[" << caption << "] (save-file chooser: no answer)\n";
        return {};
    }
};

// Built on first use.
DefaultPort& defaultPort() {
    static DefaultPort instance;
    return instance;
}

// Null means no port is installed and port() hands out the default.
Port* current = nullptr;

} // namespace

Port& port() {
    return current ? *current : defaultPort();
}

void setPort(Port* p) {
    current = p;
}

// The previous port is captured before the new one is installed; a setPort() call made during the
// scope is overwritten when the destructor restores it.
ScopedPort::ScopedPort(Port& p) : previous_(current) {
    current = &p;
}

ScopedPort::~ScopedPort() {
    current = previous_;
}

} // namespace ui
