#pragma once
// Timing whole processes for the benchmarks: wall time and the CPU time of the children, best
// of the rounds.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

} // namespace benchtiming
