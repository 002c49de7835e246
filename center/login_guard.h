#pragma once
// Throttling of password guesses, per account and per client address.
//
// Every failed login counts against the account it named and the address it came from. After
// `freeFailures` failures a key must wait before its next attempt is checked at all: 1 s, then
// twice as long after each further failure (at most `maxDelay`); after `lockAfter` failures it
// is locked for `lockTime`. An attempt made too early is refused without looking at the password
// (so it costs no hashing and tells nothing). A success clears the account's and the address's
// record. Records are forgotten once their lock or delay has long passed.
//
// Password hashing is the expensive part of a login, so guessers must not take the CPU time a
// real login needs: an account logging in from an address it has logged in from before is
// checked at once; every other attempt waits for the one hashing thread, which runs at a low
// scheduling priority (nice 10) and takes attempts without failures first. An attempt that
// finds others waiting and gets no turn within `maxTurnWait` is refused as busy, so guessers
// hold connections only briefly; one that finds the thread free always gets its turn.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace center {

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        int freeFailures = 2;
        std::chrono::seconds maxDelay{30};
        int lockAfter = 10;
        std::chrono::seconds lockTime{15 * 60};
        std::size_t maxRecords = 100000;
        std::size_t maxTrusted = 100000;
        std::chrono::milliseconds maxTurnWait{2000};
    };

    enum class Verdict {
        Allowed,
        Delayed, // wait, then try again
        Locked,  // too many failures: locked for a while
    };
    // How soon an admitted attempt is checked.
    enum class Standing {
        Trusted, // this account logged in from this address before
        Clean,
        Suspect, // the account or the address has failed before
    };
    struct Decision {
        Verdict verdict = Verdict::Allowed;
        std::chrono::seconds wait{0}; // until the next attempt is checked
        Standing standing = Standing::Clean;
    };

    explicit LoginGuard(Policy policy);
    LoginGuard() : LoginGuard(Policy{}) {}
    ~LoginGuard();
    LoginGuard(const LoginGuard&) = delete;
    LoginGuard& operator=(const LoginGuard&) = delete;

    Decision admit(const std::string& address, const std::string& account);
    void failed(const std::string& address, const std::string& account);
    void succeeded(const std::string& address, const std::string& account);

    // Runs `check` (the password check) as the attempt's standing allows; nullopt when an
    // untrusted attempt got no turn in time.
    std::optional<bool> check(Standing standing, const std::function<bool()>& check);

private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
    };
    Clock::duration waitOf(const Record& r, Clock::time_point now) const;
    void note(const std::string& key, Clock::time_point now);
    void prune(Clock::time_point now);

    struct Job;
    void hash();

    Policy policy_;
    std::map<std::string, Record> records_;
    std::map<std::string, Clock::time_point> trusted_; // address + account -> last success
    std::mutex mutex_;
    // Untrusted checks waiting for the hashing thread.
    std::deque<std::shared_ptr<Job>> waiting_;
    std::condition_variable work_;
    bool hashing_ = false; // the hashing thread is checking an attempt
    bool ending_ = false;
    std::thread hasher_;
};

} // namespace center
