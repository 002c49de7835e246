/*
 * Runs the unit's two exchanges with the center as a QObject driven by the signals of its worker
 * threads. startupload sends the package through TUploadtrd, and once the center accepts it,
 * afterpost downloads the center copy; startbackup downloads the copy alone. The exchange lock is
 * held from acquire until end, which emits finished. downloaded routes the copy, inside the
 * panel's unit lock when one is given, to IdFTP1Disconnected (server backup or SH install) or
 * IdFTP1Disconnected_dq (DQ install), and both check it with readcopy first. finish restores the
 * panel, stores and shows the result, then ends the run.
 */
#include "client/flows/unitexchange/exchangeflow.h"

#include "client/flows/session/centerreply.h"
#include "client/flows/unit/snapshots.h"
#include "common/dates.h"
#include "common/log.h"
#include "common/packages.h"
#include "common/stagedswap.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/gbk.h"
#include "text/textutil.h"
#include "ui/port.h"
#include "updater/flows/downloadtrd.h"

#include <QEventLoop>

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace unitexchange {

CenterPlace centerplace(const unit::UnitContext& ctx) {
    CenterPlace p;
    p.base = centerbaseurl(ctx.dm->centerhost, ctx.dm->centerport);
    // Messages name centerwebsite when it is set, but the base address is always built from
    // centerhost and centerport.
    p.host = ctx.dm->centerwebsite.empty() ? ctx.dm->centerhost : ctx.dm->centerwebsite;
    return p;
}

Route routeof(const std::string& xmbh) {
    // rfind at position 0 is a case-sensitive prefix test: "DQ01" takes the DQ route, while "dq01"
    // or any other code takes SH.
    return xmbh.rfind("DQ", 0) == 0 ? Route::DQ : Route::SH;
}

UnitExchange::UnitExchange(const unit::UnitContext& ctx, ExchangePanel panel, QObject* parent)
    : QObject(parent), ctx_(ctx), panel_(std::move(panel)), place_(centerplace(ctx)) {}

UnitExchange::~UnitExchange() = default;

void UnitExchange::setaccount(const std::string& account, const std::string& password) {
    account_ = account;
    password_ = password;
}

void UnitExchange::cancel() {
    if (upload_) upload_->cancel();
    if (download_) download_->cancel();
}

// Only after an accepted upload, so a later download or install failure still tells the user the
// center holds the submission. For example, number 42 prepends "中心已接收本次提交（版本号：SH00042）。".
std::string UnitExchange::prefixed(const std::string& message) const {
    return result_.accepted ? acceptedprefix(result_.number) + message : message;
}

bool UnitExchange::acquire() {
    // A lock this object already holds is reused. A failed attempt drops the lock object and
    // leaves kExchangeBusy as the result message.
    if (lock_ && lock_->held()) return true;
    lock_ = std::make_unique<ExchangeLock>(ctx_);
    if (acquireorinform(*lock_)) return true;
    lock_.reset();
    result_.message = kExchangeBusy;
    return false;
}

void UnitExchange::end() {
    // running_ is false and the lock dropped before finished is emitted, so a listener already
    // sees the run as over.
    running_ = false;
    lock_.reset();
    emit finished();
}

void UnitExchange::finish(ExchangeResult::Kind kind, const std::string& message, bool error) {
    if (panel_.hide) panel_.hide();
    if (panel_.buttons) panel_.buttons(true);
    if (panel_.maintenance) panel_.maintenance(true);
    result_.kind = kind;
    result_.message = message;
    // An empty message shows no box at all. error chooses between an error box and an information
    // box.
    if (!message.empty()) {
        if (error) ui::port().error(message);
        else ui::port().inform(message);
    }
    end();
}

bool UnitExchange::startupload(const std::string& package, long declared) {
    // Cleared first so that accepted and number from an earlier run cannot prefix this run's
    // messages.
    result_ = {};
    if (!acquire()) {
        if (panel_.buttons) panel_.buttons(true);
        return false;
    }
    package_ = package;
    folder_.clear();
    declared_ = declared;
    // Marks the run as a submission for startdownload, downloaded and readcopy; startbackup clears
    // it.
    ctx_.session->submitdownload = true;
    ctx_.session->lasterrortext.clear();
    if (panel_.buttons) panel_.buttons(false);
    if (panel_.show) panel_.show("正在提交数据......");
    UploadRequest q;
    q.place = place_;
    q.account = account_;
    q.password = password_;
    q.xmbh = ctx_.login.xmbh;
    q.xxdm = ctx_.login.xxdm;
    q.package = package;
    q.bindir = ctx_.bindir;
    q.declared = declared;
    // If the thread cannot be built, N8 is shown and the lock dropped without end(). finished is
    // then never emitted, and running_ stays false, so waitfor returns at once.
    try {
        upload_ = std::make_unique<TUploadtrd>(std::move(q));
    } catch (const std::exception& e) {
        writelog(std::string("TUploadtrd: ") + e.what());
        if (panel_.buttons) panel_.buttons(true);
        if (panel_.hide) panel_.hide();
        if (panel_.uploaderr) panel_.uploaderr(N8);
        else ui::port().error(N8);
        result_.message = N8;
        lock_.reset();
        return false;
    }
    connect(upload_.get(), &TUploadtrd::completed, this, &UnitExchange::afterpost);
    connect(upload_.get(), &TUploadtrd::progress, this, [this](quint64 done, quint64 total) {
        if (panel_.bytes) panel_.bytes("upload", done, total);
    });
    running_ = true;
    // Times the upload for result_.uploadseconds. startdownload resets it for the download.
    clock_ = std::chrono::steady_clock::now();
    upload_->start();
    return true;
}

void UnitExchange::afterpost() {
    const UploadOutcome o = upload_->outcome();
    result_.uploadseconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_).count();
    result_.attempts = o.attempts;
    sha256_ = o.sha256;
    ctx_.session->lasterrortext = o.errortext;
    // Every outcome other than Accepted ends the run here. The center's number is kept for the
    // result even on failure.
    if (o.kind != UploadOutcome::Accepted) {
        result_.number = o.number;
        if (o.kind == UploadOutcome::Conflict) {
            // The sheets carry a number the center has given away: they must be made again.
            ctx_.session->unitpackagestale = true;
            // lastserverbbh changes only when the conflict reply carried a number.
            if (o.number >= 0) ctx_.session->lastserverbbh = static_cast<int>(o.number);
        }
        // Answers the center gave count as Refused. Every other failed outcome, such as a
        // transport failure, counts as Failed.
        const bool refused = o.kind == UploadOutcome::Login || o.kind == UploadOutcome::Period ||
                             o.kind == UploadOutcome::Conflict || o.kind == UploadOutcome::Refused;
        if (panel_.hide) panel_.hide();
        if (panel_.buttons) panel_.buttons(true);
        if (panel_.uploaderr) panel_.uploaderr(o.errortext);
        else ui::port().error(o.errortext);
        result_.kind = refused ? ExchangeResult::Refused : ExchangeResult::Failed;
        result_.message = o.errortext;
        end();
        return;
    }
    // Set before the download, so any later failure is reported as AcceptedNotInstalled and
    // carries the accepted prefix.
    result_.accepted = true;
    result_.number = o.number;
    writelog("提交已被中心接收，版本号 " + std::to_string(o.number));
    // The version rows stay until a copy is installed.
    if (panel_.show) panel_.show("正在下载中心版本......");
    ctx_.session->lasterrortext.clear();
    startdownload();
}

bool UnitExchange::startbackup(const std::string& folder) {
    result_ = {};
    if (!acquire()) {
        if (panel_.maintenance) panel_.maintenance(true);
        return false;
    }
    package_.clear();
    folder_ = folder;
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    // A backup declares no number and sends no package, so declared_ is -1 and package_ is empty.
    declared_ = -1;
    ctx_.session->submitdownload = false;
    if (panel_.maintenance) panel_.maintenance(false);
    if (panel_.show) panel_.show("正在进行下载，请稍候...");
    running_ = true;
    startdownload();
    return true;
}

void UnitExchange::startdownload() {
    // Each download uses a fresh client, so its cookie comes from this run's own cookiestep.
    CenterClient client(place_);
    if (!client.cookiestep()) {
        // A submission reports kDownloadFailed behind the accepted prefix. A server backup names
        // the center's host with N4.
        const std::string text =
            ctx_.session->submitdownload ? prefixed(kDownloadFailed) : N4(place_.host);
        finish(result_.accepted ? ExchangeResult::AcceptedNotInstalled : ExchangeResult::Failed,
               text, true);
        return;
    }
    http::DownloadOptions o;
    o.headers = client.headers();
    // This is the same file that readcopy, installshcopy and the server backup later open.
    const std::string target = ctx_.zipdir + ctx_.packagename() + ".zip";
    download_ = std::make_unique<TDownloadtrd>(
        client.loginurl(account_, password_, "generate_xk", ctx_.login.xmbh), target, o);
    connect(download_.get(), &TDownloadtrd::completed, this, &UnitExchange::downloaded);
    connect(download_.get(), &TDownloadtrd::progress, this, [this](quint64 done, quint64 total) {
        if (panel_.bytes) panel_.bytes("download", done, total);
    });
    clock_ = std::chrono::steady_clock::now();
    download_->start();
}

void UnitExchange::downloaded() {
    result_.downloadseconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_).count();
    auto handle = [this] {
        // A server backup always takes IdFTP1Disconnected. Only a submission on the DQ route goes
        // to IdFTP1Disconnected_dq.
        if (!ctx_.session->submitdownload || routeof(ctx_.login.xmbh) == Route::SH)
            IdFTP1Disconnected();
        else IdFTP1Disconnected_dq();
    };
    if (!panel_.withunitlock) {
        handle();
    } else if (!panel_.withunitlock(handle) && running_) {
        // The unit's data is being changed by another program: nothing was installed.
        finish(result_.accepted ? ExchangeResult::AcceptedNotInstalled : ExchangeResult::Failed,
               result_.accepted ? prefixed(unit::kUnitBusy) : std::string(), true);
    }
}

bool UnitExchange::readcopy() {
    const bool submit = ctx_.session->submitdownload;
    const ExchangeResult::Kind failed =
        result_.accepted ? ExchangeResult::AcceptedNotInstalled : ExchangeResult::Failed;
    const http::DownloadResult& d = download_->result();
    if (!d.ok) {
        writelog("center copy: " + d.error);
        finish(failed, prefixed(kDownloadFailed), true);
        return false;
    }
    const std::string B = ctx_.packagename();
    const std::string file = ctx_.zipdir + B + ".zip";
    if (ctx_.closequeries) ctx_.closequeries();
    // A version table from an earlier copy must not stand in for this one's.
    if (!fsx::removeFile(ctx_.unzipdir + ctx_.versiontable() + ".dbf")) {
        finish(failed, prefixed(kCopyFailed), true);
        return false;
    }
    std::string why;
    if (!unpacksubmission(file, ctx_.unzipdir, {}, false, {},
                          unitpackagerules(PackageKind::CenterCopy), {}, &why)) {
        writelog("center copy refused: " + why);
        // Not a package: the center answered with a page.
        std::ifstream in(fsx::resolvePath(file), std::ios::binary);
        // Reads at most 64 KiB of the download to tell what the center sent; gcount trims the
        // buffer to the bytes actually read.
        std::string head(64 * 1024, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        // The page may come in UTF-8 or GBK.
        if (head.find("密码") != std::string::npos ||
            head.find(gbk::fromUtf8("密码")) != std::string::npos) {
            // A page mentioning 密码 after an accepted upload stays AcceptedNotInstalled. Without an
            // accepted upload the account itself was refused.
            finish(result_.accepted ? failed : ExchangeResult::Refused, prefixed(kBadAccount), true);
        } else if (submit && routeof(ctx_.login.xmbh) == Route::SH) {
            finish(failed, prefixed(kSubmitBadData), true);
        } else {
            finish(failed, prefixed(kDownloadFailed), true);
        }
        return false;
    }
    rows_.clear();
    try {
        sql::Query q(&ctx_.input(), "qbbh");
        q.setSql("select * from " + ctx_.versiontable());
        q.open();
        // Every row of the version table is collected. Fields that are absent leave the VersionRow
        // defaults.
        for (q.first(); !q.eof(); q.next()) {
            VersionRow r;
            if (auto* f = q.findField("xmbh")) r.xmbh = text::trim(f->asString());
            if (auto* f = q.findField("xxdm")) r.xxdm = text::trim(f->asString());
            if (auto* f = q.findField("xlh")) r.xlh = text::trim(f->asString());
            if (auto* f = q.findField("bbh")) {
                const std::string v = text::trim(f->asString());
                // A bbh of one to nine digits is read; anything else keeps the row's default.
                if (!v.empty() && v.size() <= 9 && v.find_first_not_of("0123456789") == std::string::npos)
                    r.bbh = std::stol(v);
            }
            rows_.push_back(r);
        }
    } catch (const std::exception& e) {
        writelog("center copy version table: " + std::string(e.what()));
        finish(failed, prefixed(submit ? kSubmitBadData : kDownloadBadData), true);
        return false;
    }
    // Another project's or unit's copy is never taken for this one's.
    for (const auto& r : rows_) {
        // The project code is compared ignoring case, the unit code exactly. An empty table passes
        // this loop.
        if (text::upper(r.xmbh) != text::upper(ctx_.login.xmbh) || r.xxdm != ctx_.login.xxdm) {
            writelog("center copy of " + r.xmbh + "/" + r.xxdm + " refused");
            finish(failed, prefixed(kForeignCopy), true);
            return false;
        }
    }
    if (submit) {
        // The copy must be the one of this submission: its number and its package's digest.
        const bool ours = rows_.size() == 1 && rows_[0].bbh == result_.number &&
                          !sha256_.empty() && text::lower(rows_[0].xlh) == sha256_.substr(0, 40);
        if (!ours) {
            writelog("center copy is not the one of the submission numbered " +
                     std::to_string(result_.number));
            finish(failed, prefixed(kDownloadFailed), true);
            return false;
        }
    }
    return true;
}

bool UnitExchange::installshcopy() {
    std::string why;
    const std::string B = ctx_.packagename();
    // The snapshot comes before anything is replaced. An empty name means it failed, and nothing
    // is installed.
    if (unit::takesnapshot(ctx_, "安装中心版本", B, why).empty()) {
        finish(ExchangeResult::AcceptedNotInstalled, prefixed(unit::kSnapshotFailed + why), true);
        return false;
    }
    // The SH route unpacks the copy only into downdir.
    if (!unpacksubmission(ctx_.zipdir + B + ".zip", ctx_.downdir, {}, false, {},
                          unitpackagerules(PackageKind::CenterCopy), {}, &why)) {
        writelog("center copy not installed: " + why);
        finish(ExchangeResult::AcceptedNotInstalled, prefixed(kCopyFailed), true);
        return false;
    }
    return true;
}

void UnitExchange::IdFTP1Disconnected() {
    if (!readcopy()) return;
    if (!ctx_.session->submitdownload) {
        // The server backup: only the file is written, in the chosen folder.
        std::string why;
        // The copy is written under a fresh name in folder_. A name already in use is never
        // overwritten.
        const std::string saved = savewithoutreplacing(ctx_.zipdir + ctx_.packagename() + ".zip",
                                                       folder_, ctx_.packagename(), &why);
        if (saved.empty()) {
            writelog("server backup: " + why);
            finish(ExchangeResult::Failed, kBackupSaveFailed + folder_, true);
            return;
        }
        result_.saved = saved;
        finish(ExchangeResult::Done, kBackupSaved + saved, false);
        return;
    }
    if (!installshcopy()) return;
    finish(ExchangeResult::Done, kSubmitDone, false);
}

void UnitExchange::IdFTP1Disconnected_dq() {
    if (!readcopy()) return;
    const std::string pre = ctx_.dwtablepre();
    // Every table file and extra file must be present under the unit's prefix in unzipdir. A
    // single missing one stops the run before anything is replaced.
    std::vector<std::string> names = dm().tablefilelist;
    names.insert(names.end(), dm().extrafilelist.begin(), dm().extrafilelist.end());
    for (const auto& n : names) {
        if (!fsx::exists(ctx_.unzipdir + pre + n)) {
            finish(ExchangeResult::AcceptedNotInstalled, prefixed(kDownloadMissing), true);
            return;
        }
    }
    // xm_gg_bbh.dbf is added after the presence check, so it is installed without being required
    // by it.
    names.push_back("xm_gg_bbh.dbf");
    auto install = [&](const std::string& dir, std::string& why) {
        std::vector<InstallFile> files;
        for (const auto& n : names)
            files.push_back({fsx::resolvePath(ctx_.unzipdir + pre + n), dir + pre + n});
        // Each file keeps its name in the target folder, and that folder's own journal covers the
        // swap.
        return installstaged(dir + pre + "centercopy.journal", dir, files, {}, &why);
    };
    std::string why;
    if (unit::takesnapshot(ctx_, "安装中心版本", ctx_.packagename(), why).empty()) {
        finish(ExchangeResult::AcceptedNotInstalled, prefixed(unit::kSnapshotFailed + why), true);
        return;
    }
    if (ctx_.closequeries) ctx_.closequeries();
    // The reported data first, then the work tables: each folder's files are swapped under a
    // journal of that folder (which its recovery rolls back), so an end in between leaves the
    // reported copy and the unit's own tables, as a failed automatic backup does.
    if (!install(ctx_.downdir, why)) {
        writelog("center copy not installed in downloaddb: " + why);
        finish(ExchangeResult::AcceptedNotInstalled, prefixed(kCopyFailed), true);
        return;
    }
    std::string name;
    // The automatic backup is packed between the two installs, after downdir is replaced and
    // before the work tables are. A failure here leaves the work tables untouched.
    if (!packunitbackup(PackageKind::AutomaticBackup, ctx_.backupdir, name, {}, &why)) {
        writelog("automatic backup: " + why);
        finish(ExchangeResult::AcceptedNotInstalled,
               prefixed("文件压缩时出现异常，请确认没有打开本系统中的DBF或DOC文件!"), true);
        return;
    }
    if (!install(ctx_.workdir, why)) {
        writelog("center copy not installed in dwworkdb: " + why);
        finish(ExchangeResult::AcceptedNotInstalled, prefixed(kCopyFailed), true);
        return;
    }
    // The list is refreshed before the done message. The window closes only after that message has
    // been shown.
    if (ctx_.refreshlist) ctx_.refreshlist();
    finish(ExchangeResult::Done, kSubmitDoneDq, false);
    if (panel_.closewindow) panel_.closewindow();
}

void waitfor(UnitExchange& exchange) {
    if (!exchange.running()) return;
    QEventLoop loop;
    QObject::connect(&exchange, &UnitExchange::finished, &loop, &QEventLoop::quit);
    // The check after connect keeps exec from waiting for a finished signal that was already
    // emitted.
    if (exchange.running()) loop.exec();
}

std::string savewithoutreplacing(const std::string& file, const std::string& folder,
                                 const std::string& base, std::string* reason) {
    auto failed = [&](const std::string& why) {
        if (reason) *reason = why;
        return std::string();
    };
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // The hidden .part file sits in the target folder itself, so link() below stays on one
    // filesystem.
    const std::string temp = dir + "." + base + ".zip.part";
    if (!fsx::copyFile(fsx::resolvePath(file), temp)) {
        fsx::removeFile(temp);
        return failed("cannot write " + temp);
    }
    std::string day = datetostr(today());
    // The dashes of today's date are removed, so yyyy-mm-dd becomes yyyymmdd for backupname.
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    // link() never replaces: a name another program took meanwhile makes it try the next.
    for (int i = 0; i < 100; ++i) {
        // The plain base name is tried first, only while no such file exists; otherwise the name
        // comes from backupname. At most 100 names are tried.
        const std::string name = i == 0 && !fsx::exists(dir + base + ".zip")
                                      ? base + ".zip"
                                      : backupname(dir, base + "_", day) + ".zip";
        if (fsx::exists(dir + name)) continue;
        if (::link(temp.c_str(), (dir + name).c_str()) == 0) {
            ::unlink(temp.c_str());
            return dir + name;
        }
        // EEXIST means another program took the name between the check and the link, so the next
        // name is tried. Any other error stops the loop.
        if (errno != EEXIST) break;
    }
    ::unlink(temp.c_str());
    return failed("no free name in " + dir);
}

} // namespace unitexchange
