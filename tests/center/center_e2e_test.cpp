// Starts the real center program on a loopback port and talks to it over HTTP.
#include "center_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace centertest;

namespace {

// Runs `center --data DIR --set-password CODE` with `password` on standard input.
int setPassword(const fs::path& dir, const std::string& code, const std::string& password) {
    // The password is piped in so it never appears among the program's arguments, and stderr is
    // dropped so only the exit status reports the result.
    const std::string cmd = std::string("printf '%s\\n' '") + password + "' | '" + CENTER_PROGRAM +
                            "' --data '" + dir.string() + "' --set-password " + code +
                            " 2>/dev/null";
    // std::system returns a wait status, not an exit code, so it is decoded here; a run ended by a
    // signal yields -1, which never equals a real exit code.
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Larger than one streaming chunk of the server, with bytes of every value.
std::string bigBytes() {
    // 700 KiB of bytes where each byte is (i * 31) % 251; for example i = 9 gives 279 % 251 = 28,
    // so the pattern repeats every 251 bytes and never lines up with a power-of-two block.
    std::string s(700 * 1024, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((i * 31) % 251);
    return s;
}

// File names map to the exact bytes written into updates/; the download tests compare whole bodies
// against these entries through at(), so a stored name missing here would throw rather than pass.
const std::map<std::string, std::string> kUpdateFiles = {
    {"XX_DW.DBF", "unit list \x01\x02\xff"}, {"UPDATEAPP.ZIP", bigBytes()},
    {"MODELDB.ZIP", "PK model tables"},      {"UPDATEDB.ZIP", "PK template tables"},
    {"xt_bbh.dbf", "version table bytes"}, // stored in lower case on purpose
};

// One center with accounts, update files and stored center copies, shared by the suite.
class CenterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = makeTempDir();
        data_ = root_ / "data";
        // max_upload_mb=1 is the bound the oversized upload in StartPageAndUploadRefusals exceeds,
        // the notice carries markup that the start page must escape, and period_end is the date
        // that page must show.
        writeFile(data_ / "center.ini", "[center]\nname=Test Center\nversions=xk-1.5;dw-1.2;\n"
                                        "max_upload_mb=1\nperiod_start=2026-01-01\n"
                                        "period_end=2026-06-30\nnotice=<b>dates</b> moved\n"
                                        // wrong passwords are tried on purpose here
                                        "login_free_failures=1000\n");
        for (const auto& [name, bytes] : kUpdateFiles)
            writeFile(data_ / "updates" / name, bytes);
        writeFile(root_ / "secret.txt", "outside the data directory");

        // Two projects of unit 10001: the DQ copy was accepted before the SH copy.
        writeFile(data_ / "units/DQ2024/10001/copies/5.zip", "PK dq copy");
        // bbh holds the number of the last accepted copy; UnitVersionNumber expects one more, so 5
        // here gives BBH[6] and 3 for SH gives BBH[4].
        writeFile(data_ / "units/DQ2024/10001/bbh", "5\n");
        // 2.zip is an older copy left beside 3.zip so that serving the file named by bbh, not any
        // copy, is what GenerateCenterCopy checks.
        writeFile(data_ / "units/SH2024/10001/copies/2.zip", "PK older sh copy");
        writeFile(data_ / "units/SH2024/10001/copies/3.zip", "PK sh copy");
        writeFile(data_ / "units/SH2024/10001/bbh", "3\n");
        // Backdating the DQ bbh by a day makes the SH copy the later accepted one, which is what a
        // request without a project must return.
        fs::last_write_time(data_ / "units/DQ2024/10001/bbh",
                            fs::file_time_type::clock::now() - std::chrono::hours(24));

        // Account 10002 is created offline before the server starts, while 10001 comes from
        // --demo-account, so both ways of making accounts are exercised; a failed ASSERT leaves
        // center_ null, which TearDownTestSuite tolerates.
        ASSERT_EQ(setPassword(data_, "10002", "other-pw"), 0);
        // Port 0 lets the system pick a free port; CenterProcess reads the real one from the
        // program's first stdout line and leaves port() at 0 when that line does not match.
        center_ = new CenterProcess({"--listen", "127.0.0.1:0", "--data", data_.string(),
                                     "--demo-account", "10001:secret-pw"},
                                    root_ / "stderr.log");
        ASSERT_GT(center_->port(), 0) << center_->firstLine();
    }
    static void TearDownTestSuite() {
        if (center_) {
            // stop sends SIGTERM and expects a clean exit 0; on failure the server's stderr log is
            // printed to explain why.
            EXPECT_EQ(center_->stop(), 0) << readFile(root_ / "stderr.log");
        }
        delete center_;
        center_ = nullptr;
        fs::remove_all(root_);
    }

    static httplib::Result get(const std::string& target, const httplib::Headers& headers = {}) {
        // A fresh client per call, so requests share no connection.
        httplib::Client cli("127.0.0.1", center_->port());
        cli.set_read_timeout(60, 0); // logins are slow under the sanitizers
        // Turning off URL encoding sends targets byte for byte, so escapes such as %2F and %00 in
        // the refusal tests reach the server as written instead of being encoded again.
        cli.set_url_encode(false);
        return cli.Get(target.c_str(), headers);
    }

    static inline fs::path root_;
    static inline fs::path data_;
    static inline CenterProcess* center_ = nullptr;
};

TEST_F(CenterTest, VersionListOnSecondLineWithSessionCookie) {
    auto r = get("/quenly/getVersion.action", {{"Accept-Encoding", "gzip, deflate"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Whole text and body markup both carry the list on their second line.
    EXPECT_EQ(secondLineText(r->body), "xk-1.5;dw-1.2;");
    // The same check is repeated from the <body tag onward, so the list must sit on the second
    // line counted both from the start of the reply and from the body element.
    EXPECT_EQ(secondLineText(r->body.substr(r->body.find("<body"))), "xk-1.5;dw-1.2;");
    // The client reads the body as it arrives, whatever it offered.
    EXPECT_FALSE(r->has_header("Content-Encoding"));

    const std::string cookie = r->get_header_value("Set-Cookie");
    // rfind with position 0 is a starts-with test: the cookie must begin with the session name.
    EXPECT_EQ(cookie.rfind("JSESSIONID=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("; Path=/quenly"), std::string::npos) << cookie;
    auto again = get("/quenly/getVersion.action");
    ASSERT_TRUE(again);
    // A request without a cookie must be given a new session, not the previous one.
    EXPECT_NE(again->get_header_value("Set-Cookie"), cookie);
}

TEST_F(CenterTest, UnitVersionNumber) {
    // The number the next accepted submission carries.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xmbh=SH2024&xxdm=10001", "BBH[4]"},
        {"xmbh=DQ2024&xxdm=10001", "BBH[6]"},
        {"xmbh=SH2024&xxdm=10002", "BBH[1]"}, // never submitted
        {"xmbh=XX9999&xxdm=77777", "BBH[1]"},
    };
    // Each query is reported with its failure so one bad case does not hide which one it was.
    for (const auto& [query, want] : cases) {
        auto r = get("/quenly/getVersionByXmbhXxdm.action?" + query);
        ASSERT_TRUE(r) << query;
        EXPECT_EQ(r->status, 200) << query;
        EXPECT_TRUE(hasLineWith(r->body, want)) << query << " -> " << r->body;
    }
}

TEST_F(CenterTest, MalformedRequestsGet400) {
    const std::vector<std::string> targets = {
        "/quenly/getVersionByXmbhXxdm.action?xmbh=SH2024",
        "/quenly/getVersionByXmbhXxdm.action?xmbh=..%2F..&xxdm=10001",
        "/quenly/getVersionByXmbhXxdm.action?xmbh=SH2024&xxdm=10001/..",
        "/quenly/getVersionByXmbhXxdm.action?xmbh=SH2024&xmbh=DQ2024&xxdm=10001",
        "/quenly/login.action?id=10001&fw=upload_xk",
        "/quenly/login.action?id=10001&mm=secret-pw",
        "/quenly/login.action?id=10001&mm=secret-pw&fw=delete_all",
        "/quenly/login.action?id=10001&mm=secret-pw&fw=generate_xk&xmbh=..",
        "/quenly/download.action",
        "/quenly/download.action?path=",
        "/quenly/download.action?path=XX_DW.DBF&path=MODELDB.ZIP",
    };
    // Each target is missing a parameter, repeats one, carries a path step, or names an unknown
    // fw; all must get 400 with a non-empty explanation.
    for (const auto& t : targets) {
        auto r = get(t);
        ASSERT_TRUE(r) << t;
        EXPECT_EQ(r->status, 400) << t;
        EXPECT_FALSE(r->body.empty()) << t;
    }
}

TEST_F(CenterTest, UploadLogin) {
    struct Case {
        std::string id, mm;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"10001SH", "secret-pw", true}, // the client appends the project's letters
        {"10001", "secret-pw", true},    {"10002SH", "other-pw", true},
        {"10001SH", "other-pw", false},  {"10001SH", "", false},
        {"99999SH", "secret-pw", false}, {"10001%2F..", "secret-pw", false},
    };
    // A failed login still answers 200; the outcome is read from the page, where the first word
    // appears only on success and the password word only on refusal, so exactly one of them is
    // expected.
    for (const auto& c : cases) {
        auto r = get("/quenly/login.action?id=" + c.id + "&mm=" + c.mm + "&fw=upload_xk");
        ASSERT_TRUE(r) << c.id;
        EXPECT_EQ(r->status, 200) << c.id;
        EXPECT_EQ(hasLineWith(r->body, "提交"), c.ok) << c.id << " " << c.mm << ": " << r->body;
        EXPECT_EQ(hasLineWith(r->body, "密码"), !c.ok) << c.id << " " << c.mm;
    }
}

TEST_F(CenterTest, GenerateCenterCopy) {
    const std::string base = "/quenly/login.action?fw=generate_xk&";
    // Without a project the latest copy of the unit is sent.
    auto r = get(base + "id=10001SH&mm=secret-pw");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
    // 10001SH without xmbh must yield 3.zip, the SH copy named by bbh, not 2.zip or the DQ copy.
    EXPECT_EQ(r->body, "PK sh copy");

    r = get(base + "id=10001SH&mm=secret-pw&xmbh=DQ2024");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "PK dq copy");
    // "DQ" letters on the account ask for the DQ project.
    r = get(base + "id=10001DQ&mm=secret-pw");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "PK dq copy");

    // A unit with nothing submitted gets an error page that does not blame the password.
    r = get(base + "id=10002SH&mm=other-pw");
    ASSERT_TRUE(r);
    EXPECT_NE(r->get_header_value("Content-Type"), "application/zip");
    // rfind at position 0 checks that the body does not begin with PK, the leading bytes of a zip
    // archive.
    EXPECT_EQ(r->body.rfind("PK", 0), std::string::npos);
    EXPECT_FALSE(hasLineWith(r->body, "密码")) << r->body;

    r = get(base + "id=10001SH&mm=wrong");
    ASSERT_TRUE(r);
    EXPECT_TRUE(hasLineWith(r->body, "密码"));
    // After a wrong password not even part of a copy may leak, so PK must not appear anywhere in
    // the body.
    EXPECT_EQ(r->body.find("PK"), std::string::npos);
}

TEST_F(CenterTest, DownloadServesTheFiveUpdateFiles) {
    // Names are compared without regard to case, on the request and on disk.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"XX_DW.DBF", "XX_DW.DBF"},         {"xx_dw.dbf", "XX_DW.DBF"},
        {"UPDATEAPP.ZIP", "UPDATEAPP.ZIP"}, {"modeldb.zip", "MODELDB.ZIP"},
        {"UpdateDB.Zip", "UPDATEDB.ZIP"},   {"XT_BBH.DBF", "xt_bbh.dbf"},
    };
    // The asked name differs in case from the stored one in several cases, and the body must equal
    // the bytes stored under the on-disk name.
    for (const auto& [asked, stored] : cases) {
        auto r = get("/quenly/download.action?path=" + asked);
        ASSERT_TRUE(r) << asked;
        EXPECT_EQ(r->status, 200) << asked;
        EXPECT_EQ(r->body, kUpdateFiles.at(stored)) << asked;
    }
}

TEST_F(CenterTest, DownloadRefusesEverythingElse) {
    const std::vector<std::string> names = {
        "../secret.txt",
        "..%2Fsecret.txt",
        "..%2fsecret.txt",
        "..%5Csecret.txt",
        "..\\secret.txt",
        "%2Fetc%2Fpasswd",
        "/etc/passwd",
        "updates%2FXX_DW.DBF",
        "XX_DW.DBF%00",
        "XX_DW.DBF%00.txt",
        "XX_DW.DBF%2F",
        "accounts",
        "center.ini",
        "UPDATEAPP.ZIP.bak",
        "XX_DW.DBF%20",
        "..",
        ".",
        "%2E%2E%2Fsecret.txt",
    };
    // A body must contain neither the accounts file nor the text of the file placed outside the
    // data directory.
    std::vector<std::string> secrets = {readFile(data_ / "accounts"), "outside the data"};
    for (const auto& n : names) {
        auto r = get("/quenly/download.action?path=" + n);
        ASSERT_TRUE(r) << n;
        // Either refusal code is accepted, since some names are rejected as malformed and others
        // as not found.
        EXPECT_TRUE(r->status == 400 || r->status == 404) << n << " -> " << r->status;
        for (const auto& s : secrets)
            EXPECT_EQ(r->body.find(s), std::string::npos) << n;
    }
}

TEST_F(CenterTest, StartPageAndUploadRefusals) {
    auto r = get("/quenly/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Content-Type").find("charset=UTF-8"), std::string::npos);
    EXPECT_NE(r->body.find("Test Center"), std::string::npos);
    // Notices are text, never markup.
    EXPECT_NE(r->body.find("&lt;b&gt;dates&lt;/b&gt; moved"), std::string::npos);
    EXPECT_NE(r->body.find("2026-06-30"), std::string::npos);

    // A separate client with no cookie, so the upload below comes from a session that never logged
    // in.
    httplib::Client cli("127.0.0.1", center_->port());
    cli.set_read_timeout(60, 0); // logins are slow under the sanitizers
    httplib::MultipartFormDataItems items = {
        {"xkzip", "PK", "SH2024_10001.zip", "application/zip"}};
    // Only a session logged in for uploads may send a package.
    auto up = cli.Post("/quenly/xk/xkUploadCs.action", items);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 403);
    // Bodies beyond the configured bound (1 MiB here) are refused before any handler.
    auto big = cli.Post("/quenly/xk/xkUploadCs.action", std::string(2 * 1024 * 1024, 'x'),
                        "application/zip");
    // The reply is checked only when the client got one, since the connection may end while the
    // body is still being sent.
    if (big) {
        EXPECT_EQ(big->status, 413);
    }

    auto missing = get("/quenly/nothing.action");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(CenterTest, AccountsHoldNoClearPassword) {
    const std::string accounts = readFile(data_ / "accounts");
    EXPECT_NE(accounts.find("10001:"), std::string::npos);
    EXPECT_NE(accounts.find("10002:"), std::string::npos);
    EXPECT_EQ(accounts.find("secret-pw"), std::string::npos);
    EXPECT_EQ(accounts.find("other-pw"), std::string::npos);
    // The accounts file must carry no read, write or execute bit for group or others.
    EXPECT_EQ(fs::status(data_ / "accounts").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

// A fresh directory is laid out on first start; the log never shows a password.
TEST(CenterStart, FirstStartLayoutAndLog) {
    const fs::path root = makeTempDir();
    // The nested path does not exist yet, so the program itself must create every level.
    const fs::path data = root / "new" / "data";
    {
        CenterProcess c({"--listen", "127.0.0.1:0", "--data", data.string(), "--demo-account",
                         "20001:demo-pass"},
                        root / "stderr.log");
        ASSERT_GT(c.port(), 0) << c.firstLine();
        httplib::Client cli("127.0.0.1", c.port());
        cli.set_read_timeout(60, 0); // logins are slow under the sanitizers
        auto r = cli.Get("/quenly/getVersion.action");
        ASSERT_TRUE(r);
        // With no center.ini the version list must take the defaults that are later found written
        // into the created file.
        EXPECT_EQ(secondLineText(r->body), "xk-1.0;dw-1.0;");
        r = cli.Get("/quenly/login.action?id=20001SH&mm=demo-pass&fw=upload_xk");
        ASSERT_TRUE(r);
        EXPECT_TRUE(hasLineWith(r->body, "提交"));
        // The update folder starts empty.
        r = cli.Get("/quenly/download.action?path=XX_DW.DBF");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        EXPECT_EQ(c.stop(), 0);
    }
    EXPECT_TRUE(fs::is_directory(data / "updates"));
    EXPECT_TRUE(fs::is_directory(data / "units"));
    EXPECT_TRUE(fs::is_regular_file(data / "accounts"));
    const std::string ini = readFile(data / "center.ini");
    EXPECT_NE(ini.find("versions=xk-1.0;dw-1.0;"), std::string::npos);
    EXPECT_NE(ini.find("docpassword="), std::string::npos);

    const std::string log = readFile(root / "stderr.log");
    EXPECT_NE(log.find("/quenly/login.action"), std::string::npos) << log;
    // The log must record the login path yet never its password or the mm= parameter that carries
    // it.
    EXPECT_EQ(log.find("demo-pass"), std::string::npos) << log;
    EXPECT_EQ(log.find("mm="), std::string::npos) << log;
    fs::remove_all(root);
}

// A stop signal that comes right after the port line, before any request, still ends it.
TEST(CenterStart, StopsRightAfterStart) {
    const fs::path root = makeTempDir();
    // Five rounds reuse one data directory, so every start after the first finds an existing
    // layout; each must still exit 0 when stopped at once.
    for (int i = 0; i < 5; ++i) {
        CenterProcess c({"--listen", "127.0.0.1:0", "--data", (root / "d").string()},
                        root / "stderr.log");
        ASSERT_GT(c.port(), 0) << c.firstLine();
        EXPECT_EQ(c.stop(), 0) << "round " << i;
    }
    fs::remove_all(root);
}

TEST(CenterStart, RefusesNonLoopbackAndBadArguments) {
    const fs::path root = makeTempDir();
    // In order: a non-loopback address, a listen value with no port, no --data, and an unknown
    // option.
    const std::vector<std::vector<std::string>> argSets = {
        {"--listen", "0.0.0.0:0", "--data", (root / "d").string()},
        {"--listen", "127.0.0.1", "--data", (root / "d").string()},
        {"--listen", "127.0.0.1:0"},
        {"--listen", "127.0.0.1:0", "--data", (root / "d").string(), "--bogus"},
    };
    for (const auto& args : argSets) {
        CenterProcess c(args, root / "stderr.log");
        // A refused start prints no matching first line, so the port stays 0; wait reports a
        // nonzero status, or -1 after killing a process still running after about 30 s.
        EXPECT_EQ(c.port(), 0) << args[1];
        EXPECT_NE(c.wait(), 0) << args[1];
    }
    fs::remove_all(root);
}

} // namespace
