/*
 * Reads and patches zip archive records directly, using fixed little-endian field offsets. File
 * wraps one descriptor opened for the whole call and records the size at open time. Each entry
 * point first reads the file's tail of at most 64 KiB plus 22 bytes and scans it for
 * end-of-central-directory records, following a zip64 locator just before a record when one is
 * there. readDirectory then walks the central records and the local header of each entry to build
 * the spans that spanProblem sorts and compares. clearUtf8Flags instead rewrites two flag bytes in
 * place, in both the central record and the local header.
 */
#include "zip/zipraw.h"

#include "text/gbk.h"
#include "zip/zipx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zipx::raw {
namespace {

// Record signatures as they appear once the first four bytes are read little-endian.
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
// Fixed sizes of the records without their variable parts; the end record is followed by a comment
// of at most 0xFFFF bytes.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::uint16_t kUtf8Flag = 1u << 11;

// Little-endian decoding, so the bytes 0x50 0x4b give 0x4b50, independent of the host's byte
// order.
std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const unsigned char* p) {
    return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

class File {
public:
    // Opens with O_CLOEXEC and takes the size once; size_ is not updated by later writes.
    File(const std::string& path, int flags) : path_(path) {
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd_ < 0) throw Error(path + ": cannot open: " + std::strerror(errno));
        struct stat st;
        if (::fstat(fd_, &st) != 0) throw Error(path + ": cannot read: " + std::strerror(errno));
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const { return size_; }
    // Reads exactly n bytes at off; false when the file is shorter.
    bool read(std::uint64_t off, void* buf, std::size_t n) const {
        // Written as n > size_ - off so that off + n cannot wrap: with size 100, off 90 and n 20,
        // 20 > 10 refuses the read.
        if (off > size_ || n > size_ - off) return false;
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(off));
            // A read interrupted by a signal is retried.
            if (r < 0 && errno == EINTR) continue;
            // A zero return, meaning the file ended early, is also treated as a read error.
            if (r <= 0) throw Error(path_ + ": cannot read: " + std::strerror(errno));
            p += r;
            off += static_cast<std::uint64_t>(r);
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    // One pwrite; a short write is treated as a failure rather than continued.
    void write(std::uint64_t off, const void* buf, std::size_t n) const {
        if (::pwrite(fd_, buf, n, static_cast<off_t>(off)) != static_cast<ssize_t>(n))
            throw Error(path_ + ": cannot write: " + std::strerror(errno));
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// The directory as the last end record that ends exactly at the end of the file describes it
// (the archives this is used on were written by this module).
Directory locateDirectory(const File& f) {
    // Tail large enough to hold an end record with the longest possible comment, or the whole file
    // when smaller.
    const std::uint64_t tailSize = std::min<std::uint64_t>(f.size(), 0xFFFF + kEndSize);
    std::string tail(tailSize, '\0');
    f.read(f.size() - tailSize, tail.data(), tail.size());
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    // Scans from the last possible record start down to 0; when the tail is under 22 bytes the
    // loop does not run.
    for (std::size_t p = tailSize >= kEndSize ? tailSize - kEndSize + 1 : 0; p-- > 0;) {
        // Accepts a record only if its comment length, at offset 20, makes it end at the tail's
        // end: p = 100 with a 10-byte comment needs tailSize 132.
        if (u32(t + p) != kEndSig || p + kEndSize + u16(t + p + 20) != tailSize) continue;
        // Offset 16 gives the directory offset, 12 its size, 10 the total entry count.
        Directory d{u32(t + p + 16), u32(t + p + 12), u16(t + p + 10)};
        const std::uint64_t endAt = f.size() - tailSize + p;
        unsigned char loc[kLocatorSize];
        // A zip64 locator sits in the 20 bytes just before the end record; offset 8 holds the
        // zip64 end record's offset.
        if (endAt >= kLocatorSize && f.read(endAt - kLocatorSize, loc, sizeof loc) &&
            u32(loc) == kLocator64Sig) {
            unsigned char e64[kEnd64Size];
            // Total entries at 32, directory size at 40, offset at 48; if that record is
            // unreadable the classic values stay.
            if (f.read(u64(loc + 8), e64, sizeof e64) && u32(e64) == kEnd64Sig)
                d = Directory{u64(e64 + 48), u64(e64 + 40), u64(e64 + 32)};
        }
        return d;
    }
    throw Error("no end of central directory record");
}

// Reads the central directory of `count` entries at [offset, offset + size) with the local
// header of each entry; false when any record is missing or damaged.
bool readDirectory(const File& f, std::uint64_t offset, std::uint64_t size, std::uint64_t count,
                   CentralDirectory& out) {
    // Each central record takes at least 46 bytes, so a 460-byte directory holds at most 10
    // entries; this bounds count before reserve.
    if (offset > f.size() || size > f.size() - offset || count > size / kCentralSize)
        return false;
    std::string cd(size, '\0');
    if (!f.read(offset, cd.data(), cd.size())) return false;
    const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
    out.offset = offset;
    // Kept so spanProblem can check ends against the file size.
    out.fileSize = f.size();
    out.entries.clear();
    out.entries.reserve(count);
    std::uint64_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Central record fields used: flags at 8, compressed size at 20, uncompressed size at 24,
        // name, extra and comment lengths at 28, 30 and 32, local header offset at 42.
        if (pos + kCentralSize > cd.size() || u32(c + pos) != kCentralSig) return false;
        const std::uint16_t flags = u16(c + pos + 8);
        std::uint64_t csize = u32(c + pos + 20);
        const std::uint64_t usize = u32(c + pos + 24);
        const std::size_t nameLen = u16(c + pos + 28);
        const std::size_t extraLen = u16(c + pos + 30);
        const std::size_t commentLen = u16(c + pos + 32);
        std::uint64_t local = u32(c + pos + 42);
        const std::uint64_t next = pos + kCentralSize + nameLen + extraLen + commentLen;
        if (next > cd.size()) return false;
        if (csize == 0xFFFFFFFF || usize == 0xFFFFFFFF || local == 0xFFFFFFFF) {
            // The values that overflowed follow in the zip64 extra field, in this order.
            const unsigned char* e = c + pos + kCentralSize + nameLen;
            const unsigned char* end = e + extraLen;
            bool found = false;
            while (e + 4 <= end) {
                const std::uint16_t id = u16(e), len = u16(e + 2);
                if (e + 4 + len > end) return false;
                if (id == 0x0001) {
                    const unsigned char* v = e + 4;
                    const unsigned char* vend = v + len;
                    // Only a field saturated at 0xFFFFFFFF consumes 8 bytes, in the order
                    // uncompressed size, compressed size, offset; if only the offset overflowed,
                    // the first 8 bytes are the offset.
                    auto take = [&](std::uint64_t& field) {
                        if (field != 0xFFFFFFFF) return true;
                        if (v + 8 > vend) return false;
                        field = u64(v);
                        v += 8;
                        return true;
                    };
                    // Copied so the uncompressed size is consumed for positioning but not kept.
                    std::uint64_t u = usize;
                    if (!take(u) || !take(csize) || !take(local)) return false;
                    found = true;
                    break;
                }
                e += 4 + len;
            }
            if (!found) return false;
        }
        unsigned char lh[30];
        // Local header name and extra lengths, at 26 and 28, can differ from the central ones, so
        // data starts after the local values.
        if (!f.read(local, lh, sizeof lh) || u32(lh) != kLocalSig) return false;
        EntrySpan span;
        span.rawName.assign(reinterpret_cast<const char*>(c + pos + kCentralSize), nameLen);
        span.compressedSize = csize;
        span.begin = local;
        // For example, a header at 1000 with an 8-byte name and no extra puts data at 1038.
        const std::uint64_t dataAt = local + sizeof lh + u16(lh + 26) + u16(lh + 28);
        // A data descriptor (bit 3) takes at least 12 bytes after the data.
        span.end = dataAt + csize + ((flags & 0x8) ? 12 : 0);
        if (span.end < dataAt) return false; // wrapped around
        out.entries.push_back(std::move(span));
        pos = next;
    }
    return true;
}

} // namespace

std::vector<CentralDirectory> readDirectories(const std::string& path, std::uint64_t maxEntries) {
    File f(path, O_RDONLY);
    std::vector<CentralDirectory> found;
    const std::uint64_t tailSize = std::min<std::uint64_t>(f.size(), 0xFFFF + kEndSize);
    std::string tail(tailSize, '\0');
    f.read(f.size() - tailSize, tail.data(), tail.size());
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    const std::uint64_t base = f.size() - tailSize;
    // Unlike locateDirectory, every signature match counts regardless of comment length, latest
    // first.
    for (std::size_t p = tailSize >= kEndSize ? tailSize - kEndSize + 1 : 0; p-- > 0;) {
        if (u32(t + p) != kEndSig) continue;
        std::uint64_t count = u16(t + p + 10);
        std::uint64_t size = u32(t + p + 12);
        std::uint64_t offset = u32(t + p + 16);
        unsigned char loc[kLocatorSize];
        if (base + p >= kLocatorSize && f.read(base + p - kLocatorSize, loc, sizeof loc) &&
            u32(loc) == kLocator64Sig) {
            unsigned char e64[kEnd64Size];
            // A locator whose zip64 record cannot be read drops this candidate instead of falling
            // back to the classic values.
            if (!f.read(u64(loc + 8), e64, sizeof e64) || u32(e64) != kEnd64Sig) continue;
            count = u64(e64 + 32);
            size = u64(e64 + 40);
            offset = u64(e64 + 48);
        }
        // Checked before readDirectory reserves space for count entries.
        if (count > maxEntries) continue;
        CentralDirectory d;
        // Directories that fail to parse are left out without error.
        if (readDirectory(f, offset, size, count, d)) found.push_back(std::move(d));
    }
    return found;
}

std::string spanProblem(const CentralDirectory& directory) {
    std::vector<const EntrySpan*> sorted;
    sorted.reserve(directory.entries.size());
    for (const EntrySpan& s : directory.entries) {
        // An entry must end at or before both the directory start and the file end.
        if (s.end > directory.offset || s.end > directory.fileSize)
            return "data of " + gbk::toUtf8(s.rawName) +
                   " runs into the central directory or past the end";
        sorted.push_back(&s);
    }
    // After sorting by begin, checking neighbours suffices: spans from readDirectory end after
    // they begin, so if no neighbours overlap, all are disjoint.
    std::sort(sorted.begin(), sorted.end(),
              [](const EntrySpan* a, const EntrySpan* b) { return a->begin < b->begin; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // A span starting exactly where the previous one ends is allowed.
        if (sorted[i]->begin < sorted[i - 1]->end)
            return "entries " + gbk::toUtf8(sorted[i - 1]->rawName) + " and " +
                   gbk::toUtf8(sorted[i]->rawName) + " overlap (a zip bomb by overlap)";
    }
    return {};
}

EndRecords readEndRecords(const std::string& path) {
    File f(path, O_RDONLY);
    EndRecords r;
    const std::uint64_t tailSize = std::min<std::uint64_t>(f.size(), 0xFFFF + kEndSize);
    std::string tail(tailSize, '\0');
    f.read(f.size() - tailSize, tail.data(), tail.size());
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    const std::uint64_t base = f.size() - tailSize;
    // Forward scan over every signature match, with no comment-length check, so every candidate is
    // counted.
    for (std::size_t p = 0; p + kEndSize <= tailSize; ++p) {
        if (u32(t + p) != kEndSig) continue;
        r.found = true;
        // Takes the larger of the entries-on-this-disk (8) and total-entries (10) fields.
        const std::uint64_t count = std::max(u16(t + p + 8), u16(t + p + 10));
        const std::uint32_t cdSize = u32(t + p + 12);
        r.maxEntries = std::max(r.maxEntries, count);
        // Saturated values defer to the zip64 record; count 1000 with cdSize 460 gives 46000 >
        // 460, inconsistent.
        if (count != 0xFFFF && cdSize != 0xFFFFFFFF && count * kCentralSize > cdSize)
            r.inconsistent = true;
        unsigned char loc[kLocatorSize];
        if (base + p < kLocatorSize || !f.read(base + p - kLocatorSize, loc, sizeof loc) ||
            u32(loc) != kLocator64Sig)
            continue;
        unsigned char e64[kEnd64Size];
        // A locator pointing at no zip64 end record marks the archive inconsistent.
        if (!f.read(u64(loc + 8), e64, sizeof e64) || u32(e64) != kEnd64Sig) {
            r.inconsistent = true;
            continue;
        }
        // Zip64 entries on this disk at 24, total at 32.
        const std::uint64_t count64 = std::max(u64(e64 + 24), u64(e64 + 32));
        const std::uint64_t cdSize64 = u64(e64 + 40);
        r.maxEntries = std::max(r.maxEntries, count64);
        // Division rather than count64 * 46 so a huge count cannot overflow the check.
        if (cdSize64 > f.size() || count64 > cdSize64 / kCentralSize) r.inconsistent = true;
    }
    return r;
}

void clearUtf8Flags(const std::string& path, const std::vector<std::uint64_t>& indices) {
    // An empty list returns without opening the file.
    if (indices.empty()) return;
    File f(path, O_RDWR);
    const Directory d = locateDirectory(f);
    // Bounds checked here because the read below ignores its result.
    if (d.size > f.size() || d.offset > f.size() - d.size)
        throw Error(path + ": central directory outside the file");
    std::string cd(d.size, '\0');
    f.read(d.offset, cd.data(), cd.size());
    const auto* c = reinterpret_cast<const unsigned char*>(cd.data());

    std::uint64_t pos = 0;
    for (std::uint64_t index = 0; index < d.entries; ++index) {
        if (pos + kCentralSize > cd.size() || u32(c + pos) != kCentralSig)
            throw Error(path + ": damaged central directory");
        const std::size_t nameLen = u16(c + pos + 28);
        const std::size_t extraLen = u16(c + pos + 30);
        const std::size_t commentLen = u16(c + pos + 32);
        const std::uint64_t next = pos + kCentralSize + nameLen + extraLen + commentLen;
        if (next > cd.size()) throw Error(path + ": damaged central directory");
        // Indices past the directory's entry count never match; a repeated index just clears the
        // same bits again.
        if (std::find(indices.begin(), indices.end(), index) != indices.end()) {
            std::uint64_t local = u32(c + pos + 42);
            if (local == 0xFFFFFFFF) {
                // The offset lives in the zip64 extra field, after the sizes that overflowed.
                const unsigned char* e = c + pos + kCentralSize + nameLen;
                const unsigned char* end = e + extraLen;
                bool found = false;
                // Only the offset is wanted, so skip counts the sizes before it: with both sizes
                // saturated, skip is 16 and len must be at least 24.
                while (e + 4 <= end) {
                    const std::uint16_t id = u16(e), len = u16(e + 2);
                    // A field overrunning the extra data ends the search and leads to the throw
                    // below.
                    if (e + 4 + len > end) break;
                    if (id == 0x0001) {
                        std::size_t skip = 0;
                        if (u32(c + pos + 24) == 0xFFFFFFFF) skip += 8;
                        if (u32(c + pos + 20) == 0xFFFFFFFF) skip += 8;
                        if (skip + 8 <= len) {
                            local = u64(e + 4 + skip);
                            found = true;
                        }
                        break;
                    }
                    e += 4 + len;
                }
                if (!found) throw Error(path + ": damaged zip64 extra field");
            }
            unsigned char lh[30];
            if (!f.read(local, lh, sizeof lh) || u32(lh) != kLocalSig)
                throw Error(path + ": damaged local header");
            // Only bit 11 is cleared; other flag bits are written back unchanged, at the flags'
            // place in the file, directory offset plus pos plus 8.
            const std::uint16_t flags = u16(c + pos + 8) & static_cast<std::uint16_t>(~kUtf8Flag);
            const unsigned char le[2] = {static_cast<unsigned char>(flags & 0xFF),
                                         static_cast<unsigned char>(flags >> 8)};
            f.write(d.offset + pos + 8, le, 2);
            // The local header's flags sit at offset 6.
            const std::uint16_t lflags = u16(lh + 6) & static_cast<std::uint16_t>(~kUtf8Flag);
            const unsigned char lle[2] = {static_cast<unsigned char>(lflags & 0xFF),
                                          static_cast<unsigned char>(lflags >> 8)};
            f.write(local + 6, lle, 2);
        }
        pos = next;
    }
}

// A lone end record: the signature bytes followed by zero counts, sizes, offset and comment
// length.
std::string emptyArchive() {
    std::string s(kEndSize, '\0');
    s[0] = 'P';
    s[1] = 'K';
    s[2] = 5;
    s[3] = 6;
    return s;
}

} // namespace zipx::raw
