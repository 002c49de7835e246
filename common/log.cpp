/*
 * Writes leveled lines to log.TXT, rotating it once it grows large, and keeps a one-line
 * recent.TXT; both files are GBK with CR LF. The configured level is read from the settings file
 * and cached, keyed by the file's path, modification time and size. Every public routine catches
 * its own exceptions and reports failure as false.
 */
#include "common/log.h"

#include "common/dates.h"
#include "common/paths.h"
#include "common/settings.h"
#include "fs/filenames.h"
#include "text/gbk.h"
#include "text/textutil.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string logDir() {
    return isoraedition() ? getFullPathORA("/binfileORA/") : getFullPath("/binfile/");
}

// Windows' read-only attribute: no write bit at all, or no write access for this user.
bool isWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // A file with no write bit for anyone counts as read-only even where access() would allow
    // writing, as it does for the superuser.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace

LogLevel parseloglevel(const std::string& value) {
    const std::string v = text::lower(text::trim(value));
    if (v == "debug") return LogLevel::Debug;
    if (v == "warning" || v == "error") return LogLevel::Warning;
    return LogLevel::Info;
}

LogLevel loglevel() {
    // Read again only when the settings file is another one or has changed.
    static std::mutex mutex;
    static std::string cachedkey;
    static LogLevel cached = LogLevel::Info;
    const std::string path = settingsfilepath();
    struct stat st {};
    // When stat fails, the key is the path alone, so a missing settings file is read once and then
    // stays cached until the file appears.
    std::string key = path;
    if (::stat(path.c_str(), &st) == 0)
        key += "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
               "|" + std::to_string(st.st_size);
    std::lock_guard lock(mutex);
    if (key != cachedkey) {
        std::string value;
        readsetting("log", "level", value);
        cached = parseloglevel(value);
        cachedkey = key;
    }
    return cached;
}

bool writelog(LogLevel level, const std::string& text) {
    try {
        // Warnings are always written, without reading the settings (whose failures log).
        if (level < LogLevel::Warning && level < loglevel()) return true;
        std::string path = fsx::resolvePath(logDir() + "log.TXT");
        std::string line = gbk::fromUtf8(text) + "\r\n";
        std::error_code ec;
        bool exists = fs::is_regular_file(path, ec);
        bool rotate = false;
        if (exists) {
            auto size = fs::file_size(path, ec);
            if (ec) return false;
            // Rotation starts at eleven whole 128 KiB blocks: a 1441792-byte log rotates, a
            // 1441791-byte one does not.
            rotate = (size / 128) / 1024 > 10;
        }
        if (rotate) {
            // The old log is copied to a name ending in today's date before it is emptied. If the
            // copy fails, nothing is written, so no lines are lost.
            std::string copy = fsx::resolvePath(path + datetostr(today()));
            if (!fsx::copyFile(path, copy)) return false;
        }
        // Rotation reopens with "wb" to empty the file; otherwise the line is appended.
        std::FILE* f = std::fopen(path.c_str(), rotate ? "wb" : "ab");
        if (!f) return false;
        bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        ok = std::fclose(f) == 0 && ok;
        return ok;
    } catch (...) {
        return false;
    }
}

void logfailure(const std::string& where) {
    std::string reason = "unknown error";
    try {
        // Rethrowing the exception being handled is the way to read its message. Outside a catch
        // block there is none, and the reason stays "unknown error".
        if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    writelog(where + ": " + reason);
}

bool writerecent(const std::string& text) {
    try {
        std::string path = fsx::resolvePath(getFullPath("/binfile/") + "recent.TXT");
        std::error_code ec;
        // symlink_status makes a dangling link count as existing.
        if (fs::exists(fs::symlink_status(path, ec)) && !isWritable(path))
            return false; // a file that cannot be deleted keeps its line
        return fsx::writeFileAtomic(path, gbk::fromUtf8(text) + "\r\n");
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
        std::getline(in, line);
        if (in.bad()) return false;
        // Strips the CR LF ending before converting back from GBK.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        text = gbk::toUtf8(line);
        return true;
    } catch (...) {
        text.clear();
        return false;
    }
}
