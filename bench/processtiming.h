#pragma once
// Timing whole processes for the benchmarks: wall time and the CPU time of the children, best
// of the rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace benchtiming {

inline double childCpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Timing {
    double wall = 1e100, cpu = 1e100;
    // Keeps the better of this and `x` for each.
    void best(const Timing& x) {
        wall = std::min(wall, x.wall);
        cpu = std::min(cpu, x.cpu);
    }
};

// Runs `command` through the shell, its output discarded; exits the benchmark when it fails.
inline Timing timed(const std::string& command) {
    const double c0 = childCpu();
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
            childCpu() - c0};
}

// One run of a program started directly (no shell).
struct Spawned {
    double wall = 0;         // seconds
    double cpu = 0;          // user and system seconds of the process
    long long bytesRead = 0; // rchar of the process, read from /proc before it is reaped
    long peakKiB = 0;        // its peak resident memory
    int status = 0;          // exit status; 128 when it did not exit
};

// Runs `argv` (in `cwd` when given) with its standard output into `out` and its standard error
// discarded. A program that cannot be started ends the benchmark.
inline Spawned spawn(const std::vector<std::string>& argv, const std::string& out = "/dev/null",
                     const std::string& cwd = {}) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const std::filesystem::path back = std::filesystem::current_path();
    if (!cwd.empty()) std::filesystem::current_path(cwd);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::perror(args[0]);
        std::exit(1);
    }
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    const auto t1 = std::chrono::steady_clock::now();
    Spawned r;
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        long long v = 0;
        io >> v;
        if (key == "rchar:") r.bytesRead = v;
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    if (!cwd.empty()) std::filesystem::current_path(back);
    posix_spawn_file_actions_destroy(&fa);
    r.wall = std::chrono::duration<double>(t1 - t0).count();
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    r.peakKiB = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

} // namespace benchtiming
