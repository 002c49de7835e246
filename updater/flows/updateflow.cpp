/*
 * Drives the updater from the version check to installation as a chain of Qt callbacks on this
 * object's thread. connectcenter fetches the version list on a worker thread and posts the reply
 * to versionreply, which fills items, updatedata and updateprogram. btUpdateClick then runs
 * checkprograms, startupdate (manifest and signature), manifestarrived (signature, listing and
 * version check), update (unit list, then the TUpdatetrd chains) and afterbbh (staging the zips,
 * checking the new version table) before install. Each step either starts the next download or
 * ends in refuse, fail or finish; finish removes the downloads and releases the lock, and running_
 * keeps a second run from starting meanwhile.
 */
#include "updater/flows/updateflow.h"

#include "client/flows/session/centerreply.h"
#include "client/flows/session/versioncheck.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "http/http.h"
#include "sql/database.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/port.h"
#include "updater/flows/downloadtrd.h"
#include "updater/flows/updatetrd.h"

#include <QMetaObject>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace {

// The texts shown when a step stops for network or local reasons, chosen by the step or the file
// that failed; refusals of verification have their own texts below.
constexpr const char* kUnitListFailed = "不能正确下载单位代码信息！";
constexpr const char* kSystemFilesFailed = "更新系统文件异常,请先退出采集系统，然后再更新!";
constexpr const char* kDataFailed = "更新数据模版异常,请检查网络是否正常连接!";
constexpr const char* kAppFailed = "更新应用程序异常,请检查网络是否正常连接!";
constexpr const char* kModelFailed = "更新数据模版（2）异常,请检查网络是否正常连接!";
// The manifest and its signature are small; anything larger is no manifest.
constexpr std::uint64_t kManifestMaxBytes = 1 << 20;

// Reads the whole file in binary mode, so the signature is checked over exactly the bytes that
// were downloaded; nullopt only when the file cannot be opened.
std::optional<std::string> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A size or digest mismatch means the center delivered something other than what the manifest
// vouches for, so callers refuse instead of reporting a network failure.
bool mismatch(const http::DownloadResult& r) {
    return r.failure == http::DownloadFailure::Size || r.failure == http::DownloadFailure::Digest;
}

// Formats a version for log texts with the default stream formatting, e.g. 1.6 gives "1.6".
std::string numbertext(double v) {
    std::ostringstream ss;
    ss << v;
    return ss.str();
}

} // namespace

std::string signaturerefusal() { return "更新文件签名验证失败，未做任何更新！"; }
std::string filerefusal(const std::string& name) {
    return "更新文件“" + name + "”校验失败，未做任何更新！";
}
std::string downgraderefusal() { return "中心提供的版本低于本机版本，未做任何更新！"; }

// paths_ is built from ctx_.root after the move, which works because ctx_ is declared before
// paths_ in the class.
TUpdateFlow::TUpdateFlow(TUpdateContext context, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), paths_(ctx_.root) {}

// The flag is handed to http::get as its cancel flag; the join keeps the worker thread from
// outliving this object.
TUpdateFlow::~TUpdateFlow() {
    cancelversion_ = true;
    if (versionworker_.joinable()) versionworker_.join();
}

// ---- version check ------------------------------------------------------------------------

void TUpdateFlow::connectcenter() {
    // One fetch per object: the thread stays joinable until the destructor joins it, so every
    // later call returns here.
    if (versionworker_.joinable()) return;
    // Copies of the URL and timeout go into the worker, so the thread reads nothing of ctx_.
    const std::string url = ctx_.versionurl;
    const auto timeout = ctx_.versiontimeout;
    versionworker_ = std::thread([this, url, timeout] {
        // The reply body is capped at 1 MiB (1024 * 1024 bytes).
        http::Response r = http::get(url, timeout, {}, 1024 * 1024, &cancelversion_);
        // The queued call runs the check on this object's thread, where its state and signals
        // belong.
        QMetaObject::invokeMethod(
            this,
            [this, r = std::move(r)] {
                // A transport error is passed with status 0, so versionreply goes by the error
                // text.
                versionreply(r.error.empty() ? r.status : 0, r.body, r.error);
            },
            Qt::QueuedConnection);
    });
}

// Each call resets the state first, so a reply that cannot be read leaves the button disabled and
// no stale items.
void TUpdateFlow::versionreply(long status, const std::string& page, const std::string& error) {
    updateenabled = false;
    versionsknown = false;
    updatedata = updateprogram = false;
    items.clear();
    // Ends a check whose reply could not be read: shows the connection message and raises changed
    // and checked with the update still disabled.
    auto unreadable = [&] {
        status = 0;
        this->status = "服务器连接异常，请检查网络连接情况!";
        emit changed();
        emit checked();
    };
    if (!error.empty()) {
        writelog(" version list: " + error);
        ui::port().warn("不能正确连接服务器");
        unreadable();
        return;
    }
    // Only a 2xx reply is parsed, and replytext may still reject the page; a status of 500 and an
    // unreadable body both end in unreadable.
    const auto text = status >= 200 && status < 300 ? replytext(page) : std::nullopt;
    if (!text) {
        unreadable();
        return;
    }
    for (const auto& [name, version] : replyitems(*text)) {
        TVersionItem item;
        item.name = text::trim(name);
        item.center = text::trim(version);
        // The item whose name contains 据 is the data template; any other newer item makes this a
        // program update.
        item.data = item.name.find("据") != std::string::npos;
        try {
            // A center version of "1.6" against an installed 1.2 sets newer; a center version that
            // is no number is handled like a failure to read the local version.
            const auto center = versionnumber(item.center);
            if (!center) throw std::runtime_error("version " + item.center + " is no number");
            item.local = xtbbhversion(*ctx_.qModel, item.name);
            item.newer = *center > item.local;
        } catch (const std::exception& e) {
            writelog(" version check: " + std::string(e.what()));
            updatedata = updateprogram = true;
            items.clear();
            ui::port().warn("取本地数据异常");
            emit changed();
            emit checked();
            return;
        }
        // Picks which of the two flags the newer item sets.
        if (item.newer) (item.data ? updatedata : updateprogram) = true;
        items.push_back(item);
    }
    versionsknown = true;
    // The button follows whether the list had items at all, not whether any is newer; with none
    // newer, update() only refreshes the unit list.
    updateenabled = !items.empty();
    this->status = items.empty() ? "当前已经是最新版本!" : "已连接服务器，准备更新!";
    emit changed();
    emit checked();
}

// ---- update -------------------------------------------------------------------------------

void TUpdateFlow::addmessage(const std::string& text) {
    messages.push_back(text);
    emit messageadded(QString::fromStdString(text));
}

void TUpdateFlow::btUpdateClick() {
    // running_ stays set until finish or the in-use end, so clicks during an update are ignored.
    if (running_ || !updateenabled) return;
    running_ = true;
    outcome_ = TUpdateOutcome::None;
    // The pelrun grace period is counted from the click, so every retry of checkprograms shares
    // one deadline (8000 ms by default).
    inusedeadline_ = std::chrono::steady_clock::now() + ctx_.inusewait;
    emit changed();
    checkprograms();
}

// The programs of the installation must not run while their files are replaced. The pelrun
// that started the updater is given a moment to end.
void TUpdateFlow::checkprograms() {
    // The lock is tried without waiting; if another update holds it, the updater itself is
    // reported as busy.
    auto busy = programsinuse(paths_, ctx_.self);
    lock_ = std::make_unique<TUpdateLock>(paths_.lockfile(), false);
    if (!lock_->locked()) busy.push_back(ctx_.self);
    // On success the lock stays in lock_ for the whole update until finish resets it.
    if (busy.empty()) {
        startupdate();
        return;
    }
    // Released before retrying or giving up, so a waiting updater blocks no other.
    lock_.reset();
    // Retries only when every busy program is pelrun: busy = {pelrun} is retried every 100 ms
    // until the deadline, while busy = {pelrun, the updater} gives up at once.
    const bool onlypelrun = std::all_of(busy.begin(), busy.end(), [](const std::string& n) {
        return text::iequals(n, "pelrun");
    });
    if (onlypelrun && std::chrono::steady_clock::now() < inusedeadline_) {
        QTimer::singleShot(100, this, [this] { checkprograms(); });
        return;
    }
    std::string names;
    for (const auto& n : busy)
        names += " " + n;
    writelog(" programs in use:" + names);
    ui::port().warn("请先关闭已经打开本系统程序");
    // Ends without finish(): nothing was downloaded yet, and the outcome is InUse.
    running_ = false;
    outcome_ = TUpdateOutcome::InUse;
    emit changed();
    emit finished();
}

// With a listing, the download must match the listed size and SHA-256 and may not exceed that
// size; without one (manifest and signature) only the 1 MiB cap applies.
std::unique_ptr<TDownloadtrd> TUpdateFlow::startdownload(const std::string& name,
                                                         const TManifestFile* listed) {
    http::DownloadOptions o;
    o.connectTimeout = ctx_.connecttimeout;
    o.stallTimeout = ctx_.stalltimeout;
    if (listed) {
        o.size = listed->size;
        o.sha256 = listed->sha256;
        o.maxBytes = listed->size;
    } else {
        o.maxBytes = kManifestMaxBytes;
    }
    // The URL is downloadurl with the name appended; target() gives the local path.
    auto d = std::make_unique<TDownloadtrd>(ctx_.downloadurl + name, paths_.target(name), o);
    connect(d.get(), &TDownloadtrd::progress, this, &TUpdateFlow::progress);
    return d;
}

void TUpdateFlow::startupdate() {
    // Earlier downloads are removed first, so every file found afterwards belongs to this update.
    removeupdateleftovers(paths_);
    messages.clear();
    addmessage("正在下载单位代码");
    label = "系统正在更新，请稍侯！";
    status = "系统正在更新!";
    emit changed();
    emit progress(0, 0);
    // First the signed manifest: nothing else is fetched before it has been verified.
    manifestdl_ = startdownload(kManifest, nullptr);
    signaturedl_ = startdownload(kSignature, nullptr);
    // Both downloads report completion; the manifest is handled only once both have finished, in
    // whichever order they end.
    for (auto* d : {manifestdl_.get(), signaturedl_.get()})
        connect(d, &TDownloadtrd::completed, this, [this] {
            if (manifestdl_->finished() && signaturedl_->finished()) manifestarrived();
        });
    manifestdl_->start();
    signaturedl_->start();
}

void TUpdateFlow::manifestarrived() {
    // Acts on the first download of the pair that failed.
    for (const auto* d : {manifestdl_.get(), signaturedl_.get()}) {
        const auto& r = d->result();
        if (r.ok) continue;
        const std::string reason = d->target() + ": " + r.error;
        // No answer at all is a network failure; a center that answers without a signed
        // manifest offers nothing that could be verified.
        if (r.failure == http::DownloadFailure::Transport || r.failure == http::DownloadFailure::Local)
            fail(kUnitListFailed, reason);
        else
            refuse(signaturerefusal(), reason);
        return;
    }
    // The public key comes from the installation, never from the center.
    const auto text = readfile(manifestdl_->target());
    const auto signature = readfile(signaturedl_->target());
    const auto key = readfile(paths_.publickey());
    // Either file missing after a successful download counts as a local failure, not a refusal.
    if (!text || !signature) {
        fail(kUnitListFailed, "the manifest cannot be read");
        return;
    }
    std::string why;
    if (!key) {
        refuse(signaturerefusal(), paths_.publickey() + ": no public key");
        return;
    }
    if (!verifysignature(*text, *signature, *key, &why)) {
        refuse(signaturerefusal(), why);
        return;
    }
    // Parsed only after the signature was verified, so the parser sees only signed bytes.
    manifest_ = parsemanifest(*text, &why);
    if (!manifest_) {
        refuse(signaturerefusal(), "manifest: " + why);
        return;
    }
    // Every file this update fetches must be vouched for.
    std::vector<std::string> needed = {kUnitList};
    // A program-only update needs the unit list, the app zip, the model zip and the version table.
    if (updateprogram) needed.insert(needed.end(), {kAppZip, kModelZip});
    if (updatedata) needed.push_back(kDataZip);
    if (updateprogram || updatedata) needed.push_back(kVersionTable);
    // Any needed file missing from the manifest refuses the update before any of them is fetched.
    for (const auto& name : needed)
        if (!manifest_->file(name)) {
            refuse(filerefusal(name), "not listed in the manifest");
            return;
        }
    bool localerror = false;
    // localerror tells a failure to read the installation's versions (fail) from an older or
    // malformed center version (refuse).
    if (!verifiedversions(why, localerror)) {
        if (localerror)
            fail("取本地数据异常", why);
        else
            refuse(downgraderefusal(), why);
        return;
    }
    // The unit list is fetched alone first; the other files follow only after it has arrived and
    // could be read.
    unitlistdl_ = startdownload(kUnitList, manifest_->file(kUnitList));
    connect(unitlistdl_.get(), &TDownloadtrd::completed, this, [this] { update(); });
    unitlistdl_->start();
}

// The signed versions may not be older than the installation's.
bool TUpdateFlow::verifiedversions(std::string& why, bool& localerror) {
    // Equal versions pass: center 1.2 against installed 1.2 goes on, center 1.1 against installed
    // 1.2 is refused.
    for (const auto& [name, version] : manifest_->versions) {
        const auto center = versionnumber(version);
        // A version that is no number is refused; localerror stays false.
        if (!center) {
            why = "version " + version + " of " + name + " is no number";
            return false;
        }
        double local = 0;
        try {
            local = xtbbhversion(*ctx_.qModel, text::trim(name));
        } catch (const std::exception& e) {
            why = e.what();
            localerror = true;
            return false;
        }
        if (*center < local) {
            why = name + ": center " + version + ", installed " + numbertext(local);
            return false;
        }
    }
    return true;
}

// The unit list has arrived.
void TUpdateFlow::update() {
    const auto& r = unitlistdl_->result();
    if (!r.ok) {
        if (mismatch(r))
            refuse(filerefusal(kUnitList), r.error);
        else
            fail(kUnitListFailed, r.error);
        return;
    }
    // Opens xx_dw1 on the model query; any exception ends the update as a unit-list failure.
    try {
        sql::Query& q = *ctx_.qModel;
        q.close();
        q.setSql("select * from xx_dw1");
        q.open();
        q.close();
    } catch (const std::exception& e) {
        fail(kUnitListFailed, e.what());
        return;
    }
    addmessage("单位代码下载完毕");
    // With nothing newer, only the default update set is installed and the installation is
    // reported current.
    if (!updatedata && !updateprogram) {
        TUpdateSet set;
        install(set);
        // install reports its own failure through fail(), which has already ended the flow.
        if (outcome_ == TUpdateOutcome::Failed) return;
        emit progress(0, 0);
        ui::port().inform("当前已经是最新版本!");
        status = "系统更新完毕!";
        finish(TUpdateOutcome::Current);
        return;
    }
    std::vector<TDownloadChain> chains;
    // Every name passed here was checked as listed in manifestarrived, so listed is not null.
    auto download = [&](const char* name, std::vector<std::string> before,
                        std::vector<std::string> after) {
        const TManifestFile* listed = manifest_->file(name);
        TUpdateDownload d{name, paths_.target(name), {}, std::move(before), std::move(after)};
        d.options.connectTimeout = ctx_.connecttimeout;
        d.options.stallTimeout = ctx_.stalltimeout;
        d.options.size = listed->size;
        d.options.maxBytes = listed->size;
        d.options.sha256 = listed->sha256;
        return d;
    };
    // Each chain lists downloads with the messages shown before and after them: app and model in
    // one chain, data in another, the version table alone.
    if (updateprogram)
        chains.push_back({download(kAppZip, {"正在下载最新应用程序"}, {"下载最新应用程序完毕"}),
                          download(kModelZip, {}, {"下载模版数据完毕"})});
    if (updatedata)
        chains.push_back({download(kDataZip, {"正在下载最新数据模版"},
                                   {"下载最新数据模版完毕", "最新数据模版解压缩"})});
    chains.push_back({download(kVersionTable, {}, {"下载版本号完毕"})});
    updatetrd_ = std::make_unique<TUpdatetrd>(ctx_.downloadurl, std::move(chains));
    connect(updatetrd_.get(), &TUpdatetrd::message, this,
            [this](const QString& m) { addmessage(m.toStdString()); });
    connect(updatetrd_.get(), &TUpdatetrd::progress, this, &TUpdateFlow::progress);
    // afterbbh runs once TUpdatetrd has finished, whether or not every download succeeded.
    connect(updatetrd_.get(), &TUpdatetrd::finished, this, [this] { afterbbh(); });
    updatetrd_->start();
}

// Every download of the update has arrived (or one failed).
void TUpdateFlow::afterbbh() {
    // A size or digest mismatch refuses with the file's name; any other failure is reported with
    // the message of that file.
    if (!updatetrd_->ok()) {
        const std::string name = updatetrd_->failedname();
        const auto& r = updatetrd_->failure();
        if (mismatch(r)) {
            refuse(filerefusal(name), r.error);
            return;
        }
        // Matched without regard to case; the version table and any other name get the
        // system-files text.
        const char* message = text::iequals(name, kAppZip)     ? kAppFailed
                              : text::iequals(name, kModelZip) ? kModelFailed
                              : text::iequals(name, kDataZip)  ? kDataFailed
                                                               : kSystemFilesFailed;
        fail(message, name + ": " + r.error);
        return;
    }
    TUpdateSet set;
    // A full update always installs the version table.
    set.versiontable = true;
    std::string why;
    // Each zip is extracted into its own staging folder, and the names of its entries are kept for
    // the install list.
    if (updatedata && !stagezip(paths_.target(kDataZip), paths_.staging("data"), set.dataentries, &why)) {
        fail(kDataFailed, why);
        return;
    }
    if (updateprogram) {
        if (!stagezip(paths_.target(kAppZip), paths_.staging("app"), set.appentries, &why)) {
            fail(kAppFailed, why);
            return;
        }
        if (!stagezip(paths_.target(kModelZip), paths_.staging("model"), set.modelentries, &why)) {
            fail(kModelFailed, why);
            return;
        }
        // The manifest's exec names decide which app entries get program mode.
        set.execentries = manifest_->exec;
    }
    // The version table that is to replace the installation's must be readable and no older.
    try {
        sql::Query& q = *ctx_.qModel;
        q.close();
        q.setSql("select prgtype, versionnum from xt_bbh1");
        q.open();
        // The rows are collected and the query closed before xtbbhversion uses the same query.
        std::vector<std::pair<std::string, double>> rows;
        for (q.first(); !q.eof(); q.next())
            rows.emplace_back(q.fieldByName("prgtype").asString(),
                              q.fieldByName("versionnum").asFloat());
        q.close();
        for (const auto& [prgtype, version] : rows) {
            const double local = xtbbhversion(q, prgtype);
            // A lower version in the downloaded table is refused even though the signed manifest
            // versions passed.
            if (version < local) {
                refuse(downgraderefusal(), "xt_bbh " + prgtype + ": center " +
                                               numbertext(version) + ", installed " +
                                               numbertext(local));
                return;
            }
        }
    } catch (const std::exception& e) {
        fail(kSystemFilesFailed, std::string("xt_bbh1: ") + e.what());
        return;
    }
    install(set);
    if (outcome_ == TUpdateOutcome::Failed) return;
    ui::port().inform("系统更新成功!");
    status = "系统更新成功!";
    finish(TUpdateOutcome::Updated);
}

// The model database is closed so its files can be replaced, then reopened whether or not the
// install succeeded; a failed reopen is only logged.
void TUpdateFlow::install(const TUpdateSet& set) {
    std::string why;
    ctx_.model->close();
    const bool ok = installupdate(paths_, set, &why);
    try {
        ctx_.model->open(paths_.modeldb);
        ctx_.qModel->close();
        ctx_.qModel->setSql("set null off");
        ctx_.qModel->execSql();
    } catch (const std::exception& e) {
        writelog(" model database: " + std::string(e.what()));
    }
    // Failing only after the reopen leaves the model database open again after a failed install.
    if (!ok) fail(kSystemFilesFailed, why);
}

// Verification failed: logged with its reason, shown and finished as Refused.
void TUpdateFlow::refuse(const std::string& message, const std::string& reason) {
    writelog(message + " " + reason);
    ui::port().warn(message);
    finish(TUpdateOutcome::Refused);
}

void TUpdateFlow::fail(const std::string& message, const std::string& reason) {
    writelog(message + " " + reason);
    ui::port().warn(message);
    finish(TUpdateOutcome::Failed);
}

// Every end of a started update passes here, whatever the outcome.
void TUpdateFlow::finish(TUpdateOutcome outcome) {
    outcome_ = outcome;
    running_ = false;
    // An update that ran is over, whatever its end: the window is left with 退 出.
    updateenabled = false;
    // The downloads served this update only; the next one fetches and verifies its own.
    removeupdateleftovers(paths_);
    // The lock is released last, after the downloads and staging folders are gone.
    lock_.reset();
    emit changed();
    emit finished();
}

// The version list and the downloads may come from different centers: settings for one, the data
// module for the other.
TUpdateContext installationcontext(Tdbmodule& dm) {
    TUpdateContext c;
    c.root = getFullPath("/");
    std::string host, port;
    const bool hasHost = readregvalue("HTTPADDRESS", host);
    const bool hasPort = readregvalue("HTTPSOCKET", port);
    if (!hasHost || !hasPort) ui::port().warn("服务器名称错误!系统可能不能正确更新文件");
    // Defaults taken only after the warning above.
    if (!hasHost) host = "127.0.0.1";
    if (!hasPort) port = "80";
    c.versionurl = centerbaseurl(host, port) + "/quenly/getVersion.action";
    c.downloadurl = centerbaseurl(dm.centerhost, dm.centerport) + "/quenly/download.action?path=";
    c.model = &dm.DbModel;
    c.qModel = &dm.qModel;
    c.self = programname();
    return c;
}
