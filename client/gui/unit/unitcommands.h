#pragma once
// The unit window's submission, review, sheet printing and overview report buttons, wired to
// their flows (client/flows/unit/) with the window's wait panel, lists and the windows they
// open: the minimum-requirements results with 继续, Tfrmspyj, the sheet preview and
// Tfrmxkhzprt.
#include "client/flows/unit/submission.h"
#include "client/flows/unit/unitprint.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace unitgui {

// What the buttons need from the unit window.
struct UnitWindowParts {
    QWidget* window = nullptr;
    Tdbmodule* dm = nullptr;
    TLoginSession login;
    unit::SubmitState* state = nullptr;
    std::function<std::vector<unit::UnitRow>()> list;      // inittemptable
    std::function<std::vector<unit::UnitRow>()> jointlist; // inittemptable1
    std::function<long long()> getcurrbbh;
    std::function<void(bool)> setbuttons; // Panel5
    std::function<void(bool)> showgrid;   // cxGrid1
    unit::Progress progress;              // the window's plwt
};

// The upload started at the end of a submission (Tfrmupload); unset, the submission ends with
// the package. The scenario runner sets one that writes "UPLOAD path".
void setUploadHook(std::function<void(const std::string& package)> upload);
// Shows a printed sheet instead of the preview window (the scenario runner: "SHEET path
// stamp"); unset, the preview.
void setSheetHook(std::function<bool(const unit::PrintedSheet& sheet)> show);

// btExportClick.
unit::SubmitResult btExportClick(const UnitWindowParts& parts);
// btspClick on the selected row: marks the package stale, opens Tfrmspyj; after OK the list is
// rebuilt. True when the opinion was saved.
bool btspClick(const UnitWindowParts& parts, const unit::UnitRow& row);
// brPrintClick on the selected row.
unit::PrintedSheet brPrintClick(const UnitWindowParts& parts, const unit::UnitRow& row);
// BitBtn1Click: the two overview reports in Tfrmxkhzprt.
void BitBtn1Click(const UnitWindowParts& parts);

} // namespace unitgui
