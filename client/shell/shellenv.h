#pragma once
// What the shell's windows are given by the program's entry (and by tests in its place).
#include "versioncheck.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;
class TLoginData;

struct TShellEnv {
    TLoginData* logindata = nullptr;
    // The skin of a window (the data module's settheme); none when empty.
    std::function<void(QWidget*)> settheme;
    // The program's first command-line argument, the login text handed over by the launcher.
    std::optional<std::string> commandline;
    // Version check at the first showing of the main window.
    bool versioncheck = true;
    TVersionCheck::Config versionconfig;
    // The center's start page, opened from the notice line.
    std::string starturl;
};

// Asks the application to terminate: the event loops end once control returns to them (also
// when called before the main loop has started). Windows are not asked to close first.
void requestterminate();
// True once termination has been asked for in this run.
bool terminaterequested();
// Forgets an earlier request (tests running several sessions in one process).
void resetterminate();
// Replaces what a request does beyond setting the flag (tests keep their event loop alive);
// an empty action restores the default.
void setterminateaction(std::function<void()> action);
