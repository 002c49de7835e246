// pelunit upload and backup-download run as a program against the real center.
#include "unit/runcommand.h"
#include "upload/exchange_fixture.h"

using namespace uploadtest;
using unit_testing::Outcome;
using unit_testing::runcommand;

namespace {

// Each test starts one center, points pelunit's settings at it and packs the unit; run() then
// drives the program as a separate process through the shell.
class PelunitExchange : public ExchangeFixture {
protected:
    // Runs pelunit with `input` on standard input.
    Outcome run(const std::vector<std::string>& args, const std::string& input) {
        const std::string in = inst.root() + "/pelunit.in", err = inst.root() + "/pelunit.err";
        centertest::writeFile(in, input);
        std::string cmd = std::string(RAVEL_PELUNIT);
        // Every argument is single-quoted, so a path with spaces reaches pelunit as one argument.
        for (const auto& a : args) cmd += " '" + a + "'";
        // Standard input comes from a file holding `input`, such as the password and a newline;
        // runcommand receives the path that standard error is sent to.
        return runcommand(cmd + " <'" + in + "'", err);
    }
    void SetUp() override {
        ExchangeFixture::SetUp();
        startcenter();
        writesetting("brenvik", "HTTPADDRESS", "127.0.0.1");
        // The center listens on a port chosen when it starts, so that number is written into the
        // setting pelunit reads.
        writesetting("brenvik", "HTTPSOCKET", std::to_string(center->port()));
        pack();
        fs::remove(ctx.zipdir + ctx.packagename() + ".zip"); // the kept copy is what goes
    }
};

TEST_F(PelunitExchange, UploadAndServerBackupFromTheCommandLine) {
    const std::string login = "SH2009;1;10001";
    {
        // Another exchange of the installation runs (a window's restore, say).
        unitexchange::ExchangeLock other(ctx);
        // While this lock is held, both commands must exit with status 1 and print the busy
        // message on standard error.
        ASSERT_TRUE(other.acquire());
        for (const auto& args : {std::vector<std::string>{"upload", inst.root(), login},
                                 std::vector<std::string>{"backup-download", inst.root(), login,
                                                          inst.root() + "/busy"}}) {
            const Outcome busy = run(args, kPassword + "\n");
            EXPECT_EQ(busy.status, 1) << busy.err;
            EXPECT_NE(busy.err.find(std::string("MSG ") + unitexchange::kExchangeBusy),
                      std::string::npos) << busy.err;
        }
    }
    // Refused account, no password, bad arguments: nothing sent.
    Outcome r = run({"upload", inst.root(), login}, "wrong\n");
    // Status 3 is a refused account, 2 a missing password or an unknown option; none of these runs
    // leaves a copy on disk.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("MSG 密码错误，请重试!"), std::string::npos) << r.err;
    EXPECT_EQ(run({"upload", inst.root(), login}, "").status, 2);
    EXPECT_EQ(run({"upload", inst.root(), login, "--bogus"}, kPassword + "\n").status, 2);
    EXPECT_FALSE(fs::exists(copypath(1)));

    r = run({"upload", inst.root(), login, "--timing"}, kPassword + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // One tab-separated header line and one row: accepted, number 1, installed, one attempt.
    EXPECT_EQ(r.out, "ACCEPTED\tBBH\tINSTALLED\tATTEMPTS\n1\t1\t1\t1\n");
    EXPECT_NE(r.err.find("MSG 提交成功!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PROGRESS upload "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PROGRESS download "), std::string::npos) << r.err;
    // --timing adds the CLOCK lines on standard error next to the PROGRESS lines.
    EXPECT_NE(r.err.find("CLOCK upload "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CLOCK download "), std::string::npos) << r.err;
    ASSERT_EQ(versionrows().size(), 1u);
    EXPECT_EQ(versionrows()[0].bbh, "1");

    const std::string folder = inst.root() + "/server";
    r = run({"backup-download", inst.root(), login, folder}, kPassword + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "FILE\n" + folder + "/SH2009_10001.zip\n");
    r = run({"backup-download", inst.root(), login, folder}, "wrong\n");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("MSG 用户名和密码不正确!"), std::string::npos) << r.err;
    // The refused second download writes nothing, so the folder still holds only the first file.
    EXPECT_EQ(filesin(folder), std::vector<std::string>{"SH2009_10001.zip"});
}

} // namespace
