#pragma once
// Printing from the unit window: the summary sheet of the selected application ("打印简况表",
// brPrint), shown again when it is current and made again when its application changed.
#include "client/flows/sheet/sheetprint.h"
#include "client/flows/unit/unitapps.h"

#include <QDateTime>

#include <string>

namespace unit {

// The warning of a unit without a submitted version (sheets and overview print as drafts).
inline constexpr const char* kDraftWarning =
    "当前信息没有“提交”，只能预览打印“草稿”。\r若要预览打印“正式版”，请先“提交”后再预览打印。\r"
    "正式上报的纸质文件必须为“正式版”！";
inline constexpr const char* kPrintQuestion =
    "“预览打印简况表”可能需要1-3分钟，期间请不要操作任何WORD文件，对WORD文件的操作可能会导致简况表"
    "生成失败！\r是否继续？";
inline constexpr const char* kPrintFailed = "生成简况表出错，请关闭所有word程序重试！";

// The unit's version number (bbh of its version table); nothing for a draft. `down` is
// downloaddb.
std::optional<long long> localversion(sql::Database* down, const TLoginSession& login);

struct PrintedSheet {
    bool shown = false;
    std::string path;    // the sheet (.docx)
    bool reused = false; // the stored sheet was current
    std::string stamp;   // its page header
};

// brPrintClick for the application of `ctx` (the selected row made current): warns when the
// unit has no version; a stored sheet of an unchanged application is shown, given the current
// stamp first when it carries another; otherwise, after the question, the sheet is made with the
// wait panel, the change log of the application cleared and the sheet shown.
PrintedSheet brPrintClick(const AppContext& ctx, const sheet::Progress& progress,
                          const sheet::Viewer& viewer, const QDateTime& now);

} // namespace unit
