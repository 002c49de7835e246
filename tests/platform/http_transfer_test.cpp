// File transfers against a real server on loopback: verified downloads that resume dropped
// connections and refuse what does not match, and streamed multipart uploads.
#include "http/digest.h"
#include "http/http.h"
#include "httpfileserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testhttp::FileServer;
using testhttp::ServedFile;

// Fills n bytes from an mt19937 with a fixed seed, so a seed gives the same bytes on every run and
// different seeds give distinct bodies for the old and new versions of a file.
std::string randomBytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives the hex SHA-256 of a byte string, the form that the download options and results use.
std::string sha(const std::string& bytes) {
    http::Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.hexdigest();
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ravel_http_XXXXXX";
        dir = ::mkdtemp(tmpl);
        // The download is expected to write target plus ".part" first, and partLeft checks that
        // this temporary file is gone afterwards.
        target = (dir / "FILE.BIN").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Bounds the connect and stall waits, so a hang shows up as a failure within tens of seconds.
    static http::DownloadOptions quick() {
        http::DownloadOptions o;
        o.connectTimeout = std::chrono::seconds(10);
        o.stallTimeout = std::chrono::seconds(30);
        return o;
    }
    bool partLeft() const { return fs::exists(target + ".part"); }

    // Each Transfer test owns one server on its own loopback port, started when the fixture is
    // built and stopped when it is destroyed.
    FileServer server;
    fs::path dir;
    std::string target;
};

TEST(Digest, Base64AndReprDigest) {
    EXPECT_EQ(http::base64decode("aGVsbG8="), std::optional<std::string>("hello"));
    EXPECT_EQ(http::base64decode("aGVs\nbG8h"), std::optional<std::string>("hello!"));
    for (const char* bad : {"aGVsbG8", "aG=sbG8=", "aGVsbG8=aGVs", "aGV*bG8="})
        EXPECT_FALSE(http::base64decode(bad)) << bad;
    EXPECT_EQ(http::base64encode("hello"), "aGVsbG8=");

    // The hex digest is turned back into its 32 raw bytes and base64-encoded, the form a
    // Repr-Digest header carries between colons.
    const std::string hex = sha("abc");
    std::string raw;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const std::string b64 = http::base64encode(raw);
    EXPECT_EQ(http::reprdigestsha256("sha-256=:" + b64 + ":"), hex);
    // When several digests are listed, the sha-256 one is picked, and its name is matched without
    // regard to case.
    EXPECT_EQ(http::reprdigestsha256("sha-512=:AAAA:, SHA-256=:" + b64 + ":"), hex);
    EXPECT_FALSE(http::reprdigestsha256("sha-512=:AAAA:"));
    EXPECT_FALSE(http::reprdigestsha256("sha-256=" + b64)); // not a byte sequence
    // AAAA decodes to 3 bytes, not the 32 bytes of a SHA-256 digest, so it is rejected.
    EXPECT_FALSE(http::reprdigestsha256("sha-256=:AAAA:")); // wrong length
}

TEST_F(Transfer, DownloadIsVerifiedThenRenamed) {
    const std::string body = randomBytes(300 * 1024);
    server.put("/f", ServedFile{.body = body, .etag = "\"v1\""});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    auto o = quick();
    // Every progress call is recorded, so the checks below can show that done never decreases and
    // that the last call reports the full size with the total known.
    o.progress = [&](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); };
    o.size = body.size();
    o.sha256 = sha(body);
    const auto r = http::download(server.url("/f"), target, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bytes, body.size());
    EXPECT_EQ(r.sha256, sha(body));
    // resumes counts reconnects after a dropped body, so a clean transfer has none.
    EXPECT_EQ(r.resumes, 0);
    EXPECT_EQ(readFile(target), body);
    EXPECT_FALSE(partLeft());
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].first, seen[i].first);
    EXPECT_EQ(seen.back().first, body.size());
    EXPECT_EQ(seen.back().second, body.size());

    // An empty file is a file too.
    server.put("/empty", ServedFile{.body = ""});
    // The empty download replaces the 300 KiB file already at target, so reading back "" shows
    // that the empty file was really written.
    const auto empty = http::download(server.url("/empty"), target, quick());
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(readFile(target), "");
}

// A dropped connection continues where it stopped when the server names the file's version
// (strong ETag, else Last-Modified); without one the file is fetched whole again.
TEST_F(Transfer, DroppedConnectionsAreResumed) {
    // expectIfRange is the validator the retry must send: the strong ETag, or the date when the
    // ETag is weak or absent.
    struct Case {
        const char* name;
        std::string etag, lastModified, expectIfRange;
        bool expectRange;
    } cases[] = {
        {"etag", "\"abc\"", "", "\"abc\"", true},
        {"last-modified", "", "Tue, 01 Jul 2025 10:00:00 GMT", "Tue, 01 Jul 2025 10:00:00 GMT",
         true},
        {"weak etag and date", "W/\"weak\"", "Tue, 01 Jul 2025 10:00:00 GMT",
         "Tue, 01 Jul 2025 10:00:00 GMT", true},
        {"no validator", "", "", "", false},
    };
    const std::string body = randomBytes(200 * 1024, 3);
    // A fresh server for each case keeps its request log and drop counter apart from the other
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer s;
        // Every body is cut after 70000 bytes, twice, so the 204800-byte file takes three
        // requests: from 0, from 70000 and from 140000.
        s.put("/f", ServedFile{.body = body, .etag = c.etag, .lastModified = c.lastModified,
                               .dropAfter = 70000, .dropCount = 2});
        const auto r = http::download(s.url("/f"), target, quick());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.resumes, 2);
        EXPECT_EQ(readFile(target), body);
        const auto seen = s.requests();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].range, "");
        for (std::size_t i = 1; i < 3; ++i) {
            if (c.expectRange) {
                // For i = 1 and 2 the expected ranges are bytes=70000- and bytes=140000-, because
                // each cut connection delivered exactly 70000 bytes.
                EXPECT_EQ(seen[i].range, "bytes=" + std::to_string(70000 * i) + "-");
                EXPECT_EQ(seen[i].ifRange, c.expectIfRange);
            } else {
                // With no validator the retries ask for the whole body, and the file still comes
                // out whole, so the earlier partial bytes are not kept.
                EXPECT_EQ(seen[i].range, "");
            }
        }
    }
}

TEST_F(Transfer, FileChangedBetweenAttemptsIsFetchedWholeAgain) {
    const std::string v1 = randomBytes(100 * 1024, 1), v2 = randomBytes(90 * 1024, 2);
    // The first response is cut after 50000 bytes and the server then switches to v2 with ETag
    // "v2", so the retry's If-Range of "v1" no longer matches and the server sends all of v2 with
    // status 200.
    server.put("/f", ServedFile{.body = v1, .etag = "\"v1\"", .dropAfter = 50000, .dropCount = 1,
                                .nextBody = v2, .nextEtag = "\"v2\""});
    const auto r = http::download(server.url("/f"), target, quick());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile(target), v2); // never half of one and half of the other
    EXPECT_EQ(r.sha256, sha(v2));
    // The second request still carried the old ETag, which shows that a resume was tried and not a
    // plain restart.
    EXPECT_EQ(server.requests().at(1).ifRange, "\"v1\"");
}

// Every refusal leaves the previous file as it was and no ".part" behind.
TEST_F(Transfer, RefusedDownloadsLeaveThePreviousFile) {
    const std::string body = randomBytes(64 * 1024, 5);
    std::string tampered = body;
    // XOR with 0x55 changes byte 1000 and keeps the length, so only a digest check can catch the
    // change.
    tampered[1000] ^= 0x55;
    // maxBytes of 1u << 30 is far above the 64 KiB body and so never limits a case; only the
    // 1000-byte case hits it, and the four drops of 1000 bytes use up the retries and end in a
    // Transport failure.
    struct Case {
        const char* name;
        ServedFile file;
        std::optional<std::uint64_t> size;
        std::string sha;
        bool requireDigest;
        std::uint64_t maxBytes;
        http::DownloadFailure failure;
    } cases[] = {
        {"body differs from the server's digest", ServedFile{.body = tampered, .digestOf = body},
         {}, "", false, 1u << 30, http::DownloadFailure::Digest},
        {"body differs from the caller's digest", ServedFile{.body = tampered, .reprDigest = false},
         {}, sha(body), false, 1u << 30, http::DownloadFailure::Digest},
        {"size differs from the caller's", ServedFile{.body = body}, body.size() + 1, "", false,
         1u << 30, http::DownloadFailure::Size},
        {"larger than allowed", ServedFile{.body = body}, {}, "", false, 1000,
         http::DownloadFailure::Size},
        {"no digest at all", ServedFile{.body = body, .reprDigest = false}, {}, "", true, 1u << 30,
         http::DownloadFailure::Digest},
        {"not found", ServedFile{.body = "gone", .status = 404}, {}, "", false, 1u << 30,
         http::DownloadFailure::Status},
        {"dropped more than three times", ServedFile{.body = body, .etag = "\"e\"",
                                                     .dropAfter = 1000, .dropCount = 4},
         {}, "", false, 1u << 30, http::DownloadFailure::Transport},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with target holding "previous", which must survive every refusal
        // unchanged.
        std::ofstream(target, std::ios::binary) << "previous";
        server.put("/f", c.file);
        auto o = quick();
        o.size = c.size;
        o.sha256 = c.sha;
        o.requireDigest = c.requireDigest;
        o.maxBytes = c.maxBytes;
        const auto r = http::download(server.url("/f"), target, o);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure) << r.error;
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(readFile(target), "previous");
        EXPECT_FALSE(partLeft());
    }
    // A server that is not there: the attempts are spent, nothing is written.
    fs::remove(target);
    // The request goes to port 1 on loopback, where the test expects no listener, so every attempt
    // fails at connect.
    const auto r = http::download("http://127.0.0.1:1/f", target, quick());
    EXPECT_EQ(r.failure, http::DownloadFailure::Transport);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(partLeft());
}

TEST_F(Transfer, DownloadCanBeCancelled) {
    // 1 MiB sent in 4 KiB blocks with a 2 ms pause before each takes more than half a second,
    // which leaves time for the cancel raised at the first progress report to stop the body
    // midway.
    server.put("/f", ServedFile{.body = randomBytes(1 << 20), .blockDelay =
                                                                  std::chrono::milliseconds(2)});
    std::atomic<bool> cancel{false};
    auto o = quick();
    o.cancel = &cancel;
    o.progress = [&](std::uint64_t done, std::uint64_t) {
        if (done > 0) cancel = true;
    };
    const auto r = http::download(server.url("/f"), target, o);
    EXPECT_EQ(r.failure, http::DownloadFailure::Cancelled) << r.error;
    // The partial file is removed, and since no earlier target existed, nothing is left at all.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(partLeft());
    EXPECT_EQ(server.requests().size(), 1u); // no further attempt after a cancel
}

TEST_F(Transfer, PostFileStreamsOneMultipartPart) {
    const std::string content = randomBytes(3 << 20, 11);
    const std::string file = (dir / "pkg.zip").string();
    std::ofstream(file, std::ios::binary) << content;
    // The reply mimics an HTML page; only the SUCCESS[7] text in it is checked.
    server.setPostReply(200, "<html><body>\n<p>SUCCESS[7]</p>\n</body></html>");
    std::uint64_t lastDone = 0, lastTotal = 0;
    http::TransferOptions o;
    o.headers = {"Cookie: JSESSIONID=abc"};
    o.progress = [&](std::uint64_t done, std::uint64_t total) {
        lastDone = done;
        lastTotal = total;
    };
    // The file part is given its field name, local path, sent file name and content type; the text
    // fields are expected ahead of the file part in the body.
    const auto r = http::postFile(server.url("/quenly/xk/xkUploadCs.action"),
                                  {"xkzip", file, "SH2024_10001.zip", "application/zip"},
                                  {{"bbh", "7"}, {"sha256", sha(content)}}, o);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_NE(r.body.find("SUCCESS[7]"), std::string::npos);
    ASSERT_EQ(server.posts().size(), 1u);
    const auto post = server.posts()[0];
    EXPECT_EQ(post.cookie, "JSESSIONID=abc");
    ASSERT_EQ(post.contentType.rfind("multipart/form-data; boundary=", 0), 0u);
    // "multipart/form-data; boundary=" holds only one '=', so everything after the first '=' is
    // the boundary.
    const std::string boundary = post.contentType.substr(post.contentType.find('=') + 1);
    // The fields, then the file part whose content is the file, byte for byte.
    const std::string body = post.body;
    const auto bbh = body.find("name=\"bbh\"\r\n\r\n7\r\n");
    const auto shaField = body.find("name=\"sha256\"\r\n\r\n" + sha(content) + "\r\n");
    const std::string head = "Content-Disposition: form-data; name=\"xkzip\"; "
                             "filename=\"SH2024_10001.zip\"\r\nContent-Type: application/zip\r\n\r\n";
    const auto part = body.find(head);
    ASSERT_NE(part, std::string::npos);
    EXPECT_LT(bbh, shaField);
    EXPECT_LT(shaField, part);
    const auto start = part + head.size();
    EXPECT_EQ(body.substr(start, content.size()), content);
    // Only CRLF and the closing delimiter follow the content, so nothing trails the file part.
    EXPECT_EQ(body.substr(start + content.size()), "\r\n--" + boundary + "--\r\n");
    // Progress counts every byte of the request body, boundaries and part headers included, not
    // just the file's bytes.
    EXPECT_EQ(lastDone, body.size());
    EXPECT_EQ(lastTotal, body.size());
}

TEST_F(Transfer, PostFileFailures) {
    http::TransferOptions o;
    // A file that cannot be read fails before any request is sent, so the server records no POST.
    const auto missing = http::postFile(server.url("/up"), {"xkzip", (dir / "absent").string()},
                                        {}, o);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("cannot be read"), std::string::npos);
    EXPECT_TRUE(server.posts().empty());

    const std::string file = (dir / "big.zip").string();
    // An 8 MiB file leaves room for the cancel raised at the first progress report to stop the
    // upload before it ends.
    std::ofstream(file, std::ios::binary) << randomBytes(8 << 20);
    std::atomic<bool> cancel{false};
    o.cancel = &cancel;
    o.progress = [&](std::uint64_t done, std::uint64_t) {
        if (done > 0) cancel = true;
    };
    const auto cancelled = http::postFile(server.url("/up"), {"xkzip", file}, {}, o);
    EXPECT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error, "cancelled");

    server.setPostReply(507, "no room");
    // cancel must be cleared because it still points at a flag that is already true.
    o.cancel = nullptr;
    o.progress = nullptr;
    const auto full = http::postFile(server.url("/up"), {"xkzip", file}, {}, o);
    EXPECT_FALSE(full.ok());
    // A reply outside the 2xx range is not ok, yet it still hands its status and body to the
    // caller.
    EXPECT_EQ(full.status, 507);
    EXPECT_EQ(full.body, "no room");
}

} // namespace
