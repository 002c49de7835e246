#pragma once
// One running pelrun per user: an advisory lock on a file in the user's runtime directory,
// held for the life of the process (the kernel drops it when the process ends, crashes
// included).
#include <string>

class TSingleInstance {
public:
    // The lock file for `name`: $XDG_RUNTIME_DIR/<name>.lock, or /tmp/<name>-<uid>.lock when
    // there is no runtime directory.
    static std::string lockpath(const std::string& name);

    explicit TSingleInstance(std::string path);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // True when this object now holds the lock; false when another holder has it (or the lock
    // file cannot be opened).
    bool acquire();
    bool held() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

// The entry's second step: false (after the warning "Ravelmark(pelrun进程)已运行!") when
// another instance holds the lock.
bool checksingleinstance(TSingleInstance& lock);
