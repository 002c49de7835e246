// tovask_update from the command line, as support staff and scripts run it: --check and
// --apply with their outputs and exit statuses, and an update killed in the middle of
// swapping its files in, rolled back at the next start.
#include "common/ubasefuncation.h"
#include "updaterfixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

using namespace updatertest;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class UpdaterProgram : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        fs::copy_file(TOVASK_UPDATE, bin + "tovask_update");
        writeFile(root + "ravelmark.ini", "[brenvik]\nHTTPADDRESS=127.0.0.1\nHTTPSOCKET=" +
                                              std::to_string(server.port()) +
                                              "\n[center]\ndocpassword=x\n");
    }

    Outcome tovask(const QStringList& args, const QProcessEnvironment& env =
                                            QProcessEnvironment::systemEnvironment()) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(bin + "tovask_update"), args);
        Outcome r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "tovask_update did not end";
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }
};

TEST_F(UpdaterProgram, CheckAndApply) {
    publish();
    auto r = tovask({"--check"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "ITEM xk 2 1 newer\nITEM dw 2 1 newer\nITEM 数据 2 1 newer\nUPDATE both\n");

    r = tovask({"--apply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MSG 系统更新成功!\n");
    EXPECT_EQ(readFile(bin + "pelrun"), "pelrun 2");

    r = tovask({"--check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ITEM xk 2 2 same\nITEM dw 2 2 same\nITEM 数据 2 2 same\nUPDATE none\n");
    r = tovask({"--apply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MSG 当前已经是最新版本!\n");

    EXPECT_EQ(tovask({"--check", "--apply"}).status, 2);
    EXPECT_EQ(tovask({"--update"}).status, 2);
}

TEST_F(UpdaterProgram, RefusedInUseOrUnreachable) {
    const Snapshot before = snapshot(root);
    pub.files["UPDATEAPP.ZIP"] = zipbytes({{"pelrun", "pelrun evil"}});
    const std::string m = pub.manifest();
    pub.files["UPDATEAPP.ZIP"] = zipbytes({{"pelrun", "pelrun evil, again"}});
    publish(m, key.sign(m));
    auto r = tovask({"--apply"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out, "MSG 更新文件“UPDATEAPP.ZIP”校验失败，未做任何更新！\n");
    {
        FileInUseLock kolvane(bin + "kolvane");
        r = tovask({"--apply"});
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.out, "MSG 请先关闭已经打开本系统程序\n");
    }
    server.remove("/quenly/getVersion.action");
    r = tovask({"--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(snapshot(root) == before);
}

// The update is killed in the middle of the swap: binfile and modeldb hold a mixture and the
// journal says so. The next start of the updater puts every file back as it was.
TEST_F(UpdaterProgram, InterruptedSwapIsRolledBackAtTheNextStart) {
    publish();
    const Snapshot before = snapshot(root);
    const std::string journal = inst.dir("zipfile") + "update.journal";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", CRASH_AFTER_LIBRARY);
    env.insert("RAVEL_CRASH_JOURNAL", QString::fromStdString(journal));
    env.insert("RAVEL_CRASH_AFTER", "5");
    const auto crashed = tovask({"--apply"}, env);
    ASSERT_EQ(crashed.status, 86) << crashed.out << crashed.err;
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_FALSE(snapshot(root) == before);

    const auto r = tovask({"--check"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(fs::exists(journal));
    const Snapshot after = snapshot(root);
    for (const auto& [path, content] : before)
        EXPECT_TRUE(after.count(path) && after.at(path) == content) << path;
    for (const auto& [path, content] : after)
        EXPECT_TRUE(before.count(path)) << path;
    for (const auto& dir : {bin, model})
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

    // And the update then goes through.
    EXPECT_EQ(tovask({"--apply"}).status, 0);
    EXPECT_EQ(readFile(bin + "pelrun"), "pelrun 2");
}

} // namespace
