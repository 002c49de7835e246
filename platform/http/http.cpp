/*
 * Runs HTTP exchanges through libcurl easy handles. get() collects a bounded reply in memory,
 * postFile() sends a file as a multipart form while reporting upload progress, and download()
 * streams a file into a ".part" file beside the target. Each call builds its own handle, sets the
 * shared options through commonOptions and callbacks, runs curl_easy_perform, and frees everything
 * before it returns. Callbacks reach per-call state through the user pointer: a Sink for get and
 * postFile, a Fetch for downloads. download() judges the reply at its first body byte, resumes
 * dropped connections with Range and If-Range, hashes as it writes, and renames into place only
 * after the size and digest checks pass.
 */
#include "http/http.h"
#include "http/digest.h"
#include "text/textutil.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace http {
namespace {

// curl_global_init must not race with other libcurl calls, so call_once runs it a single time,
// however many threads start transfers.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-call state for the get and postFile callbacks; overflow records that onBody refused data, so
// the caller can report "reply too large" instead of curl's write error.
struct Sink {
    Response* response;
    std::size_t maxBody;
    const std::atomic<bool>* cancel;
    bool overflow = false;
    const Progress* progress = nullptr; // the upload's, for postFile
};

// Reports upload counts only and ignores the download counts. Because curl calls it repeatedly
// during a transfer, a cancel request takes effect here.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->progress && *sink->progress)
        (*sink->progress)(static_cast<std::uint64_t>(ulnow), static_cast<std::uint64_t>(ultotal));
    return sink->cancel && sink->cancel->load() ? 1 : 0; // non-zero aborts the transfer
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Refuses the whole chunk once the body would pass maxBody: with 900 bytes held, a 200-byte
    // chunk against a limit of 1000 is dropped entirely.
    if (sink->response->body.size() + n > sink->maxBody) {
        sink->overflow = true;
        return 0; // makes curl stop with a write error
    }
    sink->response->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    // A status line starts a new header block (redirects, 100-continue): keep the last one only.
    if (line.rfind("HTTP/", 0) == 0) {
        sink->response->headers.clear();
        return n;
    }
    // Lines without a colon, such as the blank line that ends a block, are skipped; duplicate
    // names are all kept in order.
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        sink->response->headers.emplace_back(text::trim(line.substr(0, colon)),
                                             text::trim(line.substr(colon + 1)));
    return n;
}

// Options every exchange shares: plain web protocols only (a URL built from settings must
// not reach file:// or others), no redirects, no signals on worker threads.
void commonOptions(CURL* curl, const std::string& url, char* errbuf) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
}

// The connection and stall bounds of a file transfer: no overall limit, but a transfer that
// moves less than one byte a second for the stall time is given up.
void transferTimeouts(CURL* curl, const TransferOptions& o) {
    const long connectMs =
        static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, o.connectTimeout.count()));
    // Values under one unit are raised to one: a zero connect timeout becomes 1 ms, and the stall
    // time is rounded up to whole seconds, so 1500 ms gives 2 s.
    const long stallSeconds = static_cast<long>(
        std::max<std::chrono::milliseconds::rep>(1, (o.stallTimeout.count() + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    // With a limit of 1 byte/s, curl aborts when the transfer stays below that speed for
    // LOW_SPEED_TIME seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
}

// The body, header and (when given) progress callbacks, all handed the same user data.
void callbacks(CURL* curl, curl_write_callback body, curl_write_callback header,
               curl_xferinfo_callback progress, void* data) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, data);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, data);
    // curl calls the progress callback only when NOPROGRESS is switched off.
    if (progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, data);
    }
}

std::string transportError(CURLcode rc, const char* errbuf) {
    // errbuf stays empty unless curl wrote a detailed message, which is preferred over the generic
    // text for the code.
    return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
}

} // namespace

// Returns the first header whose name matches regardless of case; an absent header and an empty
// value both give an empty string.
std::string Response::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (text::iequals(key, name)) return value;
    return {};
}

Response get(const std::string& url, std::chrono::milliseconds timeout,
             const std::vector<std::string>& requestHeaders, std::size_t maxBody,
             const std::atomic<bool>* cancel) {
    globalInit();
    Response response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "curl_easy_init failed";
        return response;
    }
    // progress stays null, so onProgress only checks cancel, and it is installed only when a
    // cancel flag was given.
    Sink sink{&response, maxBody, cancel};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    for (const auto& h : requestHeaders)
        headerList = curl_slist_append(headerList, h.c_str());

    // A single bound covers both connecting and the whole exchange; zero or negative becomes 1 ms.
    const long ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    commonOptions(curl, url, errbuf);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
    callbacks(curl, onBody, onHeader, cancel ? onProgress : nullptr, &sink);
    if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        // overflow is tested first, because onBody's refusal also shows up as a curl error.
        response.error = sink.overflow ? std::string("reply too large")
                         : errbuf[0]   ? std::string(errbuf)
                                       : std::string(curl_easy_strerror(rc));
    }
    // The status is read even after a failure; it stays 0 when no reply arrived.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    return response;
}

// ---- postFile ------------------------------------------------------------------------------

Response postFile(const std::string& url, const FilePart& file,
                  const std::vector<std::pair<std::string, std::string>>& fields,
                  const TransferOptions& options, std::size_t maxReply) {
    globalInit();
    Response response;
    {
        // libcurl would report an unreadable file only once the request is under way.
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Only a regular file that opens for reading passes, so a directory or a missing file is
        // refused before any connection is made.
        const bool plain = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (fd >= 0) ::close(fd);
        if (!plain) {
            response.error = file.path + ": cannot be read";
            return response;
        }
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "curl_easy_init failed";
        return response;
    }
    curl_mime* form = curl_mime_init(curl);
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, file.field.c_str());
    curl_mime_filedata(part, file.path.c_str()); // read in blocks while sending
    if (!file.filename.empty()) curl_mime_filename(part, file.filename.c_str());
    if (!file.contentType.empty()) curl_mime_type(part, file.contentType.c_str());

    // Uses the same reply bound and cancel flag as get, plus the caller's upload progress, which
    // onProgress forwards.
    Sink sink{&response, maxReply, options.cancel};
    sink.progress = &options.progress;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    for (const auto& h : options.headers)
        headerList = curl_slist_append(headerList, h.c_str());
    commonOptions(curl, url, errbuf);
    transferTimeouts(curl, options);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    callbacks(curl, onBody, onHeader, onProgress, &sink);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        // Cancellation is recognised by reading the flag afterwards, because an abort from
        // onProgress reaches here only as a curl error code.
        response.error = sink.overflow                                    ? "reply too large"
                         : options.cancel && options.cancel->load() ? "cancelled"
                                                                            : transportError(rc, errbuf);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    curl_slist_free_all(headerList);
    curl_mime_free(form);
    curl_easy_cleanup(curl);
    return response;
}

// ---- download ------------------------------------------------------------------------------

std::string DownloadResult::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (text::iequals(key, name)) return value;
    return {};
}

namespace {

// Accepts only a whole unsigned decimal after trimming; "12x", "-1" and empty text give nothing.
std::optional<std::uint64_t> parseCount(std::string_view s) {
    const std::string t = text::trim(s);
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// "bytes START-END/TOTAL" (TOTAL may be "*").
struct ContentRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parseContentRange(const std::string& value) {
    const std::string v = text::trim(value);
    if (!text::istartsWith(v, "bytes ")) return std::nullopt;
    // Searches start after the six characters of "bytes ". For "bytes 100-199/1000", start is 100
    // and total is 1000, while END is not read.
    const auto dash = v.find('-', 6);
    const auto slash = v.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash)
        return std::nullopt;
    ContentRange r;
    const auto start = parseCount(std::string_view(v).substr(6, dash - 6));
    if (!start) return std::nullopt;
    r.start = *start;
    const std::string total = v.substr(slash + 1);
    // "*" means the total is unknown, so total stays empty.
    if (total != "*") {
        r.total = parseCount(total);
        if (!r.total) return std::nullopt;
    }
    return r;
}

// One download: the ".part" file, the hash of what it holds, and what the server said about
// the file it sends.
struct Fetch {
    const DownloadOptions& options;
    DownloadResult& result;
    int fd = -1;
    Sha256 hash;
    // written and hash describe the same bytes; restart() clears both together.
    std::uint64_t written = 0; // bytes in the .part file

    // What the server said of the file (kept across resumed attempts).
    std::string validator;                // strong ETag or Last-Modified, for If-Range
    std::optional<std::uint64_t> total;   // its whole size
    std::string serverDigest;             // Repr-Digest's SHA-256, hex

    // Per attempt.
    CURL* curl = nullptr;
    // Cleared before each attempt, so each reply is judged once, either at its first body byte or
    // after a reply without a body.
    bool judged = false; // the reply's status has been looked at
    bool resuming = false;

    Fetch(const DownloadOptions& o, DownloadResult& r) : options(o), result(r) {}

    // Only the first failure is kept, so a later close or cleanup error does not hide the cause.
    // It returns false so that callers can return its result directly.
    bool fail(DownloadFailure kind, std::string why) {
        if (result.failure == DownloadFailure::None) {
            result.failure = kind;
            result.error = std::move(why);
        }
        return false;
    }

    bool restart() {
        // Empties the part file and forgets what the server said, for a reply that carries the
        // whole file again.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            return fail(DownloadFailure::Local, std::string("cannot rewrite: ") + std::strerror(errno));
        written = 0;
        hash.reset();
        validator.clear();
        total.reset();
        serverDigest.clear();
        return true;
    }

    // Looks at the reply before its first body byte is taken. False stops the transfer.
    bool judge() {
        judged = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        result.status = status;
        const std::string etag = result.header("ETag");
        const std::string modified = result.header("Last-Modified");
        const std::string digest = result.header("Repr-Digest");
        // A 206 must start exactly at written, and any total it gives must equal a total seen
        // earlier; otherwise the file changed between attempts.
        if (status == 206 && resuming) {
            const auto range = parseContentRange(result.header("Content-Range"));
            if (!range || range->start != written)
                return fail(DownloadFailure::Status, "the server resumed at the wrong place");
            if (range->total) {
                if (total && *total != *range->total)
                    return fail(DownloadFailure::Size, "the file changed while it was fetched");
                total = range->total;
            }
        } else if (status == 200) {
            // A whole file: the first reply, or the server would not resume (the file changed
            // or it ignores ranges).
            if (written > 0 && !restart()) return false;
            // A weak ETag (prefix W/) is not used for If-Range, so Last-Modified takes its place;
            // when neither is sent, the validator is empty and a later attempt cannot resume.
            if (!etag.empty() && !text::istartsWith(etag, "W/"))
                validator = etag;
            else
                validator = modified;
            curl_off_t length = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // -1 means there was no Content-Length, so total stays unknown.
            if (length >= 0) total = static_cast<std::uint64_t>(length);
        } else {
            // Any other status stops the download without a retry, including a 206 that arrives
            // when no range was asked for.
            return fail(DownloadFailure::Status, "HTTP status " + std::to_string(status));
        }
        // A Repr-Digest that is present but unreadable fails the download rather than being
        // ignored.
        if (!digest.empty()) {
            const auto hex = reprdigestsha256(digest);
            if (!hex) return fail(DownloadFailure::Digest, "unreadable Repr-Digest: " + digest);
            serverDigest = *hex;
        }
        if (total && options.size && *total != *options.size)
            return fail(DownloadFailure::Size, "the server declares " + std::to_string(*total) +
                                                   " bytes, " + std::to_string(*options.size) +
                                                   " expected");
        if (total && *total > options.maxBytes)
            return fail(DownloadFailure::Size, "the file is larger than allowed");
        return true;
    }

    bool take(const char* data, std::size_t n) {
        if (!judged && !judge()) return false;
        // Takes the tightest of the three bounds: maxBytes of 10 MB, an expected size of 4000 and
        // no declared total give 4000.
        const std::uint64_t limit =
            std::min({options.maxBytes, options.size.value_or(options.maxBytes),
                      total.value_or(options.maxBytes)});
        if (written + n > limit)
            return fail(DownloadFailure::Size, "more bytes than declared or expected");
        std::size_t done = 0;
        // Loops over partial writes and retries EINTR, so the hash only gets bytes that reached
        // the file.
        while (done < n) {
            const ssize_t w = ::write(fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return fail(DownloadFailure::Local, std::string("cannot write: ") + std::strerror(errno));
            done += static_cast<std::size_t>(w);
        }
        hash.update(data, n);
        written += n;
        return true;
    }
};

size_t onFileBody(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<Fetch*>(user);
    const size_t n = size * count;
    // Returning 0 makes curl abort with a write error; the reason is already recorded in result.
    return f->take(data, n) ? n : 0;
}

size_t onFileHeader(char* data, size_t size, size_t count, void* user) {
    auto* f = static_cast<Fetch*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    // Handles headers the same way as onHeader, but fills the download result that judge() reads.
    if (line.rfind("HTTP/", 0) == 0) {
        f->result.headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        f->result.headers.emplace_back(text::trim(line.substr(0, colon)),
                                       text::trim(line.substr(colon + 1)));
    return n;
}

int onFileProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* f = static_cast<Fetch*>(user);
    // Reports the bytes in the part file, counting earlier attempts, against the declared total,
    // or against 0 when it is unknown.
    if (f->options.progress) f->options.progress(f->written, f->total.value_or(0));
    return f->options.cancel && f->options.cancel->load() ? 1 : 0;
}

bool cancelled(const DownloadOptions& o) { return o.cancel && o.cancel->load(); }

// Waits a little before another attempt, returning early when cancelled.
void pause(const DownloadOptions& o, int attempt) {
    // The wait grows with the attempt: 100 ms before the second attempt and 200 ms before the
    // third. Cancel is polled every 10 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 * attempt);
    while (std::chrono::steady_clock::now() < until && !cancelled(o))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

DownloadResult download(const std::string& url, const std::string& target,
                        const DownloadOptions& options) {
    globalInit();
    DownloadResult result;
    Fetch f(options, result);
    const std::string part = target + ".part";
    ::unlink(part.c_str()); // never taken for a part of this file
    // O_TRUNC starts from an empty file even if the unlink above did not remove an old one.
    f.fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f.fd < 0) {
        f.fail(DownloadFailure::Local, part + ": " + std::strerror(errno));
        return result;
    }

    // An attempt ends in success, in a recorded failure, or in a transport error; only a transport
    // error leads to another attempt.
    for (int attempt = 0;; ++attempt) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            f.fail(DownloadFailure::Local, "curl_easy_init failed");
            break;
        }
        char errbuf[CURL_ERROR_SIZE] = {};
        curl_slist* headerList = nullptr;
        for (const auto& h : options.headers)
            headerList = curl_slist_append(headerList, h.c_str());
        // Continue where the dropped connection left off, if the server can tell us that the
        // file is still the same one; otherwise fetch it whole again.
        f.resuming = f.written > 0 && !f.validator.empty();
        // Without a validator a partial file cannot be continued, so it is emptied and fetched
        // whole.
        if (f.written > 0 && !f.resuming && !f.restart()) {
            curl_slist_free_all(headerList);
            curl_easy_cleanup(curl);
            break;
        }
        if (f.resuming) {
            headerList = curl_slist_append(headerList,
                                           ("Range: bytes=" + std::to_string(f.written) + "-").c_str());
            headerList = curl_slist_append(headerList, ("If-Range: " + f.validator).c_str());
        }
        f.curl = curl;
        // judged and the headers belong to one attempt; written, the hash and what the server said
        // carry over to the next.
        f.judged = false;
        result.headers.clear();
        commonOptions(curl, url, errbuf);
        transferTimeouts(curl, options);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        callbacks(curl, onFileBody, onFileHeader, onFileProgress, &f);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
        if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

        const CURLcode rc = curl_easy_perform(curl);
        // A reply without a body (an empty file, or an error page-less status) is judged here.
        if (rc == CURLE_OK && !f.judged) f.judge();
        const std::string why = transportError(rc, errbuf);
        curl_slist_free_all(headerList);
        curl_easy_cleanup(curl);
        f.curl = nullptr;

        // A failure from judge() or take() is not retried, because another attempt would get the
        // same refused reply.
        if (result.failure != DownloadFailure::None) break;
        if (rc == CURLE_OK) break;
        if (cancelled(options)) {
            f.fail(DownloadFailure::Cancelled, "cancelled");
            break;
        }
        // With maxResumes of 2, attempts 0, 1 and 2 run before the download gives up.
        if (attempt >= options.maxResumes) {
            f.fail(DownloadFailure::Transport, why);
            break;
        }
        ++result.resumes;
        pause(options, attempt + 1);
        if (cancelled(options)) {
            f.fail(DownloadFailure::Cancelled, "cancelled");
            break;
        }
    }

    if (result.failure == DownloadFailure::None) {
        result.bytes = f.written;
        // hexdigest also resets the hasher, so it is read only once, here.
        result.sha256 = f.hash.hexdigest();
        // The checks run in order and only the first mismatch is reported: declared size, expected
        // size, the expected SHA-256 (case ignored), then the server's digest. requireDigest fails
        // only when neither digest was available.
        if (f.total && f.written != *f.total)
            f.fail(DownloadFailure::Size, std::to_string(f.written) + " bytes received, " +
                                              std::to_string(*f.total) + " declared");
        else if (options.size && f.written != *options.size)
            f.fail(DownloadFailure::Size, std::to_string(f.written) + " bytes received, " +
                                              std::to_string(*options.size) + " expected");
        else if (!options.sha256.empty() && !text::iequals(options.sha256, result.sha256))
            f.fail(DownloadFailure::Digest, "SHA-256 " + result.sha256 + ", " + options.sha256 +
                                                " expected");
        else if (!f.serverDigest.empty() && f.serverDigest != result.sha256)
            f.fail(DownloadFailure::Digest, "SHA-256 " + result.sha256 + ", the server declares " +
                                                f.serverDigest);
        else if (options.requireDigest && options.sha256.empty() && f.serverDigest.empty())
            f.fail(DownloadFailure::Digest, "no digest to check the file against");
    }
    if (result.failure == DownloadFailure::None) {
        // The data is flushed to disk before the target name is made to point to it.
        if (::fsync(f.fd) != 0) f.fail(DownloadFailure::Local, part + ": " + std::strerror(errno));
    }
    // The file is closed in every case, and a close error also fails the download.
    if (::close(f.fd) != 0) f.fail(DownloadFailure::Local, part + ": " + std::strerror(errno));
    if (result.failure == DownloadFailure::None &&
        ::rename(part.c_str(), target.c_str()) != 0)
        f.fail(DownloadFailure::Local, target + ": " + std::strerror(errno));
    // On any failure the part file is removed, and the target is not renamed over.
    if (result.failure != DownloadFailure::None) {
        ::unlink(part.c_str());
        result.ok = false;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace http
