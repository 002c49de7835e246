#pragma once
// Test helpers of the center: temporary data directories, reply reading, and the real
// `center` program started on a free loopback port.
#include "digest.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace centertest {

namespace fs = std::filesystem;

inline fs::path makeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "center-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The reply convention of the clients: the text of the first element on the second line.
inline std::string secondLineText(const std::string& text) {
    const auto l = lines(text);
    if (l.size() < 2) return "<no second line>";
    const auto gt = l[1].find('>');
    if (gt == std::string::npos) return "<no element>";
    const std::string rest = l[1].substr(gt + 1);
    return rest.substr(0, rest.find('<'));
}

inline bool hasLineWith(const std::string& text, const std::string& word) {
    for (const auto& l : lines(text))
        if (l.find(word) != std::string::npos) return true;
    return false;
}

// Lower-case hex SHA-256 of `bytes`.
inline std::string sha256Hex(const std::string& bytes) {
    center::Sha256 sha;
    sha.update(bytes);
    return sha.hex();
}

// Runs `center ARGS...` to its end with `input` on standard input; returns the exit status and
// puts what it printed on standard output into `out` (standard error into `err`).
inline int runCenter(const std::vector<std::string>& args, std::string* out = nullptr,
                     std::string* err = nullptr, const std::string& input = {}) {
    const fs::path dir = makeTempDir();
    writeFile(dir / "in", input);
    std::string cmd = "'" + std::string(CENTER_PROGRAM) + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    cmd += " <'" + (dir / "in").string() + "' >'" + (dir / "out").string() + "' 2>'" +
           (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    if (out) *out = readFile(dir / "out");
    if (err) *err = readFile(dir / "err");
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A running center process; stopped with SIGTERM when the object goes.
class CenterProcess {
public:
    CenterProcess(const std::vector<std::string>& args, const fs::path& errLog) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, errLog.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, out[1]);
        std::vector<std::string> all{CENTER_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, CENTER_PROGRAM, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start center");
        }
        firstLine_ = readLine(out[0]);
        close(out[0]);
        const std::string prefix = "center listening on 127.0.0.1:";
        if (firstLine_.rfind(prefix, 0) == 0) port_ = std::stoi(firstLine_.substr(prefix.size()));
    }
    ~CenterProcess() { stop(); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& firstLine() const { return firstLine_; }

    // Stops the process with SIGTERM (when still running) and returns its exit status.
    int stop() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        return wait();
    }

    // Waits for the process to end and returns its exit status. One that does not end is
    // killed and reported as -1, so a stuck server fails the test instead of hanging it.
    int wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 3000 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status_ = -1;
        }
        pid_ = -1;
        return status_;
    }

private:
    static std::string readLine(int fd) {
        std::string line;
        char c;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            // Only a guard against a hanging start, not a measurement.
            if (poll(&p, 1, 30000) <= 0) break;
            if (read(fd, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string firstLine_;
};

using Clock = std::chrono::steady_clock;

// A plain TCP connection to the center, for requests no HTTP library would send.
class RawClient {
public:
    // `from` is the loopback address the connection comes from (any of 127.0.0.0/8).
    explicit RawClient(int port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && from) {
            sockaddr_in src{};
            src.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &src.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0)
                throw std::runtime_error("cannot bind to " + std::string(from));
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    int fd() const { return fd_; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads what arrives within `wait`, all of it or (with `once`) the first bytes only; sets
    // `closed` when the server closed.
    std::string receive(std::chrono::milliseconds wait, bool& closed, bool once = false) {
        std::string out;
        const auto until = Clock::now() + wait;
        closed = false;
        while (!closed && !(once && !out.empty())) {
            const auto left = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                       .count());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // A whole reply: head and the body its Content-Length announces.
    std::string reply(std::chrono::milliseconds wait) {
        std::string out;
        const auto until = Clock::now() + wait;
        while (Clock::now() < until) {
            const auto end = out.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto cl = out.find("Content-Length: ");
                const std::size_t length =
                    cl == std::string::npos ? 0 : std::stoul(out.substr(cl + 16));
                if (out.size() >= end + 4 + length) return out;
            }
            bool closed = false;
            out +=
                receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                        closed, true);
            if (closed) break;
        }
        return out;
    }

private:
    int fd_ = -1;
};

// The status code of a raw reply; 0 when there is none.
inline int statusOf(const std::string& reply) {
    if (reply.size() < 12 || reply.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

} // namespace centertest
