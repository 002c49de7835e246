#pragma once
// The center's settings (DIR/center.ini) and the layout of its data directory.
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace center {

struct Settings {
    std::string name = "信息采集中心"; // shown on the start page
    std::string versions;              // version list, e.g. "xk-1.0;dw-1.0;"
    std::string periodStart;           // submission period, "yyyy-MM-dd", both days included
    std::string periodEnd;
    std::string docpassword; // package password shared with every installation
    std::size_t maxUploadBytes = 200u * 1024 * 1024;
    std::size_t maxConnections = 64;                // served at once
    std::size_t maxConnectionsPerAddress = 16;      // of one client address at once
    std::uint64_t minFreeBytes = 64ull << 20;       // disk left free by every upload
    int loginFreeFailures = 2;                      // failed logins before delays begin
    int loginLockAfter = 10;                        // failed logins that lock
    std::chrono::minutes loginLockTime{15};
    std::chrono::milliseconds headerTimeout{10000}; // for a whole request head
    std::chrono::milliseconds readTimeout{30000};   // for each wait on a body or a reply
    std::vector<std::string> notices;               // start-page notices, in file order

    // The period as the upload reply names it: "[" + start + "至" + end + "]".
    std::string periodText() const;
    // Whether a submission made on `day` ("yyyy-MM-dd") falls inside the period; an unset
    // bound does not limit.
    bool submissionOpen(std::string_view day) const;
};

// Reads settings from INI text (section [center]; ";" and "#" start comments; a key may
// repeat for notices). Unknown keys are ignored. Throws std::runtime_error on a value that
// cannot be used (a size that is no number, a period that is not a date).
Settings parseSettings(std::string_view text);

// Lays out `dir` where parts are missing (center.ini from `iniTemplate`, an empty accounts
// file, updates/, units/, incoming/) and reads its settings. Existing files are never overwritten.
// Throws std::runtime_error with a readable text when the directory cannot be used.
Settings prepareDataDir(const std::filesystem::path& dir, const std::filesystem::path& iniTemplate);

// Sets `key` of section [center] in the settings file `ini` to `value`, keeping every other
// line (comments included); the key is added at the end of the section when missing. The file
// is replaced atomically and keeps mode 0600.
void writeSettingValue(const std::filesystem::path& ini, std::string_view key,
                       std::string_view value);

// Names inside the data directory.
inline constexpr const char* kSettingsFile = "center.ini";
inline constexpr const char* kAccountsFile = "accounts";
inline constexpr const char* kUpdatesDir = "updates";
inline constexpr const char* kUnitsDir = "units";
inline constexpr const char* kIncomingDir = "incoming"; // bodies being received

// Reads a whole file as bytes; throws std::runtime_error when it cannot be read.
std::string readFileBytes(const std::filesystem::path& file);
// Replaces `file` by `bytes` through a temporary file beside it and an atomic rename, so a
// reader sees either the old or the new content. `mode` applies to the new file.
void writeFileAtomic(const std::filesystem::path& file, std::string_view bytes,
                     unsigned mode = 0644);

} // namespace center
