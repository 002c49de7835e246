#pragma once
// Running a program through the shell in a test: its exit status, standard output, and the
// standard error it wrote into a file.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace unit_testing {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `command` (which must not redirect standard error itself) with standard error into
// `errfile`.
inline Outcome runcommand(const std::string& command, const std::string& errfile) {
    Outcome r;
    FILE* p = ::popen((command + " 2>'" + errfile + "'").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream in(errfile, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

} // namespace unit_testing
