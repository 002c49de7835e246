/*
 * Works out the running program's directory and file name, and splits or rewrites paths built from
 * them. A setter can store an override for either value; both overrides share one mutex. When no
 * override is stored, each call reads the /proc/self/exe link again, so nothing is cached.
 * getFullPath and getFullPathORA work by replacing text, so they rely on programdir ending in "/".
 */
#include "common/paths.h"

#include "common/strings.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Guards both overrides. An empty override means "use /proc/self/exe".
std::mutex g_pathMutex;
std::string g_programDir;
std::string g_programName;

std::string selfExe() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty text. programdir then returns "/" and programname returns
    // an empty name.
    return ec ? std::string() : p.string();
}

} // namespace

std::string programdir() {
    std::lock_guard lock(g_pathMutex);
    if (!g_programDir.empty()) return g_programDir;
    std::string exe = selfExe();
    auto slash = exe.rfind('/');
    // The slash is kept: /opt/app/binfile/prog gives /opt/app/binfile/.
    return slash == std::string::npos ? std::string("/") : exe.substr(0, slash + 1);
}

void setprogramdir(const std::string& dir) {
    std::lock_guard lock(g_pathMutex);
    g_programDir = dir;
    // The trailing slash is needed because getFullPath only matches "/binfile/-" when a "/" comes
    // right before the "-" it appends.
    if (!g_programDir.empty() && g_programDir.back() != '/') g_programDir += '/';
}

std::string programname() {
    {
        std::lock_guard lock(g_pathMutex);
        // The lock covers only the override check. The link is read after the lock is released.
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
    return programname().find("zuviviza") != std::string::npos;
}

std::string getFullPath(const std::string& sub) {
    return replacestr(programdir() + "-", "/binfile/-", sub);
}

std::string getFullPathORA(const std::string& sub) {
    return replacestr(programdir() + "-", "/binfileORA/-", sub);
}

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
    auto dot = name.rfind('.');
    // Only the last dot is cut, so /a/b.tar.gz gives b.tar. A name whose only dot is its first
    // character, such as .ini, gives an empty text.
    return dot == std::string::npos ? name : name.substr(0, dot);
}
