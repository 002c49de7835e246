#pragma once
// log.TXT and recent.TXT in binfile (binfileORA in the "zuviviza" edition for the log).
#include <string>

// What log.TXT records, set by `[log] level` in the settings file: "debug" everything,
// "info" (the default) the main events with the warnings and errors, "warning" only those.
enum class LogLevel { Debug, Info, Warning };
// The installation's level (Info when the setting is absent or not understood).
LogLevel loglevel();
// The level a `[log] level` value names; Info for anything else.
LogLevel parseloglevel(const std::string& value);

// Size from which log.TXT is copied to "log.TXT" + yyyy-MM-dd and emptied.
inline constexpr long long kLogRotateBytes = 1441792;
// Appends one line (GBK, CR LF) to log.TXT in binfile (binfileORA in the "zuviviza"
// edition). Never disturbs the caller.
// writelog(text) records a warning or an error; a line below the installation's level is
// left out (and counts as written).
bool writelog(LogLevel level, const std::string& text);
inline bool writelog(const std::string& text) {
    return writelog(LogLevel::Warning, text);
}
// A main event: support staff follow what happened (a table refreshed, a file upgraded).
inline bool logevent(const std::string& text) {
    return writelog(LogLevel::Info, text);
}
// A line for the developer, recorded only at level "debug".
inline bool logdebug(const std::string& text) {
    return writelog(LogLevel::Debug, text);
}
// Inside a catch block: logs `where` with the reason of the exception being handled ("unknown
// error" for one that is no std::exception), so a routine that goes on after a failure keeps
// its reason.
void logfailure(const std::string& where);
// Replaces recent.TXT in binfile by one line holding `text`. A read-only recent.TXT (or
// directory) gives false and keeps the old line; the old line is never lost to a crash.
bool writerecent(const std::string& text);
// First line of recent.TXT; false and "" when it is absent or unreadable.
bool readrecent(std::string& text);
