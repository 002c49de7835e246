// The upload with its center copy, and the server backup, against the real center.
#include "upload/exchange_fixture.h"

#include "common/dates.h"
#include "http/digest.h"
#include "text/gbk.h"

using namespace uploadtest;
using unitexchange::ExchangeResult;

namespace {

std::string day() {
    std::string d = datetostr(today());
    d.erase(std::remove(d.begin(), d.end(), '-'), d.end());
    return d;
}

class CenterExchange : public ExchangeFixture {};

// SH, DQ and a project with neither prefix: the copy comes back carrying the number the center
// gave and the package's digest, and is installed as the reported data; a DQ unit is backed up
// and its work tables become the copy.
TEST_F(CenterExchange, SubmissionsInstallTheirCenterCopy) {
    struct Case {
        std::string xmbh;
        bool dq;
    };
    for (const Case& c : {Case{"SH2009", false}, Case{"DQ2009", true}, Case{"XK2008", false}}) {
        SCOPED_TRACE(c.xmbh);
        login(c.xmbh);
        startcenter();
        port.clear();
        port.setAcceptNotices(true);
        const std::string package = pack();
        const std::string sha = *http::sha256file(package);
        ExchangeResult r = submit(package);
        ASSERT_EQ(r.kind, ExchangeResult::Done) << r.message << port.report();
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(r.number, 1);
        auto rows = versionrows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].xmbh, c.xmbh);
        EXPECT_EQ(rows[0].bbh, "1");
        EXPECT_EQ(rows[0].xlh, sha.substr(0, 40));
        EXPECT_TRUE(port.sawMessage(c.dq ? unitexchange::kSubmitDoneDq : unitexchange::kSubmitDone));
        const std::string backup = ctx.backupdir + ctx.login.dwtablepre + day() + "01.zip";
        EXPECT_EQ(fsx::exists(backup), c.dq);
        if (c.dq) {
            const std::string work = ctx.workdir + ctx.versiontable() + ".dbf";
            EXPECT_TRUE(fsx::exists(work)) << "the work tables are the center copy";
        }
        // The next submission carries the next number.
        r = submit(pack());
        EXPECT_EQ(r.kind, ExchangeResult::Done) << r.message;
        EXPECT_EQ(r.number, 2);
        rows = versionrows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].bbh, "2");
        fs::remove_all(scratch / "center");
    }
    // Neither the password nor an address holding it reaches the log or a reply file.
    const std::string log = centertest::readFile(inst.dir("binfile") + "log.TXT");
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(gbk::fromUtf8(kPassword)), std::string::npos);
    EXPECT_EQ(log.find("mm="), std::string::npos);
    for (const char* f : {"testlogin.txt", "testupload.txt"})
        EXPECT_EQ(centertest::readFile(inst.dir("binfile") + f).find("mm="), std::string::npos);
}

// What the center refuses ends in the error window with its reason; the version rows and the
// package stay.
TEST_F(CenterExchange, RefusalsChangeNothing) {
    struct Case {
        std::string name, ini, period;
        std::optional<long> declared;
        std::string otherunit; // the package holds this unit's tables
        ExchangeResult::Kind kind;
        std::string message;
    };
    const std::string always = "2000-01-01/2999-12-31";
    const std::vector<Case> cases{
        {"period over", "", "2000-01-01/2000-12-31", {}, "", ExchangeResult::Refused,
         "已经超过规定的采集信息提交期限!\r提交期限为[2000-01-01至2000-12-31]"},
        {"stale number", "", always, 5L, "", ExchangeResult::Refused,
         "中心的版本号已变为SH00001，请重新提交！"},
        {"foreign package", "", always, {}, "10002", ExchangeResult::Refused,
         "提交失败，中心拒绝接收本次提交的数据包："},
        {"disk reserve", "min_free_mb=100000000\n", always, {}, "", ExchangeResult::Failed,
         "提交失败,请检查您的计算机是否可以正常访问中心服务器("},
    };
    setversion(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startcenter(c.ini, {}, c.period);
        if (!c.otherunit.empty()) {
            TDbLoginData d(module);
            const std::string pre = TLoginSession::makedwtablepre("SH2009", c.otherunit);
            ASSERT_TRUE(d.copyunittables(pre, d.missingunittables(pre)));
        }
        const std::string package =
            pack(c.otherunit.empty() ? "" : TLoginSession::makedwtablepre("SH2009", c.otherunit));
        const std::string before = centertest::readFile(package);
        ctx.session->unitpackagestale = false;
        port.clear();
        port.setAcceptNotices(true);
        const ExchangeResult r = submit(package, kPassword, c.declared);
        EXPECT_EQ(r.kind, c.kind) << r.message;
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        EXPECT_EQ(ctx.session->lasterrortext, r.message);
        EXPECT_EQ(ctx.session->unitpackagestale, c.name == "stale number");
        ASSERT_EQ(versionrows().size(), 1u);
        EXPECT_EQ(versionrows()[0].bbh, "7");
        EXPECT_EQ(centertest::readFile(package), before);
        EXPECT_FALSE(fs::exists(copypath(1)));
        fs::remove_all(data);
    }
}

TEST_F(CenterExchange, AWrongPasswordStopsBeforeTheUpload) {
    startcenter();
    setversion(3);
    const ExchangeResult r = submit(pack(), "wrong");
    EXPECT_FALSE(r.accepted);
    EXPECT_TRUE(port.sawMessage(unitexchange::kWrongPassword)) << port.report();
    EXPECT_FALSE(fs::exists(copypath(1)));
    EXPECT_EQ(versionrows().size(), 1u);
}

// A connection broken off in the middle: the upload is sent again (the center answers a
// package it took with the same number), the download resumed.
TEST_F(CenterExchange, DroppedTransfersAreRetried) {
    struct Case {
        std::string drop;
        int attempts;
    };
    for (const Case& c : {Case{"up:3000:1", 2}, Case{"down:3000:2", 1}}) {
        SCOPED_TRACE(c.drop);
        startcenter({}, {"--drop-after", c.drop});
        const ExchangeResult r = submit(pack());
        EXPECT_EQ(r.kind, ExchangeResult::Done) << r.message << port.report();
        EXPECT_EQ(r.number, 1);
        EXPECT_EQ(r.attempts, c.attempts);
        ASSERT_EQ(versionrows().size(), 1u);
        EXPECT_EQ(versionrows()[0].bbh, "1");
        center.reset();
        fs::remove_all(data);
        fs::remove(ctx.downdir + ctx.versiontable() + ".dbf");
    }
}

// Server backups: saved under a free name each, never over a file, and nothing installed; a
// damaged copy or a wrong password leaves the folder as it was.
TEST_F(CenterExchange, ServerBackupsSaveTheCopyOnly) {
    startcenter();
    ASSERT_EQ(submit(pack()).kind, ExchangeResult::Done);
    setversion(1); // a second row the backups must leave alone
    const auto rows = versionrows();
    const std::string folder = inst.root() + "/backups/";
    ExchangeResult r = serverbackup(folder);
    EXPECT_EQ(r.kind, ExchangeResult::Done) << r.message << port.report();
    EXPECT_EQ(r.saved, folder + "SH2009_10001.zip");
    r = serverbackup(folder);
    EXPECT_EQ(r.kind, ExchangeResult::Done) << r.message;
    EXPECT_EQ(r.saved, folder + "SH2009_10001_" + day() + "01.zip");
    EXPECT_TRUE(port.sawMessage(unitexchange::kBackupSaved + r.saved));
    EXPECT_EQ(filesin(folder), (std::vector<std::string>{"SH2009_10001.zip",
                                                         "SH2009_10001_" + day() + "01.zip"}));
    EXPECT_EQ(centertest::readFile(folder + "SH2009_10001.zip"), centertest::readFile(copypath(1)));
    EXPECT_EQ(versionrows().size(), rows.size());

    struct Case {
        std::string name;
        std::function<void()> damage;
        std::string password;
        std::string message;
    };
    const std::string copy = copypath(1);
    const std::string good = centertest::readFile(copy);
    const std::vector<Case> cases{
        {"wrong password", [] {}, "wrong", unitexchange::kBadAccount},
        {"truncated", [&] { centertest::writeFile(copy, good.substr(0, good.size() / 2)); },
         kPassword, unitexchange::kDownloadFailed},
        {"tampered",
         [&] {
             std::string bad = good;
             bad[bad.size() / 3] = static_cast<char>(bad[bad.size() / 3] ^ 0x55);
             centertest::writeFile(copy, bad);
         },
         kPassword, unitexchange::kDownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const std::string empty = inst.root() + "/" + c.name + "/";
        r = serverbackup(empty, c.password);
        EXPECT_NE(r.kind, ExchangeResult::Done);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(filesin(empty).empty());
        EXPECT_EQ(versionrows().size(), rows.size());
        centertest::writeFile(copy, good);
    }
}

TEST_F(CenterExchange, ACopyOfAnotherProjectIsRefused) {
    // The unit's DQ copy is on the center; the SH project asks for its own and gets none.
    login("DQ2009");
    startcenter();
    ASSERT_EQ(submit(pack()).kind, ExchangeResult::Done);
    login("SH2009");
    const ExchangeResult r = serverbackup(inst.root() + "/sh/");
    EXPECT_NE(r.kind, ExchangeResult::Done);
    EXPECT_TRUE(filesin(inst.root() + "/sh/").empty());
}

} // namespace
