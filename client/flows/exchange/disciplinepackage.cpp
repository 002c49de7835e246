/*
 * Runs the export and import of one discipline's application package. Export requires a fresh
 * check with no 未通过 finding, a package password and a document list. It then closes the xkworkdb
 * connection, calls packsubmission into the chosen folder and reopens the connection. Import
 * validates the chosen file's name and content, copies it into zipfile and unpacks it into
 * unzipfile under the package rules. After checking the table set, it passes a list of file moves
 * and deletions to installstaged, using a per-application journal that recoverdisciplineimport
 * hands to recoverinstall after a crash. Panel wraps the form's progress hook so a shown panel is
 * hidden on every exit.
 */
#include "client/flows/exchange/disciplinepackage.h"

#include "client/flows/check/checkcommand.h"
#include "client/flows/check/checkengine.h"
#include "client/flows/form/apptables.h"
#include "client/flows/session/prompts.h"

#include "common/clock.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <algorithm>

namespace exchange {
namespace {

std::string fileName(const std::string& path) {
    // Only '/' is treated as a separator: "a/b/c.zip" gives "c.zip", and a path without a slash is
    // returned whole.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The application's table prefix without its final "_".
std::string stemOf(const std::string& tablepre) {
    // The last character is dropped whatever it is: "ABC_" gives "ABC". An empty prefix stays
    // empty.
    return tablepre.empty() ? tablepre : tablepre.substr(0, tablepre.size() - 1);
}

std::string disciplinename(const AppContext& ctx) {
    const TCurrentApplication& app = ctx.app;
    // sqlbm "10" or "20" looks up a first-level discipline name and any other value a second-level
    // one. A failed lookup is only logged, and the empty name does not stop the import.
    const bool first = app.sqlbm == "10" || app.sqlbm == "20";
    std::string name;
    try {
        getxkmc(dm().qModel, first ? "一级学科" : "二级学科", app.xkm(), ctx.login.xxdm, name);
    } catch (const std::exception& e) {
        writelog(std::string("getxkmc: ") + e.what());
    }
    return name;
}

// True when the last check left no error finding in temp_check of xkworkdb. A temp_check that
// cannot be read counts as a failed check.
bool checkpassed() {
    try {
        sql::Query q(&dm().dbxkwork);
        q.setSql("select count(*) from temp_check where sftg='未通过'");
        q.open();
        // Only rows marked 未通过 count, so warnings alone still pass.
        const bool passed = q.field(0).asInteger() == 0;
        q.close();
        return passed;
    } catch (const std::exception& e) {
        writelog(std::string("导出前检查结果不可读：") + e.what());
        return false;
    }
}

void closeworkdb(const FormHooks& hooks) {
    // The form's queries close first, then the module's query, then the connection, so nothing
    // holds xkworkdb's files while they are packed or replaced.
    if (hooks.closequeries) hooks.closequeries();
    dm().qxkwork.close();
    dm().dbxkwork.close();
}

void reopenworkdb() {
    Tdbmodule& m = dm();
    // The connection must be open before qxkwork runs its statement on it.
    m.dbxkwork.open(getFullPath("/xkworkdb/"));
    m.qxkwork.close();
    m.qxkwork.setSql("set null off");
    m.qxkwork.execSql();
}

// shown_ makes step and hide do nothing before show or after hide, and the destructor hides the
// panel, so every early return clears it. The panel holds a reference to the hooks, and the
// function returned by stepper captures this, so neither may outlive the Panel.
class Panel {
public:
    explicit Panel(const FormHooks& hooks) : hooks_(hooks) {}
    ~Panel() { hide(); }
    void show(const std::string& caption, int count) {
        if (hooks_.progress) hooks_.progress(1, caption, count);
        shown_ = true;
    }
    void step(const std::string& caption = {}) {
        if (hooks_.progress && shown_) hooks_.progress(2, caption, 0);
    }
    void hide() {
        if (hooks_.progress && shown_) hooks_.progress(0, {}, 0);
        shown_ = false;
    }
    PackageProgress stepper() {
        return [this](const std::string& caption) { step(caption); };
    }

private:
    const FormHooks& hooks_;
    bool shown_ = false;
};

} // namespace

std::string packagestamp(std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char buf[32];
    // The result has 11 characters (two-digit year, month, day, "_", hour, minute), well within
    // the 32-byte buffer.
    std::strftime(buf, sizeof buf, "%y%m%d_%H%M", &tm);
    return buf;
}

std::string disciplinepackagename(const std::string& tablepre, std::time_t when) {
    // For example, tablepre "ABC_" gives "ABC_" followed by the stamp; two exports in the same
    // minute get the same name.
    return stemOf(tablepre) + "_" + packagestamp(when);
}

bool exportdiscipline(const AppContext& ctx, const FormHooks& hooks) {
    // A user who is not a discipline user gets false with no message.
    if (!ctx.login.isdisciplineuser()) return false;
    Tdbmodule& m = dm();
    const TCurrentApplication& app = ctx.app;
    // The export never goes without a fresh check: findings left by an earlier one count for
    // nothing when this one could not record its own.
    const bool checked =
        hooks.runcheck ? hooks.runcheck()
                       : check::runcheckcommand(check::clientcheckcommand(ctx, false)) !=
                             check::CheckOutcome::NotChecked;
    // Only NotChecked stops the export here; every other outcome is left to checkpassed to judge
    // from temp_check.
    if (!checked) return false;
    if (!checkpassed()) {
        ui::port().warn(kCheckFailed);
        return false;
    }
    // A package that must be encrypted is never written plain.
    if (m.docpassword.empty()) {
        ui::port().error(kNoPackagePassword);
        return false;
    }
    std::vector<std::string> docs;
    try {
        // The document list is read while qxkwork is still open, because getdoclist queries it and
        // the connection closes below.
        docs = hooks.doclist ? hooks.doclist()
                             : check::getdoclist(check::checkkey(ctx), app.tablepre, m.qxkwork);
    } catch (const std::exception& e) {
        writelog(std::string("导出学科文件：文档清单：") + e.what());
        ui::port().error(kPackFailed);
        return false;
    }
    std::string folder = choosefolder(kExportFolderCaption);
    if (folder.empty()) return false;
    // packsubmission and the success message both expect the folder to end in '/'.
    if (folder.back() != '/') folder += '/';

    // No return follows before reopenworkdb, so the connection is reopened on success and on
    // failure alike.
    closeworkdb(hooks);
    const std::string name =
        disciplinepackagename(app.tablepre, currenttime().toSecsSinceEpoch());
    bool ok;
    {
        // The inner scope destroys the panel, hiding it, before the result message is shown.
        Panel panel(hooks);
        panel.show("正在导出学科文件", 4);
        std::string reason;
        ok = packsubmission(folder, getFullPath("/xkworkdb/"), app.tablepre, name,
                            docs, nullptr, m.docpassword, panel.stepper(), &reason);
    }
    if (ok) {
        ui::port().inform("导出成功!\r\r导出文件目录：" + folder + "\r" + "导出文件名称：" + name +
                          ".zip");
    } else {
        ui::port().error(kPackFailed);
    }
    reopenworkdb();
    if (hooks.reopenqueries) hooks.reopenqueries();
    return ok;
}

void recoverdisciplineimport(const std::string& tablepre) {
    const std::string xk = getFullPath("/xkworkdb/");
    // The journal is named tablepre + "import.journal" in xkworkdb, the same name installstaged is
    // given below, and covers both xkworkdb and its doc folder.
    recoverinstall(xk + tablepre + "import.journal", xk, {xk, xk + "doc/"});
}

void recoverdisciplineimports() {
    static const std::string kJournal = "import.journal";
    // For example, "ABC_import.journal" recovers "ABC_". A file named exactly "import.journal"
    // fails the size test and is skipped; the suffix match ignores case.
    for (const auto& name : listdirfiles(getFullPath("/xkworkdb/")))
        if (name.size() > kJournal.size() && text::iendsWith(name, kJournal))
            recoverdisciplineimport(name.substr(0, name.size() - kJournal.size()));
}

bool importdiscipline(const AppContext& ctx, const FormHooks& hooks) {
    const TCurrentApplication& app = ctx.app;
    Tdbmodule& m = dm();
    const std::string tablepre = app.tablepre;
    const std::string xkm = app.xkm();
    if (!ui::port().askYesNo(kImportQuestion)) return false;

    const std::string stem = stemOf(tablepre);
    const std::string file = chooseopenfile(
        "导入学科文件", "zip files (项目编号_单位代码_*.zip) (" + stem + "*.zip)");
    if (file.empty()) return false;

    DisciplinePackageName parsed;
    // The file is refused when its name lacks the stem (ignoring case), or when it parses and
    // names another application. A name that does not parse passes this test and is left to
    // isvalidpackage.
    if (text::upper(fileName(file)).find(text::upper(stem)) == std::string::npos ||
        (parsedisciplinepackagename(file, ctx.login.xmbh, parsed) &&
         !text::iequals(parsed.tablepre(), tablepre))) {
        ui::port().warn(kNotThisDiscipline);
        return false;
    }
    std::string why;
    // The detailed reason goes only to the log; the user sees the generic message.
    if (!isvalidpackage(file, ctx.login.xmbh, ctx.login.xxdm, &why)) {
        writelog("导入学科文件 " + fileName(file) + "：" + why);
        ui::port().warn("学科：" + xkm + "；" + kNotAPackage);
        return false;
    }
    if (m.docpassword.empty()) {
        ui::port().error(kNoPackagePassword);
        return false;
    }
    // An interrupted earlier import is rolled back before this one stages files under the same
    // journal.
    recoverdisciplineimport(tablepre);

    const std::string name = disciplinename(ctx);
    Panel panel(hooks);
    panel.show("正在导入“" + xkm + "-" + name + "学科文件", 6);

    // The package is read from a copy of ours, so the chosen file may change meanwhile.
    const std::string copy = getFullPath("/zipfile/") + fileName(file);
    const std::string unzip = getFullPath("/unzipfile/");
    const std::vector<std::string> tables = packagetablefiles();
    // The panel is hidden before the warning so the two are not shown together.
    if (!fsx::copyFile(file, copy)) {
        writelog("导入学科文件：不能复制 " + file);
        panel.hide();
        ui::port().warn("学科：" + xkm + "；" + name + kNotAPackage);
        return false;
    }
    fsx::makeDirs(unzip + "doc");
    // Leftovers from an earlier unpack are cleared first; otherwise the doc listing below would
    // install them as part of this package.
    emptydirtree(unzip + "doc");
    deleteexistingfiles(tablepre, unzip, tables);
    deleteexistingfiles(tablepre, unzip, m.doclist);
    panel.step();
    // The package's content is verified as it is unpacked: every table read through, every
    // row of this application, every narrative its own and one the document module lays out.
    const AppKey& k = ctx.key;
    const PackageKey key{k.xmbh, k.xxdm, k.yjxkm, k.ejxkm, k.sqlbm};
    // The key built from ctx.key must give the same prefix as the application, or the package
    // rules would judge rows of another application.
    if (!text::iequals(key.tablepre(), tablepre) ||
        !unpacksubmission(copy, unzip, {}, true, m.docpassword, disciplinepackagerules(key),
                          panel.stepper(), &why)) {
        panel.hide();
        ui::port().warn("学科：" + xkm + "；" + name + kNotAPackage);
        return false;
    }
    std::vector<std::string> missing;
    if (!m.checktablefiles(tablepre, unzip, missing)) {
        // On failure, missing is expected to name at least one table file.
        writelog("导入学科文件：缺少 " + tablepre + missing.front());
        panel.hide();
        ui::port().warn(kIncomplete);
        return false;
    }

    // The application's tables and documents are exchanged together.
    const std::string xk = getFullPath("/xkworkdb/");
    // For example, "ABC_" gives "ABC_*.docx", so only this application's documents are installed
    // or removed.
    const std::string docmask = tablepre + "*.docx";
    std::vector<InstallFile> files;
    for (const auto& n : tables)
        files.push_back({unzip + tablepre + n, xk + tablepre + n});
    std::vector<std::string> newdocs;
    for (const auto& d : listdirfiles(unzip + "doc/")) {
        if (!fsx::matchMask(d, docmask)) continue;
        newdocs.push_back(d);
        files.push_back({unzip + "doc/" + d, xk + "doc/" + d});
    }
    std::vector<std::string> remove;
    fsx::makeDirs(xk + "doc");
    // Documents of this application that the package does not contain are deleted, comparing names
    // without case. Afterwards the doc folder holds exactly the package's documents for this
    // prefix.
    for (const auto& d : listdirfiles(xk + "doc/")) {
        const bool replaced = std::any_of(newdocs.begin(), newdocs.end(),
                                          [&](const std::string& n) { return text::iequals(n, d); });
        if (fsx::matchMask(d, docmask) && !replaced) remove.push_back(xk + "doc/" + d);
    }
    panel.step();
    // The connection is closed just before the install and reopened whatever its outcome.
    closeworkdb(hooks);
    const bool ok = installstaged(xk + tablepre + "import.journal", xk, files, remove, &why);
    reopenworkdb();
    panel.hide();
    if (!ok) writelog("导入学科文件 " + tablepre + "：" + why);
    // rebind runs even when the install failed, so the form binds again to the unchanged rows.
    if (hooks.rebind) hooks.rebind();
    if (!ok) {
        ui::port().error(kInstallFailed);
        return false;
    }
    return true;
}

} // namespace exchange
