#pragma once
// The unit window's 提交, 单位审核, 打印简况表 and 打印汇总表, wired to their flows
// (client/flows/unit/) with the window's wait panel and list and the windows they open: the
// minimum-requirements results with 继续, Tfrmspyj, the sheet preview and Tfrmxkhzprt.
#include "client/flows/unit/submission.h"
#include "client/flows/unit/unitprint.h"

#include <functional>
#include <string>

class TfrmxkImp;

namespace unitgui {

// The upload started at the end of a submission (Tfrmupload), which enables the button bar
// again when it ends; unset, the submission ends with the package. The scenario runner sets
// one that writes "UPLOAD path".
void setUploadHook(std::function<void(const std::string& package)> upload);
// Shows a printed sheet instead of the preview window (the scenario runner: "SHEET path
// stamp"); unset, the preview.
void setSheetHook(std::function<bool(const unit::PrintedSheet& sheet)> show);

// The window's own upload at the end of a submission (the exchange with the center).
using WindowUpload = std::function<void(TfrmxkImp& window, const std::string& package)>;

// Connects btExport, btsp, brPrint and BitBtn1 of the window; `upload` serves btExport when
// no upload hook is set.
void attachsubmitcommands(TfrmxkImp& window, WindowUpload upload = {});

// The handlers, on the window's selected row where they need one.
unit::SubmitResult btExportClick(TfrmxkImp& window, const WindowUpload& upload = {});
bool btspClick(TfrmxkImp& window);
unit::PrintedSheet brPrintClick(TfrmxkImp& window);
void BitBtn1Click(TfrmxkImp& window);

} // namespace unitgui
