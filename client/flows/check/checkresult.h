#pragma once
// What the check results window shows and saves, without the window: the findings of
// temp_check, the grid's columns, the colour of a level, and saving the findings as the
// workbook "错误信息.xlsx" (the window's save button and the command-line checker share it).
#include "client/flows/check/checkengine.h"

#include <string>
#include <vector>

namespace check {

// One finding as the results grid shows it.
struct CheckResultRow {
    long long xh = 0;
    std::string sftg, cwlx, jcxm, yjxkm, ejxkm, sqlbm, sqlb;
    Location where;
};

// The findings of temp_check in the order they were written (their running numbers). Throws
// sql::Error when temp_check cannot be read.
std::vector<CheckResultRow> readcheckresults(sql::Database& work);

// The grid's columns, in view order: caption, the field shown and the width in pixels.
struct CheckResultColumn {
    const char* caption;
    const char* field;
    int width;
};
const std::vector<CheckResultColumn>& checkresultcolumns();
// The text of a row in a column (by the column's field).
std::string checkresultcell(const CheckResultRow& row, const std::string& field);

// The text colour of a row: teal for a warning, red for an error, black otherwise.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb checkresultcolour(const std::string& cwlx);

inline constexpr const char* kCheckResultFile = "错误信息.xlsx";
inline constexpr const char* kCheckResultCaption = "上报信息检查结果";
inline constexpr const char* kCheckResultEmptyText = "没有检查结果信息";
inline constexpr const char* kChooseFolderTitle = "选择保存错误信息文件的目录";
inline constexpr const char* kNoResultsMessage = "检查结果不存在，请检查后再查看!";
inline constexpr const char* kExcelFailedMessage =
    "操作Excel文件时出现异常。可能是该文件已被其它程序打开或出现了系统错误!";
inline constexpr const char* kFileInUseMessage = "模版文件已经打开，请先关闭已打开的模版文件！";
// The label of the unit export's minimum-requirement window.
inline constexpr const char* kContinueQuestion =
    "以上学科申报信息低于该学科门类的最低要求，是否继续提交？";
// The findings counted by level, as the window's summary shows them: "错误 3 项，警告 2 项".
std::string checkresultcounts(const std::vector<CheckResultRow>& rows);
// The label of a discipline's results: "当前检查的学科代码:" + code + ";学科名称:" + name.
std::string checkresultlabel(const std::string& yjxkm, const std::string& yjxkmc);

// Writes a header row of captions and the rows below it into a new workbook at `path`, every
// cell as text (so "000000" keeps its zeros). The workbook is written beside the target under
// a temporary name and renamed over it once complete: on failure the message of a failed
// workbook is shown, false returned, and a file already at `path` stays as it was.
bool gridtoexcel(const std::vector<std::string>& captions,
                 const std::vector<std::vector<std::string>>& rows, const std::string& path);

// Saves the findings to `target` with the grid's five columns: refused with the in-use message
// while another program holds the file; on success shows
// "错误信息保存成功，保存位置及名称为" + target + "!".
bool savecheckresultsto(const std::vector<CheckResultRow>& rows, const std::string& target);

// The save button: asks for a folder (stops silently when none is chosen) and saves the
// findings there as "错误信息.xlsx".
bool savecheckresults(const std::vector<CheckResultRow>& rows);

} // namespace check
