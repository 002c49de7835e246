#pragma once
// Kill -9 trials: a program is started and killed at a random moment, or right after a journal
// appears in a folder it writes (watched with inotify), so that what it leaves behind can be
// handed to the next program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace crashtrial {

// Starts argv[0] with the arguments, its output thrown away; the process id.
inline pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process; its exit status, or -signal when a signal ended it.
inline int wait(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

// Kills the process with SIGKILL after `delay`, unless it has ended; true when it was killed.
inline bool killAfter(pid_t pid, std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    const bool alive = ::waitpid(pid, nullptr, WNOHANG) == 0;
    if (alive) ::kill(pid, SIGKILL);
    return wait(pid) == -SIGKILL && alive;
}

// Starts the program, kills it with SIGKILL as soon as a file whose name ends in `suffix`
// appears in `dir` (created or renamed there), and waits for it. True when it was killed so;
// false when it ended first or the journal never came (a timeout of 60 s).
inline bool killWhenJournalAppears(const std::vector<std::string>& argv, const std::string& dir,
                                   const std::string& suffix) {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    ::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
    const pid_t pid = start(argv);
    bool killed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!killed && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            alignas(inotify_event) char buf[8192];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                const std::string name = e->len ? e->name : "";
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    ::kill(pid, SIGKILL);
                    killed = true;
                    break;
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        if (!killed && ::waitpid(pid, nullptr, WNOHANG) != 0) break; // ended without a journal
    }
    ::close(fd);
    if (!killed) ::kill(pid, SIGKILL);
    wait(pid);
    return killed;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line; its exit status and output.
inline Outcome run(const std::string& command) {
    char tmpl[] = "/tmp/ravel_trial_XXXXXX";
    const int efd = ::mkstemp(tmpl);
    if (efd >= 0) ::close(efd);
    Outcome r;
    FILE* p = ::popen((command + " 2>'" + tmpl + "'").c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream in(tmpl);
    std::ostringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    ::unlink(tmpl);
    return r;
}

} // namespace crashtrial
