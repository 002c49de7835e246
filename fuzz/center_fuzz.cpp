// Fuzz target for the center's request handling: every input is sent as raw bytes (one or more
// HTTP requests) to a center served in this process on a loopback port, and its reply read to
// the end. The HTTP framing is libmicrohttpd's; what the fuzzer explores is ours: the target's
// decoding into path and query, routing, parameter and cookie checks, the multipart parts and
// the package checks of an upload, byte ranges of file replies, the login throttle. A crash, a
// sanitizer report or a hang is a finding.
//
// The text FUZZSESSION in an input stands for a session logged in for uploads as unit 10001.
#include "center_server.h"
#include "settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

int g_port = 0;
std::string g_session;
// The center serves until the process ends.
center::CenterServer* g_server = nullptr;
std::thread* g_runner = nullptr;

void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Sends `request` on a new connection, half-closes it and returns what came back within 3 s.
std::string exchange(const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(g_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return reply;
    }
    for (std::size_t done = 0; done < request.size();) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[16384];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// An account line for unit 10001 with password "pw", hashed with one iteration so that a right
// login costs the fuzzer nothing.
std::string fastAccount() {
    const std::string salt = "0123456789abcdef";
    unsigned char hash[32];
    PKCS5_PBKDF2_HMAC("pw", 2, reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), 1, EVP_sha256(), 32, hash);
    static const char* hex = "0123456789ABCDEF";
    std::string line = "10001:pbkdf2-sha256:1:";
    for (unsigned char c : salt) {
        line += hex[c >> 4];
        line += hex[c & 15];
    }
    line += ':';
    for (unsigned char c : hash) {
        line += hex[c >> 4];
        line += hex[c & 15];
    }
    return line + "\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The server frees what an input made on its own threads, after the input: libFuzzer's
    // leak check after each input would only ever see that, and cost most of the time. Leaks
    // are still reported when the process ends.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char noLeakCheck[] = "-detect_leaks=0";
    args.insert(args.begin() + 1, noLeakCheck);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();

    std::string tmpl = (fs::temp_directory_path() / "center-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    const fs::path dir = tmpl;
    put(dir / "center.ini", "[center]\nversions=xk-1.0;\nheader_timeout_seconds=1\n"
                            "read_timeout_seconds=1\nmax_upload_mb=1\nmin_free_mb=0\n");
    put(dir / "accounts", fastAccount());
    put(dir / "updates" / "XT_BBH.DBF", std::string(3000, 'v'));
    put(dir / "updates" / "UPDATE.MANIFEST", "versions xk-1.0;\n");
    put(dir / "units" / "SH2024" / "10001" / "copies" / "1.zip", std::string(5000, 'c'));
    put(dir / "units" / "SH2024" / "10001" / "bbh", "1\n");
    center::Settings settings = center::prepareDataDir(dir, dir / "none");
    g_server = new center::CenterServer(dir, std::move(settings));
    g_port = g_server->bind("127.0.0.1", 0);
    g_runner = new std::thread([] { g_server->run(); });
    while (!g_server->isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::string cookie = exchange("GET /quenly/getVersion.action HTTP/1.1\r\nHost: f\r\n\r\n");
    const auto at = cookie.find("JSESSIONID=");
    if (at == std::string::npos) std::abort();
    g_session = cookie.substr(at + 11, 32);
    exchange("GET /quenly/login.action?id=10001SH&mm=pw&fw=upload_xk HTTP/1.1\r\nHost: f\r\n"
             "Cookie: JSESSIONID=" + g_session + "\r\n\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string request(reinterpret_cast<const char*>(data), size);
    for (std::size_t at; (at = request.find("FUZZSESSION")) != std::string::npos;)
        request.replace(at, 11, g_session);
    exchange(request);
    return 0;
}
