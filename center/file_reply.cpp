/*
 * Builds file replies: serveFile opens the file through the response, takes its SHA-256 from a
 * DigestCache, sets the validators, then narrows the reply to one byte range when Range asks and
 * any If-Range matches the ETag. The cache maps file identity to digest under one mutex, holds at
 * most kMaxRemembered entries, and can be seeded by remember so a freshly written file is not
 * reread.
 */
#include "file_reply.h"

#include "digest.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace center {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxRemembered = 256;

// A decimal number of at most 19 digits (so it fits), or false.
bool number(std::string_view s, std::uint64_t& out) {
    // Nineteen digits stay below 10^19, under 2^64, so the loop cannot overflow.
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    out = 0;
    for (char c : s)
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

RangeAnswer parseRange(std::string_view header, std::uint64_t size, ByteRange& range) {
    header = trimmed(header);
    if (header.substr(0, 6) != "bytes=") return RangeAnswer::Whole;
    const std::string_view spec = trimmed(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return RangeAnswer::Whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return RangeAnswer::Whole;
    const std::string_view a = trimmed(spec.substr(0, dash)), b = trimmed(spec.substr(dash + 1));
    std::uint64_t first = 0, last = 0;
    if (a.empty()) {
        // The last `b` bytes.
        if (!number(b, last)) return RangeAnswer::Whole;
        // Suffix form on a 1000-byte file: bytes=-300 gives 700-999, bytes=-5000 the whole 0-999;
        // bytes=-0 or an empty file is unsatisfiable.
        if (last == 0 || size == 0) return RangeAnswer::Unsatisfiable;
        range = {size - std::min(last, size), size - 1};
        return RangeAnswer::Part;
    }
    if (!number(a, first)) return RangeAnswer::Whole;
    if (b.empty()) {
        last = size == 0 ? 0 : size - 1;
    } else if (!number(b, last) || last < first) {
        return RangeAnswer::Whole;
    }
    if (first >= size) return RangeAnswer::Unsatisfiable;
    // The end is clipped: bytes=500-2000 on a 1000-byte file gives 500-999.
    range = {first, std::min(last, size - 1)};
    return RangeAnswer::Part;
}

bool DigestCache::keyOf(int fd, Key& key) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // A replaced or rewritten file differs in inode, size or nanosecond mtime, so it misses rather
    // than reuses a digest.
    key = Key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
              static_cast<std::uint64_t>(st.st_size),
              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

std::string DigestCache::digestOf(int fd) {
    Key key;
    if (!keyOf(fd, key)) throw std::runtime_error("cannot read a file being sent");
    {
        std::lock_guard lock(mutex_);
        const auto it = digests_.find(key);
        if (it != digests_.end()) return it->second;
    }
    // Hashed outside the lock so other replies are not held up; two threads missing at once both
    // hash the same file.
    const std::string out = digestFile(fd).sha256;
    std::lock_guard lock(mutex_);
    // At capacity the entry with the smallest key, lowest device then inode, makes room.
    if (digests_.size() >= kMaxRemembered) digests_.erase(digests_.begin());
    digests_[key] = out;
    return out;
}

void DigestCache::remember(const fs::path& file, const std::string& sha256Hex) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Key key;
    const bool ok = keyOf(fd, key);
    ::close(fd);
    if (!ok) return;
    std::lock_guard lock(mutex_);
    if (digests_.size() >= kMaxRemembered) digests_.erase(digests_.begin());
    digests_[key] = sha256Hex;
}

std::string reprDigest(const std::string& sha256Hex) {
    return "sha-256=:" + base64(bytesOfHex(sha256Hex)) + ":";
}

void serveFile(const http::Request& req, http::Response& res, const fs::path& file,
               const std::string& contentType, const std::string& downloadName,
               DigestCache& digests) {
    res.sendFile(file, contentType);
    // Hashing the response's own descriptor ties the digest to the bytes sent even if the path is
    // replaced afterwards.
    const std::string sha = digests.digestOf(res.fileFd());
    const std::string etag = "\"" + sha + "\"";
    res.setHeader("ETag", etag);
    res.setHeader("Repr-Digest", reprDigest(sha));
    res.setHeader("Accept-Ranges", "bytes");
    if (!downloadName.empty())
        res.setHeader("Content-Disposition", "attachment; filename=\"" + downloadName + "\"");

    const std::string range = req.header("Range");
    if (range.empty()) return;
    // A resumed download names the version it holds; another version is sent whole.
    const std::string ifRange = req.header("If-Range");
    // Compared exactly with the quoted ETag, so a date or weak validator never matches and the
    // whole file goes out.
    if (!ifRange.empty() && trimmed(ifRange) != etag) return;
    ByteRange r;
    const std::uint64_t size = res.fileSize();
    switch (parseRange(range, size, r)) {
    case RangeAnswer::Whole:
        return;
    case RangeAnswer::Part:
        res.status = 206;
        // Range ends are inclusive: 500-999 is a 500-byte body.
        res.setFileRange(r.first, r.last - r.first + 1);
        res.setHeader("Content-Range", "bytes " + std::to_string(r.first) + "-" +
                                           std::to_string(r.last) + "/" + std::to_string(size));
        return;
    case RangeAnswer::Unsatisfiable:
        res.status = 416;
        // No file bytes go out; the Content-Range tells the client the real size.
        res.setFileRange(0, 0);
        res.setHeader("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
}

} // namespace center
