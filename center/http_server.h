#pragma once
// The center's HTTP/1.1 server: an accept loop and one thread per connection, built to stay
// responsive under slow, hostile or heavy clients.
//
// - A request head must arrive whole within the header timeout, however slowly it trickles
//   in; an idle kept-alive connection is closed after the keep-alive timeout; every later read
//   or write waits at most the read or write timeout.
// - At most `maxConnections` connections are served at once; one more is answered
//   "503 Service Unavailable" at once and closed.
// - Each route says whether it takes a body and how large one may be. A body is refused by
//   its declared length (413) - or by the route's check of the request head - before a byte
//   of it is read; bodies without a declared length are refused (411).
// - A route taking a file body receives it as multipart/form-data streamed to files in the
//   spool directory, never whole in memory; the files are removed when the handler returns.
#include "multipart.h"

#include <atomic>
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

namespace center::http {

struct Limits {
    std::chrono::milliseconds headerTimeout{10000};   // a whole request head
    std::chrono::milliseconds readTimeout{30000};     // each wait for more body bytes
    std::chrono::milliseconds writeTimeout{30000};    // each wait for the client to take bytes
    std::chrono::milliseconds keepAliveTimeout{5000}; // idle between two requests
    std::size_t maxConnections = 64;
    std::size_t maxHeadBytes = 16 * 1024;
    int maxRequestsPerConnection = 100;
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
    std::string body;                               // a body the route keeps in memory
    Multipart form;                                 // a body the route streams to files

    // The value of the first header of that name (compared without regard to case), or "".
    std::string header(std::string_view name) const;
    bool hasParam(const std::string& key) const { return params.count(key) > 0; }
    std::size_t paramCount(const std::string& key) const { return params.count(key); }
    std::string param(const std::string& key) const; // the first value, or ""
};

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
    // whole, streamed in blocks. Throws std::runtime_error when it cannot be read.
    void sendFile(const std::filesystem::path& file, const std::string& contentType);
    // The open file of sendFile (-1 when none) and its size.
    int fileFd() const { return fileFd_; }
    std::uint64_t fileSize() const { return fileSize_; }
    // Sends only `length` bytes of the file from `offset` (within the file).
    void setFileRange(std::uint64_t offset, std::uint64_t length);
    // Bytes the reply body carries.
    std::uint64_t contentLength() const;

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
    None,   // a request declaring a body is refused
    Memory, // read into Request::body, at most maxBody bytes
    Form,   // multipart/form-data streamed into Request::form, at most maxBody bytes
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
    // Called after each reply with what was sent (never with the query string).
    void setLogger(std::function<void(const Request&, const Response&)> logger);
    // Turns an exception escaping a handler into a reply.
    void setExceptionHandler(
        std::function<void(const Request&, Response&, const std::string& what)> handler);

    // Binds `host`:`port` (0 picks a free port) and returns the bound port. Throws
    // std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when serving failed.
    bool run();
    bool isRunning() const { return running_; }
    // May be called from any thread; ends run() once every connection has closed.
    void stop();

private:
    struct Connection;
    void serveConnection(int fd, std::string remote, std::uint64_t id);
    void joinEnded();
    bool serveOne(Connection& c, bool first, bool mayKeep);
    bool readBody(Connection& c, const Route& route, Request& req, Response& res);
    void reply(Connection& c, Request& req, Response& res, bool keepAlive);
    void refuse(Connection& c, Request& req, Response& res, int status);
    const Route* find(const std::string& method, const std::string& path, bool& pathKnown) const;

    Limits limits_;
    std::filesystem::path spoolDir_;
    std::vector<Route> routes_;
    std::function<void(const Request&, const Response&)> logger_;
    std::function<void(const Request&, Response&, const std::string&)> onException_;

    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable allClosed_;
    std::set<int> open_; // sockets of the connections being served
    std::map<std::uint64_t, std::thread> threads_; // one a connection, until joined
    std::vector<std::uint64_t> ended_;             // threads whose connection has closed
    std::uint64_t nextThread_ = 0;
};

} // namespace center::http
