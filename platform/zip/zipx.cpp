#include "zip/zipx.h"

#include "fs/filenames.h"
#include "text/gbk.h"
#include "text/textutil.h"
#include "zip/zipraw.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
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

Entry readEntry(zip_t* z, zip_uint64_t i, const std::string& path);

struct Opened {
    Archive archive;
    std::vector<Entry> entries;
};

// Opens an archive for reading with its entries, once the end records, the directory libzip
// read and the place of every entry's data have been found sound.
Opened openRead(const std::string& path, const Limits& limits) {
    const raw::EndRecords end = raw::readEndRecords(path);
    if (!end.found) throw Error(path + ": not a zip archive");
    if (end.maxEntries > limits.maxEntries)
        throw Error(path + ": claims " + std::to_string(end.maxEntries) +
                    " entries, more than the " + std::to_string(limits.maxEntries) + " allowed");
    if (end.inconsistent) throw Error(path + ": damaged (entry count does not fit its directory)");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) throw Error(path + ": " + libzipError(err));
    Opened o{Archive(z), {}};
    const zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0 || static_cast<std::uint64_t>(n) > limits.maxEntries)
        throw Error(path + ": too many entries");
    o.entries.reserve(static_cast<std::size_t>(n));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i)
        o.entries.push_back(readEntry(z, i, path));

    // The directory libzip read is the one whose entries match its own, name and size.
    const raw::CentralDirectory* dir = nullptr;
    const auto candidates = raw::readDirectories(path, limits.maxEntries);
    for (const auto& d : candidates) {
        if (d.entries.size() != o.entries.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < d.entries.size(); ++i)
            same = d.entries[i].rawName == o.entries[i].rawName &&
                   d.entries[i].compressedSize == o.entries[i].compressedSize;
        if (same) {
            dir = &d;
            break;
        }
    }
    if (!dir) throw Error(path + ": damaged (the central directory cannot be read consistently)");
    if (std::string why = raw::spanProblem(*dir); !why.empty())
        throw Error(path + ": " + why);
    return o;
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

// Reads entry i through to its end, handing every block to `sink`. Never reads more than one
// byte past the declared size; fails when the data is longer or shorter than declared or its
// CRC does not match, and stops when the bytes inflated would pass the total cap.
template <typename Sink>
void readThrough(zip_t* z, zip_uint64_t i, const Entry& e, const std::string& password,
                 const std::string& path, const Limits& limits, Usage& usage, Sink&& sink) {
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
        usage.bytes += static_cast<std::uint64_t>(n);
        if (usage.bytes > limits.maxTotalSize) throw Error(where + "total size over the limit");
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

// Hidden temporary files, each created from a mkstemp template and locked (flock) while it is
// open, so that a clean-up after a crash leaves the files of a living process alone. Those not
// handed over are removed.
class TempFiles {
public:
    TempFiles() = default;
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() {
        for (auto& t : temps_) {
            if (!t.kept) ::unlink(t.path.c_str());
            if (t.fd >= 0) ::close(t.fd);
        }
    }
    // Creates a file from `tmpl` (ending in XXXXXX); its path and descriptor, or -1 (errno set).
    int create(std::string tmpl, const std::string** path) {
        const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        ::flock(fd, LOCK_EX | LOCK_NB);
        temps_.push_back({std::move(tmpl), fd, false});
        *path = &temps_.back().path;
        return fd;
    }
    // Locks `path` again through a descriptor of its own (the file at the path was replaced).
    void relock(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::flock(fd, LOCK_EX | LOCK_NB);
        temps_.push_back({path, fd, true});
    }
    // The files were renamed into place: they are not removed, and their locks go.
    void release() {
        for (auto& t : temps_) t.kept = true;
    }

private:
    struct Temp {
        std::string path;
        int fd = -1;
        bool kept = false;
    };
    std::deque<Temp> temps_;
};

} // namespace

std::vector<Entry> list(const std::string& path, const Limits& limits) {
    return openRead(path, limits).entries;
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

void checkEntries(const std::vector<Entry>& entries, const Limits& limits, const Usage& usage) {
    if (usage.entries + entries.size() > limits.maxEntries)
        throw Error("more than " + std::to_string(limits.maxEntries) + " entries");
    std::set<std::string> seen;
    std::uint64_t total = usage.bytes;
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
                    const Limits& limits, const Usage& usage) {
    try {
        checkEntries(entries, limits, usage);
    } catch (const Error& e) {
        throw Error(zipPath + ": " + e.what());
    }
}

// The limits an archive this module has just written is read back with: its own content, so
// only the count the end records may claim is bounded.
Limits ownArchive() {
    Limits l;
    l.maxEntries = 1u << 20;
    l.maxEntrySize = l.maxTotalSize = ~std::uint64_t{0};
    return l;
}

} // namespace

std::vector<std::string> extract(const std::string& zipPath, const std::string& targetDir,
                                 const ExtractOptions& options) {
    Opened o = openRead(zipPath, options.limits);
    const std::vector<Entry>& entries = o.entries;
    Usage local;
    Usage& usage = options.usage ? *options.usage : local;
    checkEntriesOf(zipPath, entries, options.limits, usage);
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

    usage.entries += entries.size();
    TempFiles temps;
    std::vector<const std::string*> tempOf;
    std::vector<int> fdOf;
    for (zip_uint64_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string* tmp = nullptr;
        const int fd = temps.create(fsx::join(targetDir, ".zipx-XXXXXX"), &tmp);
        if (fd < 0) throw Error(targetDir + ": cannot create a file: " + std::strerror(errno));
        bool ok = true;
        readThrough(o.archive.get(), i, e, options.password, zipPath, options.limits, usage,
                    [&](const char* p, std::size_t n) {
                        if (ok && !fsx::writeAll(fd, p, n)) ok = false;
                    });
        // Writing back starts now; each file is synced once all are written, so that one
        // journal commit covers most of them instead of one commit per entry.
        ok = ok && ::fchmod(fd, 0644) == 0;
        if (ok) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); // a hint only
        if (!ok) throw Error(targetDir + ": cannot write " + e.name + ": " + std::strerror(errno));
        tempOf.push_back(tmp);
        fdOf.push_back(fd);
    }
    for (std::size_t i = 0; i < fdOf.size(); ++i)
        if (::fsync(fdOf[i]) != 0)
            throw Error(targetDir + ": cannot write " + entries[i].name + ": " + std::strerror(errno));
    std::vector<std::string> written;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string target = fsx::resolvePath(fsx::join(targetDir, entries[i].name));
        if (::rename(tempOf[i]->c_str(), target.c_str()) != 0)
            throw Error(target + ": cannot replace: " + std::strerror(errno));
        written.push_back(entries[i].name);
    }
    temps.release();
    return written;
}

void test(const std::string& zipPath, const std::string& password, const Limits& limits,
          Usage* usage) {
    Opened o = openRead(zipPath, limits);
    Usage local;
    Usage& used = usage ? *usage : local;
    checkEntriesOf(zipPath, o.entries, limits, used);
    used.entries += o.entries.size();
    for (zip_uint64_t i = 0; i < o.entries.size(); ++i)
        readThrough(o.archive.get(), i, o.entries[i], password, zipPath, limits, used,
                    [](const char*, std::size_t) {});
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
    const std::string* tmpPath = nullptr;
    const int fd = temps.create(fsx::join(dir, ".zipx-" + base.substr(0, 200) + "-XXXXXX"), &tmpPath);
    if (fd < 0) throw Error(zipPath + ": cannot create: " + std::strerror(errno));
    const std::string& tmp = *tmpPath;
    if (plan.empty()) {
        // libzip writes no file at all for an archive without entries.
        const std::string empty = raw::emptyArchive();
        if (!fsx::writeAll(fd, empty.data(), empty.size()))
            throw Error(zipPath + ": cannot write: " + std::strerror(errno));
    } else {
        // libzip writes the archive into a file of its own beside this one (the name with
        // ".XXXXXX" added) and renames it over this one, whose path is then locked again.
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
        temps.relock(tmp);
        raw::clearUtf8Flags(tmp, unflag);
    }

    // What was written is what the receiver will read.
    const std::vector<Entry> entries = list(tmp, ownArchive());
    if (entries.size() != plan.size()) throw Error(zipPath + ": entries missing after writing");
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (entries[i].rawName != plan[i].raw || entries[i].utf8 ||
            entries[i].encrypted() != !options.password.empty())
            throw Error(zipPath + ": entry " + sources[i].name + " differs after writing");
    }
    if (options.fullVerify) test(tmp, options.password, ownArchive());

    const int written = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = written >= 0 && ::fchmod(written, 0644) == 0 && ::fsync(written) == 0;
    if (written >= 0) ::close(written);
    if (!synced || ::rename(tmp.c_str(), finalPath.c_str()) != 0)
        throw Error(zipPath + ": cannot write: " + std::strerror(errno));
    temps.release();
}

} // namespace zipx
