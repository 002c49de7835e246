/*
 * Shared support for the programs: installation paths derived from the running executable, text
 * and date helpers, a log and a one-line recent file, lookups through a caller's sql::Query, a
 * sectioned settings file, table file helpers and data-source setup. Paths funnel through
 * programdir(), whose result getFullPath rewrites, so the log, recent and settings files all sit
 * relative to the install directory. The settings file is read whole into IniLine records and
 * written back through replaceFileContent; readsetting, writesetting, readregvalue,
 * installvfpdriver and createodbcdsn all build on it. One mutex guards the program directory,
 * program name and message suffix.
 */
#include "common/ubasefuncation.h"

#include "fs/filenames.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/gbk.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Guards the three strings below; every read and write of them takes it.
std::mutex g_pathMutex;
// Empty until setprogramdir is called; from then on it overrides the executable's directory and,
// when not empty, ends in '/'.
std::string g_programDir;
std::string g_programName;
std::string g_dsnSuffix;

// Reads the executable path from the /proc link; returns "" when the link cannot be read.
std::string selfExe() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The whole string must be a number: a leading '+' is skipped, from_chars rejects spaces, and
// trailing characters or overflow make it fail, so "12x" and "+" both return false.
bool toInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

// The edition picks the binfileORA tree for the log; the other edition uses binfile.
std::string logDir() {
    return isoraedition() ? getFullPathORA("/binfileORA/") : getFullPath("/binfile/");
}

// Writes `data` to `path` through a temporary file in the same directory and a rename, so a
// crash leaves either the old or the new content.
bool replaceFileContent(const std::string& path, const std::string& data) {
    // The process id in the name keeps two processes writing the same file from sharing a
    // temporary, and placing it beside the target keeps the rename within one file system.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = data.data();
    size_t left = data.size();
    bool ok = true;
    // write may accept fewer bytes than asked, so the loop advances by n until everything is
    // written, retrying on EINTR.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // fsync before rename makes the data durable before the name points at it. A failed step
    // unlinks the temporary and leaves the old file as it was. The new file gets mode 0644 masked
    // by umask, not the old file's mode.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Windows' read-only attribute: no write bit at all, or no write access for this user.
bool isWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // No write bit at all counts as read-only even for root, whose access() check would otherwise
    // succeed.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace

// ---- installation paths -------------------------------------------------------------------

std::string programdir() {
    std::lock_guard lock(g_pathMutex);
    // A directory set through setprogramdir wins; otherwise the result is the executable's
    // directory with its trailing slash, or "/" when the path cannot be read.
    if (!g_programDir.empty()) return g_programDir;
    std::string exe = selfExe();
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string("/") : exe.substr(0, slash + 1);
}

void setprogramdir(const std::string& dir) {
    std::lock_guard lock(g_pathMutex);
    g_programDir = dir;
    // The slash is appended so that getFullPath's "/binfile/-" marker can match at the end.
    if (!g_programDir.empty() && g_programDir.back() != '/') g_programDir += '/';
}

// A name set through setprogramname wins; otherwise the last part of the executable path, or the
// whole path when it has no slash.
std::string programname() {
    {
        std::lock_guard lock(g_pathMutex);
        if (!g_programName.empty()) return g_programName;
    }
    std::string exe = selfExe();
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

void setprogramname(const std::string& name) {
    std::lock_guard lock(g_pathMutex);
    g_programName = name;
}

bool isoraedition() {
    // The edition follows only from the program name containing this text, so setprogramname or
    // renaming the executable switches it.
    return programname().find("zuviviza") != std::string::npos;
}

std::string getFullPath(const std::string& sub) {
    // The appended "-" anchors the match to the end, so only a trailing "/binfile/" is replaced:
    // with program directory "/opt/app/binfile/" and sub "/sys/", "/opt/app/binfile/-" becomes
    // "/opt/app/sys/". In any other directory nothing matches, and the result is the directory
    // followed by "-".
    return replacestr(programdir() + "-", "/binfile/-", sub);
}

std::string getFullPathORA(const std::string& sub) {
    return replacestr(programdir() + "-", "/binfileORA/-", sub);
}

// "a/b.txt" gives "a/" and "b.txt"; a trailing slash gives an empty name and still returns true;
// no slash clears both and returns false.
bool getFilePath(const std::string& path, std::string& dir, std::string& name) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir.clear();
        name.clear();
        return false;
    }
    dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
    return true;
}

std::string getfilenamenoext(const std::string& path) {
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives "".
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---- text ---------------------------------------------------------------------------------

int replacestr(const std::string& text, const std::string& find, const std::string& replacement,
               std::string& result) {
    if (find.empty()) {
        result = text;
        return 0;
    }
    std::string out;
    int count = 0;
    size_t pos = 0;
    while (true) {
        // Each search starts after the previous hit, so matches never overlap; the returned count
        // of replacements is what getdatefromstr uses to count dashes.
        size_t hit = text.find(find, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += replacement;
        pos = hit + find.size();
        ++count;
    }
    out.append(text, pos, std::string::npos);
    result = std::move(out);
    return count;
}

std::string replacestr(const std::string& text, const std::string& find,
                       const std::string& replacement) {
    std::string result;
    replacestr(text, find, replacement, result);
    return result;
}

std::vector<std::string> splitstr(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(separator, pos);
        if (hit == std::string::npos) break;
        parts.push_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    // The tail is always pushed, so ";" alone gives two empty pieces.
    parts.push_back(text.substr(pos));
    return parts;
}

std::string getleftstr(const std::string& text, const std::string& separator) {
    size_t hit = separator.empty() ? std::string::npos : text.find(separator);
    return hit == std::string::npos ? text : text.substr(0, hit);
}

std::string getrightstr(const std::string& text, const std::string& separator) {
    size_t hit = separator.empty() ? std::string::npos : text.find(separator);
    // The separator counts as one character: the callers only pass ";" and ",".
    return hit == std::string::npos ? std::string() : text.substr(hit + 1);
}

std::string getrightorall(const std::string& text, const std::string& separator) {
    size_t hit = separator.empty() ? std::string::npos : text.find(separator);
    // Like getrightstr, it skips only one character after the hit, so a longer separator leaves
    // its other characters at the front of the result.
    return hit == std::string::npos ? text : text.substr(hit + 1);
}

// ---- log and recent file ------------------------------------------------------------------

bool writelog(const std::string& text) {
    try {
        std::string path = fsx::resolvePath(logDir() + "log.TXT");
        // Lines are stored GBK-encoded with CRLF endings.
        std::string line = gbk::fromUtf8(text) + "\r\n";
        std::error_code ec;
        bool exists = fs::is_regular_file(path, ec);
        bool rotate = false;
        if (exists) {
            auto size = fs::file_size(path, ec);
            if (ec) return false;
            // Rotation starts once the file reaches 1441792 bytes (11 × 128 × 1024), the first
            // size at which (size/128)/1024 exceeds 10. The content is then copied to the log path
            // with today's date appended, and mode "wb" restarts the log.
            rotate = (size / 128) / 1024 > 10;
        }
        if (rotate) {
            std::string copy = fsx::resolvePath(path + datetostr(today()));
            // When the copy fails nothing is written, so the log is never truncated without its
            // copy.
            if (!fsx::copyFile(path, copy)) return false;
        }
        std::FILE* f = std::fopen(path.c_str(), rotate ? "wb" : "ab");
        if (!f) return false;
        bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        // fclose flushes the buffer, so its result counts along with fwrite's.
        ok = std::fclose(f) == 0 && ok;
        return ok;
    } catch (...) {
        return false;
    }
}

bool writerecent(const std::string& text) {
    try {
        std::string path = fsx::resolvePath(getFullPath("/binfile/") + "recent.TXT");
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec)) && !isWritable(path))
            return false; // a file that cannot be deleted keeps its line
        // The whole file is replaced, so it holds only the latest line.
        return replaceFileContent(path, gbk::fromUtf8(text) + "\r\n");
    } catch (...) {
        return false;
    }
}

bool readrecent(std::string& text) {
    text.clear();
    try {
        std::string path = fsx::resolvePath(getFullPath("/binfile/") + "recent.TXT");
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string line;
        // Only the first line is read; an empty file leaves text empty and still returns true,
        // because getline then sets eof and fail but not bad.
        std::getline(in, line);
        if (in.bad()) return false;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        text = gbk::toUtf8(line);
        return true;
    } catch (...) {
        text.clear();
        return false;
    }
}

// ---- lookups ------------------------------------------------------------------------------

namespace {
bool isFirstLevel(const std::string& level) {
    return level == "一级学科" || level == "1";
}
} // namespace

std::string getxxmc(sql::Query& q, const std::string& xxdm) {
    try {
        // The caller's query is reused: it is closed before and after, so its previous SQL and
        // result are lost. With no row, or on any exception, the code itself is returned as the
        // name.
        q.close();
        q.setSql("select xxmc  from XX_DW where xxdm=:xxdm");
        q.setParam("xxdm", sql::Value{xxdm});
        q.open();
        std::string name;
        bool found = !q.isEmpty();
        if (found) name = q.fieldByName("xxmc").asString();
        q.close();
        return found ? name : xxdm;
    } catch (...) {
        return xxdm;
    }
}

bool getxkmc(sql::Query& q, const std::string& level, const std::string& code,
             const std::string& xxdm, std::string& name) {
    q.close();
    if (isFirstLevel(level)) {
        q.setSql("select distinct yjxkmc As xkmc from dm_xkml where yjxkm=:xkm");
    } else {
        // The school code enters the SQL through sql::quote while the subject code is a bound
        // parameter, and the union looks in both lists for a second-level code. Only the first row
        // is read, and exceptions from the query reach the caller.
        q.setSql("select distinct ejxkmc as xkmc from dm_xkml where ejxkm=:xkm union select "
                 "distinct ejxkmc as xkmc from dm_zsxkml where ejxkm=:xkm and XXDM=" +
                 sql::quote(xxdm));
    }
    q.setParam("xkm", sql::Value{code});
    q.open();
    bool found = !q.isEmpty();
    name = found ? q.fieldByName("xkmc").asString() : std::string();
    q.close();
    return found;
}

bool getxkml(sql::Query& q, const std::string& level, const std::string& code, std::string& xkmlmc,
             std::string& xkmlm) {
    q.close();
    if (isFirstLevel(level))
        q.setSql("select distinct xkmlm,xkmlmc from dm_xkml where yjxkm=:xkm");
    else
        q.setSql("select distinct xkmlm,xkmlmc from dm_xkml where ejxkm=:xkm");
    q.setParam("xkm", sql::Value{code});
    q.open();
    // Both outputs are cleared when no row matches; otherwise they come from the first row.
    bool found = !q.isEmpty();
    xkmlmc = found ? q.fieldByName("xkmlmc").asString() : std::string();
    xkmlm = found ? q.fieldByName("xkmlm").asString() : std::string();
    q.close();
    return found;
}

bool isuniversitycode(const std::string& code) {
    long long v = 0;
    if (!toInt(code, v)) return false;
    // Leading zeros and '+' pass toInt, so "+010001" counts the same as "10001"; anything not
    // fully numeric is false.
    return (v >= 10001 && v <= 19999) || v == 80000 || (v >= 89600 && v <= 89699) ||
           (v >= 90001 && v <= 90999);
}

// ---- settings file ------------------------------------------------------------------------

namespace {

// One line of the file as read. raw is the only part written back, so an edit must change raw;
// section and key are upper-cased for case-insensitive matching.
struct IniLine {
    std::string raw;
    std::string section; // upper-case section the line belongs to
    std::string key;     // upper-case key; empty for other lines
    std::string value;
};

std::vector<IniLine> readIni(const std::string& path) {
    std::vector<IniLine> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) return lines;
    std::string raw, section;
    while (std::getline(in, raw)) {
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n'))
            raw.pop_back();
        // Every line, comments and blanks included, is kept so that writing back preserves the
        // layout; lines before any header get an empty section.
        IniLine line{raw, section, {}, {}};
        std::string t = text::trim(raw);
        if (!t.empty() && t.front() == '[') {
            // A '[' line without ']' is neither a header nor a key, and it leaves the current
            // section unchanged.
            auto close = t.find(']');
            if (close != std::string::npos) {
                section = text::upper(text::trim(t.substr(1, close - 1)));
                line.section = section;
            }
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            auto eq = t.find('=');
            // eq > 0 means a line starting with '=' gets no key.
            if (eq != std::string::npos && eq > 0) {
                line.key = text::upper(text::trim(t.substr(0, eq)));
                line.value = text::trim(t.substr(eq + 1));
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

std::string settingsfilepath() {
    return fsx::resolvePath(getFullPath("/") + "ravelmark.ini");
}

bool readsetting(const std::string& section, const std::string& name, std::string& value) {
    value.clear();
    if (section.empty() || name.empty()) return false;
    try {
        auto lines = readIni(settingsfilepath());
        std::string s = text::upper(section), k = text::upper(name);
        for (const auto& l : lines) {
            // The loop does not stop at the first match, so when a key repeats in a section the
            // last value wins; an empty value reads as not found.
            if (l.section == s && l.key == k) value = l.value;
        }
    } catch (...) {
        value.clear();
    }
    return !value.empty();
}

bool writesetting(const std::string& section, const std::string& name, const std::string& value) {
    // These checks keep the entry from breaking the line format: a '=' in the name, a newline in
    // the value or a ']' in the section would be read back differently.
    if (section.empty() || name.empty() || name.find('=') != std::string::npos ||
        value.find('\n') != std::string::npos || section.find(']') != std::string::npos)
        return false;
    try {
        std::string path = settingsfilepath();
        auto lines = readIni(path);
        std::string s = text::upper(section), k = text::upper(name);
        std::string entry = name + "=" + value;
        bool done = false;
        long lastInSection = -1;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].section != s) continue;
            lastInSection = static_cast<long>(i);
            if (lines[i].key == k) {
                // Compared trimmed because readIni trims the stored value; an unchanged value
                // causes no write.
                if (lines[i].value == text::trim(value))
                    return true; // already registered: leave the file alone
                // Every matching line in the section is rewritten, using the name in the caller's
                // case.
                lines[i].raw = entry;
                done = true;
            }
        }
        if (!done) {
            if (lastInSection < 0) {
                // A separating blank line is added only when the file does not already end with
                // one.
                if (!lines.empty() && !text::trim(lines.back().raw).empty())
                    lines.push_back({"", {}, {}, {}});
                lines.push_back({"[" + section + "]", s, {}, {}});
                lines.push_back({entry, s, k, value});
            } else {
                // After the last non-blank line of the section.
                long at = lastInSection;
                // Trailing blank lines carry the section above them, so the walk backs up over
                // them. With the header at 3, keys at 4 and 5, a blank at 6 and the next header at
                // 7, at goes from 6 to 5 and the entry lands at 6.
                while (at > 0 && text::trim(lines[at].raw).empty() && lines[at - 1].section == s)
                    --at;
                lines.insert(lines.begin() + at + 1, IniLine{entry, s, k, value});
            }
        }
        std::string out;
        for (const auto& l : lines)
            out += l.raw + "\n";
        return replaceFileContent(path, out);
    } catch (...) {
        return false;
    }
}

bool readregvalue(const std::string& name, std::string& value) {
    // Looked up in the settings file's "brenvik" section.
    return readsetting("brenvik", name, value);
}

// ---- files --------------------------------------------------------------------------------

bool fileinuse(const std::string& path) {
    try {
        std::string p = fsx::resolvePath(path);
        if (!fsx::isRegularFile(p)) return false;
        std::string dir, name;
        // An office lock file beside the data marks it as open without any flock being held.
        if (getFilePath(p, dir, name) && fsx::resolve(dir, ".~lock." + name + "#")) return true;
        int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        // A file that cannot be opened for writing is reported as busy.
        if (fd < 0) return true;
        bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return busy;
    } catch (...) {
        return false;
    }
}

FileInUseLock::FileInUseLock(const std::string& path) {
    fd_ = ::open(fsx::resolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    // The shared lock fails only while an exclusive lock is held, such as a fileinuse probe at
    // that moment, and then locked() is false.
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
            // Every name is copied again, even when the target already has the same content.
            if (!fsx::copyFile(fsx::resolvePath(srcdir + name), dstdir + prefix + name))
                all = false;
        } catch (...) {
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
            // A dangling link counts as present and is removed; an unreadable status counts as
            // absent.
            if (fs::exists(fs::symlink_status(p, ec)) && !fsx::removeFile(p)) all = false;
        } catch (...) {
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
        // An iteration error ends this level silently; removal errors are ignored, and directories
        // stay.
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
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
        // One try covers the whole loop, so the first exception stops the remaining copies.
        for (const auto& entry : fsx::listFiles(srcdir, mask)) {
            std::string name = baseName(entry);
            fsx::copyFile(withSlash(srcdir) + name, withSlash(dstdir) + name);
        }
    } catch (...) {
    }
}

void deletemaskfiles(const std::string& dir, const std::string& mask) {
    try {
        for (const auto& entry : fsx::listFiles(dir, mask))
            fsx::removeFile(withSlash(dir) + baseName(entry));
    } catch (...) {
    }
}

// ---- data sets ----------------------------------------------------------------------------

void purgeemptyrows(sql::Query& ds, const std::vector<std::string>& ignored) {
    if (!ds.isOpen()) return;
    std::vector<std::string> skip;
    for (const auto& n : ignored)
        skip.push_back(text::upper(n));
    // Sorted for binary_search below.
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
            int rec = ds.recNo();
            int before = ds.recordCount();
            try {
                ds.deleteRecord();
            } catch (...) {
            }
            // Only a drop in the record count marks the row as deleted; otherwise the row stays
            // and the walk goes on with next().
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
        long long shift =
            std::count_if(deleted.begin(), deleted.end(), [&](long long d) { return d < number; });
        if (shift > 0) {
            try {
                ds.edit();
                xh->setAsInteger(number - shift);
                ds.post();
            } catch (...) {
                // Cancelling leaves edit mode, and the row keeps its old number.
                ds.cancel();
            }
        }
        ds.next();
    }
}

// ---- dates --------------------------------------------------------------------------------

namespace {

// "yyyy-MM-dd" read as the short date format reads it: three numbers joined by "-", the
// month and day without leading zeros allowed.
bool parseShortDate(const std::string& text, Date& date) {
    // Each part must be 1 to 4 digits. A year of one or two digits means 2000 plus it, so "7-5-1"
    // has year 2007. ok() rejects impossible days such as month 2 day 30, and y < 1 rejects year
    // 0.
    auto parts = splitstr(text::trim(text), "-");
    if (parts.size() != 3) return false;
    long long y = 0, m = 0, d = 0;
    for (const auto& p : parts) {
        if (!allDigits(p) || p.size() > 4) return false;
    }
    if (!toInt(parts[0], y) || !toInt(parts[1], m) || !toInt(parts[2], d)) return false;
    if (parts[0].size() <= 2) y += 2000;
    Date ymd{std::chrono::year{static_cast<int>(y)}, std::chrono::month{static_cast<unsigned>(m)},
             std::chrono::day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || y < 1) return false;
    date = ymd;
    return true;
}

} // namespace

bool getdatefromstr(const std::string& text, Date& date) {
    std::string s = text::trim(text);
    // Blank text counts as success and leaves date unchanged.
    if (s.empty()) return true;
    // Slashes and dots become dashes first, so "yyyy/MM/dd" and "yyyy.MM.dd" take the dash path.
    s = replacestr(replacestr(s, "/", "-"), ".", "-");
    if (s.find("年") != std::string::npos) {
        s = replacestr(replacestr(s, "年", "-"), "月", "-");
        if (s.find("日") != std::string::npos)
            s = replacestr(s, "日", "");
        else
            s += "11";
    } else if (s.find('-') == std::string::npos) {
        if (!allDigits(s)) return false;
        // Only 6 or 8 digits are accepted: yyyyMM becomes yyyy-MM-1, the first of the month, and
        // yyyyMMdd gets dashes inserted.
        if (s.size() == 6)
            s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-1";
        else if (s.size() == 8)
            s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
        else
            return false;
    } else {
        std::string ignored;
        // Replacing "-" with "-" only counts the dashes. Any count other than two appends "-1", so
        // "yyyy-MM" becomes the first of the month, while three dashes give four parts and fail.
        if (replacestr(s, "-", "-", ignored) != 2) s += "-1";
    }
    return parseShortDate(s, date);
}

std::string datetostr(const Date& date) {
    char buf[16];
    // The year is padded to four digits and the month and day to two.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buf;
}

Date today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The date is taken in the local time zone.
    localtime_r(&t, &tm);
    return Date{std::chrono::year{tm.tm_year + 1900},
                std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

bool exporttoexcel(const std::vector<std::string>& items, const std::string& filename) {
    static const char* kFailed =
        "操作Excel文件时出现异常。可能是该文件已被其它程序打开或出现了系统错误!";
    std::string path = fsx::resolvePath(filename);
    // A file reported by fileinuse is never overwritten; an empty resolved path also fails.
    bool ok = !path.empty() && !fileinuse(path);
    if (ok) {
        lxw_workbook* wb = workbook_new(path.c_str());
        ok = wb != nullptr;
        if (wb) {
            lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
            // Items fill the first row, one per column; entries beyond LXW_COL_MAX are dropped.
            for (size_t i = 0; ws && i < items.size() && i < LXW_COL_MAX; ++i) {
                if (worksheet_write_string(ws, 0, static_cast<lxw_col_t>(i), items[i].c_str(),
                                           nullptr) != LXW_NO_ERROR)
                    ok = false;
            }
            if (!ws) ok = false;
            // workbook_close writes the file and frees the workbook, so it runs even after a
            // failed write, and its result counts too.
            if (workbook_close(wb) != LXW_NO_ERROR) ok = false;
        }
    }
    // Every failure shows the same message, the in-use case included.
    if (!ok) ui::port().error(kFailed);
    return ok;
}

// ---- data sources -------------------------------------------------------------------------

bool installvfpdriver() {
    // The table engine is compiled into the programs; nothing is copied, only recorded.
    writelog("DllSysPath" + getFullPath("/sys/"));
    // Returns true when the entry is already present, because writesetting then leaves the file
    // alone.
    return writesetting("odbcinst", "Microsoft Visual Foxpro Driver", "Installed");
}

void setdsnmessagesuffix(const std::string& suffix) {
    std::lock_guard lock(g_pathMutex);
    g_dsnSuffix = suffix;
}

bool createodbcdsn(const std::string& dsn, const std::string& directory) {
    try {
        writelog("ifdbffile exist?");
        std::error_code ec;
        // The directory counts as usable only when it can be both read and entered.
        bool usable =
            fs::is_directory(directory, ec) && ::access(directory.c_str(), R_OK | X_OK) == 0;
        if (!usable) {
            writelog("ifdbffile not exist");
            std::string suffix;
            {
                std::lock_guard lock(g_pathMutex);
                suffix = g_dsnSuffix;
            }
            // The suffix set through setdsnmessagesuffix is appended to the warning.
            ui::port().warn("请安装Microsoft Visual Foxpro 6.0" + suffix);
            return false;
        }
        writelog("create odbc reg");
        // The data source is recorded in the "datasources" section, with the directory as its
        // value.
        if (!writesetting("datasources", dsn, directory)) {
            writelog("OpenKey('Software\\ODBC\\ODBC.INI\\ODBC Data Sources',True) ERROR");
            ui::port().warn("数据源创建失败!");
            return false;
        }
        return true;
    } catch (...) {
        writelog("creat odbc reg false");
        return false;
    }
}

void delay(int ms) {
    // Busy-waits on the steady clock without sleeping, so it occupies a CPU for the whole time;
    // zero or negative ms returns at once.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
    }
}
