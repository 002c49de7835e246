/*
 * Keeps test files out of the real installation by building a scratch directory tree under /tmp.
 * The constructor creates the tree, points the program directory at its binfile folder and
 * installs a RecordingPort as the UI port. The destructor undoes those steps in reverse before it
 * deletes the tree. readFile and writeFile read and write whole files as raw bytes.
 */
#pragma once
// A throw-away installation directory for the tests: binfile and its sibling directories in a
// fresh temporary directory, the program directory pointed at binfile, and helpers to lay
// down small template tables.
#include "common/ubasefuncation.h"
#include "dbf/dbf.h"
#include "ui/port.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace testing_install {

// Copies the whole stream buffer into a string, so a file that cannot be opened gives an empty
// string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates any existing content, and binary mode writes the bytes unchanged.
inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Records every message box instead of showing it.
class RecordingPort : public ui::Port {
public:
    std::vector<std::string> texts;
    ui::Button message(const std::string& text, const std::string&, ui::Icon,
                       int buttons) override {
        texts.push_back(text);
        // Confirmations go ahead whenever Yes is among the offered buttons; every other box gets
        // Ok.
        return (buttons & ui::Yes) ? ui::Yes : ui::Ok;
    }
    // Each picker answers with an empty string, which the caller sees the same way as a cancelled
    // choice.
    std::string chooseFolder(const std::string&, const std::string&) override { return {}; }
    std::string openFileName(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    std::string saveFileName(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    // Needs an exact match with a recorded text, not a substring.
    bool saw(const std::string& text) const {
        for (const auto& t : texts)
            if (t == text) return true;
        return false;
    }
};

class Installation {
public:
    Installation() {
        // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array rather
        // than a literal.
        char tmpl[] = "/tmp/ravel_common_XXXXXX";
        root_ = ::mkdtemp(tmpl);
        for (const char* d :
             {"binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb", "zxworkdb",
              "downloaddb", "dwdown", "unzipfile", "zipfile", "backup", "sys", "pic"})
            std::filesystem::create_directories(root_ + "/" + d);
        setprogramdir(root_ + "/binfile/");
        ui::setPort(&port);
    }
    ~Installation() {
        ui::setPort(nullptr);
        setprogramdir("");
        std::error_code ec;
        // The working directory moves out of the tree first, so the process is not left inside a
        // deleted directory.
        std::filesystem::current_path("/tmp", ec);
        // Adds owner rights back on the root, in case a test removed them, so remove_all can enter
        // it.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    // Copying is forbidden because each copy would delete the same tree and reset the port.
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Directory with a trailing "/".
    std::string dir(const std::string& name) const { return root_ + "/" + name + "/"; }
    const std::string& root() const { return root_; }

    RecordingPort port;

private:
    std::string root_;
};

} // namespace testing_install
