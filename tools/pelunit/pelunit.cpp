// pelunit's dispatch: arguments, login, the unit's lock and recovery, the run's port and the
// TSV output shared by every command.
#include "tools/pelunit/pelunit.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/flows/session/loginflow.h"
#include "client/flows/unit/snapshots.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "workbook/workbook.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace pelunit {

namespace {

// Prints the reason with the "pelunit: " prefix and gives kCannotRun (2).
int cannot(const std::string& why) {
    std::cerr << "pelunit: " << why << "\n";
    return kCannotRun;
}

// Logs the unit user of `logintext` in on the installation. Empty on success, else the reason.
std::string login(Session& s, const std::string& install, const std::string& logintext) {
    // The program folder must be set before DataModuleCreate, because the databases are opened
    // from the installation's binfile folder.
    if (!fsx::exists(install + "/binfile")) return "no installation at " + install;
    setprogramdir(install + "/binfile/");
    setdbmodule(&s.module);
    if (!s.module.DataModuleCreate()) return "the installation's databases cannot be opened";
    const auto parts = splitstr(logintext, ";");
    // Only three parts with INDEX 1 are accepted, each trimmed; e.g. "P1;0;X" (a discipline user)
    // or "P1;1" is refused.
    if (parts.size() != 3 || text::trim(parts[1]) != "1")
        return "the login text must be XMBH;1;XXDM (a unit user)";
    const std::string xmbh = text::trim(parts[0]), xxdm = text::trim(parts[2]);
    TDbLoginData data(s.module);
    bool started = false;
    // started becomes true when any started project's number equals XMBH; the scan does not stop
    // at the first match.
    for (const auto& [number, name] : data.startedprojects())
        started = started || number == xmbh;
    if (!started) return "project " + xmbh + " is not started";
    const auto name = data.unitname(xxdm);
    if (!name) return "unit " + xxdm + " is not listed in xx_dw";
    TLoginSession l;
    l.logincode = xxdm;
    l.xxdm = xxdm;
    l.xxmc = *name;
    l.yhlx = "2";
    l.xmbh = xmbh;
    l.dwtablepre = TLoginSession::makedwtablepre(xmbh, xxdm);
    l.isuniversity = isuniversitycode(xxdm);
    l.iszsdw = data.iszsdw(xxdm);
    // The global session and current application are set as the login sets them, so flow code that
    // reads them sees this unit; CurrentApplication is reset first so that no field of an earlier
    // application remains.
    LoginSession = l;
    CurrentApplication = {};
    CurrentApplication.xxdm = xxdm;
    CurrentApplication.xxmc = *name;
    s.ctx = unit::makeunitcontext(s.module, l);
    // The lock is owned by the Session and taken before recovery and table setup, so the unit's
    // tables are not changed by another run while this one prepares and runs them; busy means exit
    // 2.
    s.lock = std::make_unique<unit::UnitLock>(s.ctx);
    if (!s.lock->acquire()) return unit::kUnitBusy;
    // Replacements a crash interrupted are rolled back before any table is read.
    if (std::string problem; !recoverinstallation(&problem)) return problem;
    // The login's steps for a unit user.
    const auto missing = data.missingunittables(l.dwtablepre);
    // Only the missing unit tables are copied into dwworkdb; the layout update, the temporary
    // tables and the unit's own recovery then follow in that order.
    if (!missing.empty() && !data.copyunittables(l.dwtablepre, missing))
        return "the unit's tables cannot be created in dwworkdb";
    data.updatedwmodel(l);
    data.prepretable(l);
    unit::recoverunit(s.ctx);
    return {};
}

// Returns the first table entry whose words all equal the leading arguments and sets used to their
// count, e.g. "snapshot list" consumes two arguments; entries are tried in table order.
const Command* find(const std::vector<std::string>& args, std::size_t& used) {
    for (const Command& c : commands()) {
        const auto words = splitstr(c.name, " ");
        if (args.size() < words.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < words.size(); ++i)
            match = match && args[i] == words[i];
        if (match) {
            used = words.size();
            return &c;
        }
    }
    return nullptr;
}

} // namespace

// Messages with no buttons or only OK are logged as MSG and answered OK. For questions, an answer
// that is not among the offered buttons becomes Yes if offered, else OK; if OK is not offered
// either, Cancel if offered, else No. E.g. Yes|No with no answer function gives NoButton, which is
// not offered, so Yes.
ui::Button Port::message(const std::string& text, const std::string&, ui::Icon, int buttons) {
    shown_.push_back(text);
    if (buttons == ui::NoButton || buttons == ui::Ok) {
        err_ << "MSG " << TScenarioPort::escaped(text) << '\n';
        return ui::Ok;
    }
    ui::Button a = answer ? answer(text, buttons) : ui::NoButton;
    if (!(buttons & a)) a = (buttons & ui::Yes) ? ui::Yes : ui::Ok;
    if (!(buttons & a)) a = (buttons & ui::Cancel) ? ui::Cancel : ui::No;
    err_ << "ASK " << TScenarioPort::escaped(text) << " -> " << TScenarioPort::answername(a)
         << '\n';
    return a;
}

// A run has no screen to choose on: the choice is logged as UNEXPECTED and an empty path is
// returned.
std::string Port::chooseFolder(const std::string& caption, const std::string&) {
    err_ << "UNEXPECTED choice " << TScenarioPort::escaped(caption) << '\n';
    return {};
}

std::string Port::openFileName(const std::string& caption, const std::string&,
                               const std::string&) {
    err_ << "UNEXPECTED choice " << TScenarioPort::escaped(caption) << '\n';
    return {};
}

std::string Port::saveFileName(const std::string& caption, const std::string&,
                               const std::string&) {
    err_ << "UNEXPECTED choice " << TScenarioPort::escaped(caption) << '\n';
    return {};
}

Tsv::Tsv(std::vector<std::string> header) {
    row(header);
}

void Tsv::row(const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        text_ += (i ? "\t" : "") + workbook::escapefield(values[i]);
    text_ += '\n';
}

void Tsv::print() const {
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    // Flushed so the table reaches standard output before anything written later.
    std::fflush(stdout);
}

const unit::UnitRow* findrow(const std::vector<unit::UnitRow>& rows, const Session& s,
                             const Args& a) {
    // positional[0] and [1] are taken as present, as the command's minargs require; a third
    // positional overrides the login's unit.
    const std::string xxdm = a.positional.size() > 2 ? a.positional[2] : s.ctx.login.xxdm;
    for (const auto& r : rows)
        if (r.sqlbm == a.positional[0] && r.xkm == a.positional[1] && r.xxdm == xxdm) return &r;
    return nullptr;
}

const CommandTable& commands() {
    // Built once on the first call; the order of the add calls decides the order in which find
    // tries the commands and in which usage lists them.
    static const CommandTable table = [] {
        CommandTable t;
        addunitcommands(t);
        addsubmitcommands(t);
        addexchangecommands(t);
        addbackupcommands(t);
        return t;
    }();
    return table;
}

int usage() {
    std::cerr << "usage:\n";
    for (const Command& c : commands())
        std::cerr << "  pelunit " << c.name << " INSTALLDIR \"XMBH;1;XXDM\""
                  << (c.usage.empty() ? "" : " ") << c.usage << '\n';
    return kCannotRun;
}

int run(const std::vector<std::string>& argv) {
    std::size_t used = 0;
    const Command* c = find(argv, used);
    if (!c) return usage();
    // rest holds INSTALLDIR, the login text and then the command's own arguments.
    std::vector<std::string> rest(argv.begin() + static_cast<long>(used), argv.end());
    if (rest.size() < 2) return usage();
    // The program's folder is set from it: a relative path would follow the working folder.
    std::error_code ec;
    std::string install = std::filesystem::absolute(rest[0], ec).lexically_normal().string();
    while (install.size() > 1 && install.back() == '/') install.pop_back(); // "." gives "/x/"
    const std::string logintext = rest[1];
    Args args;
    for (std::size_t i = 2; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // An argument starting with "--" must be one of the command's flags or options; an option
        // takes the next argument as its value, and an option at the end with no value is reported
        // as unknown.
        if (a.rfind("--", 0) == 0) {
            if (std::find(c->flags.begin(), c->flags.end(), a) != c->flags.end()) {
                args.flags.insert(a);
            } else if (std::find(c->options.begin(), c->options.end(), a) != c->options.end() &&
                       i + 1 < rest.size()) {
                args.options[a] = rest[++i];
            } else {
                return cannot("unknown option " + a + " for " + c->name);
            }
        } else {
            args.positional.push_back(a);
        }
    }
    // Counted after the flags and options have been taken out, so only the positional arguments
    // are checked against minargs and maxargs.
    if (args.positional.size() < c->minargs || args.positional.size() > c->maxargs)
        return usage();
    // The port is installed for the whole run, so every message from the flows reaches standard
    // error through it.
    Port port(std::cerr);
    ui::ScopedPort scoped(port);
    Session s;
    s.port = &port;
    const std::string why = login(s, install, logintext);
    if (!why.empty()) return cannot(why);
    // An exception from a command becomes exit 2 with its text.
    try {
        return c->run(s, args);
    } catch (const std::exception& e) {
        return cannot(e.what());
    }
}

} // namespace pelunit
