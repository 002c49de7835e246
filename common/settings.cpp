/*
 * Keeps named values in an INI-style text file in the installation's directory, and records data
 * sources there. readIni parses the whole file into IniLine records. Each record keeps the raw
 * line and its section, and key lines also keep an upper-cased key and a trimmed value.
 * readsetting scans these records. writesetting edits them and writes every raw line back, so
 * comments, blank lines and the original spelling survive a rewrite. Every call reads the file
 * afresh. createodbcdsn checks a directory and then stores it through writesetting; its warning
 * text ends with the suffix set by setdsnmessagesuffix.
 */
#include "common/settings.h"

#include "common/log.h"
#include "common/paths.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One line of the file as read. Only raw is written back, so changing a line means replacing raw;
// section, key and value are just for lookup.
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
        // Lines are split on "\n" only. A trailing "\r" from a file edited with CRLF endings is
        // stripped here, so it reaches neither values nor the rewritten file.
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n'))
            raw.pop_back();
        IniLine line{raw, section, {}, {}};
        std::string t = text::trim(raw);
        // A header's upper-cased name applies to the header line itself and to every following
        // line until the next header. A "[" without a "]" leaves the current section unchanged.
        // Lines before the first header have the empty section, which readsetting and writesetting
        // refuse to ask for.
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            if (close != std::string::npos) {
                section = text::upper(text::trim(t.substr(1, close - 1)));
                line.section = section;
            }
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            auto eq = t.find('=');
            // eq > 0 rejects a line that starts with "=", so a key is never empty. "a = b = c"
            // gives key A and value "b = c".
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
            // There is no break, so when a key appears more than once in a section, the last
            // occurrence wins.
            if (l.section == s && l.key == k) value = l.value;
        }
    } catch (...) {
        logfailure("readsetting " + section + "." + name);
        value.clear();
    }
    // An empty value counts as absent: a line "KEY=" gives false.
    return !value.empty();
}

bool writesetting(const std::string& section, const std::string& name, const std::string& value) {
    // Each refused input would change how the file reads back. An "=" in the name would split the
    // key elsewhere, a line break would start a new line, and "]" would end the section header
    // early.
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
                // readIni trims stored values, so the new value is trimmed before comparing.
                // Writing " x" over "x" leaves the file untouched.
                if (lines[i].value == text::trim(value))
                    return true; // already registered: leave the file alone
                // Every matching line in the section is rewritten, using the caller's spelling of
                // the name.
                lines[i].raw = entry;
                done = true;
            }
        }
        if (!done) {
            if (lastInSection < 0) {
                // A new section is preceded by a blank line unless the file is empty or already
                // ends with one.
                if (!lines.empty() && !text::trim(lines.back().raw).empty())
                    lines.push_back({"", {}, {}, {}});
                lines.push_back({"[" + section + "]", s, {}, {}});
                lines.push_back({entry, s, k, value});
            } else {
                // After the last non-blank line of the section.
                long at = lastInSection;
                // Steps back over blank lines at the end of the section. Example: [A] at 0, x=1 at
                // 1 and a blank line at 2 give lastInSection 2 and at 1, so the entry is inserted
                // at 2, before the blank.
                while (at > 0 && text::trim(lines[at].raw).empty() && lines[at - 1].section == s)
                    --at;
                lines.insert(lines.begin() + at + 1, IniLine{entry, s, k, value});
            }
        }
        std::string out;
        for (const auto& l : lines)
            out += l.raw + "\n";
        return fsx::writeFileAtomic(path, out);
    } catch (...) {
        logfailure("writesetting " + section + "." + name);
        return false;
    }
}

bool readregvalue(const std::string& name, std::string& value) {
    return readsetting("brenvik", name, value);
}

// ---- data sources -------------------------------------------------------------------------

namespace {
std::mutex g_dsnMutex;
std::string g_dsnSuffix;
} // namespace

void setdsnmessagesuffix(const std::string& suffix) {
    std::lock_guard lock(g_dsnMutex);
    g_dsnSuffix = suffix;
}

bool createodbcdsn(const std::string& dsn, const std::string& directory) {
    try {
        logdebug("ifdbffile exist?");
        std::error_code ec;
        // The directory must exist, and the process must be allowed to list it and enter it.
        bool usable =
            fs::is_directory(directory, ec) && ::access(directory.c_str(), R_OK | X_OK) == 0;
        if (!usable) {
            writelog("ifdbffile not exist");
            std::string suffix;
            {
                std::lock_guard lock(g_dsnMutex);
                // The suffix is copied under the lock so that the warning is shown without holding
                // the lock.
                suffix = g_dsnSuffix;
            }
            ui::port().warn("请安装Microsoft Visual Foxpro 6.0" + suffix);
            return false;
        }
        logdebug("create odbc reg");
        // The data source is only a [datasources] entry that maps the name to the directory. The
        // log line names a registry key, although the value goes to the settings file.
        if (!writesetting("datasources", dsn, directory)) {
            writelog("OpenKey('Software\\ODBC\\ODBC.INI\\ODBC Data Sources',True) ERROR");
            ui::port().warn("数据源创建失败!");
            return false;
        }
        return true;
    } catch (...) {
        logfailure("creat odbc reg false");
        return false;
    }
}
