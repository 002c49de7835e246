/*
 * libmicrohttpd runs FileServer with one thread per connection, and every request goes through
 * handle. POST bodies are gathered chunk by chunk into an Upload held in the connection's state
 * and answered with the setPostReply values; other requests are looked up in files_ by path plus
 * any path argument and streamed through readBody. files_, seen_, posts_ and the POST reply are
 * shared between the test thread and the connection threads under mutex_, and readers get copies.
 * Files must be registered with put before the client asks, and each response that cuts a body
 * uses up one dropCount and any nextBody.
 */
#pragma once
// A small HTTP server on loopback for transfer tests (libmicrohttpd): it serves files with
// ETag, Last-Modified and Repr-Digest, answers Range/If-Range, and can misbehave on purpose -
// cut a body after some bytes, send other bytes than its digest describes, trickle slowly. It
// also takes POSTs whole into memory, and records every request it saw.
#include "http/digest.h"

#include <microhttpd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

struct ServedFile {
    std::string body{};
    int status = 200;
    std::string etag{};         // sent when not empty
    std::string lastModified{}; // sent when not empty
    bool reprDigest = true;   // send Repr-Digest
    // The bytes the Repr-Digest describes; the body itself when empty. Setting it makes the
    // server send a body that does not match its own digest.
    std::string digestOf{};
    bool ranges = true; // answer Range (with If-Range); otherwise always the whole body
    // Cut the first `dropCount` bodies sent after `dropAfter` bytes of each.
    std::uint64_t dropAfter = 0;
    // Each response that cuts its body lowers this by one; once it reaches zero, bodies go out
    // whole.
    int dropCount = 0;
    std::chrono::milliseconds blockDelay{0}; // pause before each block of 4 KiB
    // When a body is cut, the file changes on the server to this content and ETag (when set).
    std::string nextBody{};
    std::string nextEtag{};
    std::string contentType = "application/octet-stream";
};

struct SeenRequest {
    std::string method;
    std::string target; // path and the "path" argument: "/quenly/download.action?path=X"
    std::string range;
    std::string ifRange;
};

struct ReceivedPost {
    std::string target;
    std::string contentType;
    std::string cookie;
    std::string body;
};

class FileServer {
public:
    FileServer() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port 0 lets the system pick a free port, which is read back after start, so several
        // servers can run at once, as the resume test needs.
        addr.sin_port = 0;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An internal polling thread plus a thread per connection means handle and readBody run
        // off the test thread, which is why the tables sit behind mutex_.
        daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION,
                                   0, nullptr, nullptr, &FileServer::onRequest, this,
                                   MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_NOTIFY_COMPLETED,
                                   &FileServer::onCompleted, this, MHD_OPTION_END);
        if (!daemon_) throw std::runtime_error("cannot start the test HTTP server");
        port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~FileServer() { MHD_stop_daemon(daemon_); }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

    // Files by request target; a download.action file is keyed "/quenly/download.action?path=NAME".
    void put(const std::string& target, ServedFile file) {
        std::lock_guard lock(mutex_);
        files_[target] = std::move(file);
    }
    void remove(const std::string& target) {
        std::lock_guard lock(mutex_);
        files_.erase(target);
    }
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<ReceivedPost> posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    // The answer to POSTs.
    void setPostReply(int status, std::string body) {
        std::lock_guard lock(mutex_);
        postStatus_ = status;
        postReply_ = std::move(body);
    }

private:
    // One response's bytes, owned by the response through the callback and deleted by freeBody;
    // dropAt is an offset into these bytes where the stream is cut, and UINT64_MAX means never.
    struct Body {
        std::string bytes;
        std::uint64_t dropAt = UINT64_MAX;
        std::chrono::milliseconds delay{0};
    };
    // Collects one POST body across the repeated handle calls of a connection; onCompleted frees
    // it.
    struct Upload {
        std::string body;
    };

    // An absent value and an empty one both come back as an empty string.
    static std::string value(MHD_Connection* c, MHD_ValueKind kind, const char* key) {
        const char* v = MHD_lookup_connection_value(c, kind, key);
        return v ? std::string(v) : std::string();
    }

    // Hands out at most 4096 bytes per call and never crosses dropAt. With dropAt 70000 and pos
    // 69632, n is cut from 4096 to 368, so exactly 70000 bytes go out before the error ends the
    // body early.
    static ssize_t readBody(void* cls, std::uint64_t pos, char* buf, std::size_t max) {
        auto* b = static_cast<Body*>(cls);
        // The cut is checked before the end of the stream, so a dropAt equal to the body's length
        // still ends in an error and not a clean finish.
        if (pos >= b->dropAt) return MHD_CONTENT_READER_END_WITH_ERROR;
        if (pos >= b->bytes.size()) return MHD_CONTENT_READER_END_OF_STREAM;
        // The pause comes before every block, so a 1 MiB body with a 2 ms delay waits 256 times.
        if (b->delay.count()) std::this_thread::sleep_for(b->delay);
        std::uint64_t n = std::min<std::uint64_t>({max, 4096, b->bytes.size() - pos});
        if (b->dropAt != UINT64_MAX) n = std::min<std::uint64_t>(n, b->dropAt - pos);
        std::memcpy(buf, b->bytes.data() + pos, n);
        return static_cast<ssize_t>(n);
    }
    static void freeBody(void* cls) { delete static_cast<Body*>(cls); }

    // Runs at the end of every request; only POSTs leave an Upload in the state, and for other
    // requests it is null, which delete accepts.
    static void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<Upload*>(*state);
        *state = nullptr;
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char* data, std::size_t* size, void** state) {
        return static_cast<FileServer*>(cls)->handle(c, url, method, data, size, state);
    }

    MHD_Result handle(MHD_Connection* c, const char* url, const char* method, const char* data,
                      std::size_t* size, void** state) {
        std::string target = url;
        const std::string pathArg = value(c, MHD_GET_ARGUMENT_KIND, "path");
        if (!pathArg.empty()) target += "?path=" + pathArg;

        if (std::strcmp(method, "POST") == 0) {
            // The first call for a POST brings no data; returning MHD_YES without queuing a
            // response lets the body arrive in later calls.
            if (!*state) {
                *state = new Upload;
                return MHD_YES;
            }
            auto* up = static_cast<Upload*>(*state);
            // Setting *size to 0 marks the chunk as consumed; the final call has *size zero, and
            // only then is the reply sent.
            if (*size) {
                up->body.append(data, *size);
                *size = 0;
                return MHD_YES;
            }
            std::string reply;
            int status = 200;
            {
                std::lock_guard lock(mutex_);
                // The body is moved out, so the Upload freed in onCompleted is already empty.
                posts_.push_back({target, value(c, MHD_HEADER_KIND, "Content-Type"),
                                  value(c, MHD_HEADER_KIND, "Cookie"), std::move(up->body)});
                seen_.push_back({method, target, "", ""});
                reply = postReply_;
                status = postStatus_;
            }
            // MUST_COPY is needed because reply is a local that dies when handle returns.
            MHD_Response* r = MHD_create_response_from_buffer(reply.size(), reply.data(),
                                                              MHD_RESPMEM_MUST_COPY);
            const MHD_Result ret = MHD_queue_response(c, static_cast<unsigned>(status), r);
            MHD_destroy_response(r);
            return ret;
        }

        const std::string range = value(c, MHD_HEADER_KIND, "Range");
        const std::string ifRange = value(c, MHD_HEADER_KIND, "If-Range");
        ServedFile file;
        bool found = false;
        std::uint64_t dropAt = UINT64_MAX;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({method, target, range, ifRange});
            auto it = files_.find(target);
            if (it != files_.end()) {
                found = true;
                file = it->second;
                // The copy in file is taken first, so this response still serves the old body and
                // uses the cut at dropAfter, while the stored entry switches to nextBody and
                // nextEtag for the next request. In the changed-file test, the retry's If-Range of
                // "v1" then meets etag "v2" and gets the whole new body.
                if (it->second.dropCount > 0) {
                    --it->second.dropCount;
                    dropAt = file.dropAfter;
                    if (!it->second.nextBody.empty()) {
                        it->second.body = std::move(it->second.nextBody);
                        it->second.etag = it->second.nextEtag;
                        it->second.nextBody.clear();
                    }
                }
            }
        }
        if (!found) {
            static const char missing[] = "not found";
            // PERSISTENT fits because the static array outlives the response.
            MHD_Response* r = MHD_create_response_from_buffer(sizeof missing - 1,
                                                              const_cast<char*>(missing),
                                                              MHD_RESPMEM_PERSISTENT);
            const MHD_Result ret = MHD_queue_response(c, MHD_HTTP_NOT_FOUND, r);
            MHD_destroy_response(r);
            return ret;
        }

        std::uint64_t start = 0;
        unsigned status = static_cast<unsigned>(file.status);
        // Only open-ended ranges of the form bytes=N- are honoured, and only for files served with
        // status 200; anything else gets the whole body with the configured status.
        if (file.ranges && status == 200 && range.rfind("bytes=", 0) == 0 &&
            range.back() == '-') {
            // If-Range matches when it is absent, equals the ETag, or equals a non-empty
            // Last-Modified, so a weak ETag case can still resume through its date.
            const bool same = ifRange.empty() || ifRange == file.etag ||
                              (!file.lastModified.empty() && ifRange == file.lastModified);
            // Takes the digits between "bytes=" and the trailing '-': for "bytes=70000-", length
            // 12, substr(6, 5) is "70000".
            const std::uint64_t from = std::stoull(range.substr(6, range.size() - 7));
            // A start at or past the end of the body falls back to status 200 with the whole body.
            if (same && from < file.body.size()) {
                start = from;
                status = MHD_HTTP_PARTIAL_CONTENT;
            }
        }
        // dropAt stays relative to the tail that is sent, so a resumed response is cut after
        // another dropAfter bytes, not at absolute offset dropAfter.
        auto* body = new Body{file.body.substr(start), dropAt, file.blockDelay};
        MHD_Response* r = MHD_create_response_from_callback(body->bytes.size(), 4096,
                                                            &FileServer::readBody, body,
                                                            &FileServer::freeBody);
        MHD_add_response_header(r, "Content-Type", file.contentType.c_str());
        if (!file.etag.empty()) MHD_add_response_header(r, "ETag", file.etag.c_str());
        if (!file.lastModified.empty())
            MHD_add_response_header(r, "Last-Modified", file.lastModified.c_str());
        if (file.ranges) MHD_add_response_header(r, "Accept-Ranges", "bytes");
        // The digest always covers the whole body, or digestOf, even in a partial response; the
        // hex is turned into raw bytes and base64-encoded inside sha-256=:...:.
        if (file.reprDigest) {
            http::Sha256 h;
            const std::string& of = file.digestOf.empty() ? file.body : file.digestOf;
            h.update(of.data(), of.size());
            std::string raw;
            const std::string hex = h.hexdigest();
            for (std::size_t i = 0; i < hex.size(); i += 2)
                raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            MHD_add_response_header(r, "Repr-Digest",
                                    ("sha-256=:" + http::base64encode(raw) + ":").c_str());
        }
        if (status == MHD_HTTP_PARTIAL_CONTENT) {
            // For a 204800-byte file resumed at 70000 this gives "bytes 70000-204799/204800".
            const std::string cr = "bytes " + std::to_string(start) + "-" +
                                   std::to_string(file.body.size() - 1) + "/" +
                                   std::to_string(file.body.size());
            MHD_add_response_header(r, "Content-Range", cr.c_str());
        }
        const MHD_Result ret = MHD_queue_response(c, status, r);
        MHD_destroy_response(r);
        return ret;
    }

    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, ServedFile> files_;
    std::vector<SeenRequest> seen_;
    std::vector<ReceivedPost> posts_;
    // Until setPostReply is called, POSTs are answered with 200 and SUCCESS[1].
    int postStatus_ = 200;
    std::string postReply_ = "SUCCESS[1]";
};

} // namespace testhttp
