/*
 * Implements the window's four commands by building each flow's inputs from a TfrmxkImp and
 * calling that flow. Submitting and unit review run inside the window's withunitlock, so they need
 * the unit lock and are followed by a list rebuild; the sheet and report prints do not take the
 * lock. Two process-wide hooks can replace the upload at the end of a submission and the preview
 * of a printed sheet. attachsubmitcommands connects the buttons through QPointer guards, so a
 * handler does nothing once the window is gone.
 */
#include "client/gui/unit/unitcommands.h"

#include "client/flows/check/checkresult.h"
#include "client/flows/unit/overviewreport.h"
#include "client/gui/check/ufrmCheckResult.h"
#include "client/gui/sheet/sheetpreview.h"
#include "client/gui/unit/ufrmspyj.h"
#include "client/gui/unit/ufrmxkhzprt.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "common/clock.h"
#include "common/udbmodel.h"
#include "doc/docx.h"

#include <QPointer>
#include <QTableView>

namespace unitgui {

namespace {
std::function<void(const std::string&)>& uploadhook() {
    static std::function<void(const std::string&)> h;
    return h;
}
std::function<bool(const unit::PrintedSheet&)>& sheethook() {
    static std::function<bool(const unit::PrintedSheet&)> h;
    return h;
}
} // namespace

void setUploadHook(std::function<void(const std::string&)> upload) { uploadhook() = std::move(upload); }
void setSheetHook(std::function<bool(const unit::PrintedSheet&)> show) { sheethook() = std::move(show); }

unit::SubmitResult btExportClick(TfrmxkImp& w, const WindowUpload& upload) {
    unit::SubmitResult result;
    w.withunitlock([&] {
        unit::UnitContext& ctx = w.context();
        unit::SubmitEnv env;
        env.ctx = &ctx;
        // The flow's list callback reloads the window's grid and returns its rows, so the flow
        // works on exactly what the window shows.
        env.list = [&w] {
            w.inittemptable();
            return w.rows();
        };
        env.jointlist = [&ctx] { return unit::inittemptable1(ctx); };
        env.getcurrbbh = [&ctx] { return static_cast<long long>(unit::getcurrbbh(ctx)); };
        // On minimum-requirement failures, the check results window is shown, and the flow goes on
        // only when that window returns kContinueResult.
        env.minimumcontinue = [&w, &ctx] {
            return showcheckresult(ctx.work(), ctx.workdir, check::kContinueQuestion, true,
                                   ctx.dm->skinfile, &w) == TfrmCheckResult::kContinueResult;
        };
        env.setbuttons = [&w](bool on) { w.Panel5->setEnabled(on); };
        env.showgrid = [&w](bool on) { w.cxGrid1->setVisible(on); };
        env.upload = uploadhook();
        // A set upload hook takes precedence over the window's own upload; with neither,
        // env.upload stays empty. The window upload is captured by value.
        if (!env.upload && upload) env.upload = [&w, upload](const std::string& p) { upload(w, p); };
        result = unit::btExportClick(env);
    });
    return result;
}

bool btspClick(TfrmxkImp& w) {
    const auto row = w.selectedrow();
    if (!row) return false;
    bool saved = false;
    w.withunitlock([&] {
        // Marked stale before the opinion window opens, whether or not the opinion is saved.
        w.context().session->unitpackagestale = true;
        Tfrmspyj window(w.context(), *row, &w);
        // True only for Accepted, which Tfrmspyj returns after a successful save; the result stays
        // false when no row is selected or the lock is busy.
        saved = window.run() == QDialog::Accepted;
    });
    return saved;
}

unit::PrintedSheet brPrintClick(TfrmxkImp& w) {
    const auto row = w.selectedrow();
    if (!row) return {};
    const AppContext app = unit::rowcontext(w.context(), *row);
    QPointer<TfrmxkImp> window(&w);
    // With the sheet hook set, the sheet's header text is read as its stamp; a sheet that cannot
    // be opened leaves the stamp empty and is still handed to the hook.
    sheet::Viewer show = [window](const std::string& path) {
        if (sheethook()) {
            unit::PrintedSheet p;
            p.path = path;
            try {
                p.stamp = doc::Document::open(path).headerText();
            } catch (const std::exception&) {
            }
            return sheethook()(p);
        }
        // Without the hook, the real viewer is used, with the window as parent while it still
        // exists and a null parent after that.
        return sheetgui::viewer(window)(path);
    };
    // The flow draws progress in the window's wait panel and receives the current time.
    return unit::brPrintClick(app, w.context().progress.show, show, currenttime());
}

void BitBtn1Click(TfrmxkImp& w) {
    unit::UnitContext& ctx = w.context();
    // The report flow receives a loader for the joint list and a callback that previews the
    // finished layout in Tfrmxkhzprt, with the window as parent.
    unit::BitBtn1Click(ctx.work(), ctx.model(), &ctx.down(), ctx.login,
                       [&ctx] { unit::inittemptable1(ctx); },
                       [&w](const unit::ReportLayout& layout) { Tfrmxkhzprt::preview(layout, &w); },
                       currenttime());
}

void attachsubmitcommands(TfrmxkImp& w, WindowUpload upload) {
    QPointer<TfrmxkImp> window(&w);
    w.setcommand("btExport", [window, upload] {
        if (window) btExportClick(*window, upload);
    });
    w.setcommand("btsp", [window] {
        if (window) btspClick(*window);
    });
    w.setcommand("brPrint", [window] {
        if (window) brPrintClick(*window);
    });
    w.setcommand("BitBtn1", [window] {
        if (window) BitBtn1Click(*window);
    });
}

} // namespace unitgui
