/*
 * Runs the print command. brPrintClick settles unsaved form edits and then calls printsheet.
 * printsheet builds the job from the context and derives the sheet's paths by the same naming as
 * the generator. It refuses a .docx held open elsewhere, confirms with the user, runs
 * generatesheet with the wait panel and hands the .docx to the viewer. savesheetpdf is separate:
 * it asks for a target and leaves the writing to the caller's function.
 */
#include "client/flows/sheet/sheetprint.h"

#include "client/flows/form/formdesc.h"
#include "client/flows/form/formflow.h"
#include "client/flows/session/prompts.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "ui/port.h"

#include <QFileInfo>

#include <exception>
#include <stdexcept>

namespace sheet {

bool printsheet(const AppContext& ctx, const Progress& progress, const Viewer& viewer) {
    SheetJob job = sheetjob(ctx);
    // The paths are derived before generating, so the in-use check looks at the very file the run
    // would replace.
    const SheetFiles files =
        sheetfiles(job.docdir, sheetbase(job.xmbh, job.xxdm, job.yjxkm, job.ejxkm, job.sqlbm));
    if (fileinuse(fsx::resolvePath(files.docx))) {
        ui::port().warn("请先关闭已经打开的简况表DOC文件！");
        return false;
    }
    if (!ui::port().askYesNo("“预览打印简况表”可能需要1-3分钟，期间请不要操作任何WORD文件，对WORD文件的"
                             "操作可能会导致简况表生成失败！\r是否继续？"))
        return false;
    // Mode 1 with count 1 and weight kStepsPerSheet shows a panel of 39 steps for this one sheet.
    if (progress) progress(1, "正在生成简况表！", 1, kStepsPerSheet, 1);
    SheetResult r;
    try {
        r = generatesheet(job, progress);
    } catch (const std::exception& e) {
        writelog("printsheet: " + std::string(e.what()));
        if (progress) progress(0, {}, 0, 0, 0);
        ui::port().error("生成提交的文档出错，请关闭所有word以后重新尝试");
        return false;
    }
    // An incomplete sheet still reaches the viewer after its message, as long as the files were
    // saved.
    if (!r.errortext.empty()) ui::port().warn(r.errortext);
    if (!r.saved) return false;
    // Without a viewer the result is false even when the sheet was written.
    return viewer ? viewer(r.files.docx) : false;
}

bool brPrintClick(form::FormFlow& flow, const Progress& progress, const Viewer& viewer) {
    if (flow.modified()) {
        if (ui::port().askYesNo("是否保存对本学科信息的更改？")) {
            flow.btSaveClick(form::FormFlow::SaveFrom::Print);
        } else {
            // Queries the flow does not have are skipped, so one missing component does not stop
            // the others from being cancelled.
            auto cancel = [&](std::string_view name) {
                try {
                    flow.query(name).cancel();
                } catch (const std::out_of_range&) {
                }
            };
            for (const form::QueryDesc& q : form::formqueries()) cancel(q.component);
            // QDTR is not among formqueries() and is cancelled separately.
            cancel("QDTR");
        }
    }
    return printsheet(flow.context(), progress, viewer);
}

bool savesheetpdf(const std::string& sheetpath,
                  const std::function<void(const std::string& target)>& write) {
    const std::string target =
        choosesavefile("另存为PDF", getfilenamenoext(sheetpath) + ".pdf", "PDF (*.pdf)");
    // An empty path means the dialog was cancelled.
    if (target.empty()) return false;
    const QFileInfo chosen(QString::fromStdString(target));
    // Canonical paths resolve relative paths and links, so another spelling of the sheet's own
    // path is still caught. The comparison runs only when the chosen file exists.
    if (chosen.exists() && chosen.canonicalFilePath() ==
                               QFileInfo(QString::fromStdString(sheetpath)).canonicalFilePath()) {
        ui::port().warn("不能以PDF覆盖简况表文件本身，请另选文件名。");
        return false;
    }
    try {
        write(target);
    } catch (const std::exception& e) {
        writelog("另存为PDF " + target + ": " + e.what());
        ui::port().warn("简况表未能另存为PDF：" + target + "\r" + e.what());
        return false;
    }
    ui::port().inform("简况表已另存为：" + target);
    return true;
}

} // namespace sheet
