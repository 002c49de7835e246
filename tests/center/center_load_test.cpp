// The center under slow and heavy clients: request heads that trickle in, more connections
// than it serves at once, bodies larger than a route takes, and a large streamed upload.
#include "center_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace centertest;

namespace {

using namespace std::chrono_literals;

// Peak resident memory of a process, in KiB.
long peakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class CenterLoad : public ::testing::Test {
protected:
    static constexpr int kMaxConnections = 24;

    static void SetUpTestSuite() {
        root_ = makeTempDir();
        writeFile(root_ / "data" / "center.ini",
                  "[center]\nversions=xk-1.0;\nmax_upload_mb=64\nheader_timeout_seconds=1\n"
                  "read_timeout_seconds=2\nmax_connections_per_address=100\nmax_connections=" +
                      std::to_string(kMaxConnections) + "\n");
        center_ = new CenterProcess({"--listen", "127.0.0.1:0", "--data", (root_ / "data").string(),
                                     "--demo-account", "10001:pw"},
                                    root_ / "stderr.log");
        ASSERT_GT(center_->port(), 0) << center_->firstLine();
    }
    static void TearDownTestSuite() {
        if (center_) {
            EXPECT_EQ(center_->stop(), 0) << readFile(root_ / "stderr.log");
        }
        delete center_;
        center_ = nullptr;
        fs::remove_all(root_);
    }

    static int port() { return center_->port(); }

    // A session cookie logged in for uploads.
    static std::string loggedInCookie() {
        httplib::Client cli("127.0.0.1", port());
        cli.set_read_timeout(60, 0); // logins are slow under the sanitizers
        auto v = cli.Get("/quenly/getVersion.action");
        if (!v) return {};
        std::string cookie = v->get_header_value("Set-Cookie");
        cookie = cookie.substr(0, cookie.find(';'));
        auto l =
            cli.Get("/quenly/login.action?id=10001SH&mm=pw&fw=upload_xk", {{"Cookie", cookie}});
        return l && hasLineWith(l->body, "提交") ? cookie : std::string();
    }

    static inline fs::path root_;
    static inline CenterProcess* center_ = nullptr;
};

TEST_F(CenterLoad, SlowHeadsNeitherBlockOthersNorStay) {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(port()));
        ASSERT_TRUE(slow.back()->send("GET /quenly/ HTTP/1.1\r\nHost: x\r\n"));
    }
    // Each slow client sends a header line every 100 ms. Two rounds in, a normal client is
    // answered within a second; and none of the slow ones is served longer than the header
    // timeout (1 s here) however it trickles.
    std::vector<std::string> got(slow.size());
    std::vector<bool> closed(slow.size(), false);
    std::size_t open = slow.size();
    bool asked = false;
    const auto start = Clock::now();
    for (int round = 0; open > 0 && Clock::now() < start + 4s; ++round) {
        std::vector<pollfd> wait;
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (closed[i]) continue;
            slow[i]->send("X-Trickle: 1\r\n");
            wait.push_back({slow[i]->fd(), POLLIN, 0});
        }
        if (round == 2) {
            const auto asking = Clock::now();
            httplib::Client cli("127.0.0.1", port());
            auto r = cli.Get("/quenly/getVersion.action");
            const auto answered = Clock::now() - asking;
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200);
            EXPECT_LT(answered, 1s);
            asked = true;
        }
        ::poll(wait.data(), wait.size(), 100);
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (closed[i]) continue;
            bool c = false;
            got[i] += slow[i]->receive(0ms, c);
            if (c) {
                closed[i] = true;
                --open;
            }
        }
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(open, 0u);
    for (const auto& g : got)
        EXPECT_EQ(statusOf(g), 408);
}

TEST_F(CenterLoad, OneConnectionBeyondTheCapIsTurnedAwayAtOnce) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < kMaxConnections; ++i)
        idle.push_back(std::make_unique<RawClient>(port()));
    RawClient extra(port());
    extra.send("GET /quenly/ HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string busy = extra.reply(2s);
    EXPECT_EQ(statusOf(busy), 503);
    // The body is exactly as long as declared, so a kept connection would not desynchronise.
    const auto cl = busy.find("Content-Length: ");
    ASSERT_NE(cl, std::string::npos);
    EXPECT_EQ(busy.size() - (busy.find("\r\n\r\n") + 4), std::stoul(busy.substr(cl + 16)));

    // Once they are gone the center serves again.
    idle.clear();
    int status = 0;
    for (const auto until = Clock::now() + 3s; status != 200 && Clock::now() < until;) {
        RawClient c(port());
        c.send("GET /quenly/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        status = statusOf(c.reply(2s));
    }
    EXPECT_EQ(status, 200);
}

TEST_F(CenterLoad, BodiesAreRefusedByTheirHeadBeforeTheyAreSent) {
    const std::string upload = "POST /quenly/xk/xkUploadCs.action HTTP/1.1\r\nHost: x\r\n";
    const std::string form = "Content-Type: multipart/form-data; boundary=XyZbound\r\n";
    const std::string cookie = "Cookie: " + loggedInCookie() + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const std::vector<Case> cases = {
        {"over the upload limit", upload + form + cookie + "Content-Length: 199229440\r\n\r\n",
         413},
        {"a body where none is taken", "GET /quenly/ HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n",
         413},
        {"no declared length", upload + form + cookie + "Transfer-Encoding: chunked\r\n\r\n",
         411},
        {"not logged in", upload + form + "Content-Length: 1000\r\n\r\n", 403},
        {"not a form",
         upload + cookie + "Content-Type: application/zip\r\nContent-Length: 1000\r\n\r\n",
         415},
    };
    for (const Case& c : cases) {
        RawClient raw(port());
        ASSERT_TRUE(raw.send(c.head)) << c.what;
        // Not a byte of the body was sent: the answer comes from the head alone.
        EXPECT_EQ(statusOf(raw.reply(2s)), c.status) << c.what;
    }
}

TEST_F(CenterLoad, AnOversizedBodyBeingSentIsNotRead) {
    const std::string cookie = loggedInCookie();
    const long before = peakKiB(center_->pid());
    RawClient raw(port());
    const std::string head = "POST /quenly/xk/xkUploadCs.action HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: multipart/form-data; boundary=XyZbound\r\nCookie: " +
                             cookie + "\r\nContent-Length: 199229440\r\n\r\n";
    ASSERT_TRUE(raw.send(head));
    // The client sends its 190 MiB regardless; the center answers and stops listening.
    std::atomic<std::uint64_t> sent{0};
    std::thread sender([&] {
        const std::string block(64 * 1024, 'x');
        while (sent < 199229440ull && raw.send(block))
            sent += block.size();
    });
    const std::string reply = raw.reply(5s);
    ::shutdown(raw.fd(), SHUT_RDWR); // ends the sender should the center still be reading
    sender.join();
    EXPECT_EQ(statusOf(reply), 413);
    EXPECT_LT(sent.load(), 64ull << 20) << "the center took in most of the body";
    EXPECT_LT(peakKiB(center_->pid()) - before, 8 * 1024);
}

TEST_F(CenterLoad, AnUploadIsStreamedToDiskNotHeldInMemory) {
    const std::string cookie = loggedInCookie();
    ASSERT_FALSE(cookie.empty());
    const std::size_t size = 48u << 20;
    // The declared size is checked against what arrived before anything else.
    const std::string partHead = "--XyZbound\r\nContent-Disposition: form-data; name=\"size\"\r\n\r\n" +
                                 std::to_string(size) +
                                 "\r\n--XyZbound\r\nContent-Disposition: form-data; name=\"xkzip\"; "
                                 "filename=\"SH2024_10001.zip\"\r\nContent-Type: "
                                 "application/zip\r\n\r\n";
    const std::string tail = "\r\n--XyZbound--\r\n";
    const std::uint64_t length = partHead.size() + size + tail.size();

    const long before = peakKiB(center_->pid());
    RawClient raw(port());
    ASSERT_TRUE(raw.send("POST /quenly/xk/xkUploadCs.action HTTP/1.1\r\nHost: x\r\n"
                         "Content-Type: multipart/form-data; boundary=XyZbound\r\nCookie: " +
                         cookie + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
                         partHead));
    // Every byte value, a near miss of the delimiter "\r\n--b", and one more that runs across
    // the end of each block.
    std::string block(64 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    block.replace(100, 5, "\r\n--c");
    block.replace(block.size() - 4, 4, "\r\n--");
    for (std::size_t done = 0; done < size; done += block.size())
        ASSERT_TRUE(raw.send(block));
    ASSERT_TRUE(raw.send(tail));
    const std::string reply = raw.reply(10s);

    // The body arrived whole, its size as declared (and it is no package).
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_NE(reply.find("REFUSED[数据包不是可用的zip文件"), std::string::npos) << reply;
    EXPECT_LT(peakKiB(center_->pid()) - before, 16 * 1024);
    EXPECT_TRUE(fs::is_empty(root_ / "data" / "incoming"));
}

TEST(CenterUploadPeriod, OutsideThePeriodTheAnswerComesBeforeTheBody) {
    const fs::path root = makeTempDir();
    writeFile(root / "data" / "center.ini",
              "[center]\nperiod_start=2000-01-01\nperiod_end=2000-12-31\n");
    CenterProcess c({"--listen", "127.0.0.1:0", "--data", (root / "data").string(),
                     "--demo-account", "10001:pw"},
                    root / "stderr.log");
    ASSERT_GT(c.port(), 0);
    httplib::Client cli("127.0.0.1", c.port());
    cli.set_read_timeout(60, 0); // logins are slow under the sanitizers
    auto v = cli.Get("/quenly/getVersion.action");
    ASSERT_TRUE(v);
    std::string cookie = v->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    ASSERT_TRUE(cli.Get("/quenly/login.action?id=10001&mm=pw&fw=upload_xk", {{"Cookie", cookie}}));

    RawClient raw(c.port());
    raw.send(
        "POST /quenly/xk/xkUploadCs.action HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
        "\r\nContent-Type: multipart/form-data; boundary=XyZbound\r\nContent-Length: 5000000\r\n\r\n");
    const std::string reply = raw.reply(2s);
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_TRUE(hasLineWith(reply, "TIMEOUT[2000-01-01至2000-12-31]")) << reply;
    EXPECT_EQ(c.stop(), 0);
    fs::remove_all(root);
}

} // namespace
