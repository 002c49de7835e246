#pragma once
// What the main window decides from the session: its caption and the work window it opens.
#include <string>

// The caption before any login.
inline constexpr const char* kMainCaption = "Ravelin 2.2.1版  ";

// The caption for the session's user level: "（学科用户）" appended for a discipline user
// ("3"), "（单位用户）" for any other level; unchanged when it already names a user kind or
// no one has logged in (empty level).
std::string maincaption(const std::string& caption, const std::string& yhlx);

enum class TWorkWindow {
    None, // nothing is opened
    Unit, // TfrmxkImp
    Form, // Tfrmxxtb
};

// The work window of a user level: "2" (also written "02") the unit window, "3" the
// application form, anything else none.
TWorkWindow workwindowfor(const std::string& yhlx);
