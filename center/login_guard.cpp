/*
 * Throttles password guesses and schedules password checks. admit reads the failure records kept
 * under an address key and an account key and reports a verdict, a wait and a standing. failed and
 * succeeded update those records and the table of trusted address-account pairs. check then runs
 * the password check either at once or on the single hashing thread. mutex_ guards the records,
 * the queue and the flags, and waiting jobs sleep on their own condition variables with that same
 * mutex.
 */
#include "login_guard.h"

#include <algorithm>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace center {

namespace {

// The "a:" and "u:" prefixes keep an address and an account with the same text from sharing one
// record in records_.
std::string addressKey(const std::string& address) {
    return "a:" + address;
}

std::string accountKey(const std::string& account) {
    return "u:" + account;
}

std::string pairKey(const std::string& address, const std::string& account) {
    return address + "\n" + account;
}

} // namespace

// The thread starts during construction; mutex_, waiting_, work_ and the flags it uses are
// declared before hasher_, so they already exist.
LoginGuard::LoginGuard(Policy policy) : policy_(policy), hasher_([this] { hash(); }) {}

// Setting ending_ under the lock means the hasher either sees it in its wait predicate or is woken
// by the notify; a check already running finishes before the thread returns and join completes.
LoginGuard::~LoginGuard() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    work_.notify_all();
    hasher_.join();
}

// With the defaults (2 free, lock after 10, at most 30 s): failures 1 and 2 wait nothing, 3 waits
// 1 s, 4 waits 2 s, 7 waits 16 s, 8 and 9 are capped at 30 s, and 10 locks for 15 minutes. The
// wait counts from the last failure, and the result is what remains at `now`, never negative.
LoginGuard::Clock::duration LoginGuard::waitOf(const Record& r, Clock::time_point now) const {
    if (r.failures <= policy_.freeFailures && r.failures < policy_.lockAfter)
        return Clock::duration::zero();
    Clock::duration delay = policy_.lockTime;
    if (r.failures < policy_.lockAfter) {
        const int doublings = std::min(r.failures - policy_.freeFailures - 1, 30);
        delay = std::min<Clock::duration>(std::chrono::seconds(1LL << doublings), policy_.maxDelay);
    }
    return std::max(Clock::duration::zero(), r.last + delay - now);
}

LoginGuard::Decision LoginGuard::admit(const std::string& address, const std::string& account) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    Decision d;
    Clock::duration wait = Clock::duration::zero();
    if (trusted_.count(pairKey(address, account))) d.standing = Standing::Trusted;
    for (const std::string& key : {addressKey(address), accountKey(account)}) {
        const auto it = records_.find(key);
        if (it == records_.end()) continue;
        // Any record, even one whose wait has passed, makes a Clean attempt Suspect; a Trusted
        // standing is left as it is.
        if (d.standing == Standing::Clean) d.standing = Standing::Suspect;
        const Clock::duration w = waitOf(it->second, now);
        if (w <= Clock::duration::zero()) continue;
        wait = std::max(wait, w);
        // Locked from either key beats Delayed from the other, and the reported wait is the longer
        // of the two keys' waits.
        if (it->second.failures >= policy_.lockAfter) d.verdict = Verdict::Locked;
        else if (d.verdict == Verdict::Allowed) d.verdict = Verdict::Delayed;
    }
    // Rounded up, so a remaining 1.2 s is reported as 2 s and a client that waits the stated time
    // is not refused again.
    d.wait = std::chrono::ceil<std::chrono::seconds>(wait);
    return d;
}

void LoginGuard::note(const std::string& key, Clock::time_point now) {
    Record& r = records_[key];
    // Counts stop at lockAfter (at least 1): past that waitOf gives the same lock, and the cap
    // keeps the count from growing.
    r.failures = std::min(r.failures + 1, std::max(policy_.lockAfter, 1));
    r.last = now;
}

void LoginGuard::failed(const std::string& address, const std::string& account) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // Pruning first keeps the table near maxRecords as new keys arrive.
    prune(now);
    note(addressKey(address), now);
    note(accountKey(account), now);
}

void LoginGuard::succeeded(const std::string& address, const std::string& account) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    records_.erase(addressKey(address));
    records_.erase(accountKey(account));
    // When the trusted table is full and this pair is new, the pair with the oldest last success
    // is dropped; a pair already present is just refreshed.
    if (trusted_.size() >= policy_.maxTrusted && !trusted_.count(pairKey(address, account)))
        trusted_.erase(std::min_element(trusted_.begin(), trusted_.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        }));
    trusted_[pairKey(address, account)] = now;
}

// Caller holds mutex_. Keeps the table bounded: records whose lock or delay has long passed go
// first, then the oldest.
void LoginGuard::prune(Clock::time_point now) {
    if (records_.size() < policy_.maxRecords) return;
    // A record older than both lockTime and maxDelay can no longer impose any wait, so it goes
    // before any other.
    const Clock::duration keep = std::max<Clock::duration>(policy_.lockTime, policy_.maxDelay);
    for (auto it = records_.begin(); it != records_.end();)
        it = now - it->second.last > keep ? records_.erase(it) : std::next(it);
    while (records_.size() >= policy_.maxRecords) {
        auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
        records_.erase(oldest);
    }
}

struct LoginGuard::Job {
    std::function<bool()> check;
    bool suspect = false;
    bool started = false, done = false;
    bool result = false;
    std::condition_variable finished;
};

// Trusted attempts run in the calling thread without taking the lock. An untrusted one that finds
// the hasher idle and nothing queued waits without limit; one that finds a queue waits up to
// maxTurnWait to be started, and once started always waits for the result.
std::optional<bool> LoginGuard::check(Standing standing, const std::function<bool()>& check) {
    if (standing == Standing::Trusted) return check();
    auto job = std::make_shared<Job>();
    job->check = check;
    job->suspect = standing == Standing::Suspect;
    std::unique_lock lock(mutex_);
    const bool queued = hashing_ || !waiting_.empty();
    waiting_.push_back(job);
    work_.notify_all();
    if (queued &&
        !job->finished.wait_for(lock, policy_.maxTurnWait, [&] { return job->started; })) {
        // The job is still in waiting_: the hasher removes a job under the lock before marking it
        // started.
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), job));
        return std::nullopt;
    }
    job->finished.wait(lock, [&] { return job->done; });
    return job->result;
}

// The hashing thread: a low scheduling priority, so that a trusted login (or the server's other
// work) gets the CPU first while guessers keep it busy.
void LoginGuard::hash() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
        if (ending_) return;
        // Attempts without failures go first.
        auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [](const auto& j) { return !j->suspect; });
        // With only suspect jobs waiting, the oldest goes first.
        if (it == waiting_.end()) it = waiting_.begin();
        const std::shared_ptr<Job> job = *it;
        waiting_.erase(it);
        job->started = true;
        hashing_ = true;
        job->finished.notify_all();
        // The lock is released during the check so admit, failed, succeeded and new check calls
        // proceed while hashing.
        lock.unlock();
        bool result = false;
        try {
            result = job->check();
        } catch (const std::exception&) {
            result = false;
        }
        lock.lock();
        hashing_ = false;
        job->result = result;
        job->done = true;
        job->finished.notify_all();
    }
}

} // namespace center
