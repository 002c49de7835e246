/*
 * Reads the center's settings file and prepares the data directory. parseSettings turns the text
 * of the [center] section into a Settings value, checking each known key's range.
 * writeSettingValue rewrites a single key in that file and keeps every other byte. writeFileAtomic
 * writes both the settings and the accounts file through a temporary file and a rename.
 * prepareDataDir creates the directories and missing files, then returns the parsed settings.
 */
#include "settings.h"

#include "text/textutil.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace center {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Checks only the shape yyyy-MM-dd: four digits, dash, two digits, dash, two digits.
bool isDay(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

// A value shown inside one line of a page must stay on that line.
std::string oneLine(std::string_view s) {
    std::string out;
    for (char c : s)
        out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

// A whole number from `low` to `high`.
template <class Bad> long whole(const std::string& value, long low, long high, const Bad& bad) {
    // n stays -1 for an empty, over-long or non-numeric value, so it fails the range check for any
    // low of 0 or more; nine digits keep stol within long. Example: "0" with low 1 throws "must be
    // a whole number from 1 to …".
    long n = -1;
    if (!value.empty() && value.size() <= 9 &&
        value.find_first_not_of("0123456789") == std::string::npos)
        n = std::stol(value);
    if (n < low || n > high)
        throw bad(
            ("must be a whole number from " + std::to_string(low) + " to " + std::to_string(high))
                .c_str());
    return n;
}

} // namespace

std::string Settings::periodText() const {
    return "[" + periodStart + "至" + periodEnd + "]";
}

bool Settings::submissionOpen(std::string_view day) const {
    // "yyyy-MM-dd" texts order like the dates they name.
    if (!periodStart.empty() && day < periodStart) return false;
    // An empty bound leaves that side of the period open.
    if (!periodEnd.empty() && day > periodEnd) return false;
    return true;
}

Settings parseSettings(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Settings s;
    std::string section;
    int lineNo = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Lines are counted from 1, blanks and comments included, so error messages name the
        // file's own line.
        ++lineNo;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw std::runtime_error("center.ini line " + std::to_string(lineNo) +
                                         ": broken section header");
            // Section names are lowered, so [Center] counts as [center].
            section = text::lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // Lines outside [center], lines without '=' and unknown keys are skipped without error.
        if (section != "center") continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = text::lower(trim(line.substr(0, eq)));
        const std::string value = oneLine(trim(line.substr(eq + 1)));
        // Builds the error for this line and key; whole throws what it returns.
        auto bad = [&](const char* what) {
            return std::runtime_error("center.ini line " + std::to_string(lineNo) + ": " + key +
                                      " " + what);
        };
        if (key == "name") {
            s.name = value;
        } else if (key == "versions") {
            s.versions = value;
        } else if (key == "period_start" || key == "period_end") {
            // An empty date is accepted and leaves that end of the period open.
            if (!value.empty() && !isDay(value)) throw bad("is not a date yyyy-MM-dd");
            (key == "period_start" ? s.periodStart : s.periodEnd) = value;
        } else if (key == "docpassword") {
            s.docpassword = value;
        } else if (key == "max_upload_mb") {
            std::size_t mb = 0;
            // Six digits cap the value at 999999 MiB; 20 gives 20 × 1024 × 1024 = 20971520 bytes.
            if (value.empty() || value.size() > 6 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                (mb = std::stoul(value)) == 0)
                throw bad("must be a whole number of MiB between 1 and 999999");
            s.maxUploadBytes = mb * 1024 * 1024;
        } else if (key == "max_connections") {
            s.maxConnections = static_cast<std::size_t>(whole(value, 1, 10000, bad));
        } else if (key == "max_connections_per_address") {
            s.maxConnectionsPerAddress = static_cast<std::size_t>(whole(value, 1, 10000, bad));
        } else if (key == "min_free_mb") {
            // The shift multiplies by 1 MiB in 64 bits: 999999999 << 20 is about 1.05e15, well
            // within range.
            s.minFreeBytes = static_cast<std::uint64_t>(whole(value, 0, 999999999, bad)) << 20;
        } else if (key == "login_free_failures") {
            s.loginFreeFailures = static_cast<int>(whole(value, 0, 1000000, bad));
        } else if (key == "login_lock_after") {
            s.loginLockAfter = static_cast<int>(whole(value, 1, 1000000, bad));
        } else if (key == "login_lock_minutes") {
            s.loginLockTime = std::chrono::minutes(whole(value, 1, 100000, bad));
        } else if (key == "header_timeout_seconds") {
            s.headerTimeout = std::chrono::seconds(whole(value, 1, 3600, bad));
        } else if (key == "read_timeout_seconds") {
            s.readTimeout = std::chrono::seconds(whole(value, 1, 3600, bad));
        } else if (key == "notice") {
            // Each non-empty notice line adds one entry; every other key keeps its last value.
            if (!value.empty()) s.notices.push_back(value);
        }
    }
    return s;
}

std::string readFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return std::move(out).str();
}

void writeFileAtomic(const fs::path& file, std::string_view bytes, unsigned mode) {
    static std::atomic<unsigned> counter{0};
    // The pid and a process-wide counter give each write its own temporary name, so concurrent
    // writes of one file do not share a temporary.
    const fs::path tmp = file.string() + ".tmp" + std::to_string(getpid()) + "-" +
                         std::to_string(counter.fetch_add(1));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // errno is saved here, before fsync and close can change it.
    const int err = errno;
    // fsync comes before the rename so the file that appears under the final name holds the data.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    // On failure the temporary file is removed and the old file stays in place.
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        const int e = ok ? errno : err;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(e));
    }
}

void writeSettingValue(const fs::path& ini, std::string_view key, std::string_view value) {
    // A value with a line break would add lines to the file, so it is refused.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("a setting is one line");
    const std::string text = readFileBytes(ini);
    const std::string line = std::string(key) + "=" + std::string(value);
    std::string out;
    std::string section;
    bool done = false;
    std::size_t sectionEnd = std::string::npos; // where the [center] section's lines end
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        // Each raw piece keeps its newline so unchanged lines are copied byte for byte.
        const std::string_view raw = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
        rest.remove_prefix(raw.size());
        const std::string_view t = trim(raw);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            // When [center] ends without the key, this remembers where its lines end for the
            // insert below.
            if (section == "center" && !done) sectionEnd = out.size();
            section = text::lower(trim(t.substr(1, t.size() - 2)));
        } else if (section == "center" && !done) {
            const auto eq = t.find('=');
            // The file's key is lowered before comparing, so key matches only when passed in lower
            // case. Only the first match is replaced, and the replacement keeps the old line's
            // newline or lack of one.
            if (eq != std::string_view::npos && text::lower(trim(t.substr(0, eq))) == key) {
                out += line + (raw.back() == '\n' ? "\n" : "");
                done = true;
                continue;
            }
        }
        out += raw;
    }
    if (!done) {
        // [center] is the file's last section, so the key goes at the end.
        if (sectionEnd == std::string::npos && section == "center") sectionEnd = out.size();
        std::string add = line + "\n";
        if (sectionEnd == std::string::npos) {
            add = "[center]\n" + add;
            sectionEnd = out.size();
        }
        // Example: for "[center]\nname=A\n[other]\n" and key versions, sectionEnd is 16, just
        // after name=A and its newline, and the new line is inserted there; a newline is added
        // first only when the text before lacks one.
        if (sectionEnd > 0 && out[sectionEnd - 1] != '\n') add = "\n" + add;
        out.insert(sectionEnd, add);
    }
    writeFileAtomic(ini, out, 0600);
}

Settings prepareDataDir(const fs::path& dir, const fs::path& iniTemplate) {
    std::error_code ec;
    // Errors from exists are absorbed by ec; a path that is there but not a directory is refused
    // at once.
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        throw std::runtime_error(dir.string() + " exists and is not a directory");
    for (const fs::path& d : {dir, dir / kUpdatesDir, dir / kUnitsDir, dir / kIncomingDir}) {
        fs::create_directories(d, ec);
        if (ec || !fs::is_directory(d))
            throw std::runtime_error("cannot create " + d.string() +
                                     (ec ? ": " + ec.message() : std::string()));
    }

    // Bodies being received are the units' packages: for the center's eyes only.
    fs::permissions(dir / kIncomingDir, fs::perms::owner_all, ec);

    const fs::path ini = dir / kSettingsFile;
    // An existing settings file is left as it is; the template is used only when none exists.
    if (!fs::exists(ini, ec)) {
        std::string text;
        if (fs::is_regular_file(iniTemplate, ec)) {
            text = readFileBytes(iniTemplate);
        } else {
            // Without the template the center still runs; what the installations must share
            // (docpassword) is then left for the operator to fill in.
            text = "[center]\nversions=xk-1.0;dw-1.0;\ndocpassword=\n";
        }
        writeFileAtomic(ini, text, 0600);
    }
    const fs::path accounts = dir / kAccountsFile;
    // An empty accounts file is created so later readers find it.
    if (!fs::exists(accounts, ec)) writeFileAtomic(accounts, "", 0600);

    // The settings are read back from the file just written or found, so a template error surfaces
    // here.
    return parseSettings(readFileBytes(ini));
}

} // namespace center
