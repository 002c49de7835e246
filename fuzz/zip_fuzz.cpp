// Fuzz target for the zip reader's checked extraction: every input is an archive that is
// listed, checked, read through and extracted under a package's kind of limits into a scratch
// folder with a password. Each step either succeeds or raises zipx::Error; anything else (a
// crash, a sanitizer report, another exception) is a finding, and so is a file written
// anywhere but directly inside the target folder.
#include "zip/zipx.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The password the seeds' encrypted entries were written with.
const char* const kPassword = "fuzz-password";

struct WorkDir {
    std::string path;
    WorkDir() {
        const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/zip_fuzz_XXXXXX";
        if (::mkdtemp(tmpl.data())) path = tmpl;
        if (!path.empty()) fs::create_directories(path + "/out");
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkDir dir;
    if (dir.path.empty()) return 0;
    const std::string in = dir.path + "/in.zip";
    const std::string out = dir.path + "/out";
    if (!writeFile(in, data, size)) return 0;
    // Small enough that a bomb among the inputs costs nothing; two archives share them.
    zipx::Limits limits;
    limits.maxEntries = 64;
    limits.maxEntrySize = 1 << 20;
    limits.maxTotalSize = 2 << 20;
    try {
        zipx::checkEntries(zipx::list(in, limits), limits);
    } catch (const zipx::Error&) {
    }
    try {
        zipx::test(in, kPassword, limits);
    } catch (const zipx::Error&) {
    }
    zipx::Usage usage;
    zipx::ExtractOptions o;
    o.password = kPassword;
    o.limits = limits;
    o.usage = &usage;
    for (int round = 0; round < 2; ++round) {
        try {
            zipx::extract(in, out, o);
        } catch (const zipx::Error&) {
        }
    }
    // Nothing but the input beside the target, and only plain files inside it.
    for (const auto& e : fs::directory_iterator(dir.path)) {
        const std::string name = e.path().filename().string();
        if (name != "in.zip" && name != "out") __builtin_trap();
    }
    for (const auto& e : fs::directory_iterator(out)) {
        if (!e.is_regular_file() || e.is_symlink()) __builtin_trap();
        fs::remove(e.path());
    }
    return 0;
}
