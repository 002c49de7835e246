// Reading the center's version list, the decision to offer an update, and the whole check
// against a local HTTP server.
#include "centerserver.h"
#include "client/flows/session/centerreply.h"
#include "client/flows/session/versioncheck.h"
#include "fakes.h"
#include "ui/scriptedport.h"

#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <map>
#include <thread>

namespace {

// Builds the local version lookup from a map. A type missing from the map reads as 0.0, and the
// type "broken" throws, so the tests can cover a lookup that fails.
TLocalVersion localversions(std::map<std::string, double> versions) {
    return [versions](const std::string& prgtype) {
        // The thrown error is what judgereply must get past: the "broken-9" cases in DecisionTable
        // expect that item to be skipped rather than ending the check.
        if (prgtype == "broken") throw std::runtime_error("Table xt_bbh cannot be opened.");
        auto it = versions.find(prgtype);
        // Returning 0.0 for an unknown type means any positive announced version for it counts as
        // newer, as the "new-0.1" case shows.
        return it == versions.end() ? 0.0 : it->second;
    };
}

// replytext counts lines from the body tag, or from the page start when there is none. It takes
// the second line and returns the text of its first element, from the first ">" up to the next
// "<". A page with a single line gives nullopt.
TEST(CenterReply, ReadsTheFirstElementOfTheSecondBodyLine) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string page;
        std::optional<std::string> text;
    };
    // In the second case the body tag is line one and the "<P>" line is line two, so only
    // "xk-1.5;" comes back and the later "<p>other</p>" is ignored. A second line with no ">"
    // yields an empty string, not nullopt.
    const Case cases[] = {
        {page("<p>xk-1.5;dw-1.2;</p>"), "xk-1.5;dw-1.2;"},
        {"<BODY class=\"x\">\r\n<P>xk-1.5;</P><p>other</p>\r\n</BODY>", "xk-1.5;"},
        // The head's lines do not count: the body starts the count.
        {"<html>\n<head>\n</head>\n<body>\n<p>a-1;b-2;</p>\n</body>", "a-1;b-2;"},
        {"first\n<b>text</b>", "text"},                       // a page without body tag
        {"<body>\nno markup at all", ""},                     // no ">" on the line
        {"<body><p>xk-1.5;dw-1.2;</p></body>", std::nullopt}, // one line only
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replytext(c.page), c.text) << c.page;

    // replyitems splits on ";" and then at the first "-" only, so "a-b-c" keeps "b-c" as its
    // value. An item without a dash gets an empty value, and text after the last ";" is dropped.
    EXPECT_EQ(replyitems("xk-1.5;dw-1.2;"), (Items{{"xk", "1.5"}, {"dw", "1.2"}}));
    EXPECT_EQ(replyitems("xk-1.5;dw-1.2"), (Items{{"xk", "1.5"}})); // unended item is lost
    EXPECT_EQ(replyitems("a-b-c;nodash;"), (Items{{"a", "b-c"}, {"nodash", ""}}));
    EXPECT_EQ(replyitems(""), Items{});
    // The base URL has no trailing slash; callers append the action path such as
    // "/quenly/getVersion.action".
    EXPECT_EQ(centerbaseurl("center.example", "8731"), "http://center.example:8731");
}

// versionnumber accepts only a whole decimal number, allowing surrounding spaces and a leading
// "+". Trailing letters, hex, inf/nan, a decimal comma, a second dot and empty text all give
// nullopt.
TEST(VersionCheck, VersionNumbers) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"1.5", 1.5}, {" 2 ", 2.0}, {"+3", 3.0}, {"10", 10.0}, {"", {}},    {"abc", {}},
        {"1.5a", {}}, {"0x10", {}}, {"inf", {}}, {"nan", {}},  {"1,5", {}}, {"1.2.3", {}},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(versionnumber(text), value) << '"' << text << '"';
}

// The rules these cases pin down: fewer than two complete items, or a first or second item that is
// not a number, drops the reply. Otherwise the reply is Newer if any item's number exceeds the
// local one. Later unparsable items and failed lookups are skipped, and an older announced version
// never counts.
TEST(VersionCheck, DecisionTable) {
    // The local rows match the first two items of most lists, and the non-ASCII type shows that
    // such names are looked up too (its "-4" case beats 3).
    const auto local = localversions({{"xk", 1.5}, {"dw", 1.2}, {"数据模版", 3}});
    struct Case {
        std::string list;
        TVersionVerdict verdict;
    };
    const Case cases[] = {
        {"xk-1.5;dw-1.2;", TVersionVerdict::Current},
        {"xk-1.6;dw-1.2;", TVersionVerdict::Newer},
        {"xk-1.5;dw-1.3;", TVersionVerdict::Newer},
        {"xk-1.4;dw-1.1;", TVersionVerdict::Current},       // older is no update
        {" xk -1.5;dw-1.2;", TVersionVerdict::Current},     // type is trimmed
        {"xk-1.5;dw-1.2;new-0.1;", TVersionVerdict::Newer}, // no local row counts as 0
        {"xk-1.5;dw-1.2;数据模版-4;", TVersionVerdict::Newer},
        {"xk-9;", TVersionVerdict::Dropped},        // one item only, even newer
        {"xk-abc;dw-9;", TVersionVerdict::Dropped}, // first two must be numbers
        {"xk-9;dw-;", TVersionVerdict::Dropped},
        {"xk-1.5;dw-1.2;zz-x;", TVersionVerdict::Current}, // later bad item skipped
        {"xk-1.5;dw-1.2;zz-x;qq-2;", TVersionVerdict::Newer},
        {"broken-9;dw-1.2;", TVersionVerdict::Current}, // failed lookup skipped
        {"broken-9;dw-1.3;", TVersionVerdict::Newer},
        {"xk-1.6;dw-1.2", TVersionVerdict::Dropped}, // second item not ended
        {"", TVersionVerdict::Dropped},
    };
    // Each list goes through the same page builder as the CenterReply cases, so only the list text
    // differs between cases.
    for (const auto& c : cases)
        EXPECT_EQ(judgereply(page("<p>" + c.list + "</p>"), local), c.verdict) << c.list;
    // Without a second body line there is nothing to read, so the verdict is Dropped, the same as
    // for an empty list.
    EXPECT_EQ(judgereply("<html><body>garbage</body></html>", local), TVersionVerdict::Dropped);
    EXPECT_EQ(judgereply("Service Unavailable", local), TVersionVerdict::Dropped);
}

// The question is checked only by its fixed opening, the website named somewhere inside, a fixed
// phrase, and its fixed closing line.
TEST(VersionCheck, QuestionNamesTheWebSite) {
    const std::string q = updatequestion("www.center.example");
    // rfind with start position 0 is a starts-with test: it can only match at index 0.
    EXPECT_EQ(q.rfind("发现采集系统新版本！是否需要更新？\n\n", 0), 0u);
    EXPECT_NE(q.find("www.center.example"), std::string::npos);
    EXPECT_NE(q.find("系统更新"), std::string::npos);
    // An ends-with test: the tail of the question, as long as the expected closing, must equal it.
    EXPECT_EQ(q.substr(q.size() - std::string("\n\n感谢您对我们工作的支持！").size()),
              "\n\n感谢您对我们工作的支持！");
}

// ---- against a local server -------------------------------------------------------------

// A loopback port nobody listens on: bound once to learn a free number, then closed.
int closedport() {
    // Binding to port 0 makes the kernel choose a free loopback port and getsockname reads it
    // back. After close, nothing listens there, so a connection to it is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // sin_port is in network byte order, so ntohs turns it into the host number used in the URL.
    return ntohs(addr.sin_port);
}

// A port that accepts connections and never answers.
int silentport(int& fd) {
    // The socket listens (backlog 4) but is never accepted from or written to. A client connects
    // yet gets no reply and must rely on its own timeout. The caller owns fd and closes it after
    // the run.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Builds on ShellFixture and uses its root directory for the updater script and the file that
// script writes.
class VersionCheckE2E : public ShellFixture {
protected:
    // Runs one check; returns the verdict and fills `asked` with the questions shown.
    TVersionVerdict run(const std::string& url, ui::ScriptedPort& port, bool* terminate = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        // The scripted port is installed only for this run, so every question the check asks is
        // answered from this port's script.
        ui::ScopedPort scoped(port);
        TVersionCheck::Config config;
        config.url = url;
        config.website = "www.center.example";
        config.updater = updater();
        config.timeout = timeout;
        // The same local versions as DecisionTable (xk 1.5, dw 1.2), so the replies there and here
        // can be compared directly.
        config.localversion = localversions({{"xk", 1.5}, {"dw", 1.2}});
        TVersionCheck check(config);
        // Both spies exist before start() so an early emission cannot be missed.
        QSignalSpy finished(&check, &TVersionCheck::finished);
        QSignalSpy ending(&check, &TVersionCheck::terminaterequested);
        check.start();
        // centerreachable is expected true while the check runs and false once finished has fired.
        EXPECT_TRUE(check.centerreachable());
        EXPECT_TRUE(finished.wait(20000));
        // Written only when a pointer is given, and it is true only if exactly one termination
        // request was emitted.
        if (terminate) *terminate = ending.count() == 1;
        EXPECT_FALSE(check.centerreachable());
        // If finished never fired, Dropped is returned so the caller's expectation reports it
        // instead of reading from an empty spy. Otherwise it takes the verdict argument of the
        // first emission.
        return finished.isEmpty() ? TVersionVerdict::Dropped
                                  : finished.first().first().value<TVersionVerdict>();
    }
    // A stand-in updater that records that it ran.
    std::string updater() {
        // Created once per root: a shell script that writes its argument count ($#) into
        // updater.ran. chmod 0755 makes it runnable.
        const auto path = root / "binfile" / "tovask_update";
        if (!std::filesystem::exists(path)) {
            std::ofstream(path) << "#!/bin/sh\necho \"$#\" > \"" << (root / "updater.ran").string()
                                << "\"\n";
            ::chmod(path.c_str(), 0755);
        }
        return path.string();
    }
    bool updaterran() {
        // The updater runs as its own process, so this polls up to 200 times at 25 ms each (about
        // 5 s) for its file to appear.
        for (int i = 0; i < 200 && !std::filesystem::exists(root / "updater.ran"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return std::filesystem::exists(root / "updater.ran");
    }
};

TEST_F(VersionCheckE2E, NewerVersionOffersTheUpdateAndYesStartsTheUpdater) {
    CenterServer center;
    ui::ScriptedPort port;
    port.answerMessage("发现采集系统新版本！", ui::Yes);
    // Starts false so only run() can set it, and run() sets it true only when the check asked to
    // terminate.
    bool terminate = false;
    EXPECT_EQ(run(center.url(), port, &terminate), TVersionVerdict::Newer);
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_TRUE(terminate);
    ASSERT_TRUE(updaterran());
    std::ifstream in(root / "updater.ran");
    std::string argcount;
    std::getline(in, argcount);
    // The script wrote "$#", so "0" means the updater got no command-line arguments.
    EXPECT_EQ(argcount, "0"); // started without arguments
}

TEST_F(VersionCheckE2E, NoKeepsWorking) {
    CenterServer center;
    ui::ScriptedPort port;
    port.answerMessage("发现采集系统新版本！", ui::No);
    // Starts true because run() overwrites it: the check must actively report no termination after
    // the No answer.
    bool terminate = true;
    EXPECT_EQ(run(center.url(), port, &terminate), TVersionVerdict::Newer);
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_FALSE(terminate);
    EXPECT_FALSE(std::filesystem::exists(root / "updater.ran"));
}

TEST_F(VersionCheckE2E, SilentWithoutNewerVersionOrUsableReply) {
    struct Case {
        std::string reply;
        int status;
        TVersionVerdict verdict;
    };
    // A status of 500 with a newer list is still Dropped, so the status is judged before the body.
    // The binary reply uses the length constructor so its leading NUL byte is kept.
    const Case cases[] = {
        {page("<p>xk-1.5;dw-1.2;</p>"), 200, TVersionVerdict::Current},
        {page("<p>xk-9;</p>"), 200, TVersionVerdict::Dropped},
        {page("<p>xk-new;dw-9;</p>"), 200, TVersionVerdict::Dropped},
        {"<html><body>garbage</body></html>", 200, TVersionVerdict::Dropped},
        {std::string("\x00\xff\xfe<<>>\n\n\n", 10), 200, TVersionVerdict::Dropped},
        {page("<p>xk-1.6;dw-1.2;</p>"), 500, TVersionVerdict::Dropped}, // an error page
    };
    // One server serves every case; only its reply and status fields change between runs.
    CenterServer center;
    for (const auto& c : cases) {
        center.reply = c.reply;
        center.status = c.status;
        ui::ScriptedPort port; // any question would be a failure
        EXPECT_EQ(run(center.url(), port), c.verdict) << c.reply;
        EXPECT_TRUE(port.finished()) << port.report();
        EXPECT_TRUE(port.shown().empty());
    }
}

TEST_F(VersionCheckE2E, SilentWhenTheCenterIsDownOrDoesNotAnswer) {
    ui::ScriptedPort port;
    // Refused connection: the port from closedport has no listener.
    const std::string down =
        centerbaseurl("127.0.0.1", std::to_string(closedport())) + "/quenly/getVersion.action";
    EXPECT_EQ(run(down, port), TVersionVerdict::Dropped);
    int fd = -1;
    const std::string mute =
        centerbaseurl("127.0.0.1", std::to_string(silentport(fd))) + "/quenly/getVersion.action";
    // The silent port never answers, so a 300 ms timeout keeps the run short; the result must
    // still be Dropped. The listening socket is closed only after the run.
    EXPECT_EQ(run(mute, port, nullptr, std::chrono::milliseconds(300)), TVersionVerdict::Dropped);
    ::close(fd);
    EXPECT_TRUE(port.shown().empty());
}

} // namespace

#ifdef RAVEL_CENTER_PROGRAM
namespace {

// The real center program on a free loopback port with its own data directory.
class RealCenter {
public:
    // Writes center.ini with the given versions, then forks. The child sends stdout into a pipe
    // and execs the center program on port 0, or exits 127 if exec fails. The parent reads its
    // first output line for the port. If the pipe fails or the line does not match, port stays 0.
    explicit RealCenter(const std::filesystem::path& data, const std::string& versions) {
        std::filesystem::create_directories(data);
        std::ofstream(data / "center.ini") << "[center]\nname=test\nversions=" << versions << "\n";
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(RAVEL_CENTER_PROGRAM, RAVEL_CENTER_PROGRAM, "--listen", "127.0.0.1:0", "--data",
                    data.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        // Reads one byte at a time so nothing past the first line is consumed. End of file also
        // ends the loop, leaving a partial or empty line.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        const std::string prefix = "center listening on 127.0.0.1:";
        // Starts-with test, then stoi reads the digits after the prefix as the chosen port.
        if (line.rfind(prefix, 0) == 0) port = std::stoi(line.substr(prefix.size()));
    }
    // SIGTERM stops the center and waitpid reaps it. Skipped when no child was started.
    ~RealCenter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string url() const {
        return centerbaseurl("127.0.0.1", std::to_string(port)) + "/quenly/getVersion.action";
    }
    int port = 0;

private:
    // Stays -1 when the pipe fails or fork fails, so the destructor sends no signal.
    pid_t pid_ = -1;
};

// Each center lives in its own block, so it is stopped before the next one starts. Only the
// announced "xk-1.6" leads to a question.
TEST_F(VersionCheckE2E, RealCenterOffersOnlyANewerVersion) {
    {
        RealCenter center(root / "center-new", "xk-1.6;dw-1.2;");
        ASSERT_GT(center.port, 0);
        ui::ScriptedPort port;
        port.answerMessage("发现采集系统新版本！", ui::No);
        EXPECT_EQ(run(center.url(), port), TVersionVerdict::Newer);
        EXPECT_TRUE(port.finished()) << port.report();
    }
    {
        RealCenter center(root / "center-same", "xk-1.5;dw-1.2;");
        ASSERT_GT(center.port, 0);
        ui::ScriptedPort port;
        EXPECT_EQ(run(center.url(), port), TVersionVerdict::Current);
        EXPECT_TRUE(port.shown().empty());
    }
}

} // namespace
#endif
