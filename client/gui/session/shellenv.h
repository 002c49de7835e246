#pragma once
// What the session's windows are given by the program's entry (and by tests in its place).
#include "client/flows/session/terminate.h"
#include "client/flows/session/versioncheck.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;
class TLoginData;
class Tdbmodule;
struct TLoginSession;

struct TShellEnv {
    TLoginData* logindata = nullptr;
    // The data module and the session the login fills (the work windows are made for them).
    Tdbmodule* dm = nullptr;
    const TLoginSession* login = nullptr;
    // The skin of a window (settheme); none when empty.
    std::function<void(QWidget*)> settheme;
    // The program's first command-line argument, the login text handed over by the launcher.
    std::optional<std::string> commandline;
    // Version check at the first showing of the main window.
    bool versioncheck = true;
    TVersionCheck::Config versionconfig;
    // The center's start page, opened from the notice line.
    std::string starturl;
};
