#pragma once
// pelunit: the unit window's jobs without a screen, on an installation, as a unit user.
//
//   pelunit COMMAND INSTALLDIR "XMBH;1;XXDM" [ARGS...]
//
// Every command logs in as the login does for a unit user (the unit's tables created or brought
// to the current layout, the code and temporary tables), rolls back a merge a crash interrupted,
// and holds the unit's lock while it runs. Results go to standard output as TSV with a header
// line (UTF-8, tabs, line breaks and backslashes escaped as dbfsql escapes them); what the
// window would show goes to standard error as "MSG text" and "ASK text -> answer" lines.
// Exit: 0 done; 1 refused, failed, findings or differences; 2 could not run (arguments, login,
// lock, snapshot).
//
// Commands come from tables that each part of the program adds to (see commands()).
#include "client/flows/unit/unitcontext.h"
#include "client/flows/unit/unitlist.h"
#include "common/udbmodel.h"
#include "ui/port.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pelunit {

inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kCannotRun = 2;

// The port of a run: messages and questions written to standard error, questions answered by
// `answer` (the command's policy; by default Yes, else OK).
class Port : public ui::Port {
public:
    explicit Port(std::ostream& err) : err_(err) {}
    std::function<ui::Button(const std::string& text, int buttons)> answer;

    ui::Button message(const std::string& text, const std::string& caption, ui::Icon icon,
                       int buttons) override;
    std::string chooseFolder(const std::string& caption, const std::string& initial) override;
    std::string openFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    std::string saveFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    // Every message shown, in order (for the commands that report them).
    const std::vector<std::string>& shown() const { return shown_; }

private:
    std::ostream& err_;
    std::vector<std::string> shown_;
};

// The arguments after INSTALLDIR and LOGIN.
struct Args {
    std::vector<std::string> positional;
    std::set<std::string> flags;                // "--overwrite"
    std::map<std::string, std::string> options; // "--text" -> T
    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
};

// A logged-in run.
struct Session {
    Tdbmodule module;
    unit::UnitContext ctx;
    std::unique_ptr<unit::UnitLock> lock;
    Port* port = nullptr;
};

struct Command {
    std::string name;                 // "list", "snapshot list" (two words: a sub-command)
    std::string usage;                // what follows INSTALLDIR LOGIN
    std::size_t minargs = 0;          // positional arguments after LOGIN
    std::size_t maxargs = 0;
    std::vector<std::string> flags;   // allowed flags
    std::vector<std::string> options; // allowed options taking a value
    std::function<int(Session&, const Args&)> run;
};
using CommandTable = std::vector<Command>;

// list, joint, import, diff, delete, snapshot list|rollback.
void addunitcommands(CommandTable& table);
// zdyq, opinion, print, submit, report.
void addsubmitcommands(CommandTable& table);
// upload, backup-download.
void addexchangecommands(CommandTable& table);
// backup, restore.
void addbackupcommands(CommandTable& table);
// Every command of pelunit: each part of the program adds its rows here.
const CommandTable& commands();

// Standard output: a header line and rows, tab-separated, escaped as dbfsql escapes values.
class Tsv {
public:
    explicit Tsv(std::vector<std::string> header);
    void row(const std::vector<std::string>& values);
    // Writes everything to standard output.
    void print() const;

private:
    std::string text_;
};

// The list row of the arguments SQLBM XKM [XXDM] (XXDM defaults to the login unit); null when
// the unit has no such application.
const unit::UnitRow* findrow(const std::vector<unit::UnitRow>& rows, const Session& s,
                             const Args& a);

// The usage text on standard error; returns kCannotRun.
int usage();
// Runs pelunit with argv[1..] as `args`.
int run(const std::vector<std::string>& args);

} // namespace pelunit
