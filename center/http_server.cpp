#include "http_server.h"

#include "text/textutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace center::http {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// Free space a streamed body must leave on the spool's file system.
constexpr std::uint64_t kSpoolReserve = 64ull << 20;
// After a refusal the client may still be sending its body: the connection is kept (unread)
// this long at most, so the reply reaches the client before the connection is reset.
constexpr auto kLingerTime = std::chrono::seconds(2);

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded (a malformed one stays as written); in a query "+" is a blank.
std::string percentDecode(std::string_view s, bool plusIsBlank) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (plusIsBlank && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::multimap<std::string, std::string> parseQuery(std::string_view q) {
    std::multimap<std::string, std::string> out;
    while (!q.empty()) {
        const auto amp = q.find('&');
        const std::string_view item = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        out.emplace(percentDecode(item.substr(0, eq), true),
                    eq == std::string_view::npos ? std::string()
                                                 : percentDecode(item.substr(eq + 1), true));
    }
    return out;
}

const char* reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
    default:
        return "Unknown";
    }
}

// Milliseconds left until `deadline`, for poll(): at least 0.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Waits until `fd` is ready for `events` or `deadline` passes. Once the deadline has passed
// it is false even when bytes are waiting: a client that keeps trickling cannot extend it.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, msLeft(deadline));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool headerValueSafe(std::string_view v) {
    return v.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------

std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::iequals(k, name)) return v;
    return {};
}

std::string Request::param(const std::string& key) const {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

Response::~Response() {
    if (fileFd_ >= 0) ::close(fileFd_);
}

void Response::setContent(std::string text, const std::string& contentType) {
    body = std::move(text);
    setHeader("Content-Type", contentType);
}

void Response::setHeader(const std::string& name, const std::string& value) {
    for (auto& [k, v] : headers)
        if (text::iequals(k, name)) {
            v = value;
            return;
        }
    headers.emplace_back(name, value);
}

void Response::setRedirect(const std::string& location, int code) {
    status = code;
    setHeader("Location", location);
}

void Response::sendFile(const fs::path& file, const std::string& contentType) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot read " + file.string());
    }
    if (fileFd_ >= 0) ::close(fileFd_);
    fileFd_ = fd;
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    fileOffset_ = 0;
    fileLength_ = fileSize_;
    body.clear();
    setHeader("Content-Type", contentType);
}

void Response::setFileRange(std::uint64_t offset, std::uint64_t length) {
    fileOffset_ = std::min(offset, fileSize_);
    fileLength_ = std::min(length, fileSize_ - fileOffset_);
}

std::uint64_t Response::contentLength() const {
    return fileFd_ >= 0 ? fileLength_ : body.size();
}

// ---------------------------------------------------------------------------------------

struct Server::Connection {
    int fd;
    std::string remote;
    Clock::time_point accepted;
    std::string in;           // received, not yet used
    bool bodyPending = false; // the current request's body was not read
};

Server::Server(Limits limits, fs::path spoolDir)
    : limits_(limits), spoolDir_(std::move(spoolDir)) {}

Server::~Server() {
    stop();
    std::unique_lock lock(mutex_);
    allClosed_.wait(lock, [&] { return open_.empty(); });
    lock.unlock();
    joinEnded();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void Server::route(Route r) {
    routes_.push_back(std::move(r));
}

void Server::setLogger(std::function<void(const Request&, const Response&)> logger) {
    logger_ = std::move(logger);
}

void Server::setExceptionHandler(
    std::function<void(const Request&, Response&, const std::string&)> handler) {
    onException_ = std::move(handler);
}

int Server::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error("cannot listen on " + host + ":" + service + ": " +
                                 ::gai_strerror(rc));
    int err = 0;
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            err = errno;
            ::close(fd);
            continue;
        }
        listenFd_ = fd;
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0)
        throw std::runtime_error("cannot listen on " + host + ":" + service + ": " +
                                 std::strerror(err));
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    const int bound = addr.ss_family == AF_INET6
                          ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                          : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    return bound;
}

void Server::stop() {
    stopping_ = true;
    if (wakeWrite_ >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(wakeWrite_, &c, 1);
    }
}

bool Server::run() {
    if (listenFd_ < 0) return false;
    running_ = true;
    bool ok = true;
    while (!stopping_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (p[1].revents) break;
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) continue; // the client gave up, or a descriptor shortage: keep serving
        char host[INET6_ADDRSTRLEN] = "?";
        if (addr.ss_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, host,
                        sizeof host);
        else if (addr.ss_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, host,
                        sizeof host);
        {
            std::lock_guard lock(mutex_);
            if (open_.size() >= limits_.maxConnections) {
                // Full: say so at once rather than leave the client waiting.
                static const std::string busy =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
                    "charset=UTF-8\r\nContent-Length: 31\r\nRetry-After: 1\r\nConnection: "
                    "close\r\n\r\n503 Service Unavailable: busy\r\n";
                ::send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                continue;
            }
            open_.insert(fd);
            // The new thread files itself as ended under this lock, so it is known first.
            try {
                const std::uint64_t id = nextThread_++;
                threads_.emplace(id, std::thread([this, fd, id, remote = std::string(host)] {
                    serveConnection(fd, remote, id);
                }));
            } catch (const std::system_error&) {
                open_.erase(fd);
                ::close(fd);
            }
        }
        joinEnded();
    }
    // Wake every connection still being served and wait until all have ended.
    {
        std::unique_lock lock(mutex_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
        allClosed_.wait(lock, [&] { return open_.empty(); });
    }
    joinEnded();
    running_ = false;
    return ok;
}

void Server::joinEnded() {
    // A thread is joined rather than left to end on its own: what it still does after its
    // connection closed (the thread-local state of the libraries it used is freed) is over
    // before the server, or the program, goes away.
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        for (const std::uint64_t id : ended_) {
            const auto it = threads_.find(id);
            if (it == threads_.end()) continue;
            ended.push_back(std::move(it->second));
            threads_.erase(it);
        }
        ended_.clear();
    }
    for (std::thread& t : ended)
        t.join();
}

void Server::serveConnection(int fd, std::string remote, std::uint64_t id) {
    {
        Connection c{fd, std::move(remote), Clock::now(), {}, false};
        try {
            for (int served = 0; !stopping_ && served < limits_.maxRequestsPerConnection;
                 ++served) {
                const bool last = served + 1 == limits_.maxRequestsPerConnection;
                if (!serveOne(c, served == 0, !last)) break;
            }
        } catch (const std::exception&) {
            // an unexpected failure ends this connection only
        }
    }
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
    ended_.push_back(id);
    if (open_.empty()) allClosed_.notify_all();
}

const Route* Server::find(const std::string& method, const std::string& path,
                          bool& pathKnown) const {
    pathKnown = false;
    for (const Route& r : routes_) {
        if (r.path != path) continue;
        pathKnown = true;
        if (r.method == method) return &r;
    }
    return nullptr;
}

void Server::refuse(Connection& c, Request& req, Response& res, int status) {
    res.status = status;
    reply(c, req, res, false);
}

// Reads, routes and answers one request. Returns whether the connection stays open, which it
// may only when `mayKeep`.
bool Server::serveOne(Connection& c, bool first, bool mayKeep) {
    // ---- the request head, within the header timeout however slowly it comes ------------
    if (!first && c.in.empty() && !waitFor(c.fd, POLLIN, Clock::now() + limits_.keepAliveTimeout))
        return false;
    const auto deadline = (first ? c.accepted : Clock::now()) + limits_.headerTimeout;
    Request req;
    req.remoteAddr = c.remote;
    Response res;
    std::size_t headEnd = std::string::npos, sepLen = 0;
    char buf[16 * 1024];
    while (true) {
        // Blank lines before a request are allowed and skipped.
        while (c.in.compare(0, 2, "\r\n") == 0)
            c.in.erase(0, 2);
        while (!c.in.empty() && c.in.front() == '\n')
            c.in.erase(0, 1);
        const auto crlf = c.in.find("\r\n\r\n");
        const auto lf = c.in.find("\n\n");
        headEnd = std::min(crlf, lf);
        sepLen = headEnd == crlf ? 4 : 2;
        if (headEnd != std::string::npos) break;
        if (c.in.size() > limits_.maxHeadBytes) {
            refuse(c, req, res, 431);
            return false;
        }
        if (!waitFor(c.fd, POLLIN, deadline)) {
            if (!c.in.empty()) refuse(c, req, res, 408);
            return false;
        }
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        c.in.append(buf, static_cast<std::size_t>(n));
    }
    if (headEnd > limits_.maxHeadBytes) {
        refuse(c, req, res, 431);
        return false;
    }
    const std::string head = c.in.substr(0, headEnd);
    c.in.erase(0, headEnd + sepLen);

    // ---- request line and headers ---------------------------------------------------------
    std::string_view rest = head;
    auto nextLine = [&rest] {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    const std::string_view requestLine = nextLine();
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
        requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
        refuse(c, req, res, 400);
        return false;
    }
    req.method = std::string(requestLine.substr(0, sp1));
    req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    req.version = std::string(requestLine.substr(sp2 + 1));
    if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") {
        refuse(c, req, res, req.version.rfind("HTTP/", 0) == 0 ? 505 : 400);
        return false;
    }
    if (req.method.empty() || req.target.empty() || req.target.front() != '/') {
        refuse(c, req, res, 400);
        return false;
    }
    bool lengthSeen = false, chunked = false;
    while (!rest.empty()) {
        const std::string_view line = nextLine();
        const auto colon = line.find(':');
        if (line.empty() || line.front() == ' ' || line.front() == '\t' ||
            colon == std::string_view::npos || colon == 0 ||
            line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
            refuse(c, req, res, 400);
            return false;
        }
        std::string name(line.substr(0, colon));
        std::string value(trim(line.substr(colon + 1)));
        if (text::iequals(name, "Content-Length")) {
            if (value.empty() || value.size() > 18 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                refuse(c, req, res, 400);
                return false;
            }
            const std::uint64_t n = std::stoull(value);
            if (lengthSeen && n != req.declaredLength) {
                refuse(c, req, res, 400);
                return false;
            }
            lengthSeen = true;
            req.declaredLength = n;
        } else if (text::iequals(name, "Transfer-Encoding")) {
            chunked = true;
        }
        req.headers.emplace_back(std::move(name), std::move(value));
    }
    const auto q = req.target.find('?');
    req.path = percentDecode(std::string_view(req.target).substr(0, q), false);
    if (q != std::string::npos) req.params = parseQuery(std::string_view(req.target).substr(q + 1));

    const std::string connection = req.header("Connection");
    const bool keepAlive =
        mayKeep && (req.version == "HTTP/1.1" ? !text::iequals(connection, "close")
                                              : text::iequals(connection, "keep-alive"));
    // A body of unknown length cannot be bounded before it is read.
    if (chunked) {
        c.bodyPending = true;
        refuse(c, req, res, 411);
        return false;
    }
    c.bodyPending = req.declaredLength > 0;

    // ---- route and body ---------------------------------------------------------------
    bool pathKnown = false;
    const Route* route = find(req.method, req.path, pathKnown);
    if (!route) {
        refuse(c, req, res, pathKnown ? 405 : 404);
        return false;
    }
    if (req.declaredLength > 0 &&
        (route->body == Body::None || req.declaredLength > route->maxBody)) {
        refuse(c, req, res, 413);
        return false;
    }
    std::string boundary;
    if (route->body == Body::Form && req.declaredLength > 0) {
        boundary = Multipart::boundaryOf(req.header("Content-Type"));
        if (boundary.empty()) {
            refuse(c, req, res, 415);
            return false;
        }
    }
    if (route->check && !route->check(req, res)) {
        reply(c, req, res, keepAlive && !c.bodyPending);
        return keepAlive && !c.bodyPending;
    }
    if (route->body == Body::Form && req.declaredLength > 0) {
        struct statvfs vfs {};
        if (::statvfs(spoolDir_.c_str(), &vfs) == 0 &&
            static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize <
                req.declaredLength + kSpoolReserve) {
            refuse(c, req, res, 507);
            return false;
        }
    }
    if (req.declaredLength > 0 && !readBody(c, *route, req, res)) return false;

    // ---- the handler ----------------------------------------------------------------------
    try {
        route->handler(req, res);
    } catch (const std::exception& e) {
        res.status = 500;
        res.headers.clear();
        res.body.clear();
        if (res.fileFd_ >= 0) ::close(res.fileFd_);
        res.fileFd_ = -1;
        if (onException_) onException_(req, res, e.what());
    }
    req.form = Multipart(); // the spooled files go now, before the reply's time on the wire
    reply(c, req, res, keepAlive);
    return keepAlive;
}

// Reads the declared body into the request. On failure answers (when the client can still
// hear it) and returns false: the connection closes.
bool Server::readBody(Connection& c, const Route& route, Request& req, Response& res) {
    if (text::iequals(req.header("Expect"), "100-continue") && c.in.empty()) {
        static const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(c.fd, go.data(), go.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(go.size()))
            return false;
    }
    std::uint64_t left = req.declaredLength;
    const bool form = route.body == Body::Form;
    if (form)
        req.form.start(Multipart::boundaryOf(req.header("Content-Type")), spoolDir_);
    else
        req.body.reserve(static_cast<std::size_t>(left));
    try {
        auto take = [&](std::string_view bytes) {
            if (form)
                req.form.feed(bytes);
            else
                req.body.append(bytes);
            left -= bytes.size();
        };
        if (!c.in.empty()) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, c.in.size()));
            take(std::string_view(c.in).substr(0, n));
            c.in.erase(0, n);
        }
        std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock)));
        while (left > 0) {
            if (!waitFor(c.fd, POLLIN, Clock::now() + limits_.readTimeout)) {
                refuse(c, req, res, 408);
                return false;
            }
            const ssize_t n =
                ::recv(c.fd, block.data(),
                       static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false; // the client went away
            take(std::string_view(block.data(), static_cast<std::size_t>(n)));
        }
        c.bodyPending = false;
        if (form) req.form.finish();
    } catch (const FormError& e) {
        res.setContent(std::string("400 Bad Request: ") + e.what() + "\n",
                       "text/plain; charset=UTF-8");
        refuse(c, req, res, 400);
        return false;
    } catch (const std::runtime_error&) {
        refuse(c, req, res, 500);
        return false;
    }
    return true;
}

void Server::reply(Connection& c, Request& req, Response& res, bool keepAlive) {
    if (res.body.empty() && res.fileFd_ < 0 && res.status >= 400)
        res.setContent(std::to_string(res.status) + " " + reason(res.status) + "\n",
                       "text/plain; charset=UTF-8");
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) {
        if (text::iequals(k, "Content-Length") || text::iequals(k, "Connection") || !headerValueSafe(k) ||
            !headerValueSafe(v))
            continue;
        head += k + ": " + v + "\r\n";
    }
    head += "Content-Length: " + std::to_string(res.contentLength()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

    auto sendAll = [&](const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t sent = ::send(c.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                p += sent;
                n -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                waitFor(c.fd, POLLOUT, Clock::now() + limits_.writeTimeout))
                continue;
            return false;
        }
        return true;
    };

    bool ok;
    if (res.fileFd_ < 0) {
        head += res.body;
        ok = sendAll(head.data(), head.size());
    } else {
        ok = sendAll(head.data(), head.size());
        std::vector<char> block(kBlock);
        const std::uint64_t end = res.fileOffset_ + res.fileLength_;
        for (std::uint64_t off = res.fileOffset_; ok && off < end;) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(block.size(), end - off));
            const ssize_t n = ::pread(res.fileFd_, block.data(), want, static_cast<off_t>(off));
            if (n < 0 && errno == EINTR) continue;
            // A file cut short under us ends the connection rather than padding the reply.
            if (n <= 0) {
                ok = false;
                break;
            }
            ok = sendAll(block.data(), static_cast<std::size_t>(n));
            off += static_cast<std::uint64_t>(n);
        }
    }
    if (logger_) logger_(req, res);
    if (!ok) {
        ::shutdown(c.fd, SHUT_RDWR);
        return;
    }
    if (!keepAlive && c.bodyPending) {
        // The client may still be sending the body it was refused. Closing now, with its
        // bytes unread, would reset the connection and could take the reply with it: the
        // reply is followed by our end of the stream, and the connection stays until the
        // client closes or a moment has passed. Not a byte of the body is read meanwhile.
        ::shutdown(c.fd, SHUT_WR);
        pollfd p{c.fd, POLLRDHUP, 0};
        const auto until = Clock::now() + kLingerTime;
        while (!stopping_ && Clock::now() < until) {
            const int rc = ::poll(&p, 1, std::min(msLeft(until), 100));
            if (rc > 0 || (rc < 0 && errno != EINTR)) break;
        }
    }
}

} // namespace center::http
