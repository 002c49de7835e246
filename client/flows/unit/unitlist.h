#pragma once
// The unit window's lists and version bookkeeping: temp_xkshdr (the merged applications shown in
// the grid), temp_xkshdr1 (the joint-application overview the print and the submission check),
// the selected row as the current application, and the unit's local version rows.
#include "client/flows/unit/unitcontext.h"

#include <string>
#include <vector>

namespace unit {

// One row of temp_xkshdr / temp_xkshdr1.
struct UnitRow {
    int xh = 0;
    std::string state; // "已导入", or "未导入" in the overview while a partner is missing
    std::string xklb, xkm, xkmc, bz, sqlbm, sqlb, lhxx, xxdm, dwsh;
};

inline constexpr const char* kImported = "已导入";
inline constexpr const char* kNotImported = "未导入";
inline constexpr const char* kOpinionFilled = "已填写审核意见";
inline constexpr const char* kOpinionMissing = "未填写审核意见";

// Rebuilds temp_xkshdr from the unit's summary table and returns its rows in list order
// (categories 10, 20, 11, 21; within one by discipline code, then school code). Every
// application of the unit is listed: one whose code the catalogue DM_XKML lacks (a unit's own
// second-level discipline of DM_ZSXKML) is named by getxkmc. Database errors escape.
std::vector<UnitRow> inittemptable(const UnitContext& ctx);
// Rebuilds temp_xkshdr1: the same applications, the joint ones with their partners in bz
// ("C-name" per school, "(未填报)" after a partner whose package is missing) and state
// "未导入" while one is missing. Database errors escape.
std::vector<UnitRow> inittemptable1(const UnitContext& ctx);
// The rows of temp_xkshdr as they stand.
std::vector<UnitRow> readlist(const UnitContext& ctx, const std::string& table = "temp_xkshdr");

// The application of a list row: school code and name (getxxmc), category, discipline codes
// and names, partners, and tablepre. The school of a partner's row is that school.
TCurrentApplication rowapplication(const UnitContext& ctx, const UnitRow& row);
// The key of an application row: xmbh of the login, the row's school, codes and category.
struct RowKey {
    std::string xmbh, xxdm, yjxkm, ejxkm, sqlbm;
};
RowKey rowkey(const UnitContext& ctx, const UnitRow& row);

// Status panel 6 for a selected row: "申报授权类别：" + sqlb + "；   学科：" + code + "  " +
// name, with the school named ("学校：C name") when the row is a partner's.
std::string statustext(const UnitContext& ctx, const UnitRow& row);
// The four row buttons are enabled exactly for an imported row.
inline bool rowbuttonsenabled(const UnitRow& row) { return row.state == kImported; }

// Deletes the unit's rows of the local version table (none to delete when the table is not
// there). Errors are logged and, when `error` is given, handed to the caller to show; false then.
bool delbbh(const UnitContext& ctx, std::string* error = nullptr);

// The version number in a reply of getVersionByXmbhXxdm: the integer between the first "[" and
// the first "]" of the first line holding "BBH"; -1 when there is none.
int getbbhfromStream(const std::string& body);
// Asks the center for the unit's current version number (cookie from getVersion.action, then
// getVersionByXmbhXxdm.action); -1 when it cannot be read (lasterrortext then holds the
// network message when the center could not be reached).
int getcurrbbh(const UnitContext& ctx);

// Writes the change-log row of the application (recordunitchange) with the model query.
void recordchange(const UnitContext& ctx, const TCurrentApplication& app);

} // namespace unit
