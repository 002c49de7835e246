/*
 * Imports discipline packages into the unit's tables. Each chosen file is checked by its name and
 * by isvalidpackage, unpacked into a private staging folder and checked again. If the application
 * already exists there may be a cover question with a preview. It is then merged: old rows deleted
 * and the package's rows copied by column in one transaction, with the documents installed under a
 * journal before the commit. One snapshot is taken before the batch's first merge. A failed merge
 * that touched the data restores it and repeats the batch's earlier merges. diffpackage uses the
 * same staging and comparison without writing.
 */
#include "client/flows/unit/unitimport.h"

#include "client/flows/form/apptables.h"
#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitlist.h"
#include "common/packages.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "http/digest.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace unit {

namespace {

namespace stdfs = std::filesystem;

// Shown after the discipline heading when the chosen path is not a regular file.
constexpr const char* kBadPackage =
    "导入失败:该目录不包含学科信息文件;或者为错误的导出文件(请确认该学科文件使用最新的系统导"
    "出,并没有进行任何的修改)！";

// Only '/' counts as a separator: "a/b/x.zip" gives "x.zip", and a path without '/' comes back
// whole.
std::string filename(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A package unpacked into a private staging folder and checked.
struct Staged {
    std::string path;   // the package chosen
    std::string dir;    // staging folder (with "/")
    std::string prefix; // {xmbh}_{C}_{xkm}_{sqlbm}_
    std::string xxdm, xkm, sqlbm, yjxkm, ejxkm, name;
    // The staging folder opened as a database; reset in the destructor before the folder is
    // removed, so it no longer holds the folder's files open.
    std::unique_ptr<sql::Database> db;

    Staged() = default;
    // Copying is deleted because the destructor removes `dir`; two copies would both remove one
    // folder.
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    // remove_all errors are ignored; an empty `dir` (staging never got that far) removes nothing.
    ~Staged() {
        db.reset();
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }
};

// Level "1" is asked for categories 10 and 20, otherwise "2"; a lookup that throws is logged and
// yields "", so callers still build a heading.
std::string discname(const UnitContext& ctx, const std::string& sqlbm, const std::string& xkm,
                     const std::string& xxdm) {
    std::string name;
    try {
        sql::Query q(&ctx.model());
        getxkmc(q, firstlevel(sqlbm) ? "1" : "2", xkm, xxdm, name);
    } catch (const std::exception& e) {
        writelog("getxkmc " + xkm + ": " + e.what());
    }
    return name;
}

// xmbh is bound from the login, the other four key fields from the staged package.
void bindkey(sql::Params& p, const UnitContext& ctx, const Staged& s) {
    p.set("xmbh", sql::Value{ctx.login.xmbh});
    p.set("xxdm", sql::Value{s.xxdm});
    p.set("yjxkm", sql::Value{s.yjxkm});
    p.set("ejxkm", sql::Value{s.ejxkm});
    p.set("sqlbm", sql::Value{s.sqlbm});
}

// The parameter names match those bindkey sets, so every key query shares one parameter set.
const char* const kKeyWhere =
    " where xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm";

// Strips the placeholder to the bare name, to which either the unit's prefix or the package's
// prefix is then prepended.
std::string tablename(const std::string& tmpl) {
    return replacestr(tmpl, ":tablepre", "");
}

// The column names of a table.
std::vector<std::string> columns(sql::Database& db, const std::string& table) {
    // "where 1=0" opens the table with no rows only to read its field names, upper-cased so they
    // compare with the package's upper-cased names.
    sql::Query q(&db);
    q.setSql("select * from " + table + " where 1=0");
    q.open();
    std::vector<std::string> out;
    for (int i = 0; i < q.fieldCount(); ++i)
        out.push_back(text::upper(q.field(i).name()));
    return out;
}

// A hidden file in dwworkdb: workdir + "." + dwtablepre + what + ".journal", one per unit and
// purpose.
std::string journalpath(const UnitContext& ctx, const char* what) {
    return ctx.workdir + "." + ctx.dwtablepre() + what + ".journal";
}

// Unpacks and checks the package at `path` (name already parsed) into a private staging folder:
// unpack with encryption required, the joint check for another school's package, and a
// complete table set. False with the message of the failed step.
bool stage(const UnitContext& ctx, const std::string& path, const DisciplinePackageName& n,
           Staged& s, std::string& m) {
    s.path = path;
    s.xxdm = n.xxdm;
    s.xkm = n.xkm;
    s.sqlbm = n.sqlbm;
    // The package's tables and documents all start with this prefix; it uses the login's xmbh with
    // the school, discipline and category parsed from the name.
    s.prefix = ctx.login.xmbh + "_" + n.xxdm + "_" + n.xkm + "_" + n.sqlbm + "_";
    // yjxkm and ejxkm come from the package key, which maps xkm to the code of the category's
    // level.
    const PackageKey key = n.key();
    s.yjxkm = key.yjxkm;
    s.ejxkm = key.ejxkm;
    s.name = discname(ctx, n.sqlbm, n.xkm, n.xxdm);
    const std::string head = "学科：" + s.xkm + "；" + s.name;
    if (!fsx::isRegularFile(path)) {
        m = head + kBadPackage;
        return false;
    }
    // A copy is kept in zipfile, as the disciplines' packages always were.
    fsx::makeDirs(ctx.zipdir);
    // The copy is skipped when the chosen file already is zipfile's copy, compared as resolved
    // paths without case, so a file is never copied onto itself.
    if (!text::iequals(fsx::resolvePath(path), fsx::resolvePath(ctx.zipdir + filename(path))))
        fsx::copyFile(path, ctx.zipdir + filename(path));
    fsx::makeDirs(ctx.unzipdir);
    // The folder is per prefix and process id and is emptied first, so leftovers of an earlier run
    // with the same name do not mix into this unpack.
    s.dir = ctx.unzipdir + ".unit-stage-" + s.prefix + std::to_string(::getpid()) + "/";
    std::error_code ec;
    stdfs::remove_all(s.dir, ec);
    if (!fsx::makeDirs(s.dir + "doc")) {
        m = head + "：导入失败";
        return false;
    }
    std::string why;
    // Without a document password nothing is unpacked; the unpack requires encryption and applies
    // the package rules of this key.
    if (ctx.docpassword.empty() ||
        !unpacksubmission(path, s.dir, {}, true, ctx.docpassword,
                          disciplinepackagerules(n.key()), {}, &why)) {
        writelog("导入 " + path + "：" + (ctx.docpassword.empty() ? "no docpassword" : why));
        m = head + "：导入失败";
        return false;
    }
    s.db = std::make_unique<sql::Database>("unitstage");
    try {
        s.db->open(s.dir);
        s.db->execute("set null off");
    } catch (const std::exception& e) {
        writelog("导入 " + path + "：" + e.what());
        m = head + "：导入失败";
        return false;
    }
    // A package of another school is taken only when its own dwxkhz lists this unit's school as
    // joint partner for the same key.
    if (s.xxdm != ctx.login.xxdm &&
        !isjointforunit(ctx, *s.db, s.prefix, s.xxdm, s.yjxkm, s.ejxkm, s.sqlbm)) {
        m = "学校代码：" + s.xxdm + "学科：" + s.xkm + "；" + s.name + "未导入，不含有本单位的联合申报信息";
        return false;
    }
    std::vector<std::string> missing;
    // Only the first missing table is logged; the user sees the general "信息表不全".
    if (!ctx.dm->checktablefiles(s.prefix, s.dir, missing)) {
        writelog("导入 " + path + "：缺少 " + s.prefix + missing.front());
        m = head + "导入失败:信息表不全";
        return false;
    }
    return true;
}

// Runs `sql` and reports the failing field of an insert (probing each value alone; the caller
// rolls the transaction back anyway).
std::string failingfield(sql::Database& db, const std::string& table,
                         const std::vector<std::pair<std::string, sql::Value>>& values) {
    // Each value is inserted alone into a row of its own; the first that throws names the field,
    // and "" is returned when every value goes in alone. The probe rows share the caller's
    // transaction.
    for (const auto& [name, v] : values) {
        try {
            sql::Params p;
            p.set("v", v);
            db.execute("insert into " + table + " (" + name + ") values (:v)", p);
        } catch (const std::exception&) {
            return name;
        }
    }
    return {};
}

// hzxk inside the open transaction: the application's old rows go, the package's rows are
// copied by field name, the non-leaders' detail rows dropped. False with M.
bool hzxk(const UnitContext& ctx, const Staged& s, std::string& m) {
    sql::Database& db = ctx.work();
    sql::Params key;
    bindkey(key, ctx, s);
    // 1.
    for (const auto& tmpl : ctx.dm->tableprelist) {
        // The old rows go from every template's table, so a table with no rows in the package ends
        // empty for this application.
        const std::string table = ctx.dwtablepre() + tablename(tmpl);
        db.execute("delete from " + table + kKeyWhere, key);
    }
    ctx.progress.step();
    // 2.
    static const std::set<std::string> kKeys{"XMBH", "XXDM", "YJXKM", "EJXKM", "SQLBM"};
    // After trimming, each key column of each package row must equal the staged key; a single
    // foreign row stops the whole merge.
    const std::map<std::string, std::string> expected{{"XMBH", ctx.login.xmbh},
                                                      {"XXDM", s.xxdm},
                                                      {"YJXKM", s.yjxkm},
                                                      {"EJXKM", s.ejxkm},
                                                      {"SQLBM", s.sqlbm}};
    for (const auto& tmpl : ctx.dm->tableprelist) {
        const std::string name = tablename(tmpl);
        const std::string target = ctx.dwtablepre() + name;
        const std::vector<std::string> targetcols = columns(db, target);
        sql::Query src(s.db.get());
        src.setSql("select * from " + s.prefix + name);
        src.open();
        // Source columns by target name; a column the target lacks is not copied, one the
        // package lacks stays empty.
        std::vector<std::pair<std::string, int>> copy;
        // Only columns the target also has are copied, and only names that pass isplainname are
        // written into the insert text.
        for (int i = 0; i < src.fieldCount(); ++i) {
            const std::string c = text::upper(src.field(i).name());
            if (std::find(targetcols.begin(), targetcols.end(), c) != targetcols.end() &&
                sql::isplainname(c))
                copy.push_back({c, i});
        }
        // A table with no shared column is skipped, leaving the application with no rows in it.
        if (copy.empty()) continue;
        std::string cols, params;
        // For copy {XMBH, XXDM} this builds cols "XMBH,XXDM" and params ":XMBH,:XXDM".
        for (std::size_t i = 0; i < copy.size(); ++i) {
            cols += (i ? "," : "") + copy[i].first;
            params += (i ? ",:" : ":") + copy[i].first;
        }
        const std::string insert = "insert into " + target + " (" + cols + ") values (" + params + ")";
        for (src.first(); !src.eof(); src.next()) {
            std::vector<std::pair<std::string, sql::Value>> values;
            sql::Params p;
            for (const auto& [c, i] : copy) {
                sql::Value v = src.field(i).value();
                if (kKeys.count(c) && text::trim(src.field(i).asString()) != expected.at(c)) {
                    m = "学科：" + s.xkm + "；" + s.name + "导入失败：" + name +
                        "中含有其他学科的信息";
                    return false;
                }
                p.set(c, v);
                values.push_back({c, v});
            }
            // On a failed insert the values are probed one by one so the log and message can name
            // the field.
            try {
                db.execute(insert, p);
            } catch (const std::exception& e) {
                const std::string field = failingfield(db, target, values);
                writelog("hzxk " + target + "." + field + "：" + e.what());
                m = "学科码：" + s.yjxkm + "插入异常" + target +
                    (field.empty() ? "" : "（字段" + field + "：" + sql::userMessage(e.what()) + "）");
                return false;
            }
        }
    }
    // 3. At unit level only the leaders of a direction keep their detail rows.
    for (const auto& t : ctx.dm->dtrtables) {
        const std::string table = ctx.dwtablepre() + t;
        // The non-leaders are read from the unit's xm_sh_xkfx_fxdtr, just filled from the package
        // in step 2, so the package's sfdtr marks decide.
        db.execute("delete from " + table + " where dtrnm in (select dtrnm from " +
                       ctx.dwtablepre() + "xm_sh_xkfx_fxdtr where sfdtr<>1 and xmbh=:xmbh and "
                       "xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm) and "
                       "xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and "
                       "sqlbm=:sqlbm",
                   key);
    }
    // On success `m` holds only the discipline code; merge then replaces it with its own heading.
    m = "学科码：" + s.yjxkm;
    return true;
}

// The application's documents from the staging folder, and the unit's documents of it that the
// package no longer holds.
void documentmoves(const UnitContext& ctx, const Staged& s, std::vector<InstallFile>& files,
                   std::vector<std::string>& remove) {
    const std::string mask = s.prefix + "*";
    std::set<std::string> incoming;
    for (const auto& d : listdirfiles(s.dir + "doc/")) {
        // Only .docx files matching the prefix are installed from the package.
        if (!fsx::matchMask(d, mask) || !text::iendsWith(d, ".docx")) continue;
        incoming.insert(text::upper(d));
        files.push_back({s.dir + "doc/" + d, ctx.docdir + d});
    }
    for (const auto& d : listdirfiles(ctx.docdir)) {
        if (!fsx::matchMask(d, mask)) continue;
        // Both .docx and .doc of the unit are candidates for removal.
        if (!text::iendsWith(d, ".docx") && !text::iendsWith(d, ".doc")) continue;
        // The application's sheet (base.docx) stays until it is made again.
        if (text::iequals(d, s.prefix.substr(0, s.prefix.size() - 1) + ".docx")) continue;
        // Names are compared upper-cased, so a case difference alone does not remove a document.
        if (!incoming.count(text::upper(d))) remove.push_back(ctx.docdir + d);
    }
}

// Merges the staged application: tables in one transaction, documents installed under a
// journal before the commit; any failure leaves the unit as it was. A crash in between is
// rolled back from the batch snapshot `snapshot` (the merge journal names it).
bool merge(const UnitContext& ctx, const Staged& s, const std::string& snapshot, std::string& m,
           bool& touched) {
    touched = false;
    const std::string head = "学科：" + s.xkm + "；" + s.name;
    // The journal names the batch snapshot before any change; if it cannot be written nothing is
    // touched and `touched` stays false.
    const std::string journal = mergemarker(ctx);
    if (!fsx::writeFileAtomic(journal, snapshot + "\n")) {
        m = head + "导入失败：插入信息异常";
        return false;
    }
    sql::Database& db = ctx.work();
    bool ok = false;
    try {
        // Set before begin, so even a throw from begin makes the caller restore the snapshot.
        touched = true;
        db.begin();
        std::string detail;
        ok = hzxk(ctx, s, detail);
        if (!ok) {
            // hzxk messages that already start with the heading are shown as they are; the others
            // become the general insert failure, and the detail goes to the log.
            m = detail.rfind("学科：", 0) == 0 ? detail : head + "导入失败：插入信息异常";
            writelog("导入 " + s.path + "：" + detail);
        } else {
            std::vector<InstallFile> files;
            std::vector<std::string> remove;
            fsx::makeDirs(ctx.docdir);
            documentmoves(ctx, s, files, remove);
            std::string why;
            // Documents are installed before the commit, so a document failure rolls the tables
            // back too.
            ok = installstaged(journalpath(ctx, "mergedocs"), ctx.workdir, files, remove, &why);
            if (!ok) {
                writelog("导入 " + s.path + "：文档：" + why);
                m = head + "导入失败：文档不能写入";
            }
        }
        // A commit that throws lands in the catch with the documents already installed; `touched`
        // then makes the caller restore the snapshot.
        if (ok)
            db.commit();
        else
            db.rollback();
    } catch (const std::exception& e) {
        writelog("导入 " + s.path + "：" + e.what());
        if (db.inTransaction()) db.rollback();
        m = head + "导入失败：插入信息异常";
        ok = false;
    }
    // The journal is removed only on success; after a failure it stays until redo has restored the
    // snapshot.
    if (ok) fsx::removeFile(journal);
    if (ok) m = head;
    return ok;
}

// After a failed merge: the unit's files back from the batch's snapshot, then the batch's
// earlier merges again, in their order. A merge that cannot be repeated turns its entry into a
// failure; the unit then holds the snapshot and what could be merged again.
void redo(const UnitContext& ctx, const std::string& snapshot,
          std::vector<std::unique_ptr<Staged>>& merged, ImportOutcome& out) {
    std::string reason;
    // All merges of the batch are repeated against this same snapshot.
    if (!restoresnapshot(ctx, snapshot, reason)) {
        // The merge journal stays: the next start restores the snapshot.
        writelog("导入：不能恢复快照 " + snapshot + "：" + reason);
        return;
    }
    // The merge journal goes only after the restore succeeded.
    fsx::removeFile(mergemarker(ctx));
    for (auto it = merged.begin(); it != merged.end();) {
        std::string m;
        bool touched = false;
        if (merge(ctx, **it, snapshot, m, touched)) {
            ++it;
            continue;
        }
        writelog("导入：不能重新合并 " + (*it)->path + "：" + m);
        // Only this file's entries still marked "imported" are turned into failures.
        for (auto& e : out.entries)
            if (e.file == (*it)->path && e.result == "imported") {
                e.result = "failed";
                e.text = m;
            }
        // A repeat that touched the data left it part-changed: the snapshot is restored again and
        // the loop starts over without it. With merged A, B, C and B failing: restore, drop B,
        // merge A and then C again.
        if (touched) {
            if (!restoresnapshot(ctx, snapshot, reason)) return;
            fsx::removeFile(mergemarker(ctx));
            it = merged.erase(it);
            it = merged.begin(); // start over without it
            continue;
        }
        // A repeat that failed before touching anything (its journal could not be written) is just
        // dropped, and the loop goes on with the next one.
        it = merged.erase(it);
    }
}

// An application counts as present when xm_sh_dwxkhz has a row with its key; the other tables are
// not looked at.
bool isdisciplineimported(const UnitContext& ctx, const Staged& s) {
    sql::Query q(&ctx.work());
    q.setSql("select count(*) from " + ctx.table("xm_sh_dwxkhz") + kKeyWhere);
    bindkey(q.params(), ctx, s);
    q.open();
    return q.field(0).asInteger() > 0;
}

// Declared here for preview; defined after diffpackage in the same unnamed namespace.
bool diffstaged(const UnitContext& ctx, const Staged& s, std::vector<DiffCount>& out,
                std::string& reason);

// What the cover question shows under its label: per table and for the documents what the
// merge would write against the unit's rows.
std::string preview(const UnitContext& ctx, const Staged& s) {
    std::vector<DiffCount> counts;
    std::string reason;
    // A comparison that fails adds nothing to the question.
    if (!diffstaged(ctx, s, counts, reason)) return {};
    if (counts.empty()) return "\r\r导入的信息与本单位现有的信息相同。";
    std::string text = "\r\r导入将改变的信息（新增/删除/修改的记录数）：";
    sql::Query q(&ctx.model());
    for (const auto& c : counts) {
        std::string name = c.name;
        if (c.kind == "TABLE") {
            try {
                // Table captions come from DbModel; a lookup that throws or gives "" falls back to
                // the table name.
                name = form::gettablecaption(q, c.name);
            } catch (const std::exception&) {
            }
            if (name.empty()) name = c.name;
        }
        // Each line reads caption: added/removed/changed, e.g. "表：2/0/1" for two new rows and one
        // changed.
        text += "\r" + name + "：" + std::to_string(c.added) + "/" + std::to_string(c.removed) +
                "/" + std::to_string(c.changed);
    }
    return text;
}

} // namespace

// The texts of the entries with this result, in the order they were added.
std::vector<std::string> ImportOutcome::list(const std::string& result) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.result == result) out.push_back(e.text);
    return out;
}

// Sections come in the fixed order imported, failed, not imported, each numbered from 1; an empty
// section is left out.
std::string importmessage(const ImportOutcome& o) {
    std::string m = "导入完成！\r";
    const std::pair<const char*, const char*> lists[] = {
        {"imported", "导入成功"}, {"failed", "导入失败"}, {"notimported", "未导入"}};
    for (const auto& [result, heading] : lists) {
        const auto l = o.list(result);
        if (l.empty()) continue;
        m += std::string("\r") + heading + std::to_string(l.size()) + "个学科：" + "\r";
        for (std::size_t i = 0; i < l.size(); ++i)
            m += std::to_string(i + 1) + "." + l[i] + "\r";
    }
    return m;
}

// A university code's mask admits every school's packages of the project; other units see only
// their own school's.
std::string importmask(const UnitContext& ctx) {
    return isuniversitycode(ctx.login.xxdm) ? ctx.login.xmbh + "_*_*.zip"
                                           : ctx.login.xmbh + "_" + ctx.login.xxdm + "_*.zip";
}

bool isjointforunit(const UnitContext& ctx, sql::Database& db, const std::string& prefix,
                    const std::string& xxdm, const std::string& yjxkm, const std::string& ejxkm,
                    const std::string& sqlbm) {
    // Any error is logged and answered false, so a package that cannot be read is not treated as
    // joint.
    try {
        // The partner must be a listed school.
        sql::Query known(&ctx.model());
        known.setSql("select count(*) from XX_DW where xxdm=:xxdm");
        known.setParam("xxdm", sql::Value{xxdm});
        known.open();
        // A partner code missing from XX_DW is refused before the package is read.
        if (known.field(0).asInteger() == 0) return false;
        sql::Query q(&db);
        q.setSql("select lhxxdm from " + prefix +
                 "xm_sh_dwxkhz where SQLBM=:SQLBM AND yjxkm=:yjxkm and ejxkm=:ejxkm and "
                 "xmbh=:xmbh and sqxxdm=:sqxxdm");
        q.setParam("sqlbm", sql::Value{sqlbm});
        q.setParam("yjxkm", sql::Value{yjxkm});
        q.setParam("ejxkm", sql::Value{ejxkm});
        q.setParam("xmbh", sql::Value{ctx.login.xmbh});
        q.setParam("sqxxdm", sql::Value{ctx.login.xxdm});
        q.open();
        // lhxxdm is a comma-separated list: "A, B" matches xxdm "B" after trimming.
        for (q.first(); !q.eof(); q.next())
            for (const auto& c : splitstr(q.field(0).asString(), ","))
                if (text::trim(c) == xxdm) return true;
    } catch (const std::exception& e) {
        writelog("isjointforunit " + prefix + "：" + e.what());
    }
    return false;
}

ImportOutcome importpackages(const UnitContext& ctx, std::vector<std::string> files,
                             CoverPolicy policy) {
    ImportOutcome out;
    for (auto& f : files) {
        std::error_code ec;
        // Paths are made absolute and normalized so later comparisons see one form; on error the
        // path stays as given.
        const auto absolute = stdfs::absolute(f, ec);
        if (!ec) f = absolute.lexically_normal().string();
    }
    // File-name order, so that of two exports of one discipline the newer comes last.
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return filename(a) < filename(b);
    });
    const int n = static_cast<int>(files.size());
    // With no files nothing is marked stale and `started` stays false.
    if (n == 0) return out;
    out.started = true;
    // Marked stale as soon as a batch starts, even if nothing ends up merged.
    ctx.session->unitpackagestale = true;
    // Each file has weight 74, and at() sets the bar to 74 * (k - 1): the third of five files
    // starts at 148 of 370.
    ctx.progress.start("正在导入学科数据，已选择" + std::to_string(n) + "个学科", n, 74);
    std::string snapshot;
    bool anymerged = false;
    std::vector<std::unique_ptr<Staged>> merged;
    for (int k = 1; k <= n; ++k) {
        const std::string& path = files[static_cast<std::size_t>(k - 1)];
        ctx.progress.at("正在导入学科数据，当前导入第" + std::to_string(k) + "个学科" + "(共" +
                            std::to_string(n) + "个学科)",
                        74, k);
        auto add = [&](const char* result, const std::string& text) {
            out.entries.push_back({path, result, text});
        };
        DisciplinePackageName parsed;
        std::string why;
        // xkm must have 4 characters for categories 10 and 20 and 6 otherwise, and sqlbm must have
        // a category name: "1234" with sqlbm 11 is refused.
        const bool named = parsedisciplinepackagename(path, ctx.login.xmbh, parsed) &&
                           (parsed.xkm.size() == (firstlevel(parsed.sqlbm) ? 4u : 6u)) &&
                           !categoryname(parsed.sqlbm).empty();
        if (!named || !isvalidpackage(path, ctx.login.xmbh, parsed.xxdm, &why)) {
            writelog("导入 " + path + "：" + why);
            add("notimported", path + "错误的学科上报文件,请确认该上报文件确实为系统导出文件,并没有经过任何修改!");
            continue;
        }
        const std::string name = discname(ctx, parsed.sqlbm, parsed.xkm, parsed.xxdm);
        // Only a university may import other schools' packages; stage then also requires the joint
        // listing.
        if (parsed.xxdm != ctx.login.xxdm && !isuniversitycode(ctx.login.xxdm)) {
            add("notimported", "学校代码：" + parsed.xxdm + "学科：" + parsed.xkm + "；" + name +
                                   "未导入，非高校的单位只能导入本单位学科信息！");
            continue;
        }
        ctx.progress.step("正在导入“" + parsed.xkm + "-" + name + "学科文件（共" +
                          std::to_string(n) + "个学科）");
        // Checked before anything is asked.
        auto staged = std::make_unique<Staged>();
        Staged& s = *staged;
        std::string m;
        if (!stage(ctx, path, parsed, s, m)) {
            add("failed", m);
            continue;
        }
        ctx.progress.step();
        bool imported = false;
        // A failed presence check is logged and treated as absent, so no cover question is asked.
        try {
            imported = isdisciplineimported(ctx, s);
        } catch (const std::exception& e) {
            writelog("isdisciplineimported：" + std::string(e.what()));
        }
        if (imported) {
            // NoToAll lists the file as not imported without asking.
            if (policy == CoverPolicy::NoToAll) {
                add("notimported", "学科：" + s.xkm + "；" + s.name);
                continue;
            }
            if (policy == CoverPolicy::Ask) {
                sql::Query q(&ctx.model());
                const ui::Button a = ui::port().message(
                    "填报单位" + getxxmc(q, s.xxdm) + "的“" + s.xkm + "-" + s.name +
                        "”学科的信息已经存在，是否覆盖？" + preview(ctx, s),
                    "是否覆盖？", ui::Icon::Question,
                    ui::Yes | ui::No | ui::YesToAll | ui::NoToAll);
                if (a == ui::YesToAll) {
                    // YesToAll holds for the rest of the batch, and this file goes on to the
                    // merge.
                    policy = CoverPolicy::YesToAll;
                } else if (a == ui::NoToAll) {
                    policy = CoverPolicy::NoToAll;
                    add("notimported", "学科代码：" + s.xkm);
                    continue;
                } else if (a != ui::Yes) {
                    // 否, or the dialog closed: not imported, and listed.
                    add("notimported", "学科代码：" + s.xkm);
                    continue;
                }
            }
        }
        // One snapshot before the batch's first change.
        if (snapshot.empty()) {
            std::string reason;
            std::string detail;
            for (const auto& f : files)
                detail += (detail.empty() ? "" : " ") + filename(f);
            snapshot = takesnapshot(ctx, "导入学科文件", detail, reason);
            if (snapshot.empty()) {
                writelog("快照：" + reason);
                ctx.progress.hide();
                ui::port().error(std::string(kSnapshotFailed) + reason);
                out.started = false;
                return out;
            }
        }
        // The grid's query is closed before each merge writes the unit's tables and files.
        if (ctx.closequeries) ctx.closequeries();
        bool touched = false;
        if (!merge(ctx, s, snapshot, m, touched)) {
            add("failed", m);
            // The files go back to the batch's snapshot, byte for byte, and the applications
            // merged before are merged again.
            if (touched) redo(ctx, snapshot, merged, out);
            continue;
        }
        // Kept with its staging folder because redo may have to merge it again.
        merged.push_back(std::move(staged));
        anymerged = true;
        TCurrentApplication app;
        app.xxdm = s.xxdm;
        app.yjxkm = s.yjxkm;
        app.ejxkm = s.ejxkm;
        app.sqlbm = s.sqlbm;
        app.sqlb = categoryname(s.sqlbm);
        app.xklb = categorylevel(s.sqlbm);
        // The discipline's name goes into the field of the category's level.
        if (firstlevel(s.sqlbm)) app.yjxkmc = s.name;
        else app.ejxkmc = s.name;
        recordchange(ctx, app);
        add("imported", "正确导入：" + m);
    }
    // The version rows go only once a change has been written.
    if (anymerged) delbbh(ctx);
    ctx.progress.hide();
    ui::port().inform(importmessage(out));
    return out;
}

ImportOutcome importclick(const UnitContext& ctx) {
    std::vector<std::string> files = ui::port().openFileNames(
        "导入学科文件", {}, "zip files (项目编号_单位代码_*.zip) (" + importmask(ctx) + ")");
    if (files.empty()) return {};
    ImportOutcome o = importpackages(ctx, std::move(files));
    if (ctx.refreshlist) ctx.refreshlist();
    return o;
}

bool diffpackage(const UnitContext& ctx, const std::string& path, std::vector<DiffCount>& out,
                 std::string& reason) {
    out.clear();
    DisciplinePackageName parsed;
    std::string why;
    if (!parsedisciplinepackagename(path, ctx.login.xmbh, parsed) ||
        !isvalidpackage(path, ctx.login.xmbh, parsed.xxdm, &why)) {
        reason = path + "错误的学科上报文件,请确认该上报文件确实为系统导出文件,并没有经过任何修改!";
        return false;
    }
    Staged s;
    // `s` is local, so the staging folder is removed when the comparison returns.
    if (!stage(ctx, path, parsed, s, reason)) return false;
    return diffstaged(ctx, s, out, reason);
}

namespace {

bool diffstaged(const UnitContext& ctx, const Staged& s, std::vector<DiffCount>& out,
                std::string& reason) {
    out.clear();
    // A row's identity is the values of those of these columns its table has, joined with '\x1f';
    // its content is every column joined the same way.
    static const char* const kIdentity[] = {"FXNM", "DTRNM", "XH", "LB", "PZBM"};
    sql::Params key;
    bindkey(key, ctx, s);
    // The package's non-leaders, whose detail rows the merge drops.
    std::set<std::string> nonleaders;
    {
        sql::Query q(s.db.get());
        // Read from the package so its side drops the same rows the merge's step 3 would.
        q.setSql("select dtrnm from " + s.prefix + "xm_sh_xkfx_fxdtr where sfdtr<>1");
        q.open();
        for (q.first(); !q.eof(); q.next())
            nonleaders.insert(text::trim(q.field(0).asString()));
    }
    for (const auto& tmpl : ctx.dm->tableprelist) {
        const std::string name = tablename(tmpl);
        const bool dtr = std::any_of(ctx.dm->dtrtables.begin(), ctx.dm->dtrtables.end(),
                                     [&](const std::string& t) { return text::iequals(t, name); });
        // identity -> content, as multisets
        auto read = [&](sql::Database& db, const std::string& table, bool filter, bool package) {
            std::multimap<std::string, std::string> rows;
            sql::Query q(&db);
            // The unit's table is filtered by the application's key; the package's table is read
            // whole.
            q.setSql("select * from " + table + (filter ? kKeyWhere : ""));
            if (filter) q.params() = key;
            q.open();
            std::vector<int> ids;
            int dtrcol = -1;
            for (int i = 0; i < q.fieldCount(); ++i) {
                const std::string c = text::upper(q.field(i).name());
                if (std::find(std::begin(kIdentity), std::end(kIdentity), c) != std::end(kIdentity))
                    ids.push_back(i);
                if (c == "DTRNM") dtrcol = i;
            }
            for (q.first(); !q.eof(); q.next()) {
                // Only package rows are filtered, only for tables of dtrtables, and only when the
                // table has a DTRNM column.
                if (package && dtr && dtrcol >= 0 &&
                    nonleaders.count(text::trim(q.field(dtrcol).asString())))
                    continue;
                std::string id, content;
                for (int i : ids)
                    id += text::trim(q.field(i).asString()) + '\x1f';
                for (int i = 0; i < q.fieldCount(); ++i)
                    content += text::trim(q.field(i).asString()) + '\x1f';
                rows.insert({id, content});
            }
            return rows;
        };
        std::multimap<std::string, std::string> mine, theirs;
        try {
            mine = read(ctx.work(), ctx.dwtablepre() + name, true, false);
            theirs = read(*s.db, s.prefix + name, false, true);
        } catch (const std::exception& e) {
            reason = "学科：" + s.xkm + "；" + s.name + "导入失败:" + name + "：" + e.what();
            return false;
        }
        DiffCount d{"TABLE", name, 0, 0, 0};
        std::set<std::string> ids;
        for (const auto& [k, v] : mine) ids.insert(k);
        for (const auto& [k, v] : theirs) ids.insert(k);
        for (const auto& id : ids) {
            auto [a0, a1] = mine.equal_range(id);
            auto [b0, b1] = theirs.equal_range(id);
            std::multiset<std::string> a, b;
            for (auto i = a0; i != a1; ++i) a.insert(i->second);
            for (auto i = b0; i != b1; ++i) b.insert(i->second);
            // Rows equal on both sides cancel; what is left pairs up as changed.
            std::multiset<std::string> onlya, onlyb;
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                                std::inserter(onlya, onlya.end()));
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(),
                                std::inserter(onlyb, onlyb.end()));
            // Identity X with mine {p, q} and theirs {q, r, s}: q cancels, onlya {p}, onlyb {r,
            // s}, giving 1 changed, 0 removed, 1 added.
            const int common = static_cast<int>(std::min(onlya.size(), onlyb.size()));
            d.changed += common;
            d.removed += static_cast<int>(onlya.size()) - common;
            d.added += static_cast<int>(onlyb.size()) - common;
        }
        // Tables without a difference are left out, so an empty result means the data are the
        // same.
        if (d.added || d.removed || d.changed) out.push_back(d);
    }
    // Documents by content.
    std::vector<InstallFile> files;
    std::vector<std::string> remove;
    documentmoves(ctx, s, files, remove);
    DiffCount doc{"DOC", "文档", 0, 0, 0};
    for (const auto& f : files) {
        // A package document missing in the unit counts as added, and one whose SHA-256 differs as
        // changed. The unit's documents that would be deleted count as removed.
        if (!fsx::isRegularFile(f.live)) {
            ++doc.added;
        } else if (http::sha256file(f.live) != http::sha256file(f.source)) {
            ++doc.changed;
        }
    }
    doc.removed = static_cast<int>(remove.size());
    if (doc.added || doc.removed || doc.changed) out.push_back(doc);
    return true;
}

} // namespace

} // namespace unit
