// pelunit backup, restore: the local backup and the restore of 备份与恢复.
#include "client/flows/unit/snapshots.h"
#include "client/flows/unitexchange/backup.h"
#include "client/flows/unitexchange/restore.h"
#include "tools/pelunit/pelunit.h"

#include <filesystem>

namespace pelunit {

namespace {

// Makes the path absolute and normalized against the working folder; on a filesystem error the
// argument is returned unchanged, so the flow still gets the path as it was given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// When backupinto fails the command exits refused (1); otherwise the done message goes through the
// port as a "MSG" line on standard error, and the written file is printed under BACKUP.
int backup(Session& s, const Args& a) {
    std::string file, reason;
    if (!unitexchange::backupinto(s.ctx, absolute(a.positional[0]), file, &reason))
        return kRefused;
    s.port->message(unitexchange::backupdonemessage(s.ctx, file), "提示", ui::Icon::Information,
                    ui::Ok);
    Tsv out({"BACKUP"});
    out.row({file});
    out.print();
    return kDone;
}

int restore(Session& s, const Args& a) {
    const std::string file = absolute(a.positional[0]);
    std::string reason;
    if (!unitexchange::restorebackup(s.ctx, file, &reason)) {
        // A badly named backup file or a failed snapshot means the command could not run (exit 2);
        // any other refusal exits 1.
        if (reason == unitexchange::kBadBackupFileName || reason == unit::kSnapshotFailed)
            return kCannotRun;
        return kRefused;
    }
    Tsv out({"RESTORED"});
    out.row({file});
    out.print();
    return kDone;
}

} // namespace

void addbackupcommands(CommandTable& table) {
    table.push_back({"backup", "FOLDER", 1, 1, {}, {}, backup});
    table.push_back({"restore", "FILE", 1, 1, {}, {}, restore});
}

} // namespace pelunit
