/*
 * Backs the account and error windows of an exchange: the center account is derived from the login
 * code and checked by a cookie step and a login request, then the upload or the server backup is
 * started. Both start functions create the UnitExchange and take its lock before any prompt. Each
 * early exit re-enables the panel it disabled and returns null, and an exchange that started is
 * handed back to the caller.
 */
#include "client/flows/unitexchange/uploadforms.h"

#include "client/flows/session/prompts.h"
#include "client/flows/unit/submission.h"
#include "common/log.h"
#include "fs/filenames.h"
#include "ui/port.h"

namespace unitexchange {

// An xmbh of fewer than two characters is returned whole; "SH01" gives "SH".
std::string projectletters(const std::string& xmbh) { return xmbh.substr(0, 2); }

std::string uploadaccount(const TLoginSession& login) {
    const std::string letters = projectletters(login.xmbh);
    // The letters may sit anywhere in the code: "10001" with "SH01" becomes "10001SH", while
    // "SH10001" stays as it is. Empty letters are always found, so the code is left unchanged.
    if (login.logincode.find(letters) == std::string::npos) return login.logincode + letters;
    return login.logincode;
}

AccountCheck checkaccount(const CenterPlace& place, const std::string& account,
                          const std::string& password) {
    CenterClient client(place);
    if (!client.cookiestep()) return AccountCheck::Network;
    const http::Response r = http::get(client.loginurl(account, password, "upload_xk"),
                                       std::chrono::seconds(60), client.headers(), 1u << 20);
    // A transport error or a missing status counts as Network; every other reply, whether a
    // non-200 status or a 200 whose lines loginsucess rejects, counts as a wrong password.
    if (!r.error.empty() || r.status == 0) return AccountCheck::Network;
    if (r.status == 200 && loginsucess(replylines(r.body))) return AccountCheck::Ok;
    return AccountCheck::WrongPassword;
}

std::string accountcheckmessage(AccountCheck check) {
    switch (check) {
    case AccountCheck::Ok: return {};
    case AccountCheck::WrongPassword: return kWrongPassword;
    case AccountCheck::Network: return kNetworkFailed;
    case AccountCheck::Cancelled: return {};
    }
    return {};
}

std::unique_ptr<UnitExchange> startsubmitupload(const unit::UnitContext& ctx, ExchangePanel panel,
                                                const std::string& package, const AskAccount& ask,
                                                QObject* parent, AccountCheck* check) {
    // Re-enables the button bar and returns nullptr, which converts to an empty unique_ptr.
    auto stop = [&panel] {
        if (panel.buttons) panel.buttons(true);
        return nullptr;
    };
    // Nobody types a password for an exchange that could not run.
    auto exchange = std::make_unique<UnitExchange>(ctx, panel, parent);
    if (!exchange->acquire()) return stop();
    const std::string account = uploadaccount(ctx.login);
    const std::optional<ui::CenterAccount> answer =
        ask ? ask(kUploadCaption, account) : ui::port().askCenterAccount(kUploadCaption, account);
    // Writes go to the caller's check or to a local. Cancelled is set first, so a dismissed prompt
    // reports it, while a lock failure leaves the caller's value untouched.
    AccountCheck ignored;
    AccountCheck& verdict = check ? *check : ignored;
    verdict = AccountCheck::Cancelled;
    if (!answer) return stop();
    verdict = checkaccount(centerplace(ctx), answer->account, answer->password);
    if (verdict != AccountCheck::Ok) {
        ui::port().error(accountcheckmessage(verdict));
        return stop();
    }
    exchange->setaccount(answer->account, answer->password);
    // No stop() here, because a failed start has already shown the error window. The declared
    // number is the session's lastserverbbh.
    if (!exchange->startupload(package, ctx.session->lastserverbbh)) return nullptr;
    return exchange;
}

std::string contactnote(const std::string& telephone) {
    return "如果多次提交仍失败，请与Arlenby联系\r\n联系电话：" + telephone;
}

std::string testconnection(const CenterPlace& place) {
    CenterClient client(place);
    if (!client.cookiestep()) {
        ui::port().error(N1(place.host));
        return N1(place.host);
    }
    ui::port().inform(kConnectionOk);
    return kConnectionOk;
}

bool exportpackage(const unit::UnitContext& ctx, std::string* saved) {
    const std::string folder = choosefolder("选择导出数据文件的目录");
    if (folder.empty()) return false;
    std::string why;
    // An empty path means nothing was written; the reason goes only to the log, and the user sees
    // kExportFailed.
    const std::string path =
        savewithoutreplacing(unit::keptpackage(ctx), folder, ctx.packagename(), &why);
    if (path.empty()) {
        writelog("export of the package: " + why);
        ui::port().error(kExportFailed);
        return false;
    }
    if (saved) *saved = path;
    ui::port().inform("导出提交数据包成功，数据包导出到" + path);
    return true;
}

std::unique_ptr<UnitExchange> btServerBackClick(const unit::UnitContext& ctx, ExchangePanel panel,
                                                const std::function<bool()>& openrecover,
                                                QObject* parent) {
    // Cleared first, so a backup the user cancels also leaves it false.
    ctx.session->submitdownload = false;
    auto enable = [&panel](bool on) {
        if (panel.maintenance) panel.maintenance(on);
    };
    enable(false);
    // An unset or declined dialog stops before the lock is taken, and the lock is taken before the
    // folder and account prompts.
    if (!openrecover || !openrecover()) {
        enable(true);
        return nullptr;
    }
    auto exchange = std::make_unique<UnitExchange>(ctx, panel, parent);
    if (!exchange->acquire()) {
        enable(true);
        return nullptr;
    }
    const std::string folder = choosefolder(kServerBackupFolderCaption);
    if (folder.empty()) {
        enable(true);
        return nullptr;
    }
    // Pre-filled with the bare login code, unlike uploadaccount.
    std::string account = ctx.login.logincode, password;
    if (!askcenteraccount(kServerBackupAccountCaption, account, password,
                          projectletters(ctx.login.xmbh))) {
        enable(true);
        return nullptr;
    }
    exchange->setaccount(account, password);
    if (!exchange->startbackup(folder)) return nullptr;
    return exchange;
}

} // namespace unitexchange
