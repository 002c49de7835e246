#pragma once
// Free routines every program of the system carries: installation paths, the log and the
// recent-login file, code-table lookups, date texts typed by users, groups of files, the
// settings file. Routines report success as a boolean and catch their own errors unless a
// comment says otherwise. Directory arguments are written "/name/" (leading and trailing
// slash); built paths end with "/" so a file name can be appended directly.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sql {
class Query;
}

// ---- installation paths -------------------------------------------------------------------

// The running program's directory with a trailing "/" (from /proc/self/exe unless a test or
// a tool has set it).
std::string programdir();
// Overrides the program directory (tests, tools); an empty text returns to /proc/self/exe.
// A missing trailing "/" is added.
void setprogramdir(const std::string& dir);
// The running program's file name (without directory); overridable for tests.
std::string programname();
void setprogramname(const std::string& name);
// True when the program's file name contains "zuviviza" (the center's own edition, whose log
// and system files live in binfileORA).
bool isoraedition();

// programdir() + "-" with every "/binfile/-" replaced by `sub`: for /opt/app/binfile/,
// getFullPath("/modeldb/") is /opt/app/modeldb/. Case-sensitive; only a final "binfile"
// matches. A program outside a "binfile" directory gets its own directory followed by "-".
std::string getFullPath(const std::string& sub);
// The same with "/binfileORA/-".
std::string getFullPathORA(const std::string& sub);
// False (both outputs empty) when `path` has no "/"; else dir = up to and including the last
// "/", name = the rest.
bool getFilePath(const std::string& path, std::string& dir, std::string& name);
// File name without directory and without its last extension (the dot goes too).
std::string getfilenamenoext(const std::string& path);

// ---- text ---------------------------------------------------------------------------------

// Replaces every occurrence of `find` left to right, without overlaps; returns the count.
// With no occurrence (or an empty `find`) result = text and 0 is returned.
int replacestr(const std::string& text, const std::string& find, const std::string& replacement,
               std::string& result);
// Convenience form returning the replaced text.
std::string replacestr(const std::string& text, const std::string& find,
                       const std::string& replacement);
// Pieces between separators, empty ones included; "a;b;" gives "a", "b", "".
std::vector<std::string> splitstr(const std::string& text, const std::string& separator);
// Text before the first separator, or the whole text when there is none.
std::string getleftstr(const std::string& text, const std::string& separator);
// Text after the first separator (taken as one character), or "" when there is none.
std::string getrightstr(const std::string& text, const std::string& separator);
// As getrightstr, but the whole text when there is no separator.
std::string getrightorall(const std::string& text, const std::string& separator);

// ---- log and recent-login file ------------------------------------------------------------

// Size from which log.TXT is copied to "log.TXT" + yyyy-MM-dd and emptied.
inline constexpr long long kLogRotateBytes = 1441792;
// Appends one line (GBK, CR LF) to log.TXT in binfile (binfileORA in the "zuviviza"
// edition). Never disturbs the caller.
bool writelog(const std::string& text);
// Replaces recent.TXT in binfile by one line holding `text`. A read-only recent.TXT (or
// directory) gives false and keeps the old line; the old line is never lost to a crash.
bool writerecent(const std::string& text);
// First line of recent.TXT; false and "" when it is absent or unreadable.
bool readrecent(std::string& text);

// ---- code-table lookups (each closes `q` and replaces its SQL text) -----------------------

// Name of a unit from XX_DW; the code itself when no row is found or the query fails.
std::string getxxmc(sql::Query& q, const std::string& xxdm);
// Name of a discipline. `level` "一级学科" or "1" looks in dm_xkml by yjxkm; any other level by
// ejxkm in dm_xkml and in dm_zsxkml of unit `xxdm`. Database errors escape (sql::Error).
bool getxkmc(sql::Query& q, const std::string& level, const std::string& code,
             const std::string& xxdm, std::string& name);
// Discipline category (xkmlmc, xkmlm) of a code; levels as getxkmc. Database errors escape.
bool getxkml(sql::Query& q, const std::string& level, const std::string& code, std::string& xkmlmc,
             std::string& xkmlm);
// 10001..19999, 80000, 89600..89699 or 90001..90999; a text that is no integer gives false.
bool isuniversitycode(const std::string& code);

// ---- settings file (stands for the registry) ----------------------------------------------

// The installation's settings file: getFullPath("/") + "ravelmark.ini".
std::string settingsfilepath();
// A value of a section of the settings file; false when the file, section or name is absent
// or the value is empty. Section and names are compared without regard to case.
bool readsetting(const std::string& section, const std::string& name, std::string& value);
// Sets one value (the file is rewritten through a temporary file and a rename).
bool writesetting(const std::string& section, const std::string& name, const std::string& value);
// readsetting("brenvik", name, value); an empty name gives false.
bool readregvalue(const std::string& name, std::string& value);

// ---- files --------------------------------------------------------------------------------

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

// ---- data sets and dates ------------------------------------------------------------------

// Deletes the rows whose columns (other than the ignored ones, compared without regard to
// case) are all empty or "0" - only when the data set has an XH column - and renumbers xh so
// the sequence has no gaps. Does nothing when the query is not open.
void purgeemptyrows(sql::Query& ds, const std::vector<std::string>& ignored);

using Date = std::chrono::year_month_day;
// Reads a date typed by a user ("200506", "20050612", "2005.6", "2005/6/12", "2005年6月",
// "2005年6月12日", "2005-6-1"). An empty or blank text is accepted with `date` unchanged.
// False for a text that is no date.
bool getdatefromstr(const std::string& text, Date& date);
// "yyyy-MM-dd"
std::string datetostr(const Date& date);
// Today's local date.
Date today();

// Writes the items into row 1 (item i in column i) of a new .xlsx workbook saved as
// `filename`. On failure shows
// "操作Excel文件时出现异常。可能是该文件已被其它程序打开或出现了系统错误!" and returns false.
bool exporttoexcel(const std::vector<std::string>& items, const std::string& filename);

// ---- data sources -------------------------------------------------------------------------

// Records the built-in table driver in the settings file ([odbcinst]); the table engine is
// part of the programs, so only an unwritable settings file makes it fail.
bool installvfpdriver();
// Registers data source `dsn` for `directory` in the [datasources] section of the settings
// file. A missing or unreadable directory shows "请安装Microsoft Visual Foxpro 6.0" ("！" in the
// launcher, see setdsnmessagesuffix) and gives false.
bool createodbcdsn(const std::string& dsn, const std::string& directory);
// The launcher's failure message ends in a full-width "！".
void setdsnmessagesuffix(const std::string& suffix);

// Waits, busy, until `ms` milliseconds have passed.
void delay(int ms);
