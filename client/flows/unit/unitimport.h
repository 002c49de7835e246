#pragma once
// The import of discipline packages into a unit ("导入学科文件", btchosefile): the packages of
// the unit's own disciplines and of joint applications it takes part in are checked, unpacked
// into a private staging folder and merged into the unit's tables (hzxk) with their documents,
// all or nothing per application; a snapshot of the unit is taken once per batch.
#include "client/flows/unit/unitcontext.h"

#include <string>
#include <vector>

namespace unit {

// How an already imported application is treated when the user is not asked.
enum class CoverPolicy { Ask, YesToAll, NoToAll };

// The outcome of one file of a batch.
struct ImportEntry {
    std::string file;   // the path chosen
    std::string result; // "imported", "failed", "notimported"
    std::string text;   // the entry of the final message's list
};

struct ImportOutcome {
    std::vector<ImportEntry> entries; // in import order
    bool started = false;             // false: nothing was chosen, or the snapshot failed
    // The three lists of the final message.
    std::vector<std::string> list(const std::string& result) const;
};

// "导入完成！\r", then per non-empty list (导入成功, 导入失败, 未导入) "\r" + heading + count +
// "个学科：\r" and one "i.entry\r" line per entry.
std::string importmessage(const ImportOutcome& outcome);

// The file mask of the open dialog: {xmbh}_*_*.zip for a university, else {xmbh}_{unit}_*.zip.
std::string importmask(const UnitContext& ctx);

// btchosefileClick: the multi-select dialog, the batch, the final message, the list rebuilt.
ImportOutcome importclick(const UnitContext& ctx);
// The batch on `files` (imported in file-name order, so a newer export of a discipline comes
// last); the final message is shown. `policy` answers the cover question without asking.
ImportOutcome importpackages(const UnitContext& ctx, std::vector<std::string> files,
                             CoverPolicy policy = CoverPolicy::Ask);

// One difference count of a package against the unit's rows of the same application.
struct DiffCount {
    std::string kind; // "TABLE" or "DOC"
    std::string name; // table name without prefix, or "文档"
    int added = 0, removed = 0, changed = 0;
};
// What merging the package at `path` would write, per table and for the documents (only
// those with differences). False with the reason when the package does not pass the import's
// checks (unpack, joint, complete tables).
bool diffpackage(const UnitContext& ctx, const std::string& path, std::vector<DiffCount>& out,
                 std::string& reason);

// True when the unpacked package under prefix P in `db` names the login unit as applying
// school of a joint application with partner C (C exactly one of the partner codes).
bool isjointforunit(const UnitContext& ctx, sql::Database& db, const std::string& prefix,
                    const std::string& xxdm, const std::string& yjxkm, const std::string& ejxkm,
                    const std::string& sqlbm);

} // namespace unit
