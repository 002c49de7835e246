// The updater's flow against a center on loopback: the version check, a clean update, the
// refusals and failures that leave binfile and modeldb as they were, resumed downloads, and
// the programs in use.
#include "client/flows/session/versioncheck.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "sql/database.h"
#include "sql/query.h"
#include "updater/flows/updateflow.h"
#include "updaterfixture.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace updatertest;
using namespace std::chrono_literals;

// Runs the real flow against the fixture's center. The model database is opened in SetUp so both
// the flow and xtbbhversion read through q.
class UpdateFlowTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        db.open(model);
    }

    // inusewait is copied into each new context, so a test changes the field before calling run()
    // to shorten or lengthen the wait for programs in use.
    TUpdateContext context() {
        TUpdateContext c = UpdateFixture::context(db, q);
        c.inusewait = inusewait;
        return c;
    }

    // Checks the versions and, when the button is enabled, presses it; waits for the end.
    TUpdateOutcome run(TUpdateFlow& flow) {
        // The connections are made before connectcenter so neither signal is missed. When checked
        // arrives with the button disabled, the loop ends there; otherwise the button is pressed
        // and finished ends it. The 30-second timer turns a hang into a failure instead of
        // blocking the suite. Because the loop is the connections' context, they are dropped when
        // run returns.
        QEventLoop loop;
        QObject::connect(&flow, &TUpdateFlow::checked, &loop, [&] {
            if (flow.updateenabled)
                flow.btUpdateClick();
            else
                loop.quit();
        });
        QObject::connect(&flow, &TUpdateFlow::finished, &loop, [&] { loop.quit(); });
        QTimer::singleShot(30000, &loop, [&] {
            ADD_FAILURE() << "the update did not end";
            loop.quit();
        });
        flow.connectcenter();
        loop.exec();
        return flow.outcome();
    }
    // A fresh flow for each call; its messages are copied out before it is destroyed.
    TUpdateOutcome run() {
        TUpdateFlow flow(context());
        const auto outcome = run(flow);
        messages = flow.messages;
        return outcome;
    }

    // Nothing of an update is left behind: no downloads, staging folders, hidden files or
    // journal.
    void expectnoleftovers() {
        // Covers the program, model, download and unpack directories: a name is a leftover if it
        // is hidden or partial or has a staging prefix. Numbered-1 copies, any .ZIP of either
        // case, a manifest or the journal also count. The numbered-2 copies of earlier state are
        // not matched and may stay.
        for (const auto& dir : {bin, model, inst.dir("zipfile"), inst.dir("unzipfile")})
            for (const auto& e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(name[0] != '.' && name.find(".part") == std::string::npos &&
                            name.rfind("update-app", 0) != 0 &&
                            name.rfind("update-model", 0) != 0 && name.rfind("update-data", 0) != 0 && !text::iequals(name, "XX_DW1.DBF") &&
                            !text::iequals(name, "XT_BBH1.DBF") && !text::iendsWith(name, ".ZIP") &&
                            name.find("MANIFEST") == std::string::npos &&
                            name != "update.journal")
                    << e.path();
            }
    }

    // How long the flow waits for a program in use to end before giving up with InUse.
    std::chrono::milliseconds inusewait{3000};
    sql::Database db{"DbModel"};
    sql::Query q{&db, "qModel"};
    std::vector<std::string> messages;
};

// One full update from a fresh publication, then a second run that finds nothing newer.
TEST_F(UpdateFlowTest, CleanUpdateInstallsWhatWasVerified) {
    publish();
    ASSERT_EQ(run(), TUpdateOutcome::Updated) << ::testing::PrintToString(inst.port.texts);
    EXPECT_EQ(inst.port.texts, std::vector<std::string>{"系统更新成功!"});

    // The list: the unit list first, then the downloads side by side.
    ASSERT_EQ(messages.size(), 9u);
    // The first four messages come in a fixed order; the remaining five are sorted before
    // comparing because their downloads run side by side and finish in any order.
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 4),
              (std::vector<std::string>{"正在下载单位代码", "单位代码下载完毕",
                                        "正在下载最新应用程序", "正在下载最新数据模版"}));
    std::vector<std::string> rest(messages.begin() + 4, messages.end());
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> expected = {"下载最新应用程序完毕", "下载模版数据完毕",
                                         "下载最新数据模版完毕", "最新数据模版解压缩",
                                         "下载版本号完毕"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
    // The manifest and its signature before anything else.
    const auto names = downloaded();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2).size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(names[i].rfind("UPDATE.MANIFEST", 0), 0u) << names[i];
    EXPECT_EQ(names[2], "XX_DW.DBF");

    // Programs: replaced by rename, each with its .bak copy; a replaced file keeps its mode, a
    // new program gets 0755 and any other new file 0644.
    EXPECT_EQ(readFile(bin + "pelrun"), "pelrun 2");
    // The replaced pelrun keeps its earlier mode 0750 rather than taking the zip's 0755.
    EXPECT_EQ(modeof(bin + "pelrun"), 0750u);
    EXPECT_EQ(readFile(bin + "pelrun.bak"), "pelrun 1");
    EXPECT_EQ(readFile(bin + "pelcheck"), randombytes(96 * 1024));
    EXPECT_EQ(modeof(bin + "pelcheck"), 0755u);
    EXPECT_EQ(modeof(bin + "readme.txt"), 0644u);
    EXPECT_EQ(readFile(bin + "kolvane"), "kolvane 1");
    // kolvane keeps its content and gets no .bak copy, so only a replaced file gets one.
    EXPECT_FALSE(fs::exists(bin + "kolvane.bak"));
    // Model tables, found without regard to case; the unit list and the version table with
    // the copies of their previous state.
    EXPECT_EQ(readFile(model + "xm_sh_xkjj.dbf"), "template 2");
    // The existing lower-case name is kept, with no second file in upper case beside it.
    EXPECT_FALSE(fs::exists(model + "XM_SH_XKJJ.DBF"));
    EXPECT_EQ(readFile(model + "xm_sh_data.dbf"), "data template 2");
    EXPECT_EQ(readFile(model + "XX_DW.dbf"), pub.files["XX_DW.DBF"]);
    // XX_DW2 and xt_bbh2 hold the state before the update; the version table was 1, 1, 1.
    EXPECT_EQ(readFile(model + "XX_DW2.dbf"), unitlist("北方大学"));
    EXPECT_EQ(readFile(model + "xt_bbh.dbf"), pub.files["XT_BBH.DBF"]);
    EXPECT_EQ(readFile(model + "xt_bbh2.dbf"), versiontable(1, 1, 1));
    // Reading through q after the update shows the database was opened again after its files were
    // swapped.
    EXPECT_DOUBLE_EQ(xtbbhversion(q, "xk"), 2.0); // the model database is open again
    expectnoleftovers();

    // Run again: now current, and only the unit list is refreshed.
    inst.port.texts.clear();
    EXPECT_EQ(run(), TUpdateOutcome::Current);
    EXPECT_EQ(inst.port.texts, std::vector<std::string>{"当前已经是最新版本!"});
}

// Only what the version list announces as newer is fetched and installed; the unit list is
// refreshed every time.
TEST_F(UpdateFlowTest, OnlyWhatIsDue) {
    // Each case announces a version list and checks which downloads followed, whether the programs
    // and data template were installed, and which version table is left. For example,
    // "xk-1;dw-0.5;数据-1;" announces nothing newer, so only the unit list is fetched and the
    // outcome is Current.
    struct Case {
        const char* list;
        TUpdateOutcome outcome;
        std::vector<std::string> fetched;
        bool programs, data;
    } cases[] = {
        {"xk-2;dw-1;数据-1;", TUpdateOutcome::Updated,
         {"XX_DW.DBF", "UPDATEAPP.ZIP", "XT_BBH.DBF", "MODELDB.ZIP"}, true, false},
        {"xk-1;dw-1;数据-2;", TUpdateOutcome::Updated, {"XX_DW.DBF", "UPDATEDB.ZIP", "XT_BBH.DBF"},
         false, true},
        {"xk-1;dw-0.5;数据-1;", TUpdateOutcome::Current, {"XX_DW.DBF"}, false, false},
    };
    publish();
    const Snapshot before = snapshot(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        announce(c.list);
        const auto requestsbefore = downloaded().size();
        ASSERT_EQ(run(), c.outcome) << ::testing::PrintToString(inst.port.texts);
        auto names = downloaded();
        // Drops the requests of earlier cases plus this run's two manifest requests, leaving only
        // the file downloads.
        names.erase(names.begin(), names.begin() + static_cast<long>(requestsbefore) + 2);
        std::sort(names.begin(), names.end());
        auto fetched = c.fetched;
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(names, fetched);
        EXPECT_EQ(readFile(bin + "pelrun") == "pelrun 2", c.programs);
        // xm_sh_data.dbf comes from the data template, so it exists only when that template was
        // installed.
        EXPECT_EQ(fs::exists(model + "xm_sh_data.dbf"), c.data);
        EXPECT_EQ(readFile(model + "XX_DW.dbf"), pub.files["XX_DW.DBF"]);
        EXPECT_EQ(readFile(model + "xt_bbh.dbf"),
                  c.outcome == TUpdateOutcome::Updated ? pub.files["XT_BBH.DBF"]
                                                       : before.at("modeldb/xt_bbh.dbf").first);
        expectnoleftovers();
        // Back to version 1 for the next case.
        for (const auto& e : fs::directory_iterator(bin))
            if (!before.count("binfile/" + e.path().filename().string()) &&
                e.path().filename().string().rfind("log.TXT", 0) != 0)
                fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(model))
            if (!before.count("modeldb/" + e.path().filename().string())) fs::remove(e.path());
        for (const auto& [path, content] : before) {
            writeFile(root + path, content.first);
            ::chmod((root + path).c_str(), content.second);
        }
    }
}

// Whatever fails to verify, nothing in binfile or modeldb changes.
TEST_F(UpdateFlowTest, RefusalsChangeNothing) {
    // Cases change pub and may delete the key file, so each one starts from this copy and from a
    // freshly written key.
    const Publication original = pub;
    const std::string tamperedzip = zipbytes({{"pelrun", "pelrun evil"}});
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"tampered program zip",
         [&] {
             publish();
             serve("UPDATEAPP.ZIP", tamperedzip);
         },
         filerefusal("UPDATEAPP.ZIP")},
        {"tampered unit list",
         [&] {
             publish();
             serve("XX_DW.DBF", unitlist("某某大学"));
         },
         filerefusal("XX_DW.DBF")},
        {"file not in the manifest",
         [&] {
             Publication p = pub;
             p.files.erase("MODELDB.ZIP");
             publish(p.manifest(), key.sign(p.manifest()));
         },
         filerefusal("MODELDB.ZIP")},
        {"signed by another key",
         [&] {
             Key other;
             publish(pub.manifest(), other.sign(pub.manifest()));
         },
         signaturerefusal()},
        {"manifest changed after signing",
         [&] {
             const std::string signature = key.sign(pub.manifest());
             pub.files["UPDATEAPP.ZIP"] = tamperedzip;
             publish(pub.manifest(), signature);
         },
         signaturerefusal()},
        {"no signature",
         [&] {
             publish();
             server.remove("/quenly/download.action?path=UPDATE.MANIFEST.SIG");
         },
         signaturerefusal()},
        {"no manifest",
         [&] {
             publish();
             server.remove("/quenly/download.action?path=UPDATE.MANIFEST");
         },
         signaturerefusal()},
        {"signature no signature", [&] { publish(pub.manifest(), "aGVsbG8=\n"); },
         signaturerefusal()},
        {"older versions",
         [&] {
             pub.versions = "xk-0.5;dw-1;数据-1;";
             publish();
         },
         downgraderefusal()},
        {"older version table",
         [&] {
             pub.files["XT_BBH.DBF"] = versiontable(2, 0.5, 2);
             publish();
         },
         downgraderefusal()},
        {"no key in the installation",
         [&] {
             fs::remove(bin + "update-key.pub");
             publish();
         },
         signaturerefusal()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pub = original;
        writeFile(bin + "update-key.pub", key.publicpem());
        inst.port.texts.clear();
        c.prepare();
        // The snapshot is taken after prepare, since one case deletes the installation's key file.
        const Snapshot before = snapshot(root);
        EXPECT_EQ(run(), TUpdateOutcome::Refused);
        EXPECT_EQ(inst.port.texts, std::vector<std::string>{c.message});
        // Every refusal must leave the snapshot equal and no staging files behind.
        EXPECT_TRUE(snapshot(root) == before);
        expectnoleftovers();
    }
}

// A download that fails, or a verified file that cannot be installed, stops the update with
// the message of its step; nothing changes.
TEST_F(UpdateFlowTest, FailuresChangeNothing) {
    // Each case breaks one step after the manifest has been published for the broken bytes, so the
    // checks of digest and signature pass and the failure comes from the download or the
    // installation.
    const Publication original = pub;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"model zip missing",
         [&] {
             publish();
             server.remove("/quenly/download.action?path=MODELDB.ZIP");
         },
         "更新数据模版（2）异常,请检查网络是否正常连接!"},
        {"data zip missing",
         [&] {
             publish();
             server.remove("/quenly/download.action?path=UPDATEDB.ZIP");
         },
         "更新数据模版异常,请检查网络是否正常连接!"},
        {"program zip that is no zip",
         [&] {
             pub.files["UPDATEAPP.ZIP"] = "PK but not really a zip";
             publish();
         },
         "更新应用程序异常,请检查网络是否正常连接!"},
        {"program zip with a damaged entry",
         [&] {
             std::string zip = zipbytes({{"pelrun", randombytes(4096)}});
             // Flipping one byte inside the stored random data damages that entry while the zip
             // still opens, so the failure shows only on extraction.
             zip[2000] ^= 0x5a;
             pub.files["UPDATEAPP.ZIP"] = zip;
             publish();
         },
         "更新应用程序异常,请检查网络是否正常连接!"},
        {"unit list that is no table",
         [&] {
             // A unit list that is not a table fails in its own step with its own message.
             pub.files["XX_DW.DBF"] = "no table";
             publish();
         },
         "不能正确下载单位代码信息！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pub = original;
        inst.port.texts.clear();
        c.prepare();
        const Snapshot before = snapshot(root);
        EXPECT_EQ(run(), TUpdateOutcome::Failed);
        EXPECT_EQ(inst.port.texts, std::vector<std::string>{c.message});
        EXPECT_TRUE(snapshot(root) == before);
        expectnoleftovers();
    }
}

// The served program zip breaks off after 30000 bytes, twice, with an ETag so the client may
// resume. The ranges trace it: a plain first request, then bytes=30000- after the first cut, then
// bytes=60000- after the second.
TEST_F(UpdateFlowTest, DroppedDownloadsAreResumed) {
    publish();
    const std::string zip = pub.files["UPDATEAPP.ZIP"];
    server.put("/quenly/download.action?path=UPDATEAPP.ZIP",
               testhttp::ServedFile{.body = zip, .etag = "\"app\"", .dropAfter = 30000,
                                    .dropCount = 2});
    ASSERT_EQ(run(), TUpdateOutcome::Updated) << ::testing::PrintToString(inst.port.texts);
    std::vector<std::string> ranges;
    for (const auto& r : server.requests())
        if (r.target.find("UPDATEAPP.ZIP") != std::string::npos) ranges.push_back(r.range);
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=30000-", "bytes=60000-"}));
    EXPECT_EQ(readFile(bin + "pelcheck"), randombytes(96 * 1024));
}

// Three cases. The launcher in use refuses before anything is fetched. A pelrun held longer than a
// 300 ms wait also refuses. A pelrun released after 400 ms within a 5000 ms wait lets the update
// go on.
TEST_F(UpdateFlowTest, ProgramsInUse) {
    publish();
    const Snapshot before = snapshot(root);
    {
        // The launcher still runs: refused at once, nothing fetched, the button stays.
        FileInUseLock kolvane(bin + "kolvane");
        TUpdateFlow flow(context());
        EXPECT_EQ(run(flow), TUpdateOutcome::InUse);
        // After the refusal the button stays enabled, so the user can close the programs and press
        // it again.
        EXPECT_TRUE(flow.updateenabled);
        EXPECT_EQ(inst.port.texts, std::vector<std::string>{"请先关闭已经打开本系统程序"});
        EXPECT_TRUE(downloaded().empty());
        EXPECT_TRUE(snapshot(root) == before);
    }
    {
        // A pelrun that does not end within the wait.
        inusewait = 300ms;
        inst.port.texts.clear();
        FileInUseLock pelrun(bin + "pelrun");
        EXPECT_EQ(run(), TUpdateOutcome::InUse);
        EXPECT_TRUE(snapshot(root) == before);
    }
    // The pelrun that started the updater ends a moment later: the update goes on.
    inusewait = 5000ms;
    inst.port.texts.clear();
    auto pelrun = std::make_unique<FileInUseLock>(bin + "pelrun");
    ASSERT_TRUE(pelrun->locked());
    // The timer fires only while run()'s event loop is processing events, so the lock is released
    // during the flow's wait.
    QTimer::singleShot(400, [&] { pelrun.reset(); });
    EXPECT_EQ(run(), TUpdateOutcome::Updated) << ::testing::PrintToString(inst.port.texts);
}

// The version check on the center's reply, without the network.
TEST_F(UpdateFlowTest, VersionCheck) {
    // versionreply is fed directly, with no network. page puts the version list on the body's
    // second line; the "no second line" case shows the list is read only from there. An item needs
    // its closing ';': "xk-1;dw-9" yields a single item. An empty list disables the button; a
    // version that is not a number marks both parts for update but leaves the button disabled.
    auto page = [](const std::string& line) {
        return "<html><body>\n<p>" + line + "</p>\n</body></html>";
    };
    struct Case {
        const char* name;
        long status;
        std::string body, error;
        bool known, enabled, program, data;
        std::size_t items;
        std::string statustext;
        std::vector<std::string> shown;
    } cases[] = {
        {"programs newer", 200, page("xk-2;dw-1;数据-1;"), "", true, true, true, false, 3,
         "已连接服务器，准备更新!", {}},
        {"the data template newer", 200, page("xk-1;数据-1.5;"), "", true, true, false, true, 2,
         "已连接服务器，准备更新!", {}},
        // Nothing newer still enables the button: it refreshes the unit list.
        {"nothing newer", 200, page("xk-1;dw-0.5;"), "", true, true, false, false, 2,
         "已连接服务器，准备更新!", {}},
        {"last item without ';' is lost", 200, page("xk-1;dw-9"), "", true, true, false, false,
         1, "已连接服务器，准备更新!", {}},
        {"no items", 200, page(""), "", true, false, false, false, 0, "当前已经是最新版本!", {}},
        {"a version that is no number", 200, page("xk-new;"), "", false, false, true, true, 0,
         "", {"取本地数据异常"}},
        {"no second line", 200, "<html><body><p>xk-2;</p></body></html>", "", false, false,
         false, false, 0, "服务器连接异常，请检查网络连接情况!", {}},
        {"an error page", 500, page("xk-2;"), "", false, false, false, false, 0,
         "服务器连接异常，请检查网络连接情况!", {}},
        {"no connection", 0, "", "Connection refused", false, false, false, false, 0,
         "服务器连接异常，请检查网络连接情况!", {"不能正确连接服务器"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inst.port.texts.clear();
        TUpdateFlow flow(context());
        flow.versionreply(c.status, c.body, c.error);
        EXPECT_EQ(flow.versionsknown, c.known);
        EXPECT_EQ(flow.updateenabled, c.enabled);
        EXPECT_EQ(flow.updateprogram, c.program);
        EXPECT_EQ(flow.updatedata, c.data);
        EXPECT_EQ(flow.items.size(), c.items);
        EXPECT_EQ(flow.status, c.statustext);
        EXPECT_EQ(inst.port.texts, c.shown);
    }
    // The local table cannot be read.
    inst.port.texts.clear();
    // Without the local version table the center's versions cannot be compared, so both parts are
    // marked, the button stays disabled and a message is shown.
    fs::remove(model + "xt_bbh.dbf");
    TUpdateFlow flow(context());
    flow.versionreply(200, page("xk-2;dw-1;"), "");
    EXPECT_FALSE(flow.updateenabled);
    EXPECT_TRUE(flow.updateprogram && flow.updatedata);
    EXPECT_EQ(inst.port.texts, std::vector<std::string>{"取本地数据异常"});
}

} // namespace
