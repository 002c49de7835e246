// center: a local stand-in for the center's server, serving the /quenly/ actions on loopback.
#include "accounts.h"
#include "center_server.h"
#include "settings.h"
#include "update_publish.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>
#include <pthread.h>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Printed on any argument error, with exit status 2.
const char* kUsage =
    "usage: center --listen HOST:PORT --data DIR [--allow-remote] [--demo-account CODE:PASSWORD]\n"
    "              [--rate-limit KIB] [--drop-after up|down:BYTES[:COUNT]]...\n"
    "       center --data DIR --set-password CODE   (the password is read from standard input)\n"
    "       center --data DIR --new-update-key PUBFILE\n"
    "       center --data DIR --publish SRCDIR [--versions LIST]\n";

// An empty string means the option was absent; versions is optional so that its presence is known
// apart from its value.
struct Options {
    std::string listen;
    std::string data;
    std::string setPassword;
    std::string demoAccount;
    std::string newUpdateKey;
    std::string publish;
    std::optional<std::string> versions;
    bool allowRemote = false;
    std::string rateLimit;
    std::vector<std::string> dropAfter;
};

// A whole number of at most 15 digits.
bool count(const std::string& s, std::uint64_t& out) {
    // Fifteen digits keep stoull from overflowing and let a KiB count be multiplied by 1024
    // without wrapping: 999999999999999 KiB is far below 2^64 bytes.
    if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(s);
    return true;
}

// --rate-limit KIB and --drop-after up|down:BYTES[:COUNT] (each direction once).
bool parseShaping(const Options& o, center::http::Shaping& shaping) {
    std::uint64_t kib = 0;
    if (!o.rateLimit.empty()) {
        // Example: --rate-limit 512 gives 524288 bytes per second; 0 is refused.
        if (!count(o.rateLimit, kib) || kib == 0) return false;
        shaping.bytesPerSecond = kib * 1024;
    }
    for (const std::string& spec : o.dropAfter) {
        const auto colon = spec.find(':');
        if (colon == std::string::npos) return false;
        const std::string way = spec.substr(0, colon);
        std::string rest = spec.substr(colon + 1);
        // Example: down:1048576:3 sets cutDownloadsAfter to 1048576 and downloadsToCut to 3;
        // without the second colon COUNT stays 1.
        std::uint64_t bytes = 0, times = 1;
        const auto second = rest.find(':');
        if (second != std::string::npos) {
            // The cap of 1000000 keeps the later cast to int exact.
            if (!count(rest.substr(second + 1), times) || times == 0 || times > 1000000)
                return false;
            rest = rest.substr(0, second);
        }
        if (!count(rest, bytes) || bytes == 0) return false;
        // A zero count marks a direction not yet given; since COUNT is at least 1, a second spec
        // for the same direction, or a direction other than up or down, fails.
        if (way == "up" && shaping.uploadsToCut == 0) {
            shaping.cutUploadsAfter = bytes;
            shaping.uploadsToCut = static_cast<int>(times);
        } else if (way == "down" && shaping.downloadsToCut == 0) {
            shaping.cutDownloadsAfter = bytes;
            shaping.downloadsToCut = static_cast<int>(times);
        } else {
            return false;
        }
    }
    return true;
}

std::optional<Options> parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument as the option's value and advances i; an option at the end
        // with no value fails.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--listen")
            ok = value(o.listen);
        else if (a == "--data")
            ok = value(o.data);
        else if (a == "--set-password")
            ok = value(o.setPassword);
        else if (a == "--demo-account")
            ok = value(o.demoAccount);
        else if (a == "--new-update-key")
            ok = value(o.newUpdateKey);
        else if (a == "--publish")
            ok = value(o.publish);
        else if (a == "--versions")
            ok = value(o.versions.emplace());
        else if (a == "--rate-limit")
            ok = value(o.rateLimit);
        else if (a == "--drop-after")
            ok = value(o.dropAfter.emplace_back());
        else if (a == "--allow-remote")
            o.allowRemote = true;
        else
            ok = false;
        // An unknown option or a missing value rejects the whole command line.
        if (!ok) return std::nullopt;
    }
    if (o.data.empty()) return std::nullopt;
    // Exactly one thing to do.
    const int modes = !o.listen.empty() + !o.setPassword.empty() + !o.newUpdateKey.empty() +
                      !o.publish.empty();
    // Example: --listen with --publish counts 2 and is rejected, as is --data alone with 0.
    if (modes != 1) return std::nullopt;
    if (o.versions && o.publish.empty()) return std::nullopt;
    // Options that only serve the listening mode are refused with the other modes rather than
    // ignored.
    if ((o.allowRemote || !o.demoAccount.empty() || !o.rateLimit.empty() || !o.dropAfter.empty()) &&
        o.listen.empty())
        return std::nullopt;
    return o;
}

bool parseListen(const std::string& spec, std::string& host, int& port) {
    // Splitting at the last colon lets an IPv6 host keep its colons: [::1]:8080 gives host ::1 and
    // port 8080. An empty host, as in :8080, fails.
    const auto colon = spec.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = spec.substr(0, colon);
    const std::string p = spec.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // At most five digits keeps stoi in range before the 65535 check.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(p);
    return port <= 65535;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

fs::path programDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read the current directory is used, so the ini template is then
    // looked up there.
    return ec ? fs::path(".") : exe.parent_path();
}

std::string readPassword(const std::string& code) {
    // The prompt goes to standard error, and echo is switched off only on a terminal; piped input
    // is read as it comes.
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::cerr << "Password for " << code << ": " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // A trailing carriage return from CRLF input is not part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int setPassword(const Options& o) {
    center::AccountStore accounts(fs::path(o.data) / center::kAccountsFile);
    const std::string password = readPassword(o.setPassword);
    accounts.setPassword(o.setPassword, password);
    std::cerr << "center: password of " << o.setPassword << " set\n";
    return 0;
}

int newUpdateKey(const Options& o) {
    center::createUpdateKey(o.data, o.newUpdateKey);
    std::cerr << "center: update key written to " << (fs::path(o.data) / center::kUpdateKeyFile).string()
              << ", its public half to " << o.newUpdateKey << "\n";
    return 0;
}

int publish(const Options& o) {
    // Exit status 2 marks bad usage, as for argument errors.
    if (o.versions && !center::validVersionList(*o.versions)) {
        std::cerr << "center: --versions takes a list of NAME-VERSION items, each ended by ';'\n";
        return 2;
    }
    const center::Publication p = center::publishUpdates(o.data, o.publish, o.versions);
    for (const auto& f : p.files)
        std::cout << "file " << f.name << " " << f.size << " " << f.sha256 << "\n";
    std::cout << "versions " << p.versions << std::endl;
    return 0;
}

int serve(const Options& o, center::Settings settings) {
    std::string host;
    int port = 0;
    if (!parseListen(o.listen, host, port)) {
        std::cerr << "center: --listen takes HOST:PORT\n";
        return 2;
    }
    center::http::Shaping shaping;
    if (!parseShaping(o, shaping)) {
        std::cerr << "center: --rate-limit takes KiB per second, --drop-after takes "
                     "up|down:BYTES[:COUNT]\n";
        return 2;
    }
    // Only the host text is checked, so any name other than localhost needs --allow-remote.
    if (!o.allowRemote && !isLoopback(host)) {
        std::cerr << "center: refusing to listen on " << host
                  << ", which is not a loopback address (--allow-remote permits it)\n";
        return 2;
    }
    if (!o.demoAccount.empty()) {
        const auto colon = o.demoAccount.find(':');
        if (colon == std::string::npos) {
            std::cerr << "center: --demo-account takes CODE:PASSWORD\n";
            return 2;
        }
        center::AccountStore accounts(fs::path(o.data) / center::kAccountsFile);
        accounts.addIfMissing(o.demoAccount.substr(0, colon), o.demoAccount.substr(colon + 1));
    }

    // Signals are taken by one thread with sigwait, so that stopping the server happens in
    // ordinary code rather than in a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocking before the server and the waiter thread are created makes every thread inherit the
    // mask, so these signals reach only sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    center::CenterServer server(o.data, std::move(settings));
    server.setShaping(shaping);
    const int bound = server.bind(host, port);
    std::atomic<bool> finished{false};
    // Polls every 5 ms until the server reports running, then stops it; finished ends the polling
    // once run has returned.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // A signal may arrive between the port line and the start of serving, when stopping
        // has no effect yet: wait until serving has begun (or has already ended).
        while (!finished) {
            if (server.isRunning()) {
                server.stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::cout << "center listening on "
              << (host.find(':') != std::string::npos ? "[" + host + "]" : host) << ":" << bound
              << std::endl;
    const bool ok = server.run();
    // Set before the signal below so a waiter still polling leaves instead of waiting for a run
    // that is over.
    finished = true;
    // Serving may have ended on its own: a signal to the process wakes the waiter then, and
    // stays pending (blocked) and harmless when the waiter has already taken one.
    kill(getpid(), SIGTERM);
    // Joined before server and stopSignals go out of scope, since the waiter refers to both.
    waiter.join();
    std::cerr << "center: stopped\n";
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto o = parseArgs(argc, argv);
    if (!o) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        // The data directory is prepared for every mode, so --publish and --set-password also
        // create it and its settings file.
        center::Settings settings =
            center::prepareDataDir(o->data, programDir() / "center.ini.default");
        if (!o->setPassword.empty()) return setPassword(*o);
        if (!o->newUpdateKey.empty()) return newUpdateKey(*o);
        if (!o->publish.empty()) return publish(*o);
        return serve(*o, std::move(settings));
    } catch (const std::exception& e) {
        std::cerr << "center: " << e.what() << "\n";
        return 1;
    }
}
