#pragma once
// Groups of table files (copied, deleted, found in use) and the blank rows of a list.
#include <string>
#include <vector>

namespace sql {
class Query;
}

// False when the file does not exist; true when another holder keeps it open: an advisory
// lock taken by this system's programs (FileInUseLock) or an office lock file ".~lock.NAME#"
// beside it.
bool fileinuse(const std::string& path);
// Held by this system's programs on a file they keep open, so that fileinuse reports it.
class FileInUseLock {
public:
    explicit FileInUseLock(const std::string& path);
    ~FileInUseLock();
    FileInUseLock(const FileInUseLock&) = delete;
    FileInUseLock& operator=(const FileInUseLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Copies srcdir + name to dstdir + prefix + name for every name, overwriting; every copy is
// attempted; true when all succeeded.
bool copytablefiles(const std::string& prefix, const std::string& srcdir, const std::string& dstdir,
                    const std::vector<std::string>& names);
// Deletes dir + prefix + name where it exists; false when an existing file stayed.
bool deleteexistingfiles(const std::string& prefix, const std::string& dir,
                         const std::vector<std::string>& names);
// Deletes every file of the tree below dir (the directories stay); names starting with "."
// are skipped.
void emptydirtree(const std::string& dir);
// Copies the plain files of srcdir matching the mask (not recursive, "." names skipped).
void copymaskfiles(const std::string& srcdir, const std::string& dstdir, const std::string& mask);
// Deletes the plain files of dir matching the mask (not recursive, "." names skipped).
void deletemaskfiles(const std::string& dir, const std::string& mask);

// Deletes the rows whose columns (other than the ignored ones, compared without regard to
// case) are all empty or "0" - only when the data set has an XH column - and renumbers xh so
// the sequence has no gaps. Does nothing when the query is not open.
void purgeemptyrows(sql::Query& ds, const std::vector<std::string>& ignored);
