/*
 * Prints the unit's briefing sheet. brPrintClick first warns when no local version row can be
 * read, then computes the header stamp from the model and local databases. When a sheet file
 * exists and no unit change is recorded, that file is reused, being restamped only when its header
 * differs. Otherwise, after the user confirms, a new sheet is generated, and the change mark is
 * cleared only when generation reports no error text.
 */
#include "client/flows/unit/unitprint.h"

#include "common/log.h"
#include "common/unitchanges.h"
#include "doc/docx.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "ui/port.h"

namespace unit {

std::optional<long long> localversion(sql::Database* down, const TLoginSession& login) {
    // With no local database there is no version, and the caller treats that as a draft.
    if (!down) return std::nullopt;
    sql::Query q(down, "qbbh");
    return sheet::unitversion(q, login.xmbh, login.xxdm);
}

PrintedSheet brPrintClick(const AppContext& ctx, const sheet::Progress& progress,
                          const sheet::Viewer& viewer, const QDateTime& now) {
    PrintedSheet out;
    if (!localversion(ctx.down, ctx.login))
        ui::port().message(kDraftWarning, "警告", ui::Icon::Warning, ui::Ok);
    {
        sql::Query model(ctx.model, "qModel");
        sql::Query down(ctx.down, "qdown");
        out.stamp = sheet::jkbheadertext(model, down, ctx.login, ctx.app, now);
    }
    out.path = sheetpath(ctx);
    sql::Query changes(ctx.model, "qdwxg");
    if (fsx::exists(out.path) && !hasunitchange(changes, ctx.key)) {
        const std::string path = fsx::resolvePath(out.path);
        std::string current;
        // A sheet whose header cannot be read keeps `current` empty, so it is restamped below.
        try {
            current = doc::Document::open(path).headerText();
        } catch (const std::exception& e) {
            writelog("brPrint " + path + ": " + e.what());
        }
        // A sheet keeps the stamp it was made with: a draft printed after a submission, or a
        // version printed after a change, gets the stamp of now.
        if (current != out.stamp) {
            std::string error;
            if (!sheet::restampjkb(out.stamp, path, ctx.docpassword, &error)) {
                ui::port().error(kPrintFailed);
                return out;
            }
        }
        out.reused = true;
        out.path = path;
        out.shown = viewer ? viewer(path) : false;
        return out;
    }
    if (!ui::port().askYesNo(kPrintQuestion)) return out;
    if (progress) progress(1, "正在生成简况表！", 1, sheet::kStepsPerSheet, 1);
    sheet::SheetJob job = sheet::sheetjob(ctx);
    job.stamp = out.stamp;
    const sheet::SheetResult r = sheet::generatesheet(job, progress);
    if (progress) progress(0, {}, 0, 0, 0);
    if (!r.saved) {
        writelog("brPrint: " + r.errortext);
        ui::port().error(kPrintFailed);
        return out;
    }
    // When generation saved the file but reported text, the change mark stays, so the next print
    // builds the sheet again instead of reusing it.
    if (r.errortext.empty()) clearunitchange(changes, ctx.key);
    else ui::port().warn(r.errortext);
    out.path = r.files.docx;
    out.shown = viewer ? viewer(r.files.docx) : false;
    return out;
}

} // namespace unit
