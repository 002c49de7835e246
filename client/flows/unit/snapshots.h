#pragma once
// Snapshots of a unit's data, taken before every change that replaces or merges the unit's
// rows (an import batch, a deletion, a restore, a center copy installed), so that the change can
// be taken back with 撤销上一步.
//
// A snapshot holds the unit's files under dwtablepre in dwworkdb (the table-file list, ccpzlist,
// temp_checkdw and temp_checkdtdw) and every file of dwworkdb/doc, with a manifest (action, time,
// SHA-256 per file), in backup/snapshots/{xmbh}_{unit}/{ID}/. It is written into a hidden folder
// and renamed to its ID only once complete; the oldest beyond the depth ([unit] snapshots in
// ravelmark.ini, default 5) goes only after that.
#include "client/flows/unit/unitcontext.h"

#include <map>
#include <string>
#include <vector>

namespace unit {

inline constexpr const char* kSnapshotFailed = "数据快照保存失败，本次操作未执行：";
inline constexpr const char* kNothingToUndo = "没有可撤销的操作。";

struct SnapshotInfo {
    std::string id;     // folder name; later snapshots sort after earlier ones
    std::string time;   // "yyyy-MM-dd hh:mm:ss"
    std::string action; // what was about to happen ("导入学科文件", "删除", ...)
    std::string detail; // e.g. the files of the import, the deleted discipline
};

// The folder of the unit's snapshots (with a trailing "/").
std::string snapshotroot(const UnitContext& ctx);
// The depth: [unit] snapshots, default 5, at least 1.
int snapshotdepth();

// Takes a snapshot before `action`. False when it could not be written: the message
// kSnapshotFailed + reason has been shown and the action must not start.
bool snapshotunit(const UnitContext& ctx, const std::string& action, const std::string& detail);
// The same without a message: the reason goes to `reason`. Returns the new snapshot's ID ("" on
// failure).
std::string takesnapshot(const UnitContext& ctx, const std::string& action,
                         const std::string& detail, std::string& reason);

// The complete snapshots, oldest first.
std::vector<SnapshotInfo> listsnapshots(const UnitContext& ctx);

// Restores the snapshot `id` (its hashes verified first): its files installed together
// (journaled), the unit's files added since removed, that snapshot and newer ones dropped. It
// counts as a change: the version rows go, the package is stale, and every application whose
// rows differ gets a change-log row. False with the reason when nothing was changed.
bool rollbackto(const UnitContext& ctx, const std::string& id, std::string& reason);

// Installs the files of snapshot `id` as rollbackto does, but keeps every snapshot and does no
// bookkeeping (the import's own undo of a failed merge).
bool restoresnapshot(const UnitContext& ctx, const std::string& id, std::string& reason);

// btUndo "撤销上一步": asks "是否撤销“{action}”（{time}），恢复到该操作之前的数据？" about the
// newest snapshot ("没有可撤销的操作。" when there is none) and rolls back on Yes. True when the
// data was restored.
bool undolast(const UnitContext& ctx);

// Every application of the unit that has rows in any of its tables, by key, with a digest of
// its rows: taken before a change, so that recordchangedapplications can tell what it touched.
std::map<std::string, std::string> applicationdigests(const UnitContext& ctx);
// A change-log row for every application whose rows differ from `before` (added, changed or
// gone).
void recordchangedapplications(const UnitContext& ctx,
                               const std::map<std::string, std::string>& before);

// The marker a merge leaves while it runs: the ID of its batch's snapshot. (Not a swap journal,
// which the login's recovery of the working folders would roll back and remove on its own.)
std::string mergemarker(const UnitContext& ctx);

// Rolls back a merge a crash interrupted (its journal names the batch's snapshot); nothing when
// there was none. Every way into the unit's data calls it first.
void recoverunit(const UnitContext& ctx);

} // namespace unit
