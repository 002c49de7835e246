#include "http_server.h"

#include "text/textutil.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace center::http {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// After the center ends a connection the client may still be sending (a refused body, a head
// cut off by its timeout). Closing at once, with its bytes unread, would reset the connection
// and could take the reply with it: the center keeps its end open this long at most.
constexpr auto kLinger = std::chrono::seconds(2);
// How often connections are looked at for their deadlines.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// Memory of one connection: its request head, and the buffer a body streams through.
constexpr std::size_t kConnectionMemory = 128 * 1024;
constexpr std::size_t kPostBuffer = 64 * 1024;
// Stack of a connection's thread: ample for the handlers, small beside the default 8 MiB.
constexpr std::size_t kThreadStack = 1024 * 1024;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s, bool plusIsBlank) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
            hexValue(s[i + 2]) >= 0) {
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

std::string reasonOf(int status) {
    const char* r = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
    return r && *r ? r : "Unknown";
}

// A complete reply written straight to a socket, for connections the library is not answering
// (beyond the cap, or out of time for their head).
void sendRaw(int fd, int status, const std::string& text) {
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                              "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
                              std::to_string(text.size()) +
                              (status == 503 ? "\r\nRetry-After: 1" : "") +
                              "\r\nConnection: close\r\n\r\n" + text;
    [[maybe_unused]] const ssize_t n =
        ::send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::string addressText(const sockaddr* a) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (!a) return host;
    if (a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, host, sizeof host);
    else if (a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, host,
                    sizeof host);
    return host;
}

// ---- the library's callbacks, forwarded to the server ------------------------------------

void* uriCallback(void* cls, const char* uri, MHD_Connection* c) {
    return static_cast<Server*>(cls)->onUri(uri, c);
}

void connectionCallback(void* cls, MHD_Connection* c, void** context,
                        MHD_ConnectionNotificationCode code) {
    static_cast<Server*>(cls)->onConnection(c, context, code == MHD_CONNECTION_NOTIFY_STARTED);
}

MHD_Result accessCallback(void* cls, MHD_Connection* c, const char*, const char* method,
                          const char* version, const char* data, std::size_t* size,
                          void** exchange) {
    return static_cast<Server*>(cls)->onRequest(c, method, version, data, size, exchange) != 0
               ? MHD_YES
               : MHD_NO;
}

void completedCallback(void* cls, MHD_Connection* c, void** exchange, MHD_RequestTerminationCode) {
    static_cast<Server*>(cls)->onCompleted(c, exchange);
}

MHD_Result headerCallback(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
        key ? key : "", value ? value : "");
    return MHD_YES;
}

} // namespace

// ---------------------------------------------------------------------------------------

void parseTarget(std::string_view target, std::string& path,
                 std::multimap<std::string, std::string>& params) {
    const auto q = target.find('?');
    path = percentDecode(target.substr(0, q), false);
    params.clear();
    if (q == std::string_view::npos) return;
    std::string_view rest = target.substr(q + 1);
    // A fragment is never part of a query.
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        params.emplace(percentDecode(item.substr(0, eq), true),
                       eq == std::string_view::npos ? std::string()
                                                    : percentDecode(item.substr(eq + 1), true));
    }
}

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

void Response::reset() {
    headers.clear();
    body.clear();
    if (fileFd_ >= 0) ::close(fileFd_);
    fileFd_ = -1;
    fileSize_ = fileOffset_ = fileLength_ = 0;
}

// ---------------------------------------------------------------------------------------

struct Server::Connection {
    enum class State {
        Head,    // waiting for a request head (deadline: the whole head)
        Body,    // receiving a body (lastData: the last bytes)
        Reply,   // the handler runs or the reply goes out (the library's own timeout)
        Idle,    // kept alive between requests (deadline: the keep-alive time)
        Busy,    // turned away beyond the cap (deadline: the end of the linger)
        Closing, // ended by the center; the library closes it
    };
    int fd = -1; // our own descriptor of the socket: valid until we close it
    std::string remote;
    State state = State::Head;
    bool lineSeen = false; // a request line of the current request arrived
    bool linger = false;   // the client may still be sending when the connection ends
    Clock::time_point deadline;
    Clock::time_point lastData;
    int requests = 0;
};

struct Server::Exchange {
    Request req;
    Response res;
    const Route* route = nullptr;
    MHD_PostProcessor* post = nullptr;
    bool started = false;  // the head was handled
    bool bodyTaken = false; // the body is being read
    bool answered = false;  // a reply is queued
    int failStatus = 0;    // the body turned out unacceptable: answered at its end
    std::string failText;
    std::uint64_t sentLength = 0;
    // Shaping of the body: when it began, bytes so far, where it is cut (0: never).
    Clock::time_point bodyStart;
    std::uint64_t received = 0;
    std::uint64_t cutAfter = 0;

    ~Exchange() {
        if (post) MHD_destroy_post_processor(post);
    }
};

namespace {

MHD_Result postIterator(void* cls, MHD_ValueKind, const char* key, const char* filename,
                        const char* contentType, const char*, const char* data, uint64_t off,
                        std::size_t size) {
    auto* x = static_cast<Server::Exchange*>(cls);
    if (x->failStatus) return MHD_NO;
    try {
        x->req.form.piece(key, filename, contentType, std::string_view(data ? data : "", size), off);
        return MHD_YES;
    } catch (const FormError& e) {
        x->failStatus = 400;
        x->failText = std::string("400 Bad Request: ") + e.what() + "\n";
    } catch (const std::exception&) {
        x->failStatus = 500;
    }
    return MHD_NO;
}

Server::Connection* connectionOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Server::Connection*>(info->socket_context) : nullptr;
}

} // namespace

Server::Server(Limits limits, fs::path spoolDir)
    : limits_(limits), spoolDir_(std::move(spoolDir)) {}

Server::~Server() {
    stop();
    if (daemon_) MHD_stop_daemon(daemon_);
    if (watcher_.joinable()) watcher_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void Server::route(Route r) {
    routes_.push_back(std::move(r));
}

void Server::setShaping(const Shaping& shaping) {
    shaping_ = shaping;
}

void Server::setLogger(std::function<void(const Request&, int, std::uint64_t)> logger) {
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
    return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

bool Server::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void Server::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

// The library's own timeout ends a connection whose client takes no reply bytes; the stricter
// bounds on heads and bodies are kept by watch(), which answers 408 first.
unsigned Server::libraryTimeout() const {
    return static_cast<unsigned>(std::max<long long>(1, (limits_.readTimeout.count() + 999) / 1000)) + 1;
}

bool Server::run() {
    if (listenFd_ < 0) return false;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_POLL | MHD_USE_ITC;
    if (addr.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    const unsigned timeout = libraryTimeout();
    // The library takes connections beyond the cap, which are answered 503 at once; beyond
    // this headroom it closes them unanswered.
    const unsigned hardCap =
        static_cast<unsigned>(limits_.maxConnections + std::max<std::size_t>(16, limits_.maxConnections / 4));
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &accessCallback, this, MHD_OPTION_LISTEN_SOCKET, listenFd_,
        MHD_OPTION_CONNECTION_LIMIT, hardCap, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(limits_.maxConnectionsPerAddress), MHD_OPTION_CONNECTION_TIMEOUT,
        timeout, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_THREAD_STACK_SIZE,
        kThreadStack,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_URI_LOG_CALLBACK, &uriCallback, this,
        MHD_OPTION_NOTIFY_CONNECTION, &connectionCallback, this, MHD_OPTION_NOTIFY_COMPLETED,
        &completedCallback, this, MHD_OPTION_END);
    if (!daemon_) return false;
    listenFd_ = -1; // the library closes it when it stops
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    watcher_ = std::thread([this] { watch(); });
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_; });
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    watcher_.join();
    std::lock_guard lock(mutex_);
    running_ = false;
    return true;
}

// ---- connections ------------------------------------------------------------------------

void Server::onConnection(MHD_Connection* c, void** context, bool started) {
    if (!started) {
        auto* conn = static_cast<Connection*>(*context);
        if (!conn) return;
        std::lock_guard lock(mutex_);
        open_.erase(conn);
        if (conn->linger && conn->fd >= 0) {
            // Our descriptor keeps the socket open after the library closes its own: the
            // client reads the reply and our end of the stream, and is reset only later.
            ::shutdown(conn->fd, SHUT_WR);
            lingering_.emplace_back(conn->fd, Clock::now() + kLinger);
        } else if (conn->fd >= 0) {
            ::close(conn->fd);
        }
        delete conn;
        *context = nullptr;
        return;
    }
    auto* conn = new Connection;
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* from =
        MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    conn->fd = fd ? ::fcntl(fd->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
    conn->remote = addressText(from ? from->client_addr : nullptr);
    const auto now = Clock::now();
    conn->deadline = now + limits_.headerTimeout;
    *context = conn;
    std::lock_guard lock(mutex_);
    open_.insert(conn);
    if (open_.size() > limits_.maxConnections && conn->fd >= 0) {
        // Full: say so at once rather than leave the client waiting.
        sendRaw(conn->fd, 503, "503 Service Unavailable: busy\r\n");
        ::shutdown(conn->fd, SHUT_WR);
        conn->state = Connection::State::Busy;
        conn->linger = true;
        conn->deadline = now + kLinger;
    }
}

void* Server::onUri(const char* uri, MHD_Connection* c) {
    auto* x = new Exchange;
    x->req.target = uri ? uri : "";
    if (Connection* conn = connectionOf(c)) {
        std::lock_guard lock(mutex_);
        conn->lineSeen = true;
        if (conn->state == Connection::State::Idle) {
            conn->state = Connection::State::Head;
            conn->deadline = Clock::now() + limits_.headerTimeout;
        }
    }
    return x;
}

void Server::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kWatchInterval);
        const auto now = Clock::now();
        for (Connection* conn : open_) {
            using S = Connection::State;
            const bool late =
                (conn->state == S::Head || conn->state == S::Idle || conn->state == S::Busy)
                    ? now >= conn->deadline
                    : conn->state == S::Body && now - conn->lastData >= limits_.readTimeout;
            if (!late || conn->fd < 0) continue;
            // A head cut off, or a body that stopped, is told why; an idle connection just ends.
            closeLate(*conn, conn->state == S::Body || (conn->state == S::Head && conn->lineSeen));
        }
        for (auto it = lingering_.begin(); it != lingering_.end();) {
            pollfd p{it->first, POLLRDHUP, 0};
            if (now >= it->second || ::poll(&p, 1, 0) != 0) {
                ::close(it->first);
                it = lingering_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [fd, until] : lingering_)
        ::close(fd);
    lingering_.clear();
}

// Caller holds mutex_.
void Server::closeLate(Connection& conn, bool timedOut) {
    if (timedOut) {
        sendRaw(conn.fd, 408, "408 Request Timeout\n");
        conn.linger = true;
        if (logger_) {
            Request req;
            req.method = "-";
            req.path = "-";
            req.remoteAddr = conn.remote;
            logger_(req, 408, 0);
        }
    }
    // Wakes the library's thread for this connection, which then closes it.
    ::shutdown(conn.fd, SHUT_RDWR);
    conn.state = Connection::State::Closing;
}

// ---- requests ---------------------------------------------------------------------------

const Route* Server::find(const std::string& method, const std::string& path,
                          bool& pathKnown) const {
    pathKnown = false;
    for (const Route& r : routes_) {
        if (r.path != path) continue;
        pathKnown = true;
        // HEAD is answered as GET without the body (the library leaves the body out).
        if (r.method == method || (method == "HEAD" && r.method == "GET")) return &r;
    }
    return nullptr;
}

int Server::onRequest(MHD_Connection* c, const char* method, const char* version,
                      const char* data, std::size_t* size, void** exchange) {
    auto* x = static_cast<Exchange*>(*exchange);
    if (!x) return 0; // every request passes onUri first
    Connection* conn = connectionOf(c);

    if (!x->started) {
        x->started = true;
        {
            std::lock_guard lock(mutex_);
            if (conn) {
                if (conn->state == Connection::State::Closing ||
                    conn->state == Connection::State::Busy)
                    return 0;
                conn->state = Connection::State::Body;
                conn->lastData = Clock::now();
                ++conn->requests;
                x->req.remoteAddr = conn->remote;
            }
        }
        x->req.method = method ? method : "";
        x->req.version = version ? version : "";
        MHD_get_connection_values(c, MHD_HEADER_KIND, &headerCallback, &x->req.headers);
        parseTarget(x->req.target, x->req.path, x->req.params);
        return answer(c, *x, conn);
    }

    if (*size > 0) {
        {
            std::lock_guard lock(mutex_);
            if (conn) conn->lastData = Clock::now();
        }
        std::size_t take = *size;
        const bool cut = x->cutAfter > 0 && x->received + take >= x->cutAfter;
        if (cut) take = static_cast<std::size_t>(x->cutAfter - x->received);
        // A body found unacceptable is read to its (bounded) end unused, and answered then.
        if (!x->failStatus && x->post && take > 0 &&
            MHD_post_process(x->post, data, take) != MHD_YES && !x->failStatus)
            x->failStatus = 400;
        if (x->failStatus) x->req.form = Multipart(); // its spooled files go at once
        x->received += take;
        *size = 0;
        if (cut) return 0; // the connection breaks off here
        if (shaping_.bytesPerSecond > 0)
            std::this_thread::sleep_until(
                x->bodyStart + std::chrono::microseconds(x->received * 1000000 /
                                                         shaping_.bytesPerSecond));
        return 1;
    }

    // The whole body is in.
    if (x->answered) return 1;
    if (x->post) {
        const bool complete = MHD_destroy_post_processor(x->post) == MHD_YES;
        x->post = nullptr;
        if (!complete && !x->failStatus) {
            x->failStatus = 400;
            x->failText = "400 Bad Request: the form body is incomplete\n";
        }
    }
    if (x->failStatus) {
        x->req.form = Multipart();
        if (!x->failText.empty()) x->res.setContent(x->failText, "text/plain; charset=UTF-8");
        return refuse(c, *x, conn, x->failStatus);
    }
    x->req.form.finish();
    replying(conn);
    runHandler(*x);
    return refuse(c, *x, conn, x->res.status);
}

// The head is in: routes the request, refuses it by its head, or starts taking its body.
int Server::answer(MHD_Connection* c, Exchange& x, Connection* conn) {
    Request& req = x.req;
    if (!req.header("Transfer-Encoding").empty()) return refuse(c, x, conn, 411);
    const std::string length = req.header("Content-Length");
    if (!length.empty()) {
        if (length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
            return refuse(c, x, conn, 400);
        req.declaredLength = std::stoull(length);
    }
    bool pathKnown = false;
    x.route = find(req.method, req.path, pathKnown);
    if (!x.route) return refuse(c, x, conn, pathKnown ? 405 : 404);
    const Route& route = *x.route;
    if (req.declaredLength > 0 && (route.body == Body::None || req.declaredLength > route.maxBody))
        return refuse(c, x, conn, 413);
    if (route.body == Body::Form && req.declaredLength > 0 &&
        !Multipart::isFormType(req.header("Content-Type")))
        return refuse(c, x, conn, 415);
    if (route.check) {
        bool allowed = false;
        try {
            allowed = route.check(req, x.res);
        } catch (const std::exception& e) {
            x.res.reset();
            x.res.status = 500;
            if (onException_) onException_(req, x.res, e.what());
        }
        if (!allowed) return refuse(c, x, conn, x.res.status);
    }
    if (req.declaredLength == 0) {
        replying(conn);
        runHandler(x);
        return refuse(c, x, conn, x.res.status);
    }
    x.req.form.start(spoolDir_);
    x.post = MHD_create_post_processor(c, kPostBuffer, &postIterator, &x);
    if (!x.post) return refuse(c, x, conn, 415);
    x.bodyTaken = true;
    x.bodyStart = Clock::now();
    if (shaping_.cutUploadsAfter > 0) {
        std::lock_guard lock(mutex_);
        if (shaping_.uploadsToCut > 0) {
            --shaping_.uploadsToCut;
            x.cutAfter = shaping_.cutUploadsAfter;
        }
    }
    return 1; // the library now asks for the body ("100 Continue" when the client waits)
}

// From here the handler's time and the reply's are the library's to bound, not a wait for the
// client.
void Server::replying(Connection* conn) {
    if (!conn) return;
    std::lock_guard lock(mutex_);
    if (conn->state == Connection::State::Body) conn->state = Connection::State::Reply;
}

void Server::runHandler(Exchange& x) {
    try {
        x.route->handler(x.req, x.res);
    } catch (const std::exception& e) {
        x.res.reset();
        x.res.status = 500;
        if (onException_) onException_(x.req, x.res, e.what());
    }
    x.req.form = Multipart(); // the spooled files go now, before the reply's time on the wire
}

// Queues the exchange's reply with `status`. A body left unread closes the connection.
int Server::refuse(MHD_Connection* c, Exchange& x, Connection* conn, int status) {
    Response& res = x.res;
    res.status = status;
    if (res.body.empty() && res.fileFd_ < 0 && status >= 400)
        res.setContent(std::to_string(status) + " " + reasonOf(status) + "\n",
                       "text/plain; charset=UTF-8");
    // Refused by its head, a body is never read: the connection ends after the reply.
    const bool unread = !x.bodyTaken && (x.req.declaredLength > 0 ||
                                         !x.req.header("Transfer-Encoding").empty());
    bool close = unread;
    {
        std::lock_guard lock(mutex_);
        if (conn) {
            conn->state = Connection::State::Reply;
            if (unread) conn->linger = true;
            close = close || conn->requests >= limits_.maxRequestsPerConnection;
        }
    }
    MHD_Response* r = nullptr;
    if (res.fileFd_ >= 0 && res.fileLength_ > 0) {
        r = fileResponse(res);
        if (r) res.fileFd_ = -1; // the library closes it with the reply
    } else {
        r = MHD_create_response_from_buffer(res.body.size(), res.body.data(),
                                            MHD_RESPMEM_MUST_COPY);
    }
    if (!r) return 0;
    x.sentLength = res.contentLength();
    for (const auto& [k, v] : res.headers) {
        if (text::iequals(k, "Content-Length") || text::iequals(k, "Connection") ||
            text::iequals(k, "Transfer-Encoding"))
            continue;
        MHD_add_response_header(r, k.c_str(), v.c_str()); // refuses line breaks itself
    }
    if (close) MHD_add_response_header(r, "Connection", "close");
    // The time a handler took (an upload's checks) does not count as the client's silence.
    MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT, libraryTimeout());
    const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(status), r);
    MHD_destroy_response(r);
    x.answered = true;
    return queued == MHD_YES ? 1 : 0;
}

namespace {

// A file reply sent at a given pace or broken off after some bytes.
struct ShapedFile {
    int fd;
    std::uint64_t offset;
    std::uint64_t bytesPerSecond;
    std::uint64_t cutAfter; // 0: never
    Clock::time_point start = Clock::now();
};

ssize_t readShaped(void* cls, uint64_t pos, char* buf, std::size_t max) {
    auto* f = static_cast<ShapedFile*>(cls);
    if (f->cutAfter > 0 && pos >= f->cutAfter) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (f->cutAfter > 0) max = static_cast<std::size_t>(std::min<std::uint64_t>(max, f->cutAfter - pos));
    if (f->bytesPerSecond > 0)
        std::this_thread::sleep_until(
            f->start + std::chrono::microseconds(pos * 1000000 / f->bytesPerSecond));
    const ssize_t n = ::pread(f->fd, buf, max, static_cast<off_t>(f->offset + pos));
    return n > 0 ? n : MHD_CONTENT_READER_END_WITH_ERROR;
}

void freeShaped(void* cls) {
    auto* f = static_cast<ShapedFile*>(cls);
    ::close(f->fd);
    delete f;
}

} // namespace

MHD_Response* Server::fileResponse(Response& res) {
    std::uint64_t cut = 0;
    {
        std::lock_guard lock(mutex_);
        if (shaping_.cutDownloadsAfter > 0 && shaping_.downloadsToCut > 0) {
            --shaping_.downloadsToCut;
            cut = shaping_.cutDownloadsAfter;
        }
    }
    if (shaping_.bytesPerSecond == 0 && cut == 0)
        return MHD_create_response_from_fd_at_offset64(res.fileLength_, res.fileFd_,
                                                       res.fileOffset_);
    auto* f = new ShapedFile{res.fileFd_, res.fileOffset_, shaping_.bytesPerSecond, cut};
    MHD_Response* r =
        MHD_create_response_from_callback(res.fileLength_, 64 * 1024, &readShaped, f, &freeShaped);
    if (!r) delete f;
    return r;
}

void Server::onCompleted(MHD_Connection* c, void** exchange) {
    auto* x = static_cast<Exchange*>(*exchange);
    *exchange = nullptr;
    if (!x) return;
    if (x->answered && logger_) logger_(x->req, x->res.status, x->sentLength);
    delete x;
    if (Connection* conn = connectionOf(c)) {
        std::lock_guard lock(mutex_);
        if (conn->state != Connection::State::Closing && conn->state != Connection::State::Busy) {
            conn->state = Connection::State::Idle;
            conn->lineSeen = false;
            conn->deadline = Clock::now() + limits_.keepAliveTimeout;
        }
    }
}

} // namespace center::http
