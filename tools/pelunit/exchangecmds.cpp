// pelunit upload, backup-download: the unit's exchanges with the center as the unit window runs
// them (the upload with its center copy, the server backup), with the center account's
// password read from the first line of standard input.
#include "client/flows/unit/submission.h"
#include "client/flows/unit/unitlist.h"
#include "client/flows/unitexchange/uploadforms.h"
#include "fs/filenames.h"
#include "tools/pelunit/pelunit.h"

#include <cstdio>
#include <iostream>

namespace pelunit {

namespace {

// Exit codes beyond pelunit's own: 3 when the center refuses, including a wrong account password
// when the upload starts, and 4 when the center accepted the package but it was not installed.
constexpr int kCenterRefused = 3;
constexpr int kNotInstalled = 4;

// The password: standard input's first line (never an argument or the environment).
bool readpassword(std::string& password) {
    // With no line to read (closed input) this fails, so a run without piped input stops instead
    // of going on without a password; a trailing carriage return of a CRLF line is dropped.
    if (!std::getline(std::cin, password)) return false;
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

unitexchange::ExchangePanel panel() {
    unitexchange::ExchangePanel p;
    // A line only when the figures move: transfers report the same count more than once.
    p.bytes = [last = std::string()](const std::string& stage, std::uint64_t done,
                                      std::uint64_t total) mutable {
        // The previous line lives in the lambda's own mutable capture, so each panel filters
        // repeats on its own; e.g. "upload 100/200" reported twice writes one line.
        std::string line = "PROGRESS " + stage + ' ' + std::to_string(done) + '/' +
                           std::to_string(total);
        if (line == last) return;
        std::cerr << line << '\n';
        last = std::move(line);
    };
    return p;
}

// Failed, and any kind not listed, falls through to kRefused (1).
int exitcode(const unitexchange::ExchangeResult& r) {
    switch (r.kind) {
    case unitexchange::ExchangeResult::Done: return kDone;
    case unitexchange::ExchangeResult::Refused: return kCenterRefused;
    case unitexchange::ExchangeResult::AcceptedNotInstalled: return kNotInstalled;
    case unitexchange::ExchangeResult::Failed: break;
    }
    return kRefused;
}

// An explicit --account wins; otherwise uploadaccount derives the account from the login.
std::string account(const Session& s, const Args& a) {
    return a.options.count("--account") ? a.options.at("--account")
                                        : unitexchange::uploadaccount(s.ctx.login);
}

int upload(Session& s, const Args& a) {
    std::string password;
    if (!readpassword(password)) {
        std::cerr << "pelunit: the password is read from the first line of standard input\n";
        return kCannotRun;
    }
    // The package goes through zipfile, as the submission sends it.
    const std::string source =
        a.options.count("--package") ? a.options.at("--package") : unit::keptpackage(s.ctx);
    // The package is always sent from zipdir under the context's package name; the source (the
    // --package file or the kept package) is copied there only when the two paths resolve to
    // different files.
    const std::string package = s.ctx.zipdir + s.ctx.packagename() + ".zip";
    if (!fsx::isRegularFile(source)) {
        std::cerr << "MSG 没有可提交的数据包：" << source << '\n';
        return kRefused;
    }
    if (fsx::resolvePath(source) != fsx::resolvePath(package) &&
        !fsx::copyFile(fsx::resolvePath(source), package)) {
        std::cerr << "MSG 数据包不能复制到：" << package << '\n';
        return kRefused;
    }
    // A negative version means there is no current version, so the upload is refused before any
    // exchange starts; a valid one becomes the session's last server version.
    const int bbh = unit::getcurrbbh(s.ctx);
    if (bbh < 0) {
        std::cerr << "MSG " << unit::kNoVersion << '\n';
        return kRefused;
    }
    s.ctx.session->lastserverbbh = bbh;
    const std::string code = account(s, a);
    unitexchange::AccountCheck check = unitexchange::AccountCheck::Ok;
    // The account callback ignores its arguments and returns the given code and the password read,
    // so no prompt is shown; when no exchange starts, a WrongPassword check gives exit 3 and
    // anything else exit 1.
    auto exchange = unitexchange::startsubmitupload(
        s.ctx, panel(), package,
        [&](const std::string&, const std::string&) {
            return std::optional<ui::CenterAccount>(ui::CenterAccount{code, password});
        },
        nullptr, &check);
    if (!exchange)
        return check == unitexchange::AccountCheck::WrongPassword ? kCenterRefused : kRefused;
    // Blocks until the exchange has finished; result() is read only after that.
    unitexchange::waitfor(*exchange);
    const auto& r = exchange->result();
    if (a.has("--timing")) {
        std::cerr << "CLOCK upload " << r.uploadseconds << '\n';
        if (r.accepted) std::cerr << "CLOCK download " << r.downloadseconds << '\n';
    }
    // INSTALLED is 1 only for Done, so an upload that was accepted but not installed prints
    // ACCEPTED 1 and INSTALLED 0, and exits 4.
    Tsv out({"ACCEPTED", "BBH", "INSTALLED", "ATTEMPTS"});
    out.row({r.accepted ? "1" : "0", std::to_string(r.number),
             r.kind == unitexchange::ExchangeResult::Done ? "1" : "0", std::to_string(r.attempts)});
    out.print();
    return exitcode(r);
}

int backupdownload(Session& s, const Args& a) {
    std::string password;
    if (!readpassword(password)) {
        std::cerr << "pelunit: the password is read from the first line of standard input\n";
        return kCannotRun;
    }
    const std::string folder = a.positional[0];
    if (!fsx::makeDirs(folder)) {
        std::cerr << "MSG 不能创建目录：" << folder << '\n';
        return kCannotRun;
    }
    // The project's letters are appended unless the code already contains them somewhere, so a
    // code given with the letters is sent unchanged.
    std::string code = a.options.count("--account") ? a.options.at("--account") : s.ctx.login.logincode;
    const std::string letters = unitexchange::projectletters(s.ctx.login.xmbh);
    if (code.find(letters) == std::string::npos) code += letters;
    unitexchange::UnitExchange exchange(s.ctx, panel());
    exchange.setaccount(code, password);
    exchange.startbackup(folder);
    unitexchange::waitfor(exchange);
    const auto& r = exchange.result();
    if (a.has("--timing")) std::cerr << "CLOCK download " << r.downloadseconds << '\n';
    // The FILE table is printed only when a file was saved, so a download that saved nothing
    // writes nothing to standard output.
    if (!r.saved.empty()) {
        Tsv out({"FILE"});
        out.row({r.saved});
        out.print();
    }
    return exitcode(r);
}

} // namespace

// upload takes no positional arguments and backup-download exactly one (the folder); --timing is a
// flag, while --account and --package take a value.
void addexchangecommands(CommandTable& t) {
    t.push_back({"upload", "[--account CODE] [--package FILE] [--timing]  (password: first line of stdin)",
                 0, 0, {"--timing"}, {"--account", "--package"}, upload});
    t.push_back({"backup-download", "FOLDER [--account CODE] [--timing]  (password: first line of stdin)",
                 1, 1, {"--timing"}, {"--account"}, backupdownload});
}

} // namespace pelunit
