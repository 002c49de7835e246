#pragma once
// 删除 (btdelClick): removes one application from the unit after a local backup into backup/
// and a snapshot; nothing is deleted when either cannot be written.
#include "client/flows/unit/unitlist.h"

#include <string>

namespace unit {

inline constexpr const char* kChooseToDelete = "请选择要删除的学科!";
inline constexpr const char* kBackupFailed =
    "文件压缩时出现异常，请确认没有打开本系统中的DBF或DOC文件!";

// Asks, backs up, deletes the application's rows and its check results. True
// when deleted; `backupfile` receives the backup's path.
bool deleteapplication(const UnitContext& ctx, const UnitRow* row, std::string* backupfile = nullptr);

} // namespace unit
