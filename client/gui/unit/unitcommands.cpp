#include "client/gui/unit/unitcommands.h"

#include "client/flows/check/checkresult.h"
#include "client/flows/unit/overviewreport.h"
#include "client/gui/check/ufrmCheckResult.h"
#include "client/gui/sheet/sheetpreview.h"
#include "client/gui/unit/ufrmspyj.h"
#include "client/gui/unit/ufrmxkhzprt.h"
#include "common/clock.h"
#include "common/paths.h"
#include "common/udbmodel.h"
#include "doc/docx.h"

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

unit::SubmitResult btExportClick(const UnitWindowParts& parts) {
    unit::SubmitEnv env;
    env.dm = parts.dm;
    env.login = parts.login;
    env.state = parts.state;
    env.list = parts.list;
    env.jointlist = parts.jointlist;
    env.getcurrbbh = parts.getcurrbbh;
    env.setbuttons = parts.setbuttons;
    env.showgrid = parts.showgrid;
    env.progress = parts.progress;
    env.minimumcontinue = [&parts] {
        return showcheckresult(parts.dm->dbdwwork, getFullPath("/dwworkdb/"),
                               check::kContinueQuestion, true, parts.dm->skinfile, parts.window) ==
               TfrmCheckResult::kContinueResult;
    };
    env.upload = uploadhook();
    return unit::btExportClick(env);
}

bool btspClick(const UnitWindowParts& parts, const unit::UnitRow& row) {
    parts.state->unitpackagestale = true;
    Tfrmspyj window(unit::rowcontext(*parts.dm, parts.login, row), parts.window);
    if (window.run() != QDialog::Accepted) return false;
    if (parts.list) parts.list();
    return true;
}

unit::PrintedSheet brPrintClick(const UnitWindowParts& parts, const unit::UnitRow& row) {
    const AppContext ctx = unit::rowcontext(*parts.dm, parts.login, row);
    unit::PrintedSheet printed;
    sheet::Viewer show = [&](const std::string& path) {
        unit::PrintedSheet p = printed;
        p.path = path;
        try {
            p.stamp = doc::Document::open(path).headerText();
        } catch (const std::exception&) {
        }
        if (sheethook()) return sheethook()(p);
        return sheetgui::viewer(parts.window)(path);
    };
    printed = unit::brPrintClick(ctx, parts.progress, show, currenttime());
    return printed;
}

void BitBtn1Click(const UnitWindowParts& parts) {
    unit::BitBtn1Click(parts.dm->dbdwwork, parts.dm->DbModel, &parts.dm->dbdown, parts.login,
                       [&parts] {
                           if (parts.jointlist) parts.jointlist();
                       },
                       [&parts](const unit::ReportLayout& layout) {
                           Tfrmxkhzprt::preview(layout, parts.window);
                       },
                       currenttime());
}

} // namespace unitgui
