/*
 * Lays out the installation's folders and turns a verified update into one journaled install.
 * TUpdatePaths maps each update file to its download target, stagezip extracts the zips into
 * staging folders, and updatefiles builds the list of source, live path and mode that
 * installupdate hands to installstaged with the journal. TUpdateLock is an flock on the lock file
 * that keeps one updater at work at a time; recoverupdate takes it to roll back an interrupted
 * install from its journal and clear what is left over.
 */
#include "updater/flows/updateinstall.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "zip/zipx.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

// Adds a trailing slash so folder names can be appended; an empty root becomes "/".
std::string slashed(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

} // namespace

TUpdatePaths::TUpdatePaths(const std::string& r)
    : root(slashed(r)), binfile(root + "binfile/"), modeldb(root + "modeldb/"),
      zipfile(root + "zipfile/"), unzipfile(root + "unzipfile/") {}

// The unit list and version table download straight into modeldb as XX_DW1.DBF and XT_BBH1.DBF,
// the app zip into binfile, and every other name, the manifest included, into zipfile.
std::string TUpdatePaths::target(const std::string& name) const {
    if (text::iequals(name, kUnitList)) return modeldb + "XX_DW1.DBF";
    if (text::iequals(name, kVersionTable)) return modeldb + "XT_BBH1.DBF";
    if (text::iequals(name, kAppZip)) return binfile + kAppZip;
    return zipfile + name;
}

// Removes each download with its ".part" file and the three staging folders; errors are ignored.
void removeupdateleftovers(const TUpdatePaths& paths) {
    for (const char* name :
         {kManifest, kSignature, kUnitList, kAppZip, kModelZip, kDataZip, kVersionTable}) {
        const std::string target = paths.target(name);
        fsx::removeFile(target);
        fsx::removeFile(target + ".part");
    }
    std::error_code ec;
    for (const char* name : {"app", "model", "data"})
        std::filesystem::remove_all(paths.staging(name), ec);
}

std::vector<std::string> programsinuse(const TUpdatePaths& paths, const std::string& self) {
    std::vector<std::string> busy;
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder that cannot be read gives an empty list, so nothing counts as in use.
    for (fs::directory_iterator it(paths.binfile, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The updater itself, "center" and hidden names are skipped.
        if (text::iequals(name, self) || text::iequals(name, "center") || name[0] == '.')
            continue;
        // Only regular files with the owner's execute bit are checked.
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !(st.st_mode & S_IXUSR))
            continue;
        if (fileinuse(it->path().string())) busy.push_back(name);
    }
    return busy;
}

bool stagezip(const std::string& zip, const std::string& folder, std::vector<std::string>& names,
              std::string* why) {
    std::error_code ec;
    // The folder is emptied first so entries of an earlier extraction are not installed.
    std::filesystem::remove_all(folder, ec);
    names.clear();
    if (!fsx::makeDirs(folder)) {
        if (why) *why = folder + ": cannot be created";
        return false;
    }
    try {
        zipx::ExtractOptions options;
        names = zipx::extract(zip, folder, options);
        return true;
    } catch (const std::exception& e) {
        if (why) *why = zip + ": " + e.what();
        return false;
    }
}

std::vector<InstallFile> updatefiles(const TUpdatePaths& paths, const TUpdateSet& set) {
    constexpr unsigned kPlain = 0644, kProgram = 0755;
    std::vector<InstallFile> files;
    // Keyed by the resolved, lower-cased path: a later entry for the same live file, such as Foo
    // and foo, replaces the earlier one in place.
    std::map<std::string, std::size_t> at; // resolved target, lower case -> index in files
    auto add = [&](const std::string& source, const std::string& live,
                   std::optional<unsigned> mode) {
        const std::string key = text::lower(fsx::resolvePath(live));
        const auto it = at.find(key);
        if (it != at.end()) {
            files[it->second] = {source, live, mode};
            return;
        }
        at[key] = files.size();
        files.push_back({source, live, mode});
    };
    // A copy of a file in use before it is replaced (it keeps the file's own mode).
    auto keepcopy = [&](const std::string& live, const std::string& copy) {
        // The copy is made only when the live file exists, with the live file as its source.
        if (fsx::isRegularFile(live)) add(fsx::resolvePath(live), copy, std::nullopt);
    };
    if (set.unitlist) {
        // The old XX_DW.dbf is kept as XX_DW2.dbf before the downloaded unit list replaces it.
        keepcopy(paths.modeldb + "XX_DW.dbf", paths.modeldb + "XX_DW2.dbf");
        add(paths.target(kUnitList), paths.modeldb + "XX_DW.dbf", kPlain);
    }
    for (const auto& e : set.dataentries)
        add(paths.staging("data") + e, paths.modeldb + e, kPlain);
    for (const auto& e : set.appentries) {
        keepcopy(paths.binfile + e, paths.binfile + e + ".bak");
        bool program = false;
        // An app entry named in exec, compared without regard to case, gets 0755; any other gets
        // 0644.
        for (const auto& x : set.execentries)
            program = program || text::iequals(x, e);
        add(paths.staging("app") + e, paths.binfile + e, program ? kProgram : kPlain);
    }
    for (const auto& e : set.modelentries)
        add(paths.staging("model") + e, paths.modeldb + e, kPlain);
    if (set.versiontable) {
        keepcopy(paths.modeldb + "xt_bbh.dbf", paths.modeldb + "xt_bbh2.dbf");
        add(paths.target(kVersionTable), paths.modeldb + "xt_bbh.dbf", kPlain);
    }
    return files;
}

bool installupdate(const TUpdatePaths& paths, const TUpdateSet& set, std::string* why) {
    return installstaged(paths.journal(), paths.root, updatefiles(paths, set), {}, why);
}

TUpdateLock::TUpdateLock(const std::string& path, bool wait) {
    // fd_ stays -1 when the file cannot be opened or, without waiting, the lock is held elsewhere.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Closing the descriptor releases the flock.
TUpdateLock::~TUpdateLock() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Anything an earlier update may have left: its journal, downloads or staging folders.
bool leftoversof(const TUpdatePaths& paths) {
    if (fsx::exists(paths.journal())) return true;
    for (const char* name :
         {kManifest, kSignature, kUnitList, kAppZip, kModelZip, kDataZip, kVersionTable}) {
        const std::string target = paths.target(name);
        if (fsx::exists(target) || fsx::exists(target + ".part")) return true;
    }
    std::error_code ec;
    for (const char* name : {"app", "model", "data"})
        if (std::filesystem::exists(paths.staging(name), ec)) return true;
    return false;
}

} // namespace

// True only when a journal was rolled back; false when nothing was left, another update holds the
// lock, or only downloads were removed.
bool recoverupdate(const std::string& root) {
    const TUpdatePaths paths(root);
    if (!leftoversof(paths)) return false;
    TUpdateLock lock(paths.lockfile(), false);
    if (!lock.locked()) return false; // an update is at work right now
    bool rolledback = false;
    if (fsx::isRegularFile(paths.journal())) {
        writelog("上次更新未完成，已恢复更新前的文件");
        // Restores the files of binfile and modeldb as the journal recorded them before the
        // interrupted install.
        recoverinstall(paths.journal(), paths.root, {paths.binfile, paths.modeldb});
        rolledback = true;
    }
    removeupdateleftovers(paths);
    return rolledback;
}
