// Transfers made slow or broken on purpose (--rate-limit, --drop-after), for the clients' tests of
// retries and resumed downloads.
#include "center_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace centertest;
using namespace std::chrono_literals;

namespace {

// Fills n bytes with a fixed pattern that the test can rebuild and compare against.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

TEST(Shaping, DownloadsCutThenResumedAndPaced) {
    const fs::path root = makeTempDir();
    const std::string file = pattern(200000);
    writeFile(root / "data" / "updates" / "UPDATEDB.ZIP", file);
    writeFile(root / "data" / "center.ini", "[center]\nversions=xk-1.0;\n");
    // Replies to file downloads are cut off after 50000 bytes, and transfers are paced at 400
    // KiB/s.
    CenterProcess c({"--listen", "127.0.0.1:0", "--data", (root / "data").string(), "--drop-after",
                     "down:50000:1", "--rate-limit", "400"},
                    root / "stderr.log");
    ASSERT_GT(c.port(), 0) << c.firstLine();

    // The first file reply breaks off after 50000 bytes; the client resumes from there.
    RawClient raw(c.port());
    // A raw socket keeps whatever bytes arrived before the connection broke off.
    raw.send("GET /quenly/download.action?path=UPDATEDB.ZIP HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got;
    // Reads until the center closes the connection, waiting at most five seconds each time.
    for (bool closed = false; !closed;)
        got += raw.receive(5s, closed);
    ASSERT_EQ(statusOf(got), 200);
    // head keeps the headers up to and including the blank line; everything after it is the body.
    const std::string head = got.substr(0, got.find("\r\n\r\n") + 4);
    const std::string body = got.substr(head.size());
    EXPECT_EQ(body, file.substr(0, 50000));
    const auto at = head.find("ETag: ");
    ASSERT_NE(at, std::string::npos) << head;
    // Takes the ETag value up to the end of its line, quotes included, which is the form If-Range
    // expects.
    const std::string etag = head.substr(at + 6, head.find("\r\n", at) - at - 6);

    httplib::Client cli("127.0.0.1", c.port());
    const auto start = Clock::now();
    // Because If-Range matches the file, the center answers 206 with bytes 50000 onward.
    auto rest = cli.Get("/quenly/download.action?path=UPDATEDB.ZIP",
                        {{"Range", "bytes=50000-"}, {"If-Range", etag}});
    const auto took = Clock::now() - start;
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(body + rest->body, file);
    // 150000 bytes at 400 KiB/s take at least a third of a second.
    EXPECT_GE(took, 300ms);
    EXPECT_EQ(c.stop(), 0);
    fs::remove_all(root);
}

TEST(Shaping, UploadCutOnceThenTaken) {
    const fs::path root = makeTempDir();
    writeFile(root / "data" / "center.ini", "[center]\nversions=xk-1.0;\n");
    // --drop-after up:20000 breaks off the first upload; the second one gets through.
    CenterProcess c({"--listen", "127.0.0.1:0", "--data", (root / "data").string(),
                     "--demo-account", "10001:pw", "--drop-after", "up:20000"},
                    root / "stderr.log");
    ASSERT_GT(c.port(), 0) << c.firstLine();
    httplib::Client cli("127.0.0.1", c.port());
    cli.set_read_timeout(60, 0);
    auto v = cli.Get("/quenly/getVersion.action");
    ASSERT_TRUE(v);
    std::string cookie = v->get_header_value("Set-Cookie");
    // Only the name=value pair before the first ';' of Set-Cookie is sent back as the session
    // cookie.
    cookie = cookie.substr(0, cookie.find(';'));
    cli.set_default_headers({{"Cookie", cookie}});
    ASSERT_TRUE(cli.Get("/quenly/login.action?id=10001&mm=pw&fw=upload_xk"));
    const httplib::MultipartFormDataItems items = {
        {"xkzip", pattern(100000), "SH2024_10001.zip", "application/zip"}};
    auto first = cli.Post("/quenly/xk/xkUploadCs.action", items);
    // Either a broken connection (no reply) or a status other than 200 counts as the break.
    EXPECT_FALSE(first && first->status == 200) << "the first upload should have broken off";
    auto second = cli.Post("/quenly/xk/xkUploadCs.action", items);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_TRUE(hasLineWith(second->body, "REFUSED[")) << second->body; // whole, but no package
    // The refused package leaves nothing behind in incoming.
    EXPECT_TRUE(fs::is_empty(root / "data" / "incoming"));
    EXPECT_EQ(c.stop(), 0);

    // Each bad option set must stop the center before it listens and exit 2: a zero or non-numeric
    // rate, an unknown direction, a missing byte count, a zero count after the bytes, and
    // --drop-after given twice for one direction.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--rate-limit", "0"}, {"--rate-limit", "x"},
          {"--drop-after", "sideways:10"}, {"--drop-after", "up:"}, {"--drop-after", "up:10:0"},
          {"--drop-after", "up:10", "--drop-after", "up:20"}}) {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data", (root / "d").string()};
        args.insert(args.end(), bad.begin(), bad.end());
        CenterProcess p(args, root / "stderr.log");
        EXPECT_EQ(p.port(), 0) << bad[1];
        EXPECT_EQ(p.wait(), 2) << bad[1];
    }
    fs::remove_all(root);
}

} // namespace
