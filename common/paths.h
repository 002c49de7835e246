#pragma once
// Installation paths: the program's own directory and the working directories beside it.
// Directory arguments are written "/name/" (leading and trailing slash); built paths end with
// "/" so a file name can be appended directly.
#include <string>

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
