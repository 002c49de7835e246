// tovask_update from the command line, as support staff and scripts run it: --check and
// --apply with their outputs and exit statuses, and an update killed in the middle of
// swapping its files in, rolled back at the next start.
#include "../center/center_process.h"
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

// The installation of the fixture, with a copy of the program in its binfile, updated from the
// real center: its update key made for the test (the installation carries the public half),
// the publication made by `center --publish`.
class UpdaterProgram : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        fs::copy_file(TOVASK_UPDATE, bin + "tovask_update");
        scratch = centertest::makeTempDir();
        data = (scratch / "center").string();
        ASSERT_EQ(centertest::runCenter(
                      {"--data", data, "--new-update-key", bin + "update-key.pub"}),
                  0);
        // The programs go in as the build leaves them: executable, which the publication
        // records for UPDATEAPP.ZIP's entries.
        const fs::path app = scratch / "app";
        fs::create_directories(app);
        writeFile((app / "pelrun").string(), "pelrun 2");
        writeFile((app / "pelcheck").string(), randombytes(96 * 1024));
        writeFile((app / "readme.txt").string(), "notes 2");
        ::chmod((app / "pelrun").c_str(), 0755);
        ::chmod((app / "pelcheck").c_str(), 0755);
        const std::string zip = "cd '" + app.string() + "' && zip -q -X UPDATEAPP.ZIP pelrun pelcheck readme.txt";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        pub.files["UPDATEAPP.ZIP"] = readFile((app / "UPDATEAPP.ZIP").string());
    }
    void TearDown() override {
        center.reset();
        fs::remove_all(scratch);
    }

    // Publishes `pub` with the center and starts it on a free port (with `extra` arguments).
    void startcenter(const std::vector<std::string>& extra = {}) {
        const fs::path src = scratch / "publication";
        fs::remove_all(src);
        fs::create_directories(src);
        for (const auto& [name, bytes] : pub.files)
            writeFile((src / name).string(), bytes);
        std::string err;
        ASSERT_EQ(centertest::runCenter({"--data", data, "--publish", src.string(), "--versions",
                                         pub.versions},
                                        nullptr, &err),
                  0)
            << err;
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", data};
        args.insert(args.end(), extra.begin(), extra.end());
        center = std::make_unique<centertest::CenterProcess>(args, scratch / "center.log");
        ASSERT_GT(center->port(), 0) << center->firstLine();
        writeFile(root + "ravelmark.ini", "[brenvik]\nHTTPADDRESS=127.0.0.1\nHTTPSOCKET=" +
                                              std::to_string(center->port()) +
                                              "\n[center]\ndocpassword=x\n");
    }
    std::string published(const std::string& name) const { return data + "/updates/" + name; }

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

    fs::path scratch;
    std::string data;
    std::unique_ptr<centertest::CenterProcess> center;
};

TEST_F(UpdaterProgram, CheckAndApply) {
    startcenter();
    auto r = tovask({"--check"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "ITEM xk 2 1 newer\nITEM dw 2 1 newer\nITEM 数据 2 1 newer\nUPDATE both\n");

    r = tovask({"--apply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MSG 系统更新成功!\n");
    EXPECT_EQ(readFile(bin + "pelrun"), "pelrun 2");
    EXPECT_EQ(modeof(bin + "pelrun"), 0750u); // as it was
    EXPECT_EQ(modeof(bin + "pelcheck"), 0755u); // new, a program
    EXPECT_EQ(modeof(bin + "readme.txt"), 0644u);
    EXPECT_EQ(readFile(model + "xt_bbh.dbf"), pub.files["XT_BBH.DBF"]);

    r = tovask({"--check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ITEM xk 2 2 same\nITEM dw 2 2 same\nITEM 数据 2 2 same\nUPDATE none\n");
    r = tovask({"--apply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MSG 当前已经是最新版本!\n");

    EXPECT_EQ(tovask({"--check", "--apply"}).status, 2);
    EXPECT_EQ(tovask({"--update"}).status, 2);
}

// The center breaks off its first three file replies after 60 bytes: the downloads that are
// cut resume where they stopped (206) and the update goes through.
TEST_F(UpdaterProgram, DroppedDownloadsResume) {
    startcenter({"--drop-after", "down:60:3"});
    const auto r = tovask({"--apply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MSG 系统更新成功!\n");
    EXPECT_EQ(readFile(bin + "pelcheck"), randombytes(96 * 1024));
    center->stop();
    const std::string log = readFile((scratch / "center.log").string());
    EXPECT_TRUE(centertest::hasLineWith(log, "/quenly/download.action 206")) << log;
}

TEST_F(UpdaterProgram, RefusedInUseOrUnreachable) {
    startcenter();
    const Snapshot before = snapshot(root);
    // The center's copy is replaced behind the manifest's back; the center serves it with an
    // ETag and Repr-Digest of its own, as any server in between could.
    writeFile(published("UPDATEAPP.ZIP"), zipbytes({{"pelrun", "pelrun evil"}}));
    auto r = tovask({"--apply"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out, "MSG 更新文件“UPDATEAPP.ZIP”校验失败，未做任何更新！\n");
    {
        FileInUseLock kolvane(bin + "kolvane");
        r = tovask({"--apply"});
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.out, "MSG 请先关闭已经打开本系统程序\n");
    }
    center.reset();
    r = tovask({"--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(snapshot(root) == before);
}

// The update is killed in the middle of the swap: binfile and modeldb hold a mixture and the
// journal says so. The next start of the updater puts every file back as it was.
TEST_F(UpdaterProgram, InterruptedSwapIsRolledBackAtTheNextStart) {
    startcenter();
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
