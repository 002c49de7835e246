#include "client/flows/unitexchange/restore.h"

#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitlist.h"
#include "client/flows/unitexchange/exchangelock.h"
#include "common/packages.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <filesystem>
#include <set>

#include <unistd.h>

namespace unitexchange {

namespace {

namespace stdfs = std::filesystem;

// The center copy's version table (after the unit's prefix).
constexpr const char* kVersionTable = "xm_gg_bbh.dbf";

// A private folder in unzipfile, removed with the object.
class RestoreStage {
public:
    // The caller holds the exchange lock: a stage of the unit still there is a dead restore's.
    explicit RestoreStage(const unit::UnitContext& ctx)
        : dir_(ctx.unzipdir + stem(ctx) + std::to_string(::getpid()) + "/") {
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(ctx.unzipdir, ec))
            if (e.path().filename().string().rfind(stem(ctx), 0) == 0)
                stdfs::remove_all(e.path(), ec);
        ok_ = fsx::makeDirs(dir_ + "doc");
    }
    ~RestoreStage() {
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }
    RestoreStage(const RestoreStage&) = delete;
    RestoreStage& operator=(const RestoreStage&) = delete;
    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }

private:
    static std::string stem(const unit::UnitContext& ctx) {
        return ".restore-stage-" + ctx.dwtablepre();
    }

    std::string dir_;
    bool ok_ = false;
};

// The installation's folder: dwworkdb's parent (with a trailing "/").
std::string installroot(const unit::UnitContext& ctx) {
    std::string dir = ctx.workdir;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const auto slash = dir.find_last_of('/');
    return slash == std::string::npos ? std::string("/") : dir.substr(0, slash + 1);
}

// `name` as spelled in `dir` when a file of another spelling is there.
std::string livein(const std::string& dir, const std::string& name) {
    const auto found = fsx::resolve(dir, name);
    return dir + (found ? *found : name);
}

// Unpacks `file` into the stage and verifies it: entries of this unit only (the center copy's
// version table allowed), the table set complete, every table readable. False with the reason.
bool stagebackup(const unit::UnitContext& ctx, const std::string& file, const RestoreStage& stage,
                 std::string& reason) {
    if (!stage.ok()) {
        reason = "不能建立临时目录" + stage.dir();
        return false;
    }
    PackageRules rules(ctx.dwtablepre(), {kVersionTable});
    std::string why;
    if (!unpacksubmission(file, stage.dir(), {}, false, ctx.docpassword, rules, {}, &why)) {
        writelog("恢复 " + file + "：" + why);
        reason = "所选文件不是本单位（" + ctx.dwtablepre() + "）的备份数据，或文件已损坏（" +
                 why + "）";
        return false;
    }
    std::vector<std::string> missing;
    if (!ctx.dm->checktablefiles(ctx.dwtablepre(), stage.dir(), missing)) {
        reason = "备份数据不完整，缺少" + ctx.dwtablepre() + missing.front();
        return false;
    }
    try {
        sql::Database db("restorestage");
        db.open(stage.dir());
        for (const auto& name : listdirfiles(stage.dir())) {
            if (!text::iendsWith(name, ".dbf")) continue;
            sql::Query q(&db);
            q.setSql("select count(*) from " + name.substr(0, name.size() - 4));
            q.open();
        }
    } catch (const std::exception& e) {
        writelog("恢复 " + file + "：" + e.what());
        reason = "备份数据已损坏（" + std::string(e.what()) + "）";
        return false;
    }
    return true;
}

// The files of the stage over the unit's: its tables into dwworkdb and its documents into
// dwworkdb/doc, replacing every table file of the list and every document the stage does not
// bring; its version table into downloaddb (none: the unit's goes). One journal.
bool installstage(const unit::UnitContext& ctx, const RestoreStage& stage, std::string& reason) {
    std::vector<InstallFile> files;
    std::vector<std::string> remove;
    const std::string version = ctx.dwtablepre() + kVersionTable;
    // The version table first: with the tables it belongs to.
    if (const auto v = fsx::resolve(stage.dir(), version))
        files.push_back({stage.dir() + *v, livein(ctx.downdir, version)});
    else
        remove.push_back(livein(ctx.downdir, version));
    // The table files of the list only: the package's inner zips stay in the stage.
    for (const auto& n : packagetablefiles()) {
        const std::string name = ctx.dwtablepre() + n;
        if (const auto staged = fsx::resolve(stage.dir(), name))
            files.push_back({stage.dir() + *staged, livein(ctx.workdir, name)});
        else if (fsx::resolve(ctx.workdir, name))
            remove.push_back(livein(ctx.workdir, name));
    }
    // The version table lives in downloaddb only.
    if (fsx::resolve(ctx.workdir, version)) remove.push_back(livein(ctx.workdir, version));
    std::set<std::string> docs;
    for (const auto& name : listdirfiles(stage.dir() + "doc/")) {
        docs.insert(text::upper(name));
        files.push_back({stage.dir() + "doc/" + name, livein(ctx.docdir, name)});
    }
    for (const auto& name : listdirfiles(ctx.docdir))
        if (!docs.count(text::upper(name))) remove.push_back(ctx.docdir + name);
    fsx::makeDirs(ctx.docdir);
    fsx::makeDirs(ctx.downdir);
    return installstaged(restorejournal(ctx), installroot(ctx), files, remove, &reason);
}

// The folders of the documents' web resources (doc/Q.files): the restored documents bring their
// own as Q_FILES.ZIP, so the old ones go once the restore is in place.
void removedocfolders(const unit::UnitContext& ctx) {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(ctx.docdir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.' || !e.is_directory(ec) || e.is_symlink(ec)) continue;
        stdfs::remove_all(e.path(), ec);
    }
}

bool refuse(const std::string& why, std::string* reason) {
    if (reason) *reason = why;
    ui::port().error(kRestoreRefused + why);
    return false;
}

} // namespace

std::string backupfilter(const unit::UnitContext& ctx) {
    return "zip files (项目编号_单位代码*.zip) (" + ctx.packagename() + "*.zip)";
}

std::string choosebackup(const unit::UnitContext& ctx) {
    return ui::port().openFileName("请选择需要恢复的备份", ctx.backupdir, backupfilter(ctx));
}

std::string restorejournal(const unit::UnitContext& ctx) {
    return ctx.workdir + "." + ctx.dwtablepre() + "restore.journal";
}

bool restorebackup(const unit::UnitContext& ctx, const std::string& chosen, std::string* reason) {
    if (text::trim(chosen).empty()) {
        ui::port().inform(kChooseBackup);
        if (reason) *reason = kChooseBackup;
        return false;
    }
    std::error_code ec;
    const std::string file = stdfs::absolute(chosen, ec).lexically_normal().string();
    ExchangeLock lock(ctx);
    if (!acquireorinform(lock)) {
        if (reason) *reason = kExchangeBusy;
        return false;
    }
    if (!fsx::isRegularFile(file) || ::access(file.c_str(), R_OK) != 0) {
        ui::port().error(kBadBackupFileName);
        if (reason) *reason = kBadBackupFileName;
        return false;
    }
    // A restore a crash interrupted is undone before this one looks at the unit's files.
    recoverinstall(restorejournal(ctx), installroot(ctx), {ctx.workdir, ctx.docdir, ctx.downdir});
    ctx.progress.start("正在恢复......", 5);
    struct Hide {
        const unit::UnitContext& ctx;
        ~Hide() { ctx.progress.hide(); }
    } hide{ctx};

    ctx.progress.step("正在检查备份数据");
    RestoreStage stage(ctx);
    std::string why;
    if (!stagebackup(ctx, file, stage, why)) return refuse(why, reason);

    ctx.progress.step("正在备份本机数据");
    if (ctx.closequeries) ctx.closequeries();
    if (!unit::snapshotunit(ctx, "恢复", file)) {
        if (reason) *reason = unit::kSnapshotFailed;
        return false;
    }
    std::string name;
    if (!packunitbackup(PackageKind::LocalBackup, ctx.backupdir, name, {}, &why)) {
        writelog("恢复前备份：" + why);
        return refuse("恢复前的本机数据备份失败（" + why + "）", reason);
    }
    const auto before = unit::applicationdigests(ctx);

    ctx.progress.step("正在恢复数据");
    if (ctx.closequeries) ctx.closequeries();
    if (!installstage(ctx, stage, why)) {
        writelog("恢复 " + file + "：" + why);
        return refuse("数据文件替换失败（" + why + "）", reason);
    }
    writelog("恢复 " + file + "（恢复前的数据备份为 " + ctx.backupdir + name + ".zip）");
    removedocfolders(ctx);
    // A change like any other: the package is built again, and the applications it changed
    // have their sheets made again. The version rows are the backup's (a center copy's, or
    // none).
    ctx.session->unitpackagestale = true;
    unit::recordchangedapplications(ctx, before);

    ctx.progress.step("正在更新数据结构");
    try {
        sql::Query source(&ctx.work()), target(&ctx.work());
        if (!ctx.dm->updatedwmodel(ctx.login, source, target))
            writelog("恢复：数据结构更新失败");
    } catch (const std::exception& e) {
        writelog("恢复：数据结构更新失败：" + std::string(e.what()));
    }
    ui::port().inform(kRestored);
    return true;
}

} // namespace unitexchange
