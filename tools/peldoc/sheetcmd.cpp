// peldoc sheet / peldoc restamp: the summary sheet of one application of an installation,
// made (or stamped again) exactly as the client's print command makes it for the user of the
// login text.
#include "tools/peldoc/sheetcmd.h"

#include "client/flows/form/apptables.h"
#include "client/flows/session/loginflow.h"
#include "client/flows/sheet/sheetgen.h"
#include "common/appcontext.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <iostream>

namespace peldoc {

namespace {

// opensession fills the module and the context, and sets error only when it returns false; the
// module's address is handed to setdbmodule, so the Opened stays in place while the command runs.
struct Opened {
    Tdbmodule module;
    AppContext ctx;
    std::string error;
};

// Opens the installation's data module and sets up the session and the application of the
// arguments INSTALLDIR "XMBH;INDEX;XXDM" SQLBM YJXKM EJXKM. False with the reason in `error`.
bool opensession(const std::vector<std::string>& args, Opened& o) {
    // Both callers check first that args holds exactly five entries.
    const std::string install = args[0];
    if (!fsx::exists(install + "/binfile")) {
        o.error = "no installation at " + install + " (binfile is missing)";
        return false;
    }
    setprogramdir(install + "/binfile/");
    setdbmodule(&o.module);
    if (!o.module.DataModuleCreate()) {
        o.error = "the installation's databases cannot be opened";
        return false;
    }
    const auto login = splitstr(args[1], ";");
    // A text such as "X1;1;10001" splits into three parts with INDEX "1"; INDEX is compared
    // untrimmed, so " 1" is refused, while the other two parts are trimmed below.
    if (login.size() != 3 || (login[1] != "0" && login[1] != "1")) {
        o.error = "the login text must be XMBH;INDEX;XXDM with INDEX 0 (discipline) or 1 (unit)";
        return false;
    }
    const std::string xmbh = text::trim(login[0]), xxdm = text::trim(login[2]);
    const std::string sqlbm = args[2], yjxkm = args[3], ejxkm = args[4];
    // sheetcategory returns empty for any code but 10, 11, 20 and 21, which makes it the validity
    // test here.
    if (sheetcategory(sqlbm).empty()) {
        o.error = "unknown category " + sqlbm + " (10, 11, 20 or 21)";
        return false;
    }
    TDbLoginData data(o.module);
    bool started = false;
    // The loop runs over every started project and marks the project as started if any number
    // matches xmbh.
    for (const auto& [number, name] : data.startedprojects()) started = started || number == xmbh;
    if (!started) {
        o.error = "project " + xmbh + " is not started";
        return false;
    }
    const auto unitname = data.unitname(xxdm);
    if (!unitname) {
        o.error = "unit " + xxdm + " is not listed in xx_dw";
        return false;
    }
    TLoginSession s;
    s.xmbh = xmbh;
    s.xxdm = xxdm;
    s.logincode = xxdm;
    s.xxmc = *unitname;
    // INDEX 1 (unit) maps to user type "2", INDEX 0 (discipline) to "3".
    s.yhlx = login[1] == "1" ? "2" : "3";
    s.dwtablepre = TLoginSession::makedwtablepre(xmbh, xxdm);
    s.isuniversity = isuniversitycode(xxdm);
    s.iszsdw = data.iszsdw(xxdm);

    TCurrentApplication a;
    a.xxdm = xxdm;
    a.xxmc = *unitname;
    a.sqlbm = sqlbm;
    a.sqlb = sheetcategory(sqlbm);
    a.yjxkm = yjxkm;
    a.ejxkm = ejxkm;
    // The first-level name is always looked up at level "1"; the second-level name is looked up
    // only for categories 11 and 21, so for 10 and 20 ejxkmc keeps its default.
    getxkmc(o.module.qModel, "1", yjxkm, xxdm, a.yjxkmc);
    if (sqlbm == "11" || sqlbm == "21") getxkmc(o.module.qModel, "2", ejxkm, xxdm, a.ejxkmc);
    o.ctx = makecontext(o.module, s, a);
    // The application's table set must be there.
    // A replacement of the table set or of a sheet that a crash interrupted is rolled back.
    if (const FolderRecovery r = recoverworkfolder(o.ctx.workdir); !r.ok) {
        o.error = r.problem;
        return false;
    }
    std::vector<std::string> missing;
    if (!o.module.checktablefiles(o.ctx.tablepre, o.ctx.workdir, missing)) {
        o.error = "the application's tables are missing in " + o.ctx.workdir + " (" +
                  o.ctx.tablepre + missing.front() + " …)";
        return false;
    }
    // The joint partners of the application, from its summary row.
    try {
        // A failing lookup is only logged and the session still opens; a missing summary row
        // leaves lhxx at its default.
        sql::Query q(o.ctx.work);
        q.setSql("select lhxx from " + o.ctx.table("xm_sh_dwxkhz") + " where " +
                 form::keywhere());
        form::bindkey(q, o.ctx.key);
        q.open();
        if (!q.isEmpty()) o.ctx.app.lhxx = text::trim(q.field(0).asString());
    } catch (const std::exception& e) {
        writelog("peldoc: " + std::string(e.what()));
    }
    return true;
}

// Prints the three sheet paths, one per line, in the order docx, html, pdf.
void printfiles(const sheet::SheetFiles& f) {
    std::cout << f.docx << '\n' << f.html << '\n' << f.pdf << '\n';
}

} // namespace

// Maps the four category codes to their display names; any other code gives an empty string.
std::string sheetcategory(const std::string& sqlbm) {
    if (sqlbm == "10") return "一级学科博士点";
    if (sqlbm == "20") return "一级学科硕士点";
    if (sqlbm == "11") return "二级学科博士点";
    if (sqlbm == "21") return "二级学科硕士点";
    return {};
}

int sheet(const std::vector<std::string>& args) {
    if (args.size() != 5) return usage();
    Opened o;
    if (!opensession(args, o)) {
        std::cerr << "peldoc: " << o.error << '\n';
        return 1;
    }
    const sheet::SheetResult r = sheet::generatesheet(sheet::sheetjob(o.ctx));
    // Files are printed whenever they were saved, even if a later step failed, so stdout may list
    // paths while the exit status is 1.
    if (r.saved) printfiles(r.files);
    if (!r.ok()) {
        std::cerr << "peldoc: " << text::trim(r.errortext) << '\n';
        return 1;
    }
    return 0;
}

// Makes no new sheet: the file names come from the same job the sheet command builds, and only an
// existing docx is stamped again.
int restamp(const std::vector<std::string>& args) {
    if (args.size() != 5) return usage();
    Opened o;
    if (!opensession(args, o)) {
        std::cerr << "peldoc: " << o.error << '\n';
        return 1;
    }
    const sheet::SheetJob job = sheet::sheetjob(o.ctx);
    const sheet::SheetFiles files = sheet::sheetfiles(
        job.docdir, sheet::sheetbase(job.xmbh, job.xxdm, job.yjxkm, job.ejxkm, job.sqlbm));
    std::string error;
    if (!fsx::exists(files.docx)) {
        std::cerr << "peldoc: no sheet " << files.docx << '\n';
        return 1;
    }
    // restampjkb fills error on failure; the three paths are printed only after it succeeds,
    // although only the docx was checked for existence.
    if (!sheet::restampjkb(job.stamp, files.docx, job.password, &error)) {
        std::cerr << "peldoc: " << error << '\n';
        return 1;
    }
    printfiles(files);
    return 0;
}

} // namespace peldoc
