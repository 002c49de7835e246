#pragma once
// Where an update puts things in the installation, what it leaves behind, which programs keep
// it from running, and how its files are installed: the downloads are unpacked into staging
// folders, then every file - programs in binfile, model tables, the unit list XX_DW.DBF and
// the version table xt_bbh.dbf, with their .bak, XX_DW2 and xt_bbh2 copies - is swapped in
// under one journal (installstaged). A crash in the middle is rolled back at the next start.
#include "common/stagedswap.h"

#include <string>
#include <vector>

// The directories of an installation (each with a trailing "/").
struct TUpdatePaths {
    explicit TUpdatePaths(const std::string& root);
    std::string root, binfile, modeldb, zipfile, unzipfile;

    std::string journal() const { return zipfile + "update.journal"; }
    std::string lockfile() const { return zipfile + "update.lock"; }
    std::string publickey() const { return binfile + "update-key.pub"; }
    // The staging folder of one zip ("app", "model", "data").
    std::string staging(const std::string& name) const { return unzipfile + "update-" + name + "/"; }
    // Where a file of the center goes: XX_DW.DBF to modeldb/XX_DW1.DBF, UPDATEAPP.ZIP to
    // binfile, the model zips and the manifest to zipfile, XT_BBH.DBF to modeldb/XT_BBH1.DBF.
    std::string target(const std::string& centername) const;
};

// The center's files of an update.
inline constexpr const char* kManifest = "UPDATE.MANIFEST";
inline constexpr const char* kSignature = "UPDATE.MANIFEST.SIG";
inline constexpr const char* kUnitList = "XX_DW.DBF";
inline constexpr const char* kAppZip = "UPDATEAPP.ZIP";
inline constexpr const char* kModelZip = "MODELDB.ZIP";
inline constexpr const char* kDataZip = "UPDATEDB.ZIP";
inline constexpr const char* kVersionTable = "XT_BBH.DBF";

// Removes what an earlier update may have left: its downloads (also half-written ".part"
// files) and staging folders. Never the installed files.
void removeupdateleftovers(const TUpdatePaths& paths);

// The programs of binfile (executable files) that are in use, by file name; the updater
// itself (`self`) and the center stand-in, which is not part of an installation, do not count.
std::vector<std::string> programsinuse(const TUpdatePaths& paths, const std::string& self);

// Unpacks a downloaded zip into a fresh staging folder (unzipwjmodel's test extraction), with
// the zip module's checks of every entry. Returns the entry names; false (with the reason)
// when the zip cannot be read whole.
bool stagezip(const std::string& zip, const std::string& folder, std::vector<std::string>& names,
              std::string* why);

// What the update installs.
struct TUpdateSet {
    bool unitlist = true;                 // modeldb/XX_DW1.DBF becomes XX_DW.DBF
    std::vector<std::string> dataentries; // from UPDATEDB.ZIP (staging "data") into modeldb
    std::vector<std::string> appentries;  // from UPDATEAPP.ZIP (staging "app") into binfile
    std::vector<std::string> modelentries; // from MODELDB.ZIP (staging "model") into modeldb
    std::vector<std::string> execentries; // app entries installed as programs
    bool versiontable = false;            // modeldb/XT_BBH1.DBF becomes xt_bbh.dbf
};

// The files of an update in installation order, later ones winning for one target: the copy
// XX_DW2.dbf of the unit list and the new list, the data template tables, each program with its
// .bak copy, the model tables, the copy xt_bbh2.dbf and the new version table. An installed
// file keeps the mode of the one it replaces; a new one gets 0644, or 0755 when it is listed as
// a program.
std::vector<InstallFile> updatefiles(const TUpdatePaths& paths, const TUpdateSet& set);

// Installs them all or nothing (installstaged under the update's journal).
bool installupdate(const TUpdatePaths& paths, const TUpdateSet& set, std::string* why);

// Held while an update works on the installation (an exclusive lock on its lock file), so that
// a program starting meanwhile does not take the running update for an interrupted one.
class TUpdateLock {
public:
    explicit TUpdateLock(const std::string& path, bool wait = true);
    ~TUpdateLock();
    TUpdateLock(const TUpdateLock&) = delete;
    TUpdateLock& operator=(const TUpdateLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Rolls back an update that a crash interrupted (its journal is still there) and removes the
// hidden files, downloads and staging folders an earlier update left; does nothing while an
// update is running. `root` is the installation directory. True when something was rolled
// back.
bool recoverupdate(const std::string& root);
