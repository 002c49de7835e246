/*
 * File helpers for table files. fileinuse and FileInUseLock cooperate through flock on the same
 * file: a holder takes a shared lock, and the checker probes for an exclusive one, so a file that
 * any holder keeps open reads as busy. The copy and delete helpers act on directory + prefix +
 * name for each entry, try every entry and log failures instead of stopping. purgeemptyrows works
 * on an open query in two passes: it deletes blank rows and notes their XH values, then shifts the
 * XH of the remaining rows.
 */
#include "common/tablefiles.h"

#include "common/log.h"
#include "common/paths.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool fileinuse(const std::string& path) {
    try {
        std::string p = fsx::resolvePath(path);
        if (!fsx::isRegularFile(p)) return false;
        std::string dir, name;
        // Checked before any lock is tried, because an office program marks a file as open with
        // this file rather than with flock.
        if (getFilePath(p, dir, name) && fsx::resolve(dir, ".~lock." + name + "#")) return true;
        int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        // A file that cannot be opened for writing, for example for want of permission, is
        // reported as in use rather than free.
        if (fd < 0) return true;
        // LOCK_NB makes the probe fail at once instead of waiting; closing the descriptor releases
        // the exclusive lock again if it was granted.
        bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return busy;
    } catch (...) {
        logfailure("fileinuse " + path);
        return false;
    }
}

FileInUseLock::FileInUseLock(const std::string& path) {
    fd_ = ::open(fsx::resolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    // A shared lock coexists with other holders' shared locks, so several programs can hold one
    // file; it fails only while an exclusive lock is held, such as a fileinuse probe at that
    // instant, and then locked() is false.
    if (fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileInUseLock::~FileInUseLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool copytablefiles(const std::string& prefix, const std::string& srcdir, const std::string& dstdir,
                    const std::vector<std::string>& names) {
    bool all = true;
    for (const auto& name : names) {
        try {
            const std::string from = fsx::resolvePath(srcdir + name), to = dstdir + prefix + name;
            // Every login lays the model's tables out again; one already in place as the model
            // has it is left alone rather than written and synced anew.
            if (!fsx::sameContent(from, to) && !fsx::copyFile(from, to)) all = false;
        } catch (...) {
            logfailure("copytablefiles " + prefix + name);
            all = false;
        }
    }
    return all;
}

bool deleteexistingfiles(const std::string& prefix, const std::string& dir,
                         const std::vector<std::string>& names) {
    bool all = true;
    for (const auto& name : names) {
        try {
            std::string p = fsx::resolvePath(dir + prefix + name);
            std::error_code ec;
            // symlink_status makes a dangling link count as present, so it is removed too; a
            // status that cannot be read counts as absent and leaves the result true.
            if (fs::exists(fs::symlink_status(p, ec)) && !fsx::removeFile(p)) all = false;
        } catch (...) {
            logfailure("deleteexistingfiles " + prefix + name);
            all = false;
        }
    }
    return all;
}

void emptydirtree(const std::string& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
        // symlink_status keeps a link to a directory from being followed: the link itself is
        // removed and its target is left as it is.
        auto st = it->symlink_status(e2);
        if (e2) continue;
        if (fs::is_directory(st))
            emptydirtree(it->path().string());
        else
            fs::remove(it->path(), e2);
    }
}

namespace {
std::string baseName(const std::string& entry) {
    auto slash = entry.rfind('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}
} // namespace

void copymaskfiles(const std::string& srcdir, const std::string& dstdir, const std::string& mask) {
    try {
        for (const auto& entry : fsx::listFiles(srcdir, mask)) {
            std::string name = baseName(entry);
            fsx::copyFile(withSlash(srcdir) + name, withSlash(dstdir) + name);
        }
    } catch (...) {
        logfailure("copymaskfiles " + srcdir + mask);
    }
}

void deletemaskfiles(const std::string& dir, const std::string& mask) {
    try {
        for (const auto& entry : fsx::listFiles(dir, mask))
            fsx::removeFile(withSlash(dir) + baseName(entry));
    } catch (...) {
        logfailure("deletemaskfiles " + dir + mask);
    }
}

// ---- data sets ----------------------------------------------------------------------------

void purgeemptyrows(sql::Query& ds, const std::vector<std::string>& ignored) {
    if (!ds.isOpen()) return;
    std::vector<std::string> skip;
    for (const auto& n : ignored)
        skip.push_back(text::upper(n));
    // Sorted so that binary_search can test each field name against the ignored list.
    std::sort(skip.begin(), skip.end());

    sql::Field* xh = ds.findField("XH");
    std::vector<long long> deleted;
    ds.first();
    while (!ds.eof()) {
        bool blank = true;
        for (int i = 0; i < ds.fieldCount() && blank; ++i) {
            sql::Field& f = ds.field(i);
            if (std::binary_search(skip.begin(), skip.end(), text::upper(f.name()))) continue;
            std::string v = text::trim(f.asString());
            if (!v.empty() && v != "0") blank = false;
        }
        if (blank && xh) {
            long long number = xh->asInteger();
            // The record number and count are taken before the delete so that a drop in the count
            // proves the row went; a delete that throws or leaves the count unchanged keeps the
            // row, and the walk moves on with next().
            int rec = ds.recNo();
            int before = ds.recordCount();
            try {
                ds.deleteRecord();
            } catch (...) {
                logfailure("purgeemptyrows " + ds.name());
            }
            if (ds.recordCount() < before) {
                deleted.push_back(number);
                // The walk goes on with the row that followed the deleted one.
                if (rec > ds.recordCount()) break;
                ds.moveTo(rec);
                continue;
            }
        }
        ds.next();
    }
    if (deleted.empty() || !xh) return;
    ds.first();
    while (!ds.eof()) {
        long long number = xh->asInteger();
        // Each remaining row moves down by the number of deleted XH values below its own: with XH
        // 1 to 5 and rows 2 and 4 deleted, 3 becomes 2, 5 becomes 3, and 1 keeps its number.
        long long shift =
            std::count_if(deleted.begin(), deleted.end(), [&](long long d) { return d < number; });
        if (shift > 0) {
            try {
                ds.edit();
                xh->setAsInteger(number - shift);
                ds.post();
            } catch (...) {
                logfailure("purgeemptyrows " + ds.name());
                // Cancelling takes the data set out of edit mode, so the row keeps its old XH.
                ds.cancel();
            }
        }
        ds.next();
    }
}
