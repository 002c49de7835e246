/*
 * Runs the unit's submission. btExportClick refuses on what the lists show, records the center's
 * version number, checks failed checks and the minimum requirements through checkzdyq, then either
 * copies the kept package or regenerates and restamps the sheets and packs again, and finally
 * hands the package to upload. The TUnitSession flag unitpackagestale links the steps: a new
 * version number or a change sets it, it decides whether failed checks are read and whether the
 * kept package may be reused, and it is cleared only once a package is ready. Every refusal leaves
 * through the stop lambda.
 */
#include "client/flows/unit/submission.h"

#include "client/flows/check/checkengine.h"
#include "common/codelookup.h"
#include "common/log.h"
#include "common/packages.h"
#include "common/paths.h"
#include "common/unitchanges.h"
#include "doc/docx.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "ui/port.h"
#include "zip/zipx.h"

#include <algorithm>

namespace unit {

namespace {

bool startswith(const std::string& s, const std::string& head) {
    // A head longer than s never matches.
    return s.compare(0, head.size(), head) == 0;
}

// The failed checks the unit recorded (temp_checkdw), one line each; empty when none.
std::string failedchecks(const UnitContext& ctx) {
    // Lines are separated by "\r", with the school name looked up through the model database;
    // database errors escape to btExportClick, which catches them.
    const TLoginSession& login = ctx.login;
    sql::Query q(&ctx.work(), "qcheckdw");
    q.setSql(" select xkm,xkmc,sqlb,xxdm from " + login.dwtablepre +
             "temp_checkdw where sftg='未通过'  and xmbh=:xmbh  ");
    q.setParam("xmbh", sql::Value{login.xmbh});
    q.open();
    sql::Query names(&ctx.model(), "qxxmc");
    std::string lines;
    for (q.first(); !q.eof(); q.next()) {
        const std::string xxdm = q.fieldByName("xxdm").asString();
        lines += "学校代码及名称：" + xxdm + ";" + getxxmc(names, xxdm) + "\r" +
                 "学科代码及名称：" + q.fieldByName("xkm").asString() + "；" +
                 q.fieldByName("xkmc").asString() +
                 "；申请授权类型：" + q.fieldByName("sqlb").asString() + "\r";
    }
    return lines;
}

// The page header a sheet carries now; empty when it cannot be read.
std::string currentstamp(const std::string& path) {
    try {
        // An unreadable header gives an empty stamp, which differs from any version stamp, so the
        // sheet is restamped.
        return doc::Document::open(fsx::resolvePath(path)).headerText();
    } catch (const std::exception& e) {
        writelog("stamp of " + path + ": " + e.what());
        return {};
    }
}

// A package that reads back whole.
bool readsback(const std::string& path) {
    try {
        // A thrown error from zipx::test is the only failure signal; it is logged and reported as
        // false.
        zipx::test(fsx::resolvePath(path), {});
        return true;
    } catch (const std::exception& e) {
        writelog("package " + path + " does not read back: " + e.what());
        return false;
    }
}

} // namespace

std::string keptpackage(const UnitContext& ctx) {
    // Kept in workdir, apart from the package written into zipdir.
    return ctx.workdir + ctx.packagename() + ".zip";
}

MinimumOutcome checkzdyq(const UnitContext& ctx, const std::vector<UnitRow>& rows,
                         std::string* error) {
    // Any exception, including a fatal engine state, becomes NotChecked with its text in `error`.
    const TLoginSession& login = ctx.login;
    std::string reason;
    try {
        if (!check::preparecheckwork(ctx.modeldir, ctx.workdir, login.dwtablepre, true, true,
                                     reason))
            throw std::runtime_error(reason);
        // Cleared so findings left from an earlier run do not count.
        ctx.work().execute("delete from temp_check");
        int xh = 1;
        for (const UnitRow& row : rows) {
            check::CheckSetup setup;
            setup.model = &ctx.model();
            setup.work = &ctx.work();
            // Each application on the rows of its own school: a partner's joint application
            // is checked as the partner filled it.
            const RowKey k = rowkey(ctx, row);
            setup.key = check::CheckKey{k.xmbh, k.xxdm, k.yjxkm, k.ejxkm, k.sqlbm};
            setup.prefix = login.dwtablepre;
            setup.docdir = ctx.docdir;
            setup.unitmode = true;
            check::CheckEngine engine(setup);
            engine.checkxkzdyq(xh);
            if (!engine.state().fatal.empty()) throw std::runtime_error(engine.state().fatal);
        }
        sql::Query q(&ctx.work(), "qcheck");
        check::setchecksqlb(q);
        q.setSql("select * from temp_check");
        q.open();
        // Met only when no finding was written for any row.
        return q.isEmpty() ? MinimumOutcome::Met : MinimumOutcome::Findings;
    } catch (const std::exception& e) {
        writelog("checkzdyq: " + std::string(e.what()));
        if (error) *error = e.what();
        return MinimumOutcome::NotChecked;
    }
}

SubmitResult btExportClick(const SubmitEnv& env) {
    // The result is returned from every exit, so bbh and package are set as far as the steps got.
    SubmitResult result;
    const UnitContext& ctx = *env.ctx;
    TUnitSession& state = *ctx.session;
    const TLoginSession& login = ctx.login;
    const sheet::Progress progress = ctx.progress.show;
    ui::Port& port = ui::port();
    bool disabled = false;
    // Buttons are re-enabled only when step 6 disabled them, and the progress panel is always
    // reset.
    auto stop = [&](const std::string& message, ui::Icon icon = ui::Icon::Information) {
        if (!message.empty()) port.message(message, "提示", icon, ui::Ok);
        if (progress) progress(0, {}, 0, 0, 0);
        if (disabled && env.setbuttons) env.setbuttons(true);
        return result;
    };

    // 1-4: what the unit's lists refuse.
    const std::vector<UnitRow> rows = env.list ? env.list() : std::vector<UnitRow>{};
    if (rows.empty()) return stop(kNoData);
    const std::vector<UnitRow> joint = env.jointlist ? env.jointlist() : std::vector<UnitRow>{};
    if (std::any_of(joint.begin(), joint.end(), [](const UnitRow& r) { return r.state == "未导入"; }))
        return stop(kJointIncomplete);
    // Applications whose discipline code starts with "11" are refused.
    if (std::any_of(rows.begin(), rows.end(), [](const UnitRow& r) { return startswith(r.xkm, "11"); }))
        return stop(kMilitary);
    // Only a unit that is not iszsdw needs every row's dwsh not to start with "未".
    if (!login.iszsdw &&
        std::any_of(rows.begin(), rows.end(), [](const UnitRow& r) { return startswith(r.dwsh, "未"); }))
        return stop(kOpinionsMissing);

    // 5: the number the center gives the next submission.
    const long long v = env.getcurrbbh ? env.getcurrbbh() : -1;
    // A missing callback counts as -1 and gives kNoVersion.
    if (v < 0) return stop(kNoVersion);
    // Sheets carry the version stamp, so a new number from the center makes the kept package
    // stale.
    if (v != state.lastserverbbh) {
        state.unitpackagestale = true;
        state.lastserverbbh = static_cast<int>(v);
    }
    result.bbh = v;

    // 6
    if (env.setbuttons) env.setbuttons(false);
    // Set after the call so stop knows to re-enable the buttons.
    disabled = true;
    state.submitdownload = true;

    // 7: applications whose last check failed.
    if (state.unitpackagestale) {
        std::string lines;
        try {
            lines = failedchecks(ctx);
        } catch (const std::exception& e) {
            writelog("btExportClick temp_checkdw: " + std::string(e.what()));
            return stop("检查结果不能读取，请重新检查以后再提交：" + std::string(e.what()),
                        ui::Icon::Error);
        }
        if (!lines.empty()) return stop(kFailedChecks + lines + "\r");
        state.lasterrortext.clear();
    }

    // 8: minimum requirements.
    std::string reason;
    switch (checkzdyq(ctx, rows, &reason)) {
    case MinimumOutcome::Met: break;
    case MinimumOutcome::Findings:
        // Findings go on only when minimumcontinue exists and returns true.
        if (!env.minimumcontinue || !env.minimumcontinue()) return stop({});
        break;
    case MinimumOutcome::NotChecked:
        return stop("最低要求检查时出现异常，未能提交：" + reason, ui::Icon::Error);
    }

    const std::string package = ctx.zipdir + ctx.packagename() + ".zip";
    const std::string kept = keptpackage(ctx);
    result.package = package;

    // 9: an unchanged unit sends its kept package again.
    bool reuse = !state.unitpackagestale && fsx::exists(kept) && readsback(kept) &&
                 fsx::copyFile(fsx::resolvePath(kept), package);
    if (!reuse) {
        // 10: the sheets, made again where the application changed, stamped with v.
        const std::string stamp = sheet::versiontext(v);
        const int count = static_cast<int>(rows.size());
        bool panel = false;
        std::string incomplete;
        for (int i = 0; i < count; ++i) {
            const AppContext app = rowcontext(ctx, rows[static_cast<std::size_t>(i)]);
            const std::string d = sheetpath(app);
            sql::Query changes(&ctx.model(), "qdwxg");
            // A logged change or a missing sheet regenerates it; otherwise only a differing header
            // is restamped.
            if (hasunitchange(changes, app.key) || !fsx::exists(d)) {
                // The panel opens once, at the first sheet that is regenerated.
                if (progress && !panel) progress(1, "正在生成简况表！", count, sheet::kStepsPerSheet, 1);
                panel = true;
                sheet::SheetJob job = sheet::sheetjob(app);
                job.stamp = stamp;
                job.index = i + 1;
                job.count = count;
                const sheet::SheetResult r = sheet::generatesheet(job, progress);
                if (!r.saved) {
                    writelog("btExportClick sheet " + d + ": " + r.errortext);
                    // An unsaved sheet stops the submission at once, unlike a saved sheet with
                    // errors.
                    return stop(kSheetError, ui::Icon::Error);
                }
                ++result.generated;
                // A clean sheet clears its change; a sheet with errors is logged as changed again
                // and collected.
                if (r.errortext.empty()) {
                    clearunitchange(changes, app.key);
                } else {
                    // Logged as changed, so that the next submission makes it again.
                    recordunitchange(changes, app.key.xmbh, app.app);
                    incomplete += d + "：" + r.errortext + "\r";
                }
            } else if (currentstamp(d) != stamp) {
                std::string error;
                if (!sheet::restampjkb(stamp, fsx::resolvePath(d), app.docpassword, &error))
                    incomplete += d + "：" + error + "\r";
                else ++result.restamped;
            }
        }
        // Every sheet is tried first, so the message lists all incomplete ones together.
        if (!incomplete.empty()) {
            // The package is not sent with a sheet that is not what the center will hold.
            state.lasterrortext = incomplete;
            return stop(kSheetIncomplete + incomplete, ui::Icon::Warning);
        }

        // 11: the package and its kept copy.
        if (env.showgrid) env.showgrid(false);
        // The unit's queries are closed, when the callback is set, before packing.
        if (ctx.closequeries) ctx.closequeries();
        std::string why;
        PackageProgress step = [&](const std::string& caption) {
            if (progress) progress(2, caption, 0, 0, 0);
        };
        sql::Query packquery(&ctx.work(), "qpack");
        if (!packunitpackage(packquery, step, &why)) {
            writelog("btExportClick pack: " + why);
            if (env.showgrid) env.showgrid(true);
            return stop(kPackError, ui::Icon::Error);
        }
        // The kept copy is written beside and renamed into place; one that does not read
        // back is dropped, so the next submission builds the package again.
        if (!fsx::copyFile(fsx::resolvePath(package), kept) || !readsback(kept)) {
            writelog("btExportClick: the kept copy could not be written");
            // A failed kept copy does not stop the submission; removing it keeps step 9 from
            // reusing it.
            fsx::removeFile(kept);
        }
        result.rebuilt = true;
    }

    // 12
    if (env.showgrid) env.showgrid(false);
    if (env.list) env.list();
    if (env.showgrid) env.showgrid(true);
    // Cleared only now, when a package was either reused or rebuilt.
    state.unitpackagestale = false;
    if (progress) progress(0, {}, 0, 0, 0);

    // 13
    result.ready = true;
    // With upload set the buttons are left disabled here; without it they are re-enabled.
    if (env.upload) env.upload(package);
    else if (env.setbuttons) env.setbuttons(true);
    return result;
}

} // namespace unit
