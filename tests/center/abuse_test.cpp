// The center under attack: a flood of half-sent request heads from one address, and many
// parallel password guessers. Both print their figures (lines starting "FIGURE").
#include "center_process.h"
#include "login_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <thread>

using namespace centertest;
using namespace std::chrono_literals;
using center::LoginGuard;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One request on a new connection from `from`; returns the whole reply.
std::string ask(int port, const std::string& target, const char* from = "127.0.0.1") {
    RawClient c(port, from);
    c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return c.reply(30s);
}

TEST(LoginGuardPolicy, DelaysGrowThenLock) {
    LoginGuard::Policy p;
    p.freeFailures = 2;
    p.maxDelay = 8s;
    p.lockAfter = 7;
    p.lockTime = 600s;
    LoginGuard g(p);
    using V = LoginGuard::Verdict;
    using S = LoginGuard::Standing;
    EXPECT_EQ(g.admit("10.0.0.1", "10001").standing, S::Clean);
    // Failures 1..7 of one account from one address: free, free, then 1, 2, 4, 8 (the cap)
    // seconds, then the lock.
    const std::vector<std::pair<V, long>> after = {{V::Allowed, 0}, {V::Allowed, 0}, {V::Delayed, 1},
                                                   {V::Delayed, 2}, {V::Delayed, 4}, {V::Delayed, 8},
                                                   {V::Locked, 600}};
    for (std::size_t i = 0; i < after.size(); ++i) {
        g.failed("10.0.0.1", "10001");
        const auto d = g.admit("10.0.0.1", "10001");
        EXPECT_EQ(d.verdict, after[i].first) << "after failure " << i + 1;
        EXPECT_EQ(d.wait.count(), after[i].second) << "after failure " << i + 1;
        EXPECT_EQ(d.standing, S::Suspect);
    }
    // The account is locked from everywhere, and the address for every account.
    EXPECT_EQ(g.admit("10.0.0.2", "10001").verdict, V::Locked);
    EXPECT_EQ(g.admit("10.0.0.1", "10002").verdict, V::Locked);
    EXPECT_EQ(g.admit("10.0.0.2", "10002").verdict, V::Allowed);

    // A success clears both records and trusts the pair from then on.
    g.succeeded("10.0.0.3", "10003");
    EXPECT_EQ(g.admit("10.0.0.3", "10003").standing, S::Trusted);
    EXPECT_EQ(g.admit("10.0.0.4", "10003").standing, S::Clean);
    g.failed("10.0.0.3", "10004");
    g.succeeded("10.0.0.3", "10004");
    EXPECT_EQ(g.admit("10.0.0.3", "10004").standing, S::Trusted);
}

TEST(CenterAbuse, HalfHeadFloodDoesNotStarveOthers) {
    const fs::path root = makeTempDir();
    writeFile(root / "data" / "center.ini",
              "[center]\nversions=xk-1.0;\nheader_timeout_seconds=2\nmax_connections=64\n"
              "max_connections_per_address=16\n");
    CenterProcess center({"--listen", "127.0.0.1:0", "--data", (root / "data").string()},
                         root / "stderr.log");
    ASSERT_GT(center.port(), 0) << center.firstLine();

    // 70 connections from one address each send half a request head and wait.
    const auto flooded = Clock::now();
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 70; ++i) {
        flood.push_back(std::make_unique<RawClient>(center.port(), "127.0.0.2"));
        flood.back()->send("GET /quenly/ HTTP/1.1\r\nHost: x\r\n");
    }
    // Long enough for the center to have turned away what it does not hold, well before the
    // held ones' head timeout.
    std::this_thread::sleep_for(800ms);
    std::vector<char> closed(flood.size(), 0);
    std::vector<std::string> got(flood.size());
    std::size_t turnedAway = 0;
    for (std::size_t i = 0; i < flood.size(); ++i) {
        bool c = false;
        got[i] += flood[i]->receive(0ms, c);
        closed[i] = c;
        turnedAway += c;
    }

    // Meanwhile 60 requests from another address are all answered.
    int answered = 0;
    double worst = 0;
    for (int i = 0; i < 60; ++i) {
        const auto t = Clock::now();
        answered += statusOf(ask(center.port(), "/quenly/getVersion.action")) == 200;
        worst = std::max(worst, ms(Clock::now() - t));
    }
    EXPECT_EQ(answered, 60);
    EXPECT_GE(turnedAway, 70u - 16u);

    // The held ones end at their head timeout with 408.
    std::size_t timedOut = 0, held = flood.size() - turnedAway;
    for (std::size_t i = 0; i < flood.size(); ++i) {
        if (closed[i]) continue;
        bool c = false;
        got[i] += flood[i]->receive(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        flooded + 3500ms - Clock::now()),
                                    c);
        EXPECT_TRUE(c) << "connection " << i << " still open";
        timedOut += statusOf(got[i]) == 408;
    }
    EXPECT_EQ(timedOut, held);
    std::cout << "FIGURE half-head flood: 70 connections from one address, " << held
              << " held until the 2 s head timeout (" << timedOut << " answered 408), "
              << turnedAway << " closed at once; 60 of 60 requests from another address answered "
              << "200 meanwhile, slowest " << worst << " ms\n";
    EXPECT_EQ(center.stop(), 0);
    fs::remove_all(root);
}

TEST(CenterAbuse, ParallelGuessersDoNotSlowARealLogin) {
    const fs::path root = makeTempDir();
    writeFile(root / "data" / "center.ini", "[center]\nversions=xk-1.0;\n");
    CenterProcess center({"--listen", "127.0.0.1:0", "--data", (root / "data").string(),
                          "--demo-account", "10001:right-pw"},
                         root / "stderr.log");
    ASSERT_GT(center.port(), 0) << center.firstLine();
    const int port = center.port();
    const std::string real = "/quenly/login.action?id=10001SH&mm=right-pw&fw=upload_xk";
    auto realLogin = [&](std::vector<double>& times) {
        const auto t = Clock::now();
        const std::string r = ask(port, real);
        times.push_back(ms(Clock::now() - t));
        return statusOf(r) == 200 && hasLineWith(r, "提交");
    };

    std::vector<double> alone, guessed;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(realLogin(alone));

    // 60 guessers, each from an address and at an account of its own, each sending its next
    // guess 10 ms after the last reply, over kept-alive connections.
    constexpr int kGuessers = 60;
    std::atomic<bool> stop{false};
    std::vector<int> checked(kGuessers, 0), refused(kGuessers, 0);
    std::vector<std::thread> guessers;
    for (int g = 0; g < kGuessers; ++g)
        guessers.emplace_back([&, g] {
            const std::string from = "127.0.1." + std::to_string(g + 1);
            const std::string id = std::to_string(20000 + g);
            std::unique_ptr<RawClient> c;
            for (int n = 0; !stop; ++n) {
                if (!c) c = std::make_unique<RawClient>(port, from.c_str());
                c->send("GET /quenly/login.action?id=" + id + "&mm=guess" + std::to_string(n) +
                        "&fw=upload_xk HTTP/1.1\r\nHost: x\r\n\r\n");
                const std::string r = c->reply(30s);
                const int status = statusOf(r);
                if (status == 200) ++checked[g];
                else if (status == 429) ++refused[g];
                else c.reset();
                std::this_thread::sleep_for(10ms);
            }
        });
    const auto start = Clock::now();
    bool allIn = true;
    while (Clock::now() - start < 4s) {
        allIn = realLogin(guessed) && allIn;
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    for (auto& t : guessers)
        t.join();

    EXPECT_TRUE(allIn) << "a real login failed while guessers ran";
    EXPECT_GT(std::accumulate(refused.begin(), refused.end(), 0), 0);
    int totalChecked = 0, totalRefused = 0;
    for (int g = 0; g < kGuessers; ++g) {
        // Two free failures, then waits of 1, 2, 4 … s: at most 5 checked guesses in 4 s;
        // the rest are refused unchecked (throttled, or no turn at hashing).
        EXPECT_LE(checked[g], 5) << "guesser " << g;
        totalChecked += checked[g];
        totalRefused += refused[g];
    }
    std::cout << "FIGURE login guessing: " << kGuessers << " parallel guessers for 4 s: "
              << totalChecked << " guesses checked, " << totalRefused << " refused unchecked (429); "
              << "a real login took " << median(alone) << " ms (median of " << alone.size()
              << ") alone and " << median(guessed) << " ms (median of " << guessed.size()
              << ", slowest " << *std::max_element(guessed.begin(), guessed.end())
              << " ms) meanwhile\n";
    EXPECT_EQ(center.stop(), 0);
    fs::remove_all(root);
}

TEST(CenterAbuse, ThrottledLoginsAreToldWhen) {
    const fs::path root = makeTempDir();
    writeFile(root / "data" / "center.ini",
              "[center]\nversions=xk-1.0;\nlogin_free_failures=1\nlogin_lock_after=2\n"
              "login_lock_minutes=5\n");
    CenterProcess center({"--listen", "127.0.0.1:0", "--data", (root / "data").string(),
                          "--demo-account", "10001:right-pw"},
                         root / "stderr.log");
    ASSERT_GT(center.port(), 0) << center.firstLine();
    const std::string wrong = "/quenly/login.action?id=10001SH&mm=wrong&fw=upload_xk";
    const std::string right = "/quenly/login.action?id=10001SH&mm=right-pw&fw=generate_xk";
    EXPECT_TRUE(hasLineWith(ask(center.port(), wrong), "密码"));
    EXPECT_TRUE(hasLineWith(ask(center.port(), wrong), "密码"));
    // Locked now: even the right password is not looked at, from any address.
    for (const char* from : {"127.0.0.1", "127.0.0.9"}) {
        const std::string r = ask(center.port(), right, from);
        EXPECT_EQ(statusOf(r), 429) << from;
        EXPECT_NE(r.find("Retry-After: 300"), std::string::npos) << r;
        EXPECT_EQ(secondLineText(r.substr(r.find("\r\n\r\n") + 4)),
                  "登录失败次数过多，已暂时锁定，请于5分钟后再试。");
    }
    EXPECT_EQ(center.stop(), 0);
    fs::remove_all(root);
}

} // namespace
