#pragma once
// Replacing a set of files together: new files are staged beside the ones in use, then swapped
// in; every old file is parked until the last move has succeeded. A journal lists the planned
// moves while any of them may be half done, so a failure is undone at once and a crash in the
// middle is undone by the next recovery. The journal is removed before the parked files, so a
// journal always means "not finished". Every journal's name ends in ".journal".
//
// Used by the unit table refresh (updatedwmodel), the installation of an imported
// application's tables and documents, the unpacking of a package, the summary sheet's three
// files and the updater's installation.
//
// Working folders and crashes
// ---------------------------
// A folder in which files are swapped is locked (flock on the folder itself) while it happens:
// a swap (and the staging before it) holds every folder it touches shared, recovery holds them
// exclusively, so it never undoes a swap that is still running in another program. Every
// program recovers the folders of a table set before it reads them (recoverworkfolder): a
// journal left by a crash is rolled back, and the leftovers of a process that died are removed:
//  - staged and parked files of swaps (".NAME.install-new", ".NAME.install-old", the summary
//    sheet's ".~NAME.part", the refresh's "NAME.refresh-old", a journal's ".tmp");
//  - temporary files and folders that their creator locks while it lives (flock): the zip
//    module's ".zipx-*", the document module's ".ravel-doc-*" and the unpack's ".unpack-*";
//    those still locked belong to a running program and stay.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct StagedMove {
    std::string live;   // the path the file is used under
    std::string staged; // its new content; "" when the live file is to go
    std::string parked; // where the old file waits ("" when there is no old file)
};

// Performs the moves (journal written first), holding the folders involved shared. On failure
// every move done is undone, the journal removed and false returned; staged files are left to
// the caller. Paths holding a tab or a line break are refused (the journal could not name them).
bool swapstagedfiles(const std::string& journal, const std::vector<StagedMove>& moves);

// Undoes an interrupted swap whose journal is still there: parked files go back, files moved
// into place are removed, and the journal goes. Lines naming a path outside `root` are
// ignored. Waits a few seconds for a swap of another program in the journal's folder to end.
// True when a journal was found and rolled back.
bool recoverstagedswap(const std::string& journal, const std::string& root);

// The installation of a complete set of files, all or nothing: each source is copied to a
// hidden staging file beside its target (or, with `move`, renamed into place itself: a file of
// a staging folder on the same file system), then everything is swapped in (old files parked
// as hidden files beside them); `remove` names live files that go with the swap. The journal
// must lie below `root`, as every target does. False (with the reason) when anything failed;
// the live files are then as they were.
struct InstallFile {
    std::string source;
    std::string live;
    // When set, the installed file keeps the mode of the file it replaces, and a new one gets
    // this mode; otherwise it gets the source's.
    std::optional<unsigned> newmode{};
    bool move = false;
};
bool installstaged(const std::string& journal, const std::string& root,
                   const std::vector<InstallFile>& files, const std::vector<std::string>& remove,
                   std::string* reason = nullptr);
// Recovery for installstaged: undoes an interrupted installation (recoverstagedswap) and removes
// the hidden staging and parked files it may have left in `dirs`.
void recoverinstall(const std::string& journal, const std::string& root,
                    const std::vector<std::string>& dirs);

// The lock of a working folder (see above), held while the object lives; locked() is false
// when the folder cannot be opened or the wait ran out.
class WorkFolderLock {
public:
    enum Mode { Shared, Exclusive };
    WorkFolderLock(const std::string& dir, Mode mode,
                   std::chrono::milliseconds wait = std::chrono::seconds(10));
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The journals in `dir` and `dir/doc` (full paths): swaps a crash left unfinished there.
std::vector<std::string> pendingjournals(const std::string& dir);

// What recoverworkfolder did.
struct FolderRecovery {
    bool ok = true;                      // the folder may be read
    std::vector<std::string> rolledback; // journals whose swap was undone
    int removed = 0;                     // leftover files and folders removed
    std::string problem;                 // when not ok: why, naming the recovery
};

// Makes `dir` (and its "doc" folder) whole before it is read: every journal there is rolled
// back and the leftovers of dead processes are removed (see above), holding both folders
// exclusively (waiting up to `wait` for a running swap to end). Not ok when a journal remains:
// the folder is being changed by another program that outlasted the wait, or it cannot be
// written; `problem` then says so and names `pelpkg recover DIR`. A folder that does not exist
// is ok. Rollbacks are logged. A journal there may name files anywhere below `root` (default:
// `dir` itself): a swap of the installation's working folders together (a restore's tables,
// documents and version table) is rolled back as a whole.
FolderRecovery recoverworkfolder(const std::string& dir,
                                 std::chrono::milliseconds wait = std::chrono::seconds(10),
                                 const std::string& root = {});

// Shown (with the problem after it) when a login finds a folder it cannot recover.
inline constexpr const char* kRecoveryFailed =
    "上次被中断的数据文件替换未能恢复，请关闭本系统的其他程序后重新登录。\r";

// Recovers the working folders of this installation (xkworkdb, dwworkdb, unzipfile, zipfile,
// downloaddb, dwdown) before a program reads any table set, as a login does; their journals
// may name files anywhere in the installation. False when one
// of them keeps an unfinished replacement; `problem` then names the folder and the recovery.
bool recoverinstallation(std::string* problem = nullptr);
