// Fuzz target for the table and memo reader: every input either reads or raises dbf::Error;
// anything else (a crash, a sanitizer report, another exception) is a finding.
#include "dbf_fuzz.h"

#include "dbf/dbf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A scratch directory that prefers /dev/shm when it exists. The path stays empty when mkdtemp
// fails, and the target then skips every input.
struct WorkDir {
    std::string path;
    WorkDir() {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/dbf_fuzz_XXXXXX";
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // An empty part still leaves a created, empty file. A short write counts as failure, and the
    // input is skipped.
    bool ok = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok;
}

void readAll(const std::string& path) {
    auto t = dbf::Table::open(path);
    // A scratch record: every decoded value is encoded into it, so nothing is written back to the
    // table file.
    std::string blank = t->blankRecord();
    const int n = static_cast<int>(t->fields().size());
    for (dbf::Table::Scanner s(*t); s.next();) {
        for (int f = 0; f < n; ++f) {
            (void)t->rawField(s.record(), f);
            dbf::Value v = t->decode(s.record(), f);
            // What was read must also encode (or be refused with an Error) without harm.
            if (t->fields()[static_cast<std::size_t>(f)].type != dbf::FieldType::Memo) {
                try {
                    t->encode(blank, f, v);
                } catch (const dbf::Error&) {
                }
            }
        }
    }
    std::string raw;
    // The last record is read once more by its index, alongside the scanner's sequential pass.
    if (t->recordCount() > 0) t->readRecord(t->recordCount() - 1, raw);
    t->refresh();
}

} // namespace

namespace dbffuzz {

// Puts the table's length in front as two bytes, low byte first, the form LLVMFuzzerTestOneInput
// reads back.
std::string pack(const std::string& dbf, const std::string& fpt) {
    std::string out;
    out.push_back(static_cast<char>(dbf.size() & 0xFF));
    out.push_back(static_cast<char>((dbf.size() >> 8) & 0xFF));
    return out + dbf + fpt;
}

} // namespace dbffuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkDir dir;
    if (dir.path.empty() || size < 2) return 0;
    // For example, bytes 0x10 0x00 followed by 10 more bytes give min(16, 10) = 10. All of those
    // bytes become the table, and no memo file is written.
    std::size_t dbfLen = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const std::string dbfPath = dir.path + "/t.dbf";
    const std::string fptPath = dir.path + "/T.FPT"; // found through the case-blind lookup
    if (!writeFile(dbfPath, data + 2, dbfLen)) return 0;
    std::size_t fptLen = size - 2 - dbfLen;
    if (fptLen > 0)
        writeFile(fptPath, data + 2 + dbfLen, fptLen);
    else
        ::unlink(fptPath.c_str());
    try {
        readAll(dbfPath);
    } catch (const dbf::Error&) {
    }
    return 0;
}
