#pragma once
// The center's HTTP/1.1 server on GNU libmicrohttpd (one thread per connection), bounded
// against slow, hostile or heavy clients:
//
// - At most `maxConnections` connections are served at once; one more is answered
//   "503 Service Unavailable" at once and closed. One address holds at most
//   `maxConnectionsPerAddress` connections; more are closed as they come.
// - A request head must arrive whole within the header timeout, however slowly it trickles in
//   (408 otherwise); an idle kept-alive connection is closed after the keep-alive timeout; a
//   body that stalls longer than the read timeout ends with 408; a client that does not take
//   its reply for that long is dropped.
// - Each route says whether it takes a body and how large one may be. A body is refused by its
//   declared length (413), or by the route's check of the request head, before a byte of it is
//   read; bodies without a declared length are refused (411).
// - A route taking a file body receives it as multipart/form-data through the library's post
//   processor, streamed to files in the spool directory, never whole in memory; the files are
//   removed when the request ends.
//
// The request target (path and query) is decoded here, from the bytes the client sent.
#include "multipart.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace center::http {

struct Limits {
    std::chrono::milliseconds headerTimeout{10000};   // a whole request head
    std::chrono::milliseconds readTimeout{30000};     // each wait for body bytes or reply room
    std::chrono::milliseconds keepAliveTimeout{5000}; // idle between two requests
    std::size_t maxConnections = 64;
    std::size_t maxConnectionsPerAddress = 16;
    int maxRequestsPerConnection = 100;
};

// Deliberately slow or broken transfers, for testing clients (off by default).
struct Shaping {
    std::uint64_t bytesPerSecond = 0; // each request body and file reply; 0 is unlimited
    std::uint64_t cutUploadsAfter = 0; // bytes of a request body after which it is cut
    int uploadsToCut = 0;              // ... for the first this many bodies
    std::uint64_t cutDownloadsAfter = 0; // bytes of a file reply after which it is cut
    int downloadsToCut = 0;              // ... for the first this many replies
};

struct Request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded, without the query
    std::string version; // "HTTP/1.1"
    std::string remoteAddr;
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params; // the query, decoded
    std::uint64_t declaredLength = 0;               // Content-Length, 0 when none
    Multipart form;                                 // a body the route streams to files

    // The value of the first header of that name (compared without regard to case), or "".
    std::string header(std::string_view name) const;
    bool hasParam(const std::string& key) const { return params.count(key) > 0; }
    std::size_t paramCount(const std::string& key) const { return params.count(key); }
    std::string param(const std::string& key) const; // the first value, or ""
};

// Splits a request target into its decoded path and query parameters: %XX sequences decoded
// (a malformed one stays as written), "+" a blank in the query, empty items skipped.
void parseTarget(std::string_view target, std::string& path,
                 std::multimap<std::string, std::string>& params);

class Response {
public:
    Response() = default;
    ~Response();
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void setContent(std::string text, const std::string& contentType);
    void setHeader(const std::string& name, const std::string& value);
    void setRedirect(const std::string& location, int code = 302);
    // Sends the file as it is now: opened here, so a file replaced meanwhile still goes out
    // whole. Throws std::runtime_error when it cannot be read.
    void sendFile(const std::filesystem::path& file, const std::string& contentType);
    // The open file of sendFile (-1 when none) and its size.
    int fileFd() const { return fileFd_; }
    std::uint64_t fileSize() const { return fileSize_; }
    // Sends only `length` bytes of the file from `offset` (within the file).
    void setFileRange(std::uint64_t offset, std::uint64_t length);
    // Bytes the reply body carries.
    std::uint64_t contentLength() const;
    // Drops body, file and headers (a handler failed half-way).
    void reset();

private:
    friend class Server;
    int fileFd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::uint64_t fileOffset_ = 0;
    std::uint64_t fileLength_ = 0;
};

using Handler = std::function<void(const Request&, Response&)>;
// Looks at the request head before any body byte is read; returns false to refuse it with
// the reply it has put into the response.
using HeadCheck = std::function<bool(const Request&, Response&)>;

enum class Body {
    None, // a request declaring a body is refused
    Form, // multipart/form-data streamed into Request::form, at most maxBody bytes
};

struct Route {
    std::string method; // "GET", "POST"
    std::string path;   // exact, decoded
    Handler handler;
    Body body = Body::None;
    std::uint64_t maxBody = 0;
    HeadCheck check; // optional
};

class Server {
public:
    // `spoolDir` receives streamed bodies; it must exist.
    Server(Limits limits, std::filesystem::path spoolDir);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void route(Route r);
    void setShaping(const Shaping& shaping);
    // Called after each request with the status and body bytes it was answered with. A head
    // that ran out of time is reported with method and path "-".
    void setLogger(std::function<void(const Request&, int status, std::uint64_t bytes)> logger);
    // Turns an exception escaping a handler into a reply.
    void setExceptionHandler(
        std::function<void(const Request&, Response&, const std::string& what)> handler);

    // Binds `host`:`port` (0 picks a free port) and returns the bound port. Throws
    // std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when serving failed.
    bool run();
    bool isRunning() const;
    // May be called from any thread; ends run(), which closes every connection.
    void stop();

    // What the library calls; not for other callers.
    struct Connection;
    struct Exchange;
    void* onUri(const char* uri, MHD_Connection* c);
    void onConnection(MHD_Connection* c, void** context, bool started);
    int onRequest(MHD_Connection* c, const char* method, const char* version,
                  const char* data, std::size_t* size, void** exchange);
    void onCompleted(MHD_Connection* c, void** exchange);

private:
    int answer(MHD_Connection* c, Exchange& x, Connection* conn);
    int refuse(MHD_Connection* c, Exchange& x, Connection* conn, int status);
    MHD_Response* fileResponse(Response& res);
    unsigned libraryTimeout() const;
    void runHandler(Exchange& x);
    void replying(Connection* conn);
    const Route* find(const std::string& method, const std::string& path, bool& pathKnown) const;
    void watch();
    void closeLate(Connection& c, bool timedOut);

    Limits limits_;
    Shaping shaping_;
    std::filesystem::path spoolDir_;
    std::vector<Route> routes_;
    std::function<void(const Request&, int, std::uint64_t)> logger_;
    std::function<void(const Request&, Response&, const std::string&)> onException_;

    int listenFd_ = -1;
    MHD_Daemon* daemon_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool stopping_ = false;
    std::set<Connection*> open_; // every connection between its start and its end
    // Sockets of ended connections kept open a moment (see kLinger), with their deadline.
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> lingering_;
    std::thread watcher_;
};

} // namespace center::http
