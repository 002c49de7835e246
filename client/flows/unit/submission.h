#pragma once
// The unit's submission ("提交", btExportClick) up to the upload: the refusals, the minimum
// requirements of every application, the summary sheets made again or re-stamped with the
// center's version number, and the unit package (or the kept copy of the last one). The
// window passes its lists, the center's version number, the minimum-requirements window and
// the upload as functions, so the flow runs without a screen.
#include "client/flows/unit/unitapps.h"

#include <functional>
#include <string>
#include <vector>

namespace unit {

struct SubmitEnv {
    // The unit: its databases, folders, wait panel and the unit-session record (its
    // unitpackagestale, lastserverbbh, lasterrortext and submitdownload are read and set).
    const UnitContext* ctx = nullptr;
    // inittemptable: rebuilds the unit's list and returns its rows.
    std::function<std::vector<UnitRow>()> list;
    // inittemptable1: rebuilds the joint overview and returns its rows.
    std::function<std::vector<UnitRow>()> jointlist;
    // getcurrbbh: the center's current version number of the unit; below 0 when unknown.
    std::function<long long()> getcurrbbh;
    // The check results window with 继续 over the findings in dwworkdb's temp_check; true
    // when the user left it with 继续.
    std::function<bool()> minimumcontinue;
    // Panel5, the button bar: disabled while a submission runs.
    std::function<void(bool enabled)> setbuttons;
    // The grid: hidden while the package is written and while the list is rebuilt (its query
    // is closed through the context's closequeries before the tables are packed).
    std::function<void(bool visible)> showgrid;
    // The upload of the package (Tfrmupload); unset: the submission ends with the package.
    // It re-enables the button bar itself when it ends.
    std::function<void(const std::string& package)> upload;
};

struct SubmitResult {
    bool ready = false;    // the package is in zipfile and was handed to the upload
    std::string package;   // zipfile + "{xmbh}_{unit}.zip"
    long long bbh = -1;    // the number its sheets carry
    bool rebuilt = false;  // false: the kept copy was reused
    int generated = 0;     // sheets made again
    int restamped = 0;     // sheets given the new number
};

// The messages of the refusals, in the order they are tried.
inline constexpr const char* kNoData = "没有填报数据!";
inline constexpr const char* kJointIncomplete =
    "联合申请授权点的信息没有导入完整，请导入完整以后再提交。";
inline constexpr const char* kMilitary =
    "提交的材料中包含有军事学门类的信息，请删除军事学门类的信息以后再进行网络提交！\r"
    "军事学门类的信息请网下提交！";
inline constexpr const char* kOpinionsMissing = "尚有未填写审核意见的学科，请填写完毕以后再提交！";
inline constexpr const char* kNoVersion = "不能获得最新的版本号，请检查网络连接是否正确！";
inline constexpr const char* kFailedChecks = "以下学科信息未通过检查，请进入修改界面进行检查！\r\r";
inline constexpr const char* kSheetError = "生成提交的文档出错，请关闭所有word以后重新尝试";
inline constexpr const char* kSheetIncomplete = "以下简况表未能完整生成，本次未提交：\r\r";
inline constexpr const char* kPackError =
    "文件压缩时出现异常，请确认没有打开本系统中的DBF或DOC文件!";

// Steps 1 to 12 of the submission, then the upload. Every refusal is shown and leaves the data
// as it was; a sheet that could not be made completely stops the submission with the package
// still marked stale.
SubmitResult btExportClick(const SubmitEnv& env);

enum class MinimumOutcome { Met, Findings, NotChecked };
// checkzdyq: the minimum requirements of every row (each on its own school's rows of the unit's
// tables) into a fresh temp_check of dwworkdb, with the category names. NotChecked (the reason
// in `error`) when the results table could not be prepared.
MinimumOutcome checkzdyq(const UnitContext& ctx, const std::vector<UnitRow>& rows,
                         std::string* error = nullptr);

// The kept copy of the unit package: dwworkdb + "{xmbh}_{unit}.zip".
std::string keptpackage(const UnitContext& ctx);

} // namespace unit
