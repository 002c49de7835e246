#pragma once
// 备份 on the local-backup panel of 备份与恢复: the unit's tables under dwtablepre and every file
// of dwworkdb/doc packed into a local backup {xmbh}_{unit}_{yyyymmdd}{NN}.zip (encrypted with
// docpassword) in a folder the user chooses. A backup never replaces a file: NN is the next
// free number of the day in that folder. Holds the installation's exchange lock while it runs.
#include "client/flows/unit/unitcontext.h"

#include <string>

namespace unitexchange {

inline constexpr const char* kBackupFolderTitle = "选择本地备份保存的目录";
inline constexpr const char* kBackupPackFailed = "文件压缩出现异常，请关闭已打开的DBF和DOC文件!";

// The message of a written backup `file` of the login's unit.
std::string backupdonemessage(const unit::UnitContext& ctx, const std::string& file);

// Writes the backup into `folder` without asking. True when written: `file` receives its path.
// Otherwise false with the reason (the message kBackupPackFailed, kNoPackagePassword or
// kExchangeBusy has been shown).
bool backupinto(const unit::UnitContext& ctx, const std::string& folder, std::string& file,
                std::string* reason = nullptr);

// btbackupClick: asks for the folder (kBackupFolderTitle; nothing happens when none is chosen),
// writes the backup and shows backupdonemessage. True when written (the dialog closes).
bool btbackupClick(const unit::UnitContext& ctx, std::string* file = nullptr);

} // namespace unitexchange
