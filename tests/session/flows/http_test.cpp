// The libcurl wrapper against a local server: reply, headers both ways, and its refusals.
#include "http/http.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Serves four paths on a random loopback port. /echo returns the request's Cookie header and sets
// a cookie; /big returns a 4096-byte body; /slow waits up to 100 × 20 ms = 2 s; /missing returns a
// 404.
class LocalServer {
public:
    LocalServer() {
        server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Set-Cookie", "JSESSIONID=42; Path=/quenly");
            res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Checks stopping_ between sleeps, so a request still in flight ends early once the
            // destructor starts.
            for (int i = 0; i < 100 && !stopping_; ++i)
                std::this_thread::sleep_for(20ms);
            res.set_content("late", "text/plain");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(5ms);
    }
    ~LocalServer() {
        // Set before stop(), so a /slow handler still sleeping returns within about 20 ms and
        // join() does not wait the full 2 s.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

TEST(Http, ReplyAndHeaders) {
    LocalServer server;
    // The extra request header is echoed back in the body, which shows it was sent.
    const auto r = http::get(server.url("/echo"), 5s, {"Cookie: JSESSIONID=42"});
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "cookie=JSESSIONID=42");
    // The lowercase name still finds Set-Cookie, and an absent header comes back as an empty
    // string.
    EXPECT_EQ(r.header("set-cookie"), "JSESSIONID=42; Path=/quenly");
    EXPECT_EQ(r.header("X-Absent"), "");

    const auto missing = http::get(server.url("/missing"), 5s);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.status, 404);
    // A 404 is not ok(), yet error stays empty: a reply with a bad status is not a transport
    // failure.
    EXPECT_TRUE(missing.error.empty());
}

TEST(Http, FailuresAreReportedNotThrown) {
    LocalServer server;
    // The fourth argument caps the body at 1000 bytes. The 4096-byte reply exceeds the cap, so the
    // call fails with an error and keeps no more than 1000 bytes.
    const auto big = http::get(server.url("/big"), 5s, {}, 1000);
    EXPECT_FALSE(big.ok());
    EXPECT_FALSE(big.error.empty());
    EXPECT_LE(big.body.size(), 1000u);

    // A 200 ms timeout against a handler that takes 2 s.
    const auto slow = http::get(server.url("/slow"), 200ms);
    EXPECT_FALSE(slow.ok());
    EXPECT_FALSE(slow.error.empty());

    std::atomic<bool> cancel{true};
    // The cancel flag is already true, so the call gives up even though its timeout is 10 s.
    const auto cancelled = http::get(server.url("/slow"), 10s, {}, 1024, &cancel);
    EXPECT_FALSE(cancelled.ok());

    // Non-http schemes, malformed text and the empty string all fail without producing a body.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", ""}) {
        const auto r = http::get(url, 1s);
        EXPECT_FALSE(r.ok()) << url;
        EXPECT_TRUE(r.body.empty()) << url;
    }
}

} // namespace
