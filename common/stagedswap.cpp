/*
 * Replaces a group of files in working folders as one step, and undoes replacements left half
 * done. swapstagedfiles locks every folder involved shared and writes a tab-separated journal of
 * live, staged and parked paths. For each move it then renames the live file to its parked name
 * and the staged file into place; a failure reverses the finished moves in reverse order.
 * installstaged builds these moves by copying sources beside their targets. The recovery functions
 * lock folders exclusively, replay journals through rollback and remove leftovers of dead
 * processes. Because swaps hold folders shared and recovery holds them exclusively, a recovery
 * cannot roll back a swap that is still running.
 */
#include "common/stagedswap.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "text/textutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Hidden names are "." + file name + suffix: /w/a.dbf is staged as /w/.a.dbf.install-new and
// parked as /w/.a.dbf.install-old.
const char* const kStagedSuffix = ".install-new";
const char* const kParkedSuffix = ".install-old";
const char* const kJournalSuffix = ".journal";

std::string fileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Keeps the trailing slash. A bare name gives an empty directory, which syncDir and WorkFolderLock
// open as ".".
std::string dirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// Relative paths are made absolute against the working directory, so that under compares like with
// like. If the working directory cannot be read, the path stays as given.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? path : (cwd / path).lexically_normal().string();
}

// Flushes the directory entry itself, so renames and removals in it reach the disk. A folder that
// cannot be opened is skipped silently.
void syncDir(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes one line per move: live, staged and parked, separated by tabs. Empty fields are kept, so
// rollback always finds three parts. The text goes to path.tmp, is flushed, and is then renamed,
// so the journal is either complete or absent.
bool writeJournal(const std::string& path, const std::vector<StagedMove>& moves) {
    std::string text;
    for (const auto& m : moves)
        text += m.live + '\t' + m.staged + '\t' + m.parked + '\n';
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write fails the whole journal. Each step's result is combined with ok rather than
    // returning early, so the descriptor is always closed.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    // The journal is on disk before the first move is.
    if (ok) syncDir(dirOf(path));
    return ok;
}

bool under(const std::string& path, const std::string& root) {
    // A text prefix test plus a ban on "/../". With root /w/, both /w/a and /w/sub/b pass, but
    // /w/x/../y does not.
    return path.rfind(root, 0) == 0 && path.find("/../") == std::string::npos;
}

bool journalable(const std::string& path) {
    // Tab and line break are the journal's separators, so a path containing one could not be read
    // back.
    return path.find_first_of("\t\n\r") == std::string::npos;
}

// Shared locks on every folder a set of paths lies in, taken in one order (staged files are
// not named: they lie beside their live files or in a staging folder its creator holds).
class FolderLocks {
public:
    // The set sorts and deduplicates folders, so every process locks them in the same order and
    // each folder only once. Each lock waits up to the default 10 seconds. After a failed lock,
    // the ones already taken stay held until the object is destroyed.
    bool lock(const std::vector<std::string>& paths) {
        std::set<std::string> dirs;
        for (const auto& p : paths)
            if (!p.empty()) dirs.insert(dirOf(p));
        for (const auto& d : dirs) {
            locks_.push_back(std::make_unique<WorkFolderLock>(d, WorkFolderLock::Shared));
            if (!locks_.back()->locked()) return false;
        }
        return true;
    }

private:
    // Released together when the FolderLocks object goes out of scope in the caller.
    std::vector<std::unique_ptr<WorkFolderLock>> locks_;
};

std::vector<std::string> lockedPaths(const std::string& journal,
                                     const std::vector<StagedMove>& moves) {
    // The journal's own folder is locked too, so recovery cannot run there during the swap.
    std::vector<std::string> paths{journal};
    for (const auto& m : moves) {
        paths.push_back(m.live);
        paths.push_back(m.parked);
    }
    return paths;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    // lstat is used so that a symlink pointing to a folder is not counted as a folder.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// None: there was no journal. Done: the swap was undone and the journal removed. Busy: the
// exclusive lock could not be had. Failed: the journal could not be read or removed.
enum class Rollback { None, Done, Busy, Failed };

// Rolls the swap of `journal` back; the caller holds the journal's folder exclusively.
Rollback rollback(const std::string& path, const std::string& root) {
    // Undoes each line on its own. A live file with no parked path did not exist before the swap,
    // so it is removed. A live file whose parked copy exists gets that copy back. A parked path
    // that is gone means the move never started, so the live file stays. Replaying the same
    // journal again changes nothing further.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Rollback::Failed;
    std::string line;
    while (std::getline(in, line)) {
        auto parts = splitstr(line, "\t");
        if (parts.size() != 3 || !under(parts[0], root)) continue;
        const std::string& live = parts[0];
        const std::string& parked = parts[2];
        if (!parked.empty() && !under(parked, root)) continue;
        if (parked.empty()) {
            fsx::removeFile(live);
        } else if (fsx::exists(parked)) {
            fsx::removeFile(live);
            fsx::renameFile(parked, live);
        }
    }
    // The stream is closed before the journal file is removed.
    in.close();
    // Done only when the journal is gone. A journal that remains will be replayed by a later
    // recovery.
    return fsx::removeFile(path) ? Rollback::Done : Rollback::Failed;
}

Rollback recoverjournal(const std::string& journal, const std::string& root,
                        std::chrono::milliseconds wait) {
    const std::string path = fsx::resolvePath(journal);
    if (!fsx::exists(path)) return Rollback::None;
    // Exclusive, so this waits until no swap holds the folder shared.
    WorkFolderLock lock(dirOf(path), WorkFolderLock::Exclusive, wait);
    // A swap that was running has ended meanwhile, and its journal with it.
    if (!fsx::exists(path)) return Rollback::None;
    // Tested after the second existence check, so a swap that ended during the wait gives None
    // rather than Busy.
    if (!lock.locked()) return Rollback::Busy;
    return rollback(path, root);
}

bool isJournal(const std::string& name) {
    // Case-insensitive. The bare name ".journal" does not count. ".journal.tmp" does not match
    // here; it is removed as a leftover instead.
    return name.size() > std::char_traits<char>::length(kJournalSuffix) &&
           text::iendsWith(name, kJournalSuffix);
}

// Leftovers of swaps: only ever touched under the folder's exclusive lock.
bool isSwapLeftover(const std::string& name) {
    // A hidden name containing either suffix anywhere, such as .a.dbf.install-new.
    if (name.size() > 1 && name[0] == '.' &&
        (name.find(kStagedSuffix) != std::string::npos ||
         name.find(kParkedSuffix) != std::string::npos))
        return true;
    // ".~" plus ".part" is 7 characters, so the name needs at least one more character between
    // them.
    if (name.size() > 7 && name.rfind(".~", 0) == 0 && name.ends_with(".part")) return true;
    if (name.ends_with(".refresh-old")) return true;
    return text::iendsWith(name, ".journal.tmp");
}

// Temporary files and folders whose creator holds a lock on them while it lives.
bool isLockedTemp(const std::string& name) {
    return name.rfind(".zipx-", 0) == 0 || name.rfind(".ravel-doc-", 0) == 0 ||
           name.rfind(".unpack-", 0) == 0;
}

// True when nobody holds a lock on the file or folder (it may then be removed).
bool unheld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A held lock makes this non-blocking exclusive flock fail. Any open failure other than ELOOP
    // counts as held, so an entry that cannot be opened stays.
    if (fd < 0) return errno == ELOOP; // a link is never a file of ours in use
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

int removeLeftovers(const std::string& dir) {
    int removed = 0;
    std::vector<fs::path> found;
    std::error_code ec;
    // The whole listing is collected before anything is removed. A read error ends the listing
    // early.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        found.push_back(it->path());
    std::set<std::string> names;
    for (const auto& p : found) names.insert(p.filename().string());
    // Everything is decided before anything goes: a file's holder may be another file.
    std::vector<fs::path> drop;
    for (const auto& p : found) {
        const std::string name = p.filename().string();
        if (isSwapLeftover(name)) {
            drop.push_back(p);
        } else if (isLockedTemp(name) && unheld(p.string())) {
            // libzip writes an archive as the zip module's temporary file + ".XXXXXX": it is
            // held through the file it will replace.
            const std::string holder = name.size() > 7 && name[name.size() - 7] == '.'
                                           ? name.substr(0, name.size() - 7)
                                           : std::string();
            // The holder is the name without a 7-character ".XXXXXX" tail: .zipx-1.zip.AbCdEf has
            // holder .zipx-1.zip. The temporary goes only when it has no such holder in the folder
            // or its holder is unlocked too.
            if (holder.empty() || !names.count(holder) || unheld(withSlash(dir) + holder))
                drop.push_back(p);
        }
    }
    for (const auto& p : drop) {
        fs::remove_all(p, ec);
        // Counts each entry removed without error; folders go with their contents.
        if (!ec) ++removed;
    }
    return removed;
}

} // namespace

// ---- the lock of a working folder ------------------------------------------------------------

WorkFolderLock::WorkFolderLock(const std::string& dir, Mode mode, std::chrono::milliseconds wait) {
    // Opens the folder itself, because flock is taken on the folder's descriptor. An empty name
    // means the current folder.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const int op = (mode == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto until = std::chrono::steady_clock::now() + wait;
    // Tries without blocking, then retries every 20 ms until the wait runs out. An interrupted
    // call is retried; any other error stops at once. fd_ is set only on success, so locked()
    // reports the outcome.
    for (;;) {
        if (::flock(fd, op) == 0) {
            fd_ = fd;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
}

WorkFolderLock::~WorkFolderLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

// ---- swapping -------------------------------------------------------------------------------

bool swapstagedfiles(const std::string& journal, const std::vector<StagedMove>& moves) {
    // Every path is checked before anything is locked or changed.
    for (const auto& m : moves) {
        if (!journalable(m.live) || !journalable(m.staged) || !journalable(m.parked)) return false;
        // Files are swapped, never folders.
        if (isDirectory(m.live)) return false;
    }
    if (!journalable(journal)) return false;
    FolderLocks locks;
    if (!locks.lock(lockedPaths(journal, moves))) return false;
    // A parked file of an earlier swap must not be taken for this one's.
    for (const auto& m : moves) {
        if (!m.parked.empty() && !fsx::removeFile(m.parked)) return false;
    }
    // Written after the locks and the clearing of old parked files, but before the first rename,
    // so a crash from here on leaves a journal naming every move.
    if (!writeJournal(journal, moves)) return false;
    std::size_t done = 0;
    bool ok = true;
    for (; done < moves.size(); ++done) {
        const StagedMove& m = moves[done];
        if (!m.parked.empty() && !fsx::renameFile(m.live, m.parked)) {
            ok = false;
            break;
        }
        if (!m.staged.empty() && !fsx::renameFile(m.staged, m.live)) {
            // The failed move is undone here because done does not count it; the loop below undoes
            // moves 0 to done-1.
            if (!m.parked.empty()) fsx::renameFile(m.parked, m.live);
            ok = false;
            break;
        }
    }
    if (!ok) {
        // Walks from done-1 down to 0; with done = 2, move 1 is undone, then move 0. Each staged
        // file goes back to its staged name, so the caller can remove it.
        for (std::size_t i = done; i-- > 0;) {
            const StagedMove& m = moves[i];
            if (!m.staged.empty()) fsx::renameFile(m.live, m.staged);
            if (!m.parked.empty()) fsx::renameFile(m.parked, m.live);
        }
        // The live files are back in place, so the journal no longer describes anything to undo.
        fsx::removeFile(journal);
        return false;
    }
    // From here on the new set is in use: the journal goes first, then the parked files.
    fsx::removeFile(journal);
    // The journal's removal reaches the disk before any parked file goes, so a crash never leaves
    // a journal whose parked files are missing.
    syncDir(dirOf(journal));
    for (const auto& m : moves) {
        if (!m.parked.empty()) fsx::removeFile(m.parked);
    }
    return true;
}

bool recoverstagedswap(const std::string& journal, const std::string& root) {
    // Waits up to 10 seconds. None, Busy and Failed all give false.
    return recoverjournal(journal, root, std::chrono::seconds(10)) == Rollback::Done;
}

bool installstaged(const std::string& journal, const std::string& root,
                   const std::vector<InstallFile>& files, const std::vector<std::string>& remove,
                   std::string* reason) {
    auto failed = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    // Folders are locked shared before any staging file exists, so a recovery cannot remove a
    // half-staged file as a dead process's leftover.
    std::vector<std::string> touched{journal};
    for (const auto& f : files) touched.push_back(fsx::resolvePath(f.live));
    FolderLocks locks;
    if (!locks.lock(touched)) return failed("the folders are being recovered by another program");

    std::vector<StagedMove> moves;
    std::vector<std::string> copies;
    // Removes every staging copy made so far, including one whose copy failed part way.
    auto dropStaged = [&] {
        for (const auto& c : copies) fsx::removeFile(c);
    };
    auto parkedFor = [](const std::string& live) {
        // Empty when the target does not exist yet, so rollback treats the installed file as new
        // and removes it.
        return fsx::exists(live) ? dirOf(live) + "." + fileName(live) + kParkedSuffix
                                 : std::string();
    };
    for (const auto& f : files) {
        const std::string live = fsx::resolvePath(f.live);
        if (!under(live, root)) {
            dropStaged();
            return failed(live + ": outside " + root);
        }
        if (f.move) {
            // The source itself is the staged path and is not added to copies, so a failure never
            // deletes it; a failed swap renames it back to its source path.
            moves.push_back({live, f.source, parkedFor(live)});
            continue;
        }
        StagedMove m{live, dirOf(live) + "." + fileName(live) + kStagedSuffix, parkedFor(live)};
        moves.push_back(m);
        // Recorded before copying, so a partial copy is removed too.
        copies.push_back(m.staged);
        if (!fsx::copyFile(f.source, m.staged)) {
            dropStaged();
            return failed(f.source + ": cannot be copied to " + dirOf(live));
        }
        if (f.newmode) {
            struct stat st {};
            // Keeps the replaced file's permission bits, setuid and sticky bits included; for
            // example, a live file with 0640 stays 0640. A new target gets *newmode.
            const mode_t mode = ::stat(live.c_str(), &st) == 0 ? (st.st_mode & 07777)
                                                                : static_cast<mode_t>(*f.newmode);
            if (::chmod(m.staged.c_str(), mode) != 0) {
                dropStaged();
                return failed(m.staged + ": its mode cannot be set");
            }
        }
    }
    for (const auto& r : remove) {
        const std::string live = fsx::resolvePath(r);
        if (!fsx::exists(live)) continue;
        if (!under(live, root)) {
            dropStaged();
            return failed(live + ": outside " + root);
        }
        // A move with no staged file: the swap parks the live file and deletes it once all moves
        // have succeeded. Targets already absent are skipped.
        moves.push_back({live, {}, parkedFor(live)});
    }
    if (!swapstagedfiles(journal, moves)) {
        dropStaged();
        return failed("the files could not be exchanged (in use?)");
    }
    return true;
}

void recoverinstall(const std::string& journal, const std::string& root,
                    const std::vector<std::string>& dirs) {
    // Logged only when a journal was actually rolled back.
    if (recoverstagedswap(journal, root)) writelog("上次导入未完成，已恢复原有数据：" + root);
    for (const auto& dir : dirs) {
        WorkFolderLock lock(dir, WorkFolderLock::Exclusive);
        // A folder whose exclusive lock cannot be had within the default wait is skipped, so its
        // staged files stay.
        if (!lock.locked()) continue;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Matches only names ending in a suffix, which is narrower than isSwapLeftover.
            if (name.size() > 1 && name[0] == '.' &&
                (name.ends_with(kStagedSuffix) || name.ends_with(kParkedSuffix)))
                fsx::removeFile(it->path().string());
        }
    }
}

// ---- recovery of a working folder -------------------------------------------------------------

std::vector<std::string> pendingjournals(const std::string& dir) {
    std::vector<std::string> out;
    // The folder and its doc subfolder. A folder that cannot be listed contributes nothing.
    for (const std::string& d : {withSlash(dir), withSlash(dir) + "doc/"}) {
        std::error_code ec;
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (isJournal(name) && it->is_regular_file(ec)) out.push_back(d + name);
        }
    }
    // Sorted so that the order of rollbacks, and the journal named in the problem text, does not
    // depend on the listing order.
    std::sort(out.begin(), out.end());
    return out;
}

FolderRecovery recoverworkfolder(const std::string& dir, std::chrono::milliseconds wait,
                                 const std::string& within) {
    FolderRecovery r;
    // Normalised to an absolute path with a trailing slash, so under's prefix test matches the
    // journal's paths. Journal lines are checked against journalroot, which defaults to root.
    const std::string root = withSlash(absolutePath(fsx::resolvePath(withSlash(dir))));
    const std::string journalroot =
        within.empty() ? root : withSlash(absolutePath(fsx::resolvePath(withSlash(within))));
    struct stat st;
    // A missing folder returns the default result, which is ok.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return r;
    std::vector<std::string> folders{root};
    const std::string doc = withSlash(fsx::resolvePath(root + "doc"));
    if (::stat(doc.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(doc);

    std::vector<std::unique_ptr<WorkFolderLock>> locks;
    bool all = true;
    // The locks already taken stay held until return even when a later one fails; all then becomes
    // false and no rollback or cleanup runs.
    for (const auto& f : folders) {
        locks.push_back(std::make_unique<WorkFolderLock>(f, WorkFolderLock::Exclusive, wait));
        all = all && locks.back()->locked();
    }
    if (all) {
        for (const auto& journal : pendingjournals(root)) {
            // rollback is called directly because the exclusive locks are already held; a rollback
            // that fails leaves its journal in place.
            if (rollback(journal, journalroot) == Rollback::Done) {
                r.rolledback.push_back(journal);
                writelog("上次未完成的文件替换已撤销：" + journal);
            }
        }
    }
    // Listed again after the rollbacks, so only journals that could not be undone remain.
    const auto left = pendingjournals(root);
    // Parked files are what a journal that could not be rolled back still needs.
    if (all && left.empty())
        for (const auto& f : folders) r.removed += removeLeftovers(f);
    if (!left.empty()) {
        r.ok = false;
        r.problem = root + " holds an unfinished replacement of its files (" + fileName(left[0]) +
                    ") that could not be rolled back: " +
                    (all ? "the folder cannot be written"
                         : "another program is changing the folder") +
                    ". Run \"pelpkg recover " + root + "\" once no other program works there.";
    }
    return r;
}

bool recoverinstallation(std::string* problem) {
    bool ok = true;
    for (const char* sub : {"/xkworkdb/", "/dwworkdb/", "/unzipfile/", "/zipfile/", "/downloaddb/",
                            "/dwdown/"}) {
        // Each folder is recovered with the installation's directory as root, so a journal there
        // may restore files in the other working folders. Every folder is tried even after a
        // failure.
        const FolderRecovery r =
            recoverworkfolder(getFullPath(sub), std::chrono::seconds(10), getFullPath("/"));
        if (r.ok) continue;
        writelog(r.problem);
        // Every problem is logged, but only the first is returned.
        if (ok && problem) *problem = r.problem;
        ok = false;
    }
    return ok;
}
