#include "zip/zipx.h"

#include "fs/filenames.h"
#include "text/gbk.h"
#include "text/textutil.h"
#include "zip/zipraw.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace zipx {
namespace {

constexpr std::size_t kBuffer = 1 << 16;
constexpr std::size_t kMaxNameBytes = 255;

std::string libzipError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}

struct ArchiveCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};
using EntryStream = std::unique_ptr<zip_file_t, FileCloser>;

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Problems of a name as a plain file name, whatever its origin.
std::string nameProblem(const std::string& name, const std::string& raw) {
    if (raw.empty()) return "empty name";
    for (unsigned char c : raw)
        if (c < 0x20 || c == 0x7F) return "control character in the name";
    if (name.empty()) return "name is neither GBK nor flagged UTF-8 text";
    if (name.find('/') != std::string::npos)
        return name.back() == '/' ? "directory entry" : "directory part in the name";
    if (name.find('\\') != std::string::npos) return "backslash in the name";
    if (name.find(':') != std::string::npos) return "drive or stream part in the name";
    if (name == "." || name == "..") return "name refers to a directory";
    if (name[0] == '.') return "hidden name";
    if (name.size() > kMaxNameBytes) return "name too long";
    return {};
}

Archive openRead(const std::string& path, const Limits& limits) {
    const raw::EndRecords end = raw::readEndRecords(path);
    if (!end.found) throw Error(path + ": not a zip archive");
    if (end.maxEntries > limits.maxEntries)
        throw Error(path + ": claims " + std::to_string(end.maxEntries) +
                    " entries, more than the " + std::to_string(limits.maxEntries) + " allowed");
    if (end.inconsistent) throw Error(path + ": damaged (entry count does not fit its directory)");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) throw Error(path + ": " + libzipError(err));
    Archive a(z);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0 || static_cast<std::uint64_t>(n) > limits.maxEntries)
        throw Error(path + ": too many entries");
    return a;
}

Entry readEntry(zip_t* z, zip_uint64_t i, const std::string& path) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0)
        throw Error(path + ": entry " + std::to_string(i) + ": " + zip_strerror(z));
    const char* raw = zip_get_name(z, i, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(z, i, ZIP_FL_ENC_STRICT);
    if (!raw || !strict) throw Error(path + ": entry " + std::to_string(i) + ": " + zip_strerror(z));
    Entry e;
    e.rawName = raw;
    if (isAscii(e.rawName)) {
        e.name = e.rawName;
    } else {
        // libzip converts a name that is not declared UTF-8 when asked for it strictly, so an
        // unchanged strict name means the entry declares UTF-8.
        e.utf8 = std::strcmp(raw, strict) == 0;
        if (e.utf8) {
            if (validUtf8(e.rawName)) e.name = e.rawName;
        } else {
            std::string decoded = gbk::toUtf8(e.rawName);
            if (gbk::fromUtf8(decoded) == e.rawName) e.name = std::move(decoded);
        }
    }
    if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) e.compressedSize = st.comp_size;
    if (st.valid & ZIP_STAT_COMP_METHOD) e.method = st.comp_method;
    if (st.valid & ZIP_STAT_CRC) e.crc = st.crc;
    if (st.valid & ZIP_STAT_MTIME) e.mtime = st.mtime;
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) {
        e.encryption = st.encryption_method == ZIP_EM_NONE          ? Encryption::None
                       : st.encryption_method == ZIP_EM_TRAD_PKWARE ? Encryption::Traditional
                                                                    : Encryption::Other;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) == 0) {
        e.opsys = opsys;
        e.attributes = attributes;
    }
    return e;
}

std::vector<Entry> readEntries(zip_t* z, const std::string& path) {
    const auto n = static_cast<zip_uint64_t>(zip_get_num_entries(z, 0));
    std::vector<Entry> entries;
    entries.reserve(n);
    for (zip_uint64_t i = 0; i < n; ++i)
        entries.push_back(readEntry(z, i, path));
    return entries;
}

// Reads entry i through to its end, handing every block to `sink`. Never reads more than one
// byte past the declared size; fails when the data is longer or shorter than declared or its
// CRC does not match.
template <typename Sink>
void readThrough(zip_t* z, zip_uint64_t i, const Entry& e, const std::string& password,
                 const std::string& path, Sink&& sink) {
    const std::string where = path + ": " + e.name + ": ";
    if (e.encrypted() && password.empty()) throw Error(where + "encrypted, and no password given");
    EntryStream f(zip_fopen_index_encrypted(z, i, 0, e.encrypted() ? password.c_str() : nullptr));
    if (!f) throw Error(where + zip_strerror(z));
    std::unique_ptr<char[]> buf(new char[kBuffer]);
    std::uint64_t remaining = e.size;
    while (remaining > 0) {
        const zip_int64_t n =
            zip_fread(f.get(), buf.get(), std::min<std::uint64_t>(remaining, kBuffer));
        if (n < 0) throw Error(where + zip_file_strerror(f.get()));
        if (n == 0) throw Error(where + "data shorter than its declared size");
        sink(buf.get(), static_cast<std::size_t>(n));
        remaining -= static_cast<std::uint64_t>(n);
    }
    // One more read reaches the end of the data, where libzip checks the CRC.
    const zip_int64_t extra = zip_fread(f.get(), buf.get(), 1);
    if (extra < 0) throw Error(where + zip_file_strerror(f.get()));
    if (extra > 0) throw Error(where + "data longer than its declared size");
    zip_file_t* raw = f.release();
    if (int rc = zip_fclose(raw); rc != 0) throw Error(where + libzipError(rc));
}

// Hidden temporary files of one extraction; those not handed over are removed.
class TempFiles {
public:
    ~TempFiles() {
        for (const auto& t : temps_)
            ::unlink(t.c_str());
    }
    std::string& add(std::string path) { return temps_.emplace_back(std::move(path)); }
    void release() { temps_.clear(); }

private:
    std::vector<std::string> temps_;
};

} // namespace

std::vector<Entry> list(const std::string& path, const Limits& limits) {
    Archive a = openRead(path, limits);
    return readEntries(a.get(), path);
}

std::string entryProblem(const Entry& e) {
    std::string p = nameProblem(e.name, e.rawName);
    if (!p.empty()) return p;
    if (e.opsys == ZIP_OPSYS_UNIX) {
        const std::uint32_t type = (e.attributes >> 16) & S_IFMT;
        if (type == S_IFLNK) return "symbolic link";
        if (type != 0 && type != S_IFREG) return "not a plain file";
    }
    if (e.attributes & 0x10) return "directory entry";
    if (e.method != kStored && e.method != kDeflated)
        return "compression method " + std::to_string(e.method) +
               " (only stored and deflated data is read)";
    if (e.encryption == Encryption::Other)
        return "encryption other than the zip password (AES or strong encryption)";
    return {};
}

void checkEntries(const std::vector<Entry>& entries, const Limits& limits) {
    if (entries.size() > limits.maxEntries)
        throw Error("more than " + std::to_string(limits.maxEntries) + " entries");
    std::set<std::string> seen;
    std::uint64_t total = 0;
    for (const Entry& e : entries) {
        const std::string shown = e.name.empty() ? gbk::toUtf8(e.rawName) : e.name;
        if (std::string p = entryProblem(e); !p.empty()) throw Error(shown + ": " + p);
        if (!seen.insert(text::lower(e.name)).second)
            throw Error(shown + ": appears twice (letter case aside)");
        if (e.size > limits.maxEntrySize)
            throw Error(shown + ": declared size " + std::to_string(e.size) + " over the limit");
        total += e.size;
        if (total > limits.maxTotalSize) throw Error(shown + ": total size over the limit");
    }
}

namespace {
void checkEntriesOf(const std::string& zipPath, const std::vector<Entry>& entries,
                    const Limits& limits) {
    try {
        checkEntries(entries, limits);
    } catch (const Error& e) {
        throw Error(zipPath + ": " + e.what());
    }
}
} // namespace

std::vector<std::string> extract(const std::string& zipPath, const std::string& targetDir,
                                 const ExtractOptions& options) {
    Archive a = openRead(zipPath, options.limits);
    const std::vector<Entry> entries = readEntries(a.get(), zipPath);
    checkEntriesOf(zipPath, entries, options.limits);
    for (const Entry& e : entries) {
        if (options.requireEncryption && !e.encrypted())
            throw Error(zipPath + ": " + e.name + ": not encrypted");
        if (e.encrypted() && options.password.empty())
            throw Error(zipPath + ": " + e.name + ": encrypted, and no password given");
        if (options.check) {
            if (std::string why = options.check(e); !why.empty())
                throw Error(zipPath + ": " + e.name + ": " + why);
        }
    }
    struct stat st;
    if (::stat(targetDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(targetDir + ": no such directory");

    TempFiles temps;
    std::vector<std::string> tempOf;
    for (zip_uint64_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string& tmp = temps.add(fsx::join(targetDir, ".zipx-XXXXXX"));
        int fd = ::mkstemp(tmp.data());
        if (fd < 0) {
            temps.release();
            throw Error(targetDir + ": cannot create a file: " + std::strerror(errno));
        }
        bool ok = true;
        try {
            readThrough(a.get(), i, e, options.password, zipPath,
                        [&](const char* p, std::size_t n) {
                            if (ok && !fsx::writeAll(fd, p, n)) ok = false;
                        });
        } catch (...) {
            ::close(fd);
            throw;
        }
        ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok) throw Error(targetDir + ": cannot write " + e.name + ": " + std::strerror(errno));
        tempOf.push_back(tmp);
    }
    std::vector<std::string> written;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string target = fsx::resolvePath(fsx::join(targetDir, entries[i].name));
        if (::rename(tempOf[i].c_str(), target.c_str()) != 0)
            throw Error(target + ": cannot replace: " + std::strerror(errno));
        written.push_back(entries[i].name);
    }
    temps.release();
    return written;
}

void test(const std::string& zipPath, const std::string& password, const Limits& limits) {
    Archive a = openRead(zipPath, limits);
    const std::vector<Entry> entries = readEntries(a.get(), zipPath);
    checkEntriesOf(zipPath, entries, limits);
    for (zip_uint64_t i = 0; i < entries.size(); ++i)
        readThrough(a.get(), i, entries[i], password, zipPath, [](const char*, std::size_t) {});
}

void write(const std::string& zipPath, const std::vector<Source>& sources,
           const WriteOptions& options) {
    const std::string finalPath = fsx::resolvePath(zipPath);
    std::string dir = ".", base = finalPath;
    if (auto slash = finalPath.find_last_of('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : finalPath.substr(0, slash);
        base = finalPath.substr(slash + 1);
    }

    struct Planned {
        std::string raw;  // GBK bytes
        std::string path; // resolved source file
    };
    std::vector<Planned> plan;
    std::set<std::string> seen;
    for (const Source& s : sources) {
        Planned p{gbk::fromUtf8(s.name), fsx::resolvePath(s.path)};
        if (gbk::toUtf8(p.raw) != s.name) throw Error(s.name + ": name cannot be written in GBK");
        if (std::string why = nameProblem(s.name, p.raw); !why.empty())
            throw Error(s.name + ": " + why);
        if (!seen.insert(text::lower(s.name)).second) throw Error(s.name + ": named twice");
        struct stat st;
        if (::stat(p.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw Error(s.path + ": no such file");
        plan.push_back(std::move(p));
    }

    TempFiles temps;
    std::string& tmp = temps.add(fsx::join(dir, "." + base.substr(0, 200) + ".XXXXXX"));
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        temps.release();
        throw Error(zipPath + ": cannot create: " + std::strerror(errno));
    }
    if (plan.empty()) {
        // libzip writes no file at all for an archive without entries.
        const std::string empty = raw::emptyArchive();
        const bool ok = fsx::writeAll(fd, empty.data(), empty.size());
        ::close(fd);
        if (!ok) throw Error(zipPath + ": cannot write: " + std::strerror(errno));
    } else {
        ::close(fd);
        int err = 0;
        zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z) throw Error(zipPath + ": " + libzipError(err));
        Archive a(z);
        std::vector<std::uint64_t> unflag;
        for (const Planned& p : plan) {
            zip_source_t* src = zip_source_file(z, p.path.c_str(), 0, -1);
            if (!src) throw Error(p.path + ": " + zip_strerror(z));
            // libzip takes names that look like UTF-8 for UTF-8; GBK bytes that happen to look
            // so are unflagged after writing, all other GBK names are passed as what libzip
            // calls CP437 (raw bytes, no flag).
            const bool looksUtf8 = !isAscii(p.raw) && validUtf8(p.raw);
            const zip_int64_t idx =
                zip_file_add(z, p.raw.c_str(), src,
                             isAscii(p.raw) || looksUtf8 ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_CP437);
            if (idx < 0) {
                zip_source_free(src);
                throw Error(p.path + ": " + zip_strerror(z));
            }
            if (looksUtf8) unflag.push_back(static_cast<std::uint64_t>(idx));
            if (zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE,
                                         static_cast<zip_uint32_t>(options.level)) != 0)
                throw Error(p.path + ": " + zip_strerror(z));
            if (!options.password.empty() &&
                zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx), ZIP_EM_TRAD_PKWARE,
                                        options.password.c_str()) != 0)
                throw Error(p.path + ": " + zip_strerror(z));
        }
        if (zip_close(z) != 0) throw Error(zipPath + ": " + zip_strerror(z));
        a.release();
        raw::clearUtf8Flags(tmp, unflag);
    }

    // What was written is what the receiver will read.
    const std::vector<Entry> entries = list(tmp);
    if (entries.size() != plan.size()) throw Error(zipPath + ": entries missing after writing");
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (entries[i].rawName != plan[i].raw || entries[i].utf8 ||
            entries[i].encrypted() != !options.password.empty())
            throw Error(zipPath + ": entry " + sources[i].name + " differs after writing");
    }
    if (options.fullVerify) test(tmp, options.password);

    fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || ::rename(tmp.c_str(), finalPath.c_str()) != 0)
        throw Error(zipPath + ": cannot write: " + std::strerror(errno));
    temps.release();
}

} // namespace zipx
