#pragma once
// The installation's exchange lock: one upload, server backup download, local backup or restore
// at a time per installation, windows and pelunit alike. An advisory lock (flock) on a file in
// dwworkdb, held while the object lives; the kernel drops it when its holder ends, crashes
// included, so a dead holder never blocks the next one.
#include <memory>
#include <string>

class TSingleInstance;

namespace unit {
struct UnitContext;
}

namespace unitexchange {

// Shown when another exchange holds the lock.
inline constexpr const char* kExchangeBusy = "另一个提交、下载或恢复正在进行，请稍后再试！";

class ExchangeLock {
public:
    // The lock of the installation whose dwworkdb is `workdir` (with a trailing "/").
    explicit ExchangeLock(const std::string& workdir);
    // The lock of the unit context's installation.
    explicit ExchangeLock(const unit::UnitContext& ctx);
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    // True when this object now holds the lock; false when another holder has it (or the lock
    // file cannot be opened).
    bool acquire();
    bool held() const;

    // The lock file of the installation whose dwworkdb is `workdir`.
    static std::string lockpath(const std::string& workdir);

private:
    std::unique_ptr<TSingleInstance> lock_;
};

// acquire(), showing kExchangeBusy through the port when another exchange runs.
bool acquireorinform(ExchangeLock& lock);

} // namespace unitexchange
