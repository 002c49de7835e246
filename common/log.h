#pragma once
// log.TXT and recent.TXT in binfile (binfileORA in the "zuviviza" edition for the log).
#include <string>

// Size from which log.TXT is copied to "log.TXT" + yyyy-MM-dd and emptied.
inline constexpr long long kLogRotateBytes = 1441792;
// Appends one line (GBK, CR LF) to log.TXT in binfile (binfileORA in the "zuviviza"
// edition). Never disturbs the caller.
bool writelog(const std::string& text);
// Inside a catch block: logs `where` with the reason of the exception being handled ("unknown
// error" for one that is no std::exception), so a routine that goes on after a failure keeps
// its reason.
void logfailure(const std::string& where);
// Replaces recent.TXT in binfile by one line holding `text`. A read-only recent.TXT (or
// directory) gives false and keeps the old line; the old line is never lost to a crash.
bool writerecent(const std::string& text);
// First line of recent.TXT; false and "" when it is absent or unreadable.
bool readrecent(std::string& text);
