#pragma once
// A small HTTP client over libcurl for the center's actions. Calls block, so callers that
// must not freeze a window run them on a worker thread; each call owns its own handle and may
// run on any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http {

struct Response {
    long status = 0;  // HTTP status; 0 when no reply arrived
    std::string body; // bytes as received
    // Header lines of the final reply, in order, names as sent by the server.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string error; // transport error text (connection refused, timeout ...); empty on reply

    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    // The first header of that name (compared without regard to case); empty when absent.
    std::string header(const std::string& name) const;
};

// GET `url` (http or https only). `timeout` bounds the whole exchange (connection included);
// headers such as "Cookie: a=b" are sent as given. Never throws: failures are reported in
// Response::error. The reply body is cut off (and error set) beyond `maxBody` bytes. Setting
// `*cancel` from another thread ends the exchange early.
Response get(const std::string& url, std::chrono::milliseconds timeout,
             const std::vector<std::string>& requestHeaders = {},
             std::size_t maxBody = 64u * 1024 * 1024, const std::atomic<bool>* cancel = nullptr);

// ---- transfers of files ------------------------------------------------------------------
//
// Large bodies are streamed between the network and the disk, never held whole in memory.
// Both transfers report progress and can be cancelled; neither throws.

// Bytes moved so far and the whole size (0 while it is not known). Called on the thread that
// runs the transfer, often: keep it cheap.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct TransferOptions {
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer that moves no byte for this long is given up. Large files have no overall
    // time limit, only this one.
    std::chrono::milliseconds stallTimeout{30000};
    std::vector<std::string> headers; // sent as given ("Cookie: a=b")
    Progress progress;
    const std::atomic<bool>* cancel = nullptr; // set from another thread to stop
};

// One file part of a multipart form, read from disk while it is sent.
struct FilePart {
    std::string field{};       // form field name ("xkzip")
    std::string path{};        // the file sent
    std::string filename{};    // the name the server is told; the path's file name when empty
    std::string contentType{}; // "application/zip"; libcurl's guess when empty
};

// POSTs a multipart form to `url`: the text fields in order, then the file part. The reply
// body is kept up to `maxReply` bytes (more fails the exchange). Progress counts the bytes of
// the whole request body. A file that cannot be opened fails before anything is sent.
Response postFile(const std::string& url, const FilePart& file,
                  const std::vector<std::pair<std::string, std::string>>& fields,
                  const TransferOptions& options, std::size_t maxReply = 1024 * 1024);

struct DownloadOptions : TransferOptions {
    std::optional<std::uint64_t> size; // expected size in bytes
    std::string sha256;                // expected SHA-256 as hex; "" when the caller has none
    // Refuse a file that neither the caller's sha256 nor the server's Repr-Digest vouches for.
    bool requireDigest = false;
    std::uint64_t maxBytes = 4ull << 30; // larger bodies are refused
    int maxResumes = 3;                  // further attempts after a dropped connection
};

enum class DownloadFailure {
    None,
    Transport, // no connection, or the connection dropped more often than allowed
    Status,    // the server answered, but not with the file (404, 500 ...)
    Size,      // more or fewer bytes than declared or expected
    Digest,    // the bytes do not match the expected or declared SHA-256
    Cancelled,
    Local, // the file could not be written or renamed
};

struct DownloadResult {
    bool ok = false;
    DownloadFailure failure = DownloadFailure::None;
    std::string error;        // why it failed, for the log
    long status = 0;          // HTTP status of the last reply
    std::uint64_t bytes = 0;  // size of the file delivered
    std::string sha256;       // hex digest of the file delivered
    int resumes = 0;          // attempts after the first
    // Header lines of the last reply, as Response::headers.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const;
};

// GETs `url` into `target`. The body is streamed into target + ".part" (an older ".part" is
// removed first); a dropped connection is resumed up to `maxResumes` times with Range and
// If-Range on the server's strong ETag or Last-Modified (without either it starts over). The
// delivered bytes are checked against the expected size, the declared length and the
// SHA-256 of the caller and of the server's Repr-Digest; only then is the ".part" renamed
// over `target`. On any failure nothing is left behind and an older `target` is untouched.
DownloadResult download(const std::string& url, const std::string& target,
                        const DownloadOptions& options);

} // namespace http
