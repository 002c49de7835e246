// pelunit zdyq, opinion, print, submit, report: the unit window's minimum requirements, review
// opinion, sheet printing, submission (without the upload) and overview reports.
#include "client/flows/check/checkresult.h"
#include "client/flows/unit/opinion.h"
#include "client/flows/unit/overviewreport.h"
#include "client/flows/unit/submission.h"
#include "client/flows/unit/unitlist.h"
#include "client/flows/unit/unitprint.h"
#include "common/clock.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "tools/pelunit/pelunit.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace pelunit {

namespace {

// Called only by commands whose table entry requires at least two positionals, so positional[0]
// and positional[1] (category and subject) always exist here; always returns kRefused.
int norow(const Args& a) {
    std::cerr << "MSG 本单位没有该学科的申报信息：" << a.positional[0] << " " << a.positional[1]
              << '\n';
    return kRefused;
}

// A NotChecked outcome means the check could not run: only the error is printed, with kCannotRun.
// Otherwise the check results read back from the work folder are printed whether or not the
// minimum was met, and only Met gives kDone.
int zdyq(Session& s, const Args&) {
    const auto rows = unit::inittemptable(s.ctx);
    std::string error;
    const unit::MinimumOutcome out = unit::checkzdyq(s.ctx, rows, &error);
    if (out == unit::MinimumOutcome::NotChecked) {
        std::cerr << "MSG " << error << '\n';
        return kCannotRun;
    }
    Tsv tsv({"XH", "SFTG", "CWLX", "JCXM", "YJXKM", "EJXKM", "SQLBM", "SQLB"});
    for (const auto& r : check::readcheckresults(s.ctx.work()))
        tsv.row({std::to_string(r.xh), r.sftg, r.cwlx, r.jcxm, r.yjxkm, r.ejxkm, r.sqlbm, r.sqlb});
    tsv.print();
    return out == unit::MinimumOutcome::Met ? kDone : kRefused;
}

int opinion(Session& s, const Args& a) {
    // --text and --file are valued options (looked up in options) while --show is a flag (has);
    // exactly one must be given, e.g. --text together with --show counts 2 and goes to usage.
    const int modes = (a.options.count("--text") ? 1 : 0) + (a.options.count("--file") ? 1 : 0) +
                      (a.has("--show") ? 1 : 0);
    if (modes != 1) return usage();
    const auto rows = unit::inittemptable(s.ctx);
    const unit::UnitRow* row = findrow(rows, s, a);
    if (!row) return norow(a);
    // --show only loads the saved opinion and prints it under DWSHYJ; nothing is marked stale or
    // saved on this path.
    if (a.has("--show")) {
        unit::OpinionFlow f(s.ctx, *row);
        if (!f.load()) return kRefused;
        Tsv out({"DWSHYJ"});
        out.row({f.text()});
        out.print();
        return kDone;
    }
    std::string text;
    if (a.options.count("--text")) {
        text = a.options.at("--text");
    } else {
        // Binary mode keeps the file's bytes, line endings included, unchanged in the opinion
        // text.
        std::ifstream in(a.options.at("--file"), std::ios::binary);
        if (!in) {
            std::cerr << "MSG 不能读取文件：" << a.options.at("--file") << '\n';
            return kCannotRun;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    // The package is marked stale before the form is created, so the mark stays even when
    // FormCreate or the save then fails.
    s.ctx.session->unitpackagestale = true;
    unit::OpinionFlow f(s.ctx, *row);
    if (!f.FormCreate()) return kRefused;
    f.setText(text);
    // changed() is read after setText and before btnSaveClick, so CHANGED reports the form's state
    // just before the save.
    const bool changed = f.changed();
    if (!f.btnSaveClick()) return kRefused;
    Tsv out({"CHANGED"});
    out.row({changed ? "1" : "0"});
    out.print();
    return kDone;
}

int print(Session& s, const Args& a) {
    const auto rows = unit::inittemptable(s.ctx);
    const unit::UnitRow* row = findrow(rows, s, a);
    if (!row) return norow(a);
    // Every confirmation is answered without asking: a question that offers Yes gets Yes, any
    // other gets Ok. The filter callback passed below accepts every path.
    s.port->answer = [](const std::string&, int buttons) {
        return (buttons & ui::Yes) ? ui::Yes : ui::Ok; // generate: yes
    };
    const unit::PrintedSheet p = unit::brPrintClick(unit::rowcontext(s.ctx, *row), s.ctx.progress.show,
                                                    [](const std::string&) { return true; },
                                                    currenttime());
    // When no sheet was shown the command refuses; otherwise the sheet path, whether an existing
    // sheet was reused, and its stamp are printed.
    if (!p.shown) return kRefused;
    Tsv out({"SHEET", "REUSED", "STAMP"});
    out.row({p.path, p.reused ? "1" : "0", p.stamp});
    out.print();
    return kDone;
}

int submit(Session& s, const Args& a) {
    s.port->answer = [](const std::string&, int buttons) {
        return (buttons & ui::Yes) ? ui::Yes : ui::Ok;
    };
    unit::SubmitEnv env;
    env.ctx = &s.ctx;
    // These callbacks capture the session by reference; env lives only in this function, so they
    // are valid only while btExportClick runs.
    env.list = [&s] { return unit::inittemptable(s.ctx); };
    env.jointlist = [&s] { return unit::inittemptable1(s.ctx); };
    env.getcurrbbh = [&s] { return static_cast<long long>(unit::getcurrbbh(s.ctx)); };
    const bool goon = a.has("--continue");
    // When called, lists every check finding on standard error, logs the continue question
    // together with the answer taken, and returns whether --continue was given; without it the
    // answer is false.
    env.minimumcontinue = [goon, &s] {
        for (const auto& r : check::readcheckresults(s.ctx.work()))
            std::cerr << "FINDING " << r.xh << ' ' << r.sqlb << ' ' << r.jcxm << '\n';
        std::cerr << "ASK " << check::kContinueQuestion << " -> " << (goon ? "继续" : "关闭") << '\n';
        return goon;
    };
    const unit::SubmitResult r = unit::btExportClick(env);
    if (!r.ready) return kRefused;
    Tsv out({"PACKAGE", "BBH", "REBUILT", "SHEETS"});
    out.row({r.package, std::to_string(r.bbh), r.rebuilt ? "1" : "0", std::to_string(r.generated)});
    out.print();
    return kDone;
}

// OUTDIR is created first. BitBtn1Click calls the second callback once per report layout; a
// Doctoral report is written as PACKAGE_bs.pdf and any other as PACKAGE_ss.pdf. A failed write is
// logged and skipped, later reports are still written, the TSV lists only the written files, and
// the command ends with kRefused.
int report(Session& s, const Args& a) {
    const std::string outdir = a.positional[0];
    if (!fsx::makeDirs(outdir)) {
        std::cerr << "MSG 不能创建目录：" << outdir << '\n';
        return kCannotRun;
    }
    Tsv out({"REPORT", "FILE", "ROWS", "PAGES"});
    bool failed = false;
    unit::BitBtn1Click(s.ctx.work(), s.ctx.model(), &s.ctx.down(), s.ctx.login,
                       [&s] { unit::inittemptable1(s.ctx); },
                       [&](const unit::ReportLayout& layout) {
                           const bool bs = layout.report().kind == unit::ReportKind::Doctoral;
                           const std::string file = fsx::join(outdir, s.ctx.packagename() +
                                                                          (bs ? "_bs.pdf" : "_ss.pdf"));
                           std::string error;
                           if (!unit::writereportpdf(layout, file, &error)) {
                               std::cerr << "MSG " << error << '\n';
                               failed = true;
                               return;
                           }
                           out.row({layout.report().title, file,
                                    std::to_string(layout.report().rows.size()),
                                    std::to_string(layout.pageCount())});
                       },
                       currenttime());
    out.print();
    return failed ? kRefused : kDone;
}

} // namespace

void addsubmitcommands(CommandTable& t) {
    // Each entry gives name, usage text, minimum and maximum positional count, flags, valued
    // options and handler.
    t.push_back({"zdyq", "", 0, 0, {}, {}, zdyq});
    t.push_back({"opinion", "SQLBM XKM [XXDM] (--text T | --file F | --show)", 2, 3, {"--show"},
                 {"--text", "--file"}, opinion});
    t.push_back({"print", "SQLBM XKM [XXDM]", 2, 3, {}, {}, print});
    t.push_back({"submit", "[--continue]", 0, 0, {"--continue"}, {}, submit});
    t.push_back({"report", "OUTDIR", 1, 1, {}, {}, report});
}

} // namespace pelunit
