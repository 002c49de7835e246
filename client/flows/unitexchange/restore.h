#pragma once
// 浏览 and 恢复 on the restore panel of 备份与恢复: the unit's data replaced by a local backup or
// a center copy saved by the server backup.
//
// The chosen package is unpacked into a private staging folder in unzipfile and verified there
// (every entry carries the unit's prefix {xmbh}_{unit}_, the table set is complete and every
// table reads) before anything of the unit is touched. Then a snapshot is taken (撤销上一步 takes
// the restore back), the current data is backed up into backup/ as a deletion does, and the
// unit's tables, its documents and its version table in downloaddb (the center copy's, or none
// after a local backup) are swapped in together under one journal: a failure leaves every file
// as it was, and a crash is rolled back by the next login's recovery. A restore is a change: the
// package must be built again and the applications it changed are logged.
#include "client/flows/unit/unitcontext.h"

#include <string>

namespace unitexchange {

inline constexpr const char* kChooseBackup = "请选择备份文件!";
inline constexpr const char* kBadBackupFileName = "文件名称错误!";
inline constexpr const char* kRestoreRefused = "恢复失败，本机数据未改变：";
inline constexpr const char* kRestored = "恢复成功!";

// The chooser's filter and start folder: backups of the login's unit in backup/.
std::string backupfilter(const unit::UnitContext& ctx);
// BitBtn3Click (浏览): the chosen file, "" when none.
std::string choosebackup(const unit::UnitContext& ctx);

// The journal of a restore's swap (in dwworkdb).
std::string restorejournal(const unit::UnitContext& ctx);

// BitBtn1Click (恢复) with the file of Edit2: kChooseBackup when it is empty, kBadBackupFileName
// when it is not a readable file, kRestoreRefused + the reason when the package is refused or
// the swap failed (nothing of the unit changed then), kRestored when done. Holds the
// installation's exchange lock; the caller holds the unit's lock. True when restored;
// `reason` receives why not.
bool restorebackup(const unit::UnitContext& ctx, const std::string& file,
                   std::string* reason = nullptr);

} // namespace unitexchange
