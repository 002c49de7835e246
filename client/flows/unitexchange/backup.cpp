/*
 * Writes the unit's local backup into a folder and reports it. backupinto takes the exchange lock,
 * makes the folder absolute with a trailing '/', closes open queries and has packunitbackup write
 * the package there. btbackupClick asks for the folder first and shows the done message.
 */
#include "client/flows/unitexchange/backup.h"

#include "client/flows/unitexchange/exchangelock.h"
#include "common/packages.h"
#include "common/ubasefuncation.h"
#include "ui/port.h"

#include <filesystem>

namespace unitexchange {

std::string backupdonemessage(const unit::UnitContext& ctx, const std::string& file) {
    return "备份成功。 “" + ctx.login.xxdm + "-" + ctx.login.xxmc + "”的当前信息已备份至：" +
           "\r" + file;
}

bool backupinto(const unit::UnitContext& ctx, const std::string& folder, std::string& file,
                std::string* reason) {
    // The lock object lives until the function returns, so the folder check and the packing both
    // run while it is held.
    ExchangeLock lock(ctx);
    if (!acquireorinform(lock)) {
        if (reason) *reason = kExchangeBusy;
        return false;
    }
    std::error_code ec;
    std::string dir = std::filesystem::absolute(folder, ec).lexically_normal().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    if (!std::filesystem::is_directory(dir, ec)) {
        writelog("备份：" + dir + " 不是目录");
        ui::port().error(kBackupPackFailed);
        if (reason) *reason = dir + ": no such folder";
        return false;
    }
    if (ctx.closequeries) ctx.closequeries();
    std::string name, why;
    if (!packunitbackup(PackageKind::LocalBackup, dir, name, {}, &why)) {
        writelog("备份 " + dir + "：" + why);
        // A missing password has been told already.
        if (why != kNoPackagePassword) ui::port().error(kBackupPackFailed);
        if (reason) *reason = why;
        return false;
    }
    file = dir + name + ".zip";
    return true;
}

bool btbackupClick(const unit::UnitContext& ctx, std::string* file) {
    const std::string folder = ui::port().chooseFolder(kBackupFolderTitle, {});
    // A cancelled folder dialog returns an empty string, which ends the click quietly with no lock
    // taken.
    if (folder.empty()) return false;
    std::string written;
    if (!backupinto(ctx, folder, written)) return false;
    if (file) *file = written;
    ui::port().inform(backupdonemessage(ctx, written));
    return true;
}

} // namespace unitexchange
