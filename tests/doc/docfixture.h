#pragma once
// Small helpers of the document tests: temporary directories, narratives of a given length,
// running poppler and python-docx.
#include "doc/docx.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace doctest {

inline std::string modeldb() { return RAVEL_MODELDB; }
inline std::string templatePath(const std::string& name) { return modeldb() + "/" + name + ".docx"; }

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/ravel_doc_XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// `n` distinct common Chinese characters (one word each), no punctuation.
inline std::string cjk(int n) {
    static const char32_t base = 0x4E00;
    std::string out;
    for (int i = 0; i < n; ++i) {
        const char32_t c = base + 0x100 + static_cast<char32_t>(i % 0x4000);
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A narrative from its template whose own text is `text` (paragraphs split at "\n").
inline doc::Document narrative(const std::string& templateName, const std::string& text) {
    auto d = doc::Document::open(templatePath(templateName));
    doc::Cell(d.editableRegion()).setText(text);
    return d;
}

// Output of a command (stdout), and its exit status.
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    if (status) *status = st;
    return out;
}

// Pages of a PDF as pdfinfo tells them; -1 when pdfinfo is missing or fails.
inline int pdfPages(const std::string& pdf) {
    int status = 0;
    const std::string out = run("pdfinfo '" + pdf + "' 2>/dev/null", &status);
    if (status != 0) return -1;
    auto pos = out.find("Pages:");
    if (pos == std::string::npos) return -1;
    return std::atoi(out.c_str() + pos + 6);
}

inline bool havePython() {
    int status = 0;
    run(std::string(RAVEL_SYSTEM_PYTHON) + " -c 'import docx' 2>/dev/null", &status);
    return status == 0;
}

} // namespace doctest
