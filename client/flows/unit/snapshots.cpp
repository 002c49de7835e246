/*
 * Takes, lists, checks and restores snapshots of the unit's files. takesnapshot gathers the files
 * from unitfiles, copies the tables and hard-links the documents into a hidden ".new-ID" folder,
 * writes a manifest with each file's SHA-256, renames the folder to its ID and only then prunes
 * the oldest beyond snapshotdepth. listsnapshots accepts only folders whose manifest reached its
 * "end" line, and installsnapshot verifies every hash before installstaged replaces the live files
 * under the rollback journal. rollbackto wraps that install between applicationdigests and
 * recordchangedapplications, and recoverunit replays interrupted journals and a pending merge
 * marker.
 */
#include "client/flows/unit/snapshots.h"

#include "client/flows/unit/unitlist.h"
#include "common/clock.h"
#include "common/packages.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "http/digest.h"
#include "sql/query.h"
#include "ui/port.h"
#include "text/textutil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

namespace unit {

namespace {

namespace stdfs = std::filesystem;

// The manifest's name inside each snapshot folder; takesnapshot writes its "end" line last, and a
// folder whose manifest lacks it is never listed.
constexpr const char* kManifest = "MANIFEST";

// One file of the unit's data: where it lives and its name inside a snapshot ("dw/NAME" for
// dwworkdb, "doc/NAME" for dwworkdb/doc).
struct UnitFile {
    // Full path of the file in workdir or docdir.
    std::string live;
    // Path inside the snapshot and in the manifest, "dw/" or "doc/" followed by the name.
    std::string rel;
};

// The unit's files as they are now.
std::vector<UnitFile> unitfiles(const UnitContext& ctx) {
    // Candidates are the package's table files, the configured ccpzlist and the two check tables,
    // each looked up in workdir under the dwtablepre prefix.
    std::vector<std::string> names = packagetablefiles();
    names.insert(names.end(), ctx.dm->ccpzlist.begin(), ctx.dm->ccpzlist.end());
    names.push_back("temp_checkdw.dbf");
    names.push_back("temp_checkdtdw.dbf");
    std::vector<UnitFile> out;
    std::set<std::string> seen;
    for (const auto& n : names) {
        const auto found = fsx::resolve(ctx.workdir, ctx.dwtablepre() + n);
        // resolve gives the name as it is on disk; the upper-cased set keeps two candidates that
        // resolve to one file in different letter case from being listed twice, and names that are
        // not found are skipped.
        if (!found || !seen.insert(text::upper(*found)).second) continue;
        if (!fsx::isRegularFile(ctx.workdir + *found)) continue;
        out.push_back({ctx.workdir + *found, "dw/" + *found});
    }
    // Every file of docdir is taken with no filtering.
    for (const auto& d : listdirfiles(ctx.docdir))
        out.push_back({ctx.docdir + d, "doc/" + d});
    return out;
}

// Inverse of UnitFile.rel; any other prefix yields an empty path, and readmanifest has already
// dropped such entries through saferel.
std::string livepath(const UnitContext& ctx, const std::string& rel) {
    if (rel.rfind("dw/", 0) == 0) return ctx.workdir + rel.substr(3);
    if (rel.rfind("doc/", 0) == 0) return ctx.docdir + rel.substr(4);
    return {};
}

// A plain file name after "dw/" or "doc/" (a manifest is read as outside input).
bool saferel(const std::string& rel) {
    // Example: "dw/../x" fails because the name part contains '/', "doc/.." fails on "..", and "x"
    // with no slash fails at once.
    const auto slash = rel.find('/');
    if (slash == std::string::npos) return false;
    const std::string dir = rel.substr(0, slash), name = rel.substr(slash + 1);
    return (dir == "dw" || dir == "doc") && !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The manifest is split on tabs and lines, so a newline or tab inside the action or detail would
// otherwise start a false line or field.
std::string oneline(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s;
}

struct Manifest {
    SnapshotInfo info;
    std::vector<std::pair<std::string, std::string>> files; // rel, sha256
};

// Unknown or malformed lines are ignored and file lines with an unsafe path are dropped; true only
// if an "end" line was read, so a truncated manifest makes the folder invisible to listsnapshots.
bool readmanifest(const std::string& dir, Manifest& m) {
    std::ifstream in(dir + kManifest, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        const auto parts = splitstr(line, "\t");
        if (parts.size() == 2 && parts[0] == "action") m.info.action = parts[1];
        else if (parts.size() == 2 && parts[0] == "time") m.info.time = parts[1];
        else if (parts.size() == 2 && parts[0] == "detail") m.info.detail = parts[1];
        else if (parts.size() == 3 && parts[0] == "file" && saferel(parts[1]))
            m.files.push_back({parts[1], parts[2]});
        else if (parts.size() == 1 && parts[0] == "end") any = true;
    }
    return any;
}

std::string journalpath(const UnitContext& ctx, const char* what) {
    // A hidden file in workdir per purpose, e.g. the "rollback" journal shared by installsnapshot
    // and recoverunit.
    return ctx.workdir + "." + ctx.dwtablepre() + what + ".journal";
}

// The applications of the unit's summary table, as keys.
std::set<std::string> applicationkeys(const UnitContext& ctx) {
    // Each key is xxdm, yjxkm, ejxkm and sqlbm, trimmed and joined by tabs; the set removes
    // duplicates, and a database error is logged and leaves only the keys read so far.
    std::set<std::string> keys;
    try {
        sql::Query q(&ctx.work());
        q.setSql("select xxdm,yjxkm,ejxkm,sqlbm from " + ctx.table("xm_sh_dwxkhz") +
                 " where xmbh=:xmbh");
        q.setParam("xmbh", sql::Value{ctx.login.xmbh});
        q.open();
        for (q.first(); !q.eof(); q.next())
            keys.insert(text::trim(q.field(0).asString()) + "\t" +
                        text::trim(q.field(1).asString()) + "\t" +
                        text::trim(q.field(2).asString()) + "\t" +
                        text::trim(q.field(3).asString()));
    } catch (const std::exception& e) {
        writelog("snapshot: " + std::string(e.what()));
    }
    return keys;
}

} // namespace

// One SHA-256 per application over every table in tableprelist; a table whose query fails is
// logged and adds nothing, so even an application whose tables all fail gets a digest.
std::map<std::string, std::string> applicationdigests(const UnitContext& ctx) {
    std::map<std::string, std::string> out;
    for (const auto& key : applicationkeys(ctx)) {
        const auto k = splitstr(key, "\t");
        http::Sha256 h;
        for (const auto& tmpl : ctx.dm->tableprelist) {
            const std::string table = replacestr(tmpl, ":tablepre", ctx.dwtablepre());
            try {
                sql::Query q(&ctx.work());
                q.setSql("select * from " + table +
                         " where xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and "
                         "sqlbm=:sqlbm");
                q.setParam("xmbh", sql::Value{ctx.login.xmbh});
                q.setParam("xxdm", sql::Value{k[0]});
                q.setParam("yjxkm", sql::Value{k[1]});
                q.setParam("ejxkm", sql::Value{k[2]});
                q.setParam("sqlbm", sql::Value{k[3]});
                q.open();
                std::vector<std::string> rows;
                for (q.first(); !q.eof(); q.next()) {
                    std::string r;
                    for (int i = 0; i < q.fieldCount(); ++i)
                        r += q.field(i).asString() + '\x1f';
                    rows.push_back(std::move(r));
                }
                // Sorting makes the digest independent of the order the database returns rows.
                std::sort(rows.begin(), rows.end());
                // The table name precedes its rows, keeping the tables apart in the hashed stream.
                h.update(table.data(), table.size());
                for (const auto& r : rows)
                    h.update(r.data(), r.size());
            } catch (const std::exception& e) {
                writelog("snapshot: " + std::string(e.what()));
            }
        }
        out[key] = h.hexdigest();
    }
    return out;
}

void recordchangedapplications(const UnitContext& ctx,
                               const std::map<std::string, std::string>& before) {
    // A key counts as changed when its digest differs, when it is gone after, or when it is new
    // after.
    const auto after = applicationdigests(ctx);
    std::set<std::string> changed;
    for (const auto& [k, d] : before)
        if (!after.count(k) || after.at(k) != d) changed.insert(k);
    for (const auto& [k, d] : after)
        if (!before.count(k)) changed.insert(k);
    for (const auto& k : changed) {
        const auto p = splitstr(k, "\t");
        UnitRow r;
        r.xxdm = p[0];
        r.sqlbm = p[3];
        // First-level categories carry their discipline in yjxkm, the others in ejxkm.
        r.xkm = firstlevel(p[3]) ? p[1] : p[2];
        r.sqlb = categoryname(p[3]);
        r.xklb = categorylevel(p[3]);
        recordchange(ctx, rowapplication(ctx, r));
    }
}

std::string mergemarker(const UnitContext& ctx) {
    // Its first line is the snapshot ID that recoverunit rolls back to.
    return ctx.workdir + "." + ctx.dwtablepre() + "merge.pending";
}

std::string snapshotroot(const UnitContext& ctx) {
    return ctx.backupdir + "snapshots/" + ctx.packagename() + "/";
}

int snapshotdepth() {
    std::string v;
    // A missing setting or unparsable value gives 5; "0" or a negative number is raised to 1, and
    // stoi reads "3x" as 3.
    if (!readsetting("unit", "snapshots", v)) return 5;
    try {
        return std::max(1, std::stoi(text::trim(v)));
    } catch (...) {
        return 5;
    }
}

std::string takesnapshot(const UnitContext& ctx, const std::string& action,
                         const std::string& detail, std::string& reason) {
    const std::string root = snapshotroot(ctx);
    if (!fsx::makeDirs(root)) {
        reason = "不能建立目录" + root;
        return {};
    }
    // IDs sort by time; a second snapshot within the same millisecond gets the next number.
    const QDateTime now = currenttime();
    // The fixed-width format makes string order equal time order; a collision appends "-1", "-2"
    // and so on, which sort after the bare ID.
    std::string id = now.toString("yyyyMMdd-hhmmss-zzz").toStdString();
    for (int n = 1; stdfs::exists(root + id); ++n)
        id = now.toString("yyyyMMdd-hhmmss-zzz").toStdString() + "-" + std::to_string(n);
    // The leading dot keeps listsnapshots from seeing a half-written folder; a leftover from an
    // earlier failure is cleared first.
    const std::string tmp = root + ".new-" + id + "/";
    std::error_code ec;
    stdfs::remove_all(tmp, ec);
    if (!fsx::makeDirs(tmp + "dw") || !fsx::makeDirs(tmp + "doc")) {
        reason = "不能建立目录" + tmp;
        return {};
    }
    // The unit's queries are closed, when the callback is set, before any file is hashed or
    // copied.
    if (ctx.closequeries) ctx.closequeries();
    std::ostringstream manifest;
    manifest << "action\t" << oneline(action) << "\n"
             << "time\t" << now.toString("yyyy-MM-dd hh:mm:ss").toStdString() << "\n"
             << "detail\t" << oneline(detail) << "\n";
    for (const UnitFile& f : unitfiles(ctx)) {
        const auto hash = http::sha256file(f.live);
        // Documents are only ever replaced by a rename, never written in place: the snapshot
        // may share them (a hard link). Tables are written in place and are copied.
        if (hash && f.rel.rfind("doc/", 0) == 0 && ::link(f.live.c_str(), (tmp + f.rel).c_str()) == 0) {
            manifest << "file\t" << f.rel << "\t" << *hash << "\n";
            continue;
        }
        // Any failure discards the whole temporary folder, leaving the earlier snapshots
        // untouched.
        if (!hash || !fsx::copyFile(f.live, tmp + f.rel)) {
            reason = "不能复制文件" + f.live;
            stdfs::remove_all(tmp, ec);
            return {};
        }
        // The copy must be what was hashed (the file may not change meanwhile).
        const auto copied = http::sha256file(tmp + f.rel);
        if (!copied || *copied != *hash) {
            reason = "文件在复制时被改变：" + f.live;
            stdfs::remove_all(tmp, ec);
            return {};
        }
        manifest << "file\t" << f.rel << "\t" << *hash << "\n";
    }
    // Written last, so readmanifest accepts only a manifest that was finished.
    manifest << "end\n";
    if (!fsx::writeFileAtomic(tmp + kManifest, manifest.str()) ||
        !fsx::renameFile(tmp, root + id)) {
        reason = "不能写入" + root + id;
        stdfs::remove_all(tmp, ec);
        return {};
    }
    // Only now does the oldest go.
    auto all = listsnapshots(ctx);
    const int depth = snapshotdepth();
    for (std::size_t i = 0; static_cast<int>(all.size() - i) > depth; ++i)
        stdfs::remove_all(root + all[i].id, ec);
    return id;
}

// Wraps takesnapshot, logging the reason and showing kSnapshotFailed followed by it.
bool snapshotunit(const UnitContext& ctx, const std::string& action, const std::string& detail) {
    std::string reason;
    if (!takesnapshot(ctx, action, detail, reason).empty()) return true;
    writelog("快照 " + action + "：" + reason);
    ui::port().error(std::string(kSnapshotFailed) + reason);
    return false;
}

std::vector<SnapshotInfo> listsnapshots(const UnitContext& ctx) {
    // Skips dot-named folders (unfinished), plain files and folders without a complete manifest; a
    // directory error ends the scan with what was found.
    std::vector<SnapshotInfo> out;
    const std::string root = snapshotroot(ctx);
    std::error_code ec;
    if (!stdfs::is_directory(root, ec)) return out;
    for (const auto& e : stdfs::directory_iterator(root, ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.' || !e.is_directory()) continue;
        Manifest m;
        if (!readmanifest(root + name + "/", m)) continue;
        // The ID comes from the folder name, not from the manifest.
        m.info.id = name;
        out.push_back(m.info);
    }
    std::sort(out.begin(), out.end(),
              [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.id < b.id; });
    return out;
}

namespace {

// Installs the files of snapshot `id` (hashes verified first) over the unit's, removing the
// unit's files it does not hold. The live files are as they were when false is returned.
bool installsnapshot(const UnitContext& ctx, const std::string& id, std::string& reason) {
    const std::string root = snapshotroot(ctx);
    // Only the name of a listed, complete snapshot is accepted, so the ID cannot point elsewhere
    // under root.
    const auto all = listsnapshots(ctx);
    if (std::none_of(all.begin(), all.end(), [&](const SnapshotInfo& s) { return s.id == id; })) {
        reason = "没有该数据快照：" + id;
        return false;
    }
    const std::string dir = root + id + "/";
    Manifest m;
    if (!readmanifest(dir, m)) {
        reason = "数据快照已损坏：" + id;
        return false;
    }
    std::vector<InstallFile> files;
    std::set<std::string> restored;
    // Every hash is checked before anything live is touched; one mismatch returns with the live
    // files unchanged.
    for (const auto& [rel, hash] : m.files) {
        const auto now = http::sha256file(dir + rel);
        if (!now || *now != hash) {
            reason = "数据快照已损坏：" + rel;
            return false;
        }
        files.push_back({dir + rel, livepath(ctx, rel)});
        // Upper-cased so a live file differing only in case is treated as restored, not removed.
        restored.insert(text::upper(rel));
    }
    std::vector<std::string> remove;
    // Live unit files absent from the snapshot, such as a document added after it, are queued for
    // removal.
    for (const UnitFile& f : unitfiles(ctx))
        if (!restored.count(text::upper(f.rel))) remove.push_back(f.live);
    if (ctx.closequeries) ctx.closequeries();
    // docdir may be missing after earlier removals; it must exist before "doc/" files are
    // installed into it.
    fsx::makeDirs(ctx.docdir);
    // The rollback journal lets recoverunit finish or undo an install cut short by a crash.
    return installstaged(journalpath(ctx, "rollback"), ctx.workdir, files, remove, &reason);
}

} // namespace

bool restoresnapshot(const UnitContext& ctx, const std::string& id, std::string& reason) {
    // No digests, no pruning and no change-log rows.
    return installsnapshot(ctx, id, reason);
}

bool rollbackto(const UnitContext& ctx, const std::string& id, std::string& reason) {
    const std::string root = snapshotroot(ctx);
    const auto all = listsnapshots(ctx);
    // Digests are read before the install so that recordchangedapplications can compare against
    // the state being replaced.
    const auto before = applicationdigests(ctx);
    if (!installsnapshot(ctx, id, reason)) return false;
    std::error_code ec;
    for (const auto& s : all)
        if (s.id >= id) stdfs::remove_all(root + s.id, ec);
    // A change like any other: the version rows go, the package is built again, and every
    // application whose rows differ has its sheet made again.
    delbbh(ctx);
    ctx.session->unitpackagestale = true;
    recordchangedapplications(ctx, before);
    return true;
}

bool undolast(const UnitContext& ctx) {
    // The newest snapshot is the last, since listsnapshots sorts oldest first.
    const auto all = listsnapshots(ctx);
    if (all.empty()) {
        ui::port().inform(kNothingToUndo);
        return false;
    }
    const SnapshotInfo& last = all.back();
    if (!ui::port().askYesNo("是否撤销“" + last.action + "”（" + last.time +
                             "），恢复到该操作之前的数据？"))
        return false;
    std::string reason;
    if (!rollbackto(ctx, last.id, reason)) {
        writelog("撤销 " + last.id + "：" + reason);
        ui::port().error("撤销失败，本机数据未改变：" + reason);
        return false;
    }
    ui::port().inform("撤销成功！");
    return true;
}

void recoverunit(const UnitContext& ctx) {
    // Both journals are replayed before the marker is looked at, so a half-done install is settled
    // before any rollback.
    recoverinstall(journalpath(ctx, "rollback"), ctx.workdir, {ctx.workdir, ctx.docdir});
    recoverinstall(journalpath(ctx, "mergedocs"), ctx.workdir, {ctx.workdir, ctx.docdir});
    const std::string merge = mergemarker(ctx);
    if (!fsx::exists(merge)) return;
    std::ifstream in(merge);
    std::string id;
    std::getline(in, id);
    in.close();
    std::string reason;
    // A marker with an empty first line skips the rollback and logs an empty reason.
    if (!text::trim(id).empty() && rollbackto(ctx, text::trim(id), reason)) {
        writelog("导入中断，已恢复到导入之前的数据（快照 " + id + "）");
        ui::port().inform("上次导入学科文件时程序意外中断，本单位数据已恢复到该次导入之前。");
    } else {
        writelog("导入中断，不能恢复：" + reason);
    }
    // The marker is removed whether or not the rollback succeeded, so the recovery is attempted
    // only once.
    fsx::removeFile(merge);
}

} // namespace unit
