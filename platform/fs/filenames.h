#pragma once
// File names without regard to letter case. Every file operation of the system finds its file
// through resolve(), so "XM_SH_XKJJ.DBF" finds "xm_sh_xkjj.dbf".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fsx {

// The existing entry of `dir` whose name equals `name` ignoring ASCII case; an exact match wins
// over other spellings. `name` may not contain '/'. Empty when there is none. The result is the
// entry's name as spelled on disk (not a path); of several other spellings the smallest wins.
std::optional<std::string> resolve(const std::string& dir, std::string_view name);

// resolve() for a full path: the directory part is taken as it is, the last component is
// resolved. Returns the existing path, or `path` unchanged when nothing matches (the spelling
// to create).
std::string resolvePath(const std::string& path);

bool exists(const std::string& path);              // via resolvePath
bool isRegularFile(const std::string& path);       // via resolvePath
// Copies `from` to `to`, overwriting (the target name is resolved too, so an existing file of
// another spelling is replaced, keeping its spelling). Written through a temporary file and
// renamed into place. False on any failure.
bool copyFile(const std::string& from, const std::string& to);
// True when both are regular files with the same permissions and the same bytes (names resolved
// as copyFile resolves them): a copy would change nothing.
bool sameContent(const std::string& a, const std::string& b);
bool removeFile(const std::string& path);          // false when it existed and could not go
bool renameFile(const std::string& from, const std::string& to);
bool makeDirs(const std::string& dir);
// Plain files of `dir` (not recursive) whose names match the mask ("*.dbf", "x?.txt", case-
// insensitive); names starting with '.' are skipped.
std::vector<std::string> listFiles(const std::string& dir, std::string_view mask = "*");
bool matchMask(std::string_view name, std::string_view mask);

// Writes all `n` bytes to `fd`, going on after interrupted and partial writes; false on an
// error.
bool writeAll(int fd, const char* p, std::size_t n);
// Replaces the content of `path` (taken as spelled) through a temporary file in the same
// directory, synced and renamed over it, so a crash leaves the old or the new content whole.
// An existing file keeps its permissions; a new one gets 0644.
bool writeFileAtomic(const std::string& path, std::string_view data);

// Joins a directory and a name with exactly one '/'.
std::string join(std::string_view dir, std::string_view name);

} // namespace fsx
