#pragma once
// File replies: the whole file or one byte range of it (Range, If-Range), with the validators a
// resuming client checks: ETag (the content's SHA-256) and Repr-Digest (RFC 9530, sha-256).
#include "http_server.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace center {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
};

enum class RangeAnswer {
    Whole,         // no usable Range: the whole file (200)
    Part,          // one satisfiable range (206)
    Unsatisfiable, // a well-formed range beyond the file (416)
};

// Reads a Range header for a file of `size` bytes. Only one range of unit "bytes" is served;
// several ranges, another unit or a malformed header give Whole, as HTTP allows.
RangeAnswer parseRange(std::string_view header, std::uint64_t size, ByteRange& range);

// SHA-256 of files by identity (device, inode, size, modification time), so a file sent again
// is not read twice; a replaced file is a new identity.
class DigestCache {
public:
    // Lower-case hex SHA-256 of the file open as `fd`, read from that descriptor.
    std::string digestOf(int fd);
    // Records the digest of `file` as it is now (computed while it was written).
    void remember(const std::filesystem::path& file, const std::string& sha256Hex);

private:
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t>;
    static bool keyOf(int fd, Key& key);
    std::map<Key, std::string> digests_;
    std::mutex mutex_;
};

// Answers `req` with `file`: ETag, Repr-Digest, Accept-Ranges and Content-Disposition (when a
// download name is given), the part a Range asks for unless an If-Range names another
// version. Throws std::runtime_error when the file cannot be read.
void serveFile(const http::Request& req, http::Response& res, const std::filesystem::path& file,
               const std::string& contentType, const std::string& downloadName,
               DigestCache& digests);

// "sha-256=:BASE64:" for a hex SHA-256.
std::string reprDigest(const std::string& sha256Hex);

} // namespace center
