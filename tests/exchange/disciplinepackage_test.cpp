/*
 * Tests for exporting one discipline application into an encrypted package and importing it back.
 * The `Exchange` fixture scripts the dialog answers on a `ScriptedPort`, replaces the form's
 * check, document list and query hooks with counters, and compares snapshots of the application's
 * files in xkworkdb before and after each flow. Export needs a passing check and a package
 * password; import checks the package's name, size and entries before it touches any file. It then
 * swaps files through staged, parked and journalled moves that `recoverdisciplineimports` can roll
 * back. Packages rebuilt by outside zip tools and hostile packages also go through the same
 * import.
 */
#include "packages/fixture.h"
#include "packages/hostile.h"
#include "zip/rawzip.h"

#include "client/flows/exchange/disciplinepackage.h"
#include "common/stagedswap.h"
#include "fs/filenames.h"
#include "ui/scriptedport.h"

#include <gtest/gtest.h>

using namespace testing_install;
using namespace packages_testing;

namespace {

class Exchange : public Packages {
protected:
    // Runs before every test: it points the current application at the fixture's key and gives the
    // check a fresh temp_check table copied from modeldb. Every hook counts its calls in `calls`,
    // so the tests can check how often the form was closed, reopened or bound again.
    void SetUp() override {
        Packages::SetUp();
        LoginSession.yhlx = "3";
        CurrentApplication = {};
        CurrentApplication.xxdm = key.xxdm;
        CurrentApplication.yjxkm = key.yjxkm;
        CurrentApplication.ejxkm = key.ejxkm;
        CurrentApplication.sqlbm = key.sqlbm;
        CurrentApplication.tablepre = key.tablepre();
        // The check reads its findings from temp_check in xkworkdb, and some tests remove this
        // copy to make the check fail to run.
        fs::copy_file(inst.dir("modeldb") + "temp_check.dbf", inst.dir("xkworkdb") + "temp_check.dbf");
        port.setAcceptNotices(true);
        hooks.runcheck = [this] { ++calls["check"]; return true; };
        hooks.doclist = [this] { return docs; };
        // Close and reopen are expected once each per export, around the packing of the table
        // files.
        hooks.closequeries = [this] { ++calls["close"]; };
        hooks.reopenqueries = [this] { ++calls["reopen"]; };
        hooks.rebind = [this] { ++calls["rebind"]; };
        fs::create_directories(exportDir);
    }

    // The application's files in xkworkdb (tables and documents), by name.
    std::map<std::string, std::string> applicationFiles() {
        // Keeps only the names that contain the table prefix, so other applications' files in the
        // same folder stay out of the comparison.
        std::map<std::string, std::string> m;
        for (const auto& [name, data] : snapshot(inst.dir("xkworkdb")))
            if (name.find(key.tablepre()) != std::string::npos) m[name] = data;
        return m;
    }

    // Exports into exportDir; returns the package's path ("" when none was written).
    std::string exportPackage() {
        // While `scoped` lives, the flow's dialogs are answered by `port`. The folder answer is
        // only used if the export gets as far as asking for a folder.
        ui::ScopedPort scoped(port);
        port.answerFolder(exchange::kExportFolderCaption, exportDir);
        if (!exchange::exportdiscipline(currentcontext(dm()), hooks)) return {};
        // The loop returns on its first entry, which relies on exportDir holding at most the one
        // package.
        for (const auto& e : fs::directory_iterator(exportDir))
            return e.path().string();
        return {};
    }

    bool importPackage(const std::string& path) {
        ui::ScopedPort scoped(port);
        // Both answers are scripted before the call: Yes to the confirmation, then `path` for the
        // file dialog.
        port.answerMessage(exchange::kImportQuestion, ui::Yes);
        port.answerOpenFile("", path);
        return exchange::importdiscipline(currentcontext(dm()), hooks);
    }

    ui::ScriptedPort port;
    exchange::FormHooks hooks;
    std::map<std::string, int> calls;
    std::string exportDir = inst.root() + "/export";
};

// Export, damage the application in several ways, then import, and expect every table and document
// file of this application to match the export byte for byte.
TEST_F(Exchange, RoundTripRestoresEveryTableAndDocumentByteForByte) {
    const auto exported = applicationFiles();
    const std::string pkg = exportPackage();
    ASSERT_FALSE(pkg.empty()) << port.report();
    // The expected name is derived from the same clock, so the call depends on the export and this
    // line landing on the same time stamp.
    EXPECT_EQ(fs::path(pkg).filename().string(), exchange::disciplinepackagename(key.tablepre(), std::time(nullptr)) + ".zip");
    EXPECT_TRUE(port.sawMessage("导出成功!\r\r导出文件目录：" + exportDir + "/\r导出文件名称："));
    EXPECT_EQ(calls["check"], 1);
    EXPECT_EQ(calls["close"], 1);
    EXPECT_EQ(calls["reopen"], 1);

    // The application changes after the export: rows added, a document rewritten, one removed
    // and one added that the package does not hold.
    dm().dbxkwork.execute("delete from " + key.tablepre() + "XM_SH_XKJJ");
    // One extra row plus a deleted table: the import must replace the table files as a whole, not
    // merge rows.
    dm().dbxkwork.execute("insert into " + key.tablepre() +
                          "XM_SH_JBQK_XWD (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh) values "
                          "('SH2009','10001','0101','000000','10',99)");
    writeFile(inst.dir("xkworkdb") + "doc/" + docs[0], "rewritten");
    // A removed document must come back, and the newly added document must go, because the
    // comparison covers every file with the prefix.
    fs::remove(inst.dir("xkworkdb") + "doc/" + docs[1]);
    writeFile(inst.dir("xkworkdb") + "doc/" + key.tablepre() + "8_XKFXJJ.docx", "new direction");
    // Files of another application stay as they are.
    writeFile(inst.dir("xkworkdb") + "doc/SH2009_10001_0102_10_XKJJ.DOCX", "other");
    ASSERT_NE(applicationFiles(), exported);

    port.clear();
    ASSERT_TRUE(importPackage(pkg)) << port.report();
    EXPECT_EQ(applicationFiles(), exported);
    EXPECT_EQ(readFile(inst.dir("xkworkdb") + "doc/SH2009_10001_0102_10_XKJJ.DOCX"), "other");
    // Binding again happens only after a successful swap.
    EXPECT_EQ(calls["rebind"], 1);
    // The connection is usable again and sees the imported rows.
    sql::Query q(&dm().dbxkwork);
    q.setSql("select count(*) from " + key.tablepre() + "XM_SH_XKJJ");
    q.open();
    // Five rows come back in the table that was emptied before the import, so the open connection
    // reads the restored files.
    EXPECT_EQ(q.field(0).asInteger(), 5);
    // Nothing of the installation is left lying about.
    for (const auto& [name, data] : snapshot(inst.dir("xkworkdb")))
        EXPECT_TRUE(name.find(".install-") == std::string::npos && name.find("journal") == std::string::npos)
            << name;
}

TEST_F(Exchange, ExportRefusesAFailedCheckOrAMissingPassword) {
    {
        SCOPED_TRACE("an error finding");
        // A finding with sftg '未通过' counts as an error, even though the hook itself reports
        // success.
        hooks.runcheck = [] {
            dm().dbxkwork.execute("insert into temp_check (sftg,cwlx) values ('未通过','错误')");
            return true;
        };
        EXPECT_TRUE(exportPackage().empty());
        EXPECT_TRUE(port.sawMessage(exchange::kCheckFailed));
        EXPECT_TRUE(fs::is_empty(exportDir));
        // The one pending answer is the folder that was scripted but never asked for, which shows
        // the export stopped before the folder dialog.
        EXPECT_EQ(port.pending(), 1u); // the folder was never asked for
    }
    {
        SCOPED_TRACE("a check that could not run (no temp_check)");
        port.clear();
        hooks.runcheck = [this] {
            // Removing temp_check inside the hook makes the findings unreadable, and the export
            // must treat that as a failed check.
            fs::remove(inst.dir("xkworkdb") + "temp_check.dbf");
            return true;
        };
        EXPECT_TRUE(exportPackage().empty());
        EXPECT_TRUE(port.sawMessage(exchange::kCheckFailed));
    }
    {
        SCOPED_TRACE("a check that recorded nothing: the old findings do not count");
        port.clear();
        fs::copy_file(inst.dir("modeldb") + "temp_check.dbf", inst.dir("xkworkdb") + "temp_check.dbf");
        // A check that returns false stops the export silently, and findings copied in from
        // modeldb earlier must not count as a pass.
        hooks.runcheck = [] { return false; };
        EXPECT_TRUE(exportPackage().empty());
        EXPECT_FALSE(port.sawMessage(exchange::kCheckFailed));
        EXPECT_TRUE(fs::is_empty(exportDir));
        EXPECT_EQ(port.pending(), 1u);
        fs::remove(inst.dir("xkworkdb") + "temp_check.dbf");
    }
    {
        SCOPED_TRACE("warnings only");
        port.clear();
        fs::copy_file(inst.dir("modeldb") + "temp_check.dbf", inst.dir("xkworkdb") + "temp_check.dbf");
        hooks.runcheck = [] {
            // '待确认'/'警告' rows are warnings only, so the export gets past the check and then stops
            // on the missing password.
            dm().dbxkwork.execute("insert into temp_check (sftg,cwlx) values ('待确认','警告')");
            return true;
        };
        dm().docpassword.clear();
        EXPECT_TRUE(exportPackage().empty());
        EXPECT_TRUE(port.sawMessage(kNoPackagePassword));
        EXPECT_TRUE(fs::is_empty(exportDir));
        dm().docpassword = kPassword;
        port.clear();
        EXPECT_FALSE(exportPackage().empty()) << port.report();
    }
    {
        SCOPED_TRACE("unit users do not export from the form");
        // User type "2" is refused outright, without a check or a folder dialog.
        LoginSession.yhlx = "2";
        EXPECT_FALSE(exchange::exportdiscipline(currentcontext(dm()), hooks));
    }
}

TEST_F(Exchange, ImportRefusesOtherPackagesBeforeTouchingAnything) {
    const std::string pkg = exportPackage();
    ASSERT_FALSE(pkg.empty()) << port.report();
    const auto before = applicationFiles();
    // Each refusal works on a copy of the good package under another name. It must show `message`,
    // leave every file alone and never bind the form again.
    auto refused = [&](const std::string& name, const std::string& message) {
        SCOPED_TRACE(name);
        const std::string path = exportDir + "/" + name;
        if (path != pkg) fs::copy_file(pkg, path, fs::copy_options::overwrite_existing);
        port.clear();
        EXPECT_FALSE(importPackage(path));
        EXPECT_TRUE(port.sawMessage(message)) << port.report();
        EXPECT_EQ(applicationFiles(), before);
        EXPECT_EQ(calls["rebind"], 0);
    };
    // Same school and discipline but another sqlbm (20 instead of 10) in the name.
    refused("SH2009_10001_0101_20_240101_0930.zip", exchange::kNotThisDiscipline);
    // A different first-level discipline (0102) in the name.
    refused("SH2009_10001_0102_10_240101_0930.zip", exchange::kNotThisDiscipline);
    // Renamed within its prefix (the stamp is part of the name the entries carry not).
    refused("x_SH2009_10001_0101_10_240101_0930.zip", std::string("学科：0101；") + exchange::kNotAPackage);

    // Answering No to the question changes nothing and asks nothing more.
    port.clear();
    {
        ui::ScopedPort scoped(port);
        port.answerMessage(exchange::kImportQuestion, ui::No);
        EXPECT_FALSE(exchange::importdiscipline(currentcontext(dm()), hooks));
    }
    // `finished` holds only if the No answer was used and nothing more was asked, so no file
    // dialog followed.
    EXPECT_TRUE(port.finished()) << port.report();
}

// A package whose document zip is corrupt passes the name checks, fails in the unpack, and
// leaves the application's tables and documents as they were.
TEST_F(Exchange, FailedImportLeavesTheOldApplicationUnchanged) {
    const std::string pkg = exportPackage();
    ASSERT_FALSE(pkg.empty()) << port.report();
    // Repack with a damaged document zip under the same names.
    const std::string work = inst.root() + "/repack/";
    fs::create_directories(work);
    {
        zipx::ExtractOptions o;
        o.password = kPassword;
        // Unpacks the good package with its password so its entries can be repacked under the same
        // names.
        zipx::extract(pkg, work, o);
    }
    std::vector<zipx::Source> sources;
    for (const auto& e : zipx::list(pkg)) {
        sources.push_back({e.name, work + e.name});
        if (e.name.ends_with("_doc.zip")) {
            std::string bytes = readFile(work + e.name);
            // XOR with 0x5A flips bits in the middle byte of the document zip. The outer package
            // stays well formed, so the name checks pass and the damage only shows in the unpack.
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
            writeFile(work + e.name, bytes);
        }
    }
    {
        zipx::WriteOptions o;
        o.password = kPassword;
        zipx::write(pkg, sources, o);
    }
    app_fixture::Rng rng(7);
    // Rewriting a document after the export makes `before` differ from the package, so an
    // accidental partial install would show in the comparison.
    app_fixture::writeDocx(inst.dir("xkworkdb") + "doc/" + docs[0], rng, 50); // edited since
    const auto before = applicationFiles();
    port.clear();
    EXPECT_FALSE(importPackage(pkg));
    EXPECT_TRUE(port.sawMessage(exchange::kNotAPackage)) << port.report();
    EXPECT_EQ(applicationFiles(), before);

    // A package missing a table file is refused as incomplete... by the package check already;
    // one whose swap cannot complete keeps the old files too.
    const std::string pkg2 = exportPackage();
    ASSERT_FALSE(pkg2.empty());
    // A directory with a subfolder sits where the swap parks the live .fpt file, so that move
    // cannot complete.
    const std::string live = inst.dir("xkworkdb") + key.tablepre() + "XM_SH_XKJJ.fpt";
    const std::string blocker = inst.dir("xkworkdb") + "." + key.tablepre() + "XM_SH_XKJJ.fpt.install-old";
    fs::create_directories(blocker + "/x");
    const auto before2 = applicationFiles();
    port.clear();
    EXPECT_FALSE(importPackage(pkg2));
    EXPECT_TRUE(port.sawMessage(exchange::kInstallFailed)) << port.report();
    EXPECT_EQ(applicationFiles(), before2);
    // The count rises to 1 here because the earlier import failed before it reached the swap, and
    // this one reached the swap.
    EXPECT_EQ(calls["rebind"], 1); // the form is bound again to its unchanged rows
    fs::remove_all(blocker);
}

// A crash in the middle of the exchange: the next import (or the form, before it binds) puts
// the old files back.
TEST_F(Exchange, InterruptedImportIsRolledBack) {
    // Builds by hand the state an import leaves when it stops halfway, then checks that recovery
    // restores the old files.
    const std::string xk = inst.dir("xkworkdb");
    const auto before = applicationFiles();
    const std::string a = xk + key.tablepre() + "XM_SH_XKJJ.dbf";
    const std::string b = xk + "doc/" + docs[0];
    const std::string aParked = xk + "." + key.tablepre() + "XM_SH_XKJJ.dbf.install-old";
    const std::string bParked = xk + "doc/." + docs[0] + ".install-old";
    const std::string bStaged = xk + "doc/." + docs[0] + ".install-new";
    writeFile(bStaged, "new doc");
    // Each move records the live file, its staged replacement and the parked original. The journal
    // keeps them tab separated, one move per line.
    std::vector<StagedMove> moves = {{a, xk + "." + key.tablepre() + "XM_SH_XKJJ.dbf.install-new", aParked},
                                     {b, bStaged, bParked}};
    // As far as the crash got: the first file exchanged, the second parked.
    fs::rename(a, aParked);
    writeFile(a, "new table");
    // The second original is parked while its staged file still waits.
    fs::rename(b, bParked);
    {
        std::string journal;
        for (const auto& m : moves)
            journal += m.live + "\t" + m.staged + "\t" + m.parked + "\n";
        writeFile(xk + key.tablepre() + "import.journal", journal);
    }
    // Recovery must move both parked files back, delete the leftover staged file and remove the
    // journal.
    exchange::recoverdisciplineimports();
    EXPECT_EQ(applicationFiles(), before);
    EXPECT_FALSE(fs::exists(bStaged));
    EXPECT_FALSE(fs::exists(xk + key.tablepre() + "import.journal"));
}

} // namespace

namespace {

// Returns the shell's exit status with all output thrown away; 0 means the command succeeded.
int shell(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// The same package rebuilt by Info-ZIP's zip and by 7-Zip (document zip included) imports as
// ours does.
TEST_F(Exchange, PackagesWrittenByZipAnd7zImport) {
    if (shell("command -v zip") != 0 || shell("command -v 7z") != 0) GTEST_SKIP() << "no zip/7z";
    const auto exported = applicationFiles();
    const std::string pkg = exportPackage();
    ASSERT_FALSE(pkg.empty()) << port.report();
    // The stem names the inner document zip, which is `<stem>_doc.zip`.
    const std::string base = fs::path(pkg).stem().string();
    const std::string files = inst.root() + "/files/";
    const std::string docs = files + "docs/";
    fs::create_directories(docs);
    zipx::ExtractOptions o;
    o.password = kPassword;
    zipx::extract(pkg, files, o);
    zipx::extract(files + base + "_doc.zip", docs, o);
    std::string tableNames;
    // The package lists its table files by their bare names, so the prefix is added to match the
    // names in `files`.
    for (const auto& n : m.tablefilelist)
        tableNames += " " + key.tablepre() + n;

    for (const std::string tool : {"zip", "7z"}) {
        SCOPED_TRACE(tool);
        // Both tools encrypt with the installation's password at maximum compression. For zip, -X
        // drops extra file attributes and -D leaves out directory entries.
        const std::string add = tool == "zip" ? "zip -q -9 -X -D -P " + kPassword + " "
                                              : "7z a -tzip -mx=9 -p" + kPassword + " ";
        fs::remove(files + base + "_doc.zip");
        fs::remove(pkg);
        // The document zip is rebuilt first from the loose documents, because the outer package
        // includes it.
        ASSERT_EQ(shell("cd " + docs + " && " + add + files + base + "_doc.zip *"), 0);
        ASSERT_EQ(shell("cd " + files + " && " + add + pkg + tableNames + " " + base + "_doc.zip"), 0);
        // Emptying a table makes the import's effect visible; the comparison below needs it to
        // restore that table.
        dm().dbxkwork.execute("delete from " + key.tablepre() + "XM_SH_XKJJ");
        ASSERT_NE(applicationFiles(), exported);
        port.clear();
        ASSERT_TRUE(importPackage(pkg)) << port.report();
        EXPECT_EQ(applicationFiles(), exported);
    }
}

} // namespace

namespace {

// Without hooks the export runs the check engine itself and takes the documents the engine
// lists.
TEST_F(Exchange, ExportRunsTheCheckEngineAndItsDocumentList) {
    // With both hooks null, the export runs the real check engine and uses the engine's own
    // document list.
    hooks.runcheck = nullptr;
    hooks.doclist = nullptr;
    // The filled application is made of random values: the engine finds errors.
    EXPECT_TRUE(exportPackage().empty());
    EXPECT_TRUE(port.sawMessage(exchange::kCheckFailed)) << port.report();
    {
        sql::Query q(&dm().dbxkwork);
        q.setSql("select count(*) from temp_check where sftg='未通过'");
        q.open();
        EXPECT_GT(q.field(0).asInteger(), 0);
    }

    // An engine that cannot run does not let a clean temp_check of an earlier run through.
    dm().dbxkwork.execute("delete from temp_check");
    // With temp_checky.dbf missing from both folders the engine cannot run. Its empty temp_check
    // must not count as a pass, and no error message is shown because no findings exist.
    fs::remove(inst.dir("xkworkdb") + "temp_checky.dbf");
    fs::rename(inst.dir("modeldb") + "temp_checky.dbf", inst.root() + "/temp_checky.dbf");
    port.clear();
    EXPECT_TRUE(exportPackage().empty());
    EXPECT_FALSE(port.sawMessage(exchange::kCheckFailed)) << port.report();
    EXPECT_TRUE(fs::is_empty(exportDir));
    fs::rename(inst.root() + "/temp_checky.dbf", inst.dir("modeldb") + "temp_checky.dbf");

    // A passed check (simulated) exports the narratives the engine names: one per direction
    // and the introduction.
    hooks.runcheck = [] {
        // A hook that empties temp_check and returns true stands for a clean check, while the
        // document list still comes from the engine.
        dm().dbxkwork.execute("delete from temp_check");
        return true;
    };
    // Three directions are inserted (fxnm 1 to 3), so the engine should name one narrative per
    // direction plus the introduction.
    dm().dbxkwork.execute("delete from " + key.tablepre() + "XM_SH_XSDW_XKFX");
    for (int fx = 1; fx <= 3; ++fx)
        dm().dbxkwork.execute("insert into " + key.tablepre() +
                              "XM_SH_XSDW_XKFX (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm) values "
                              "('SH2009','10001','0101','000000','10'," + std::to_string(fx) + ")");
    port.clear();
    const std::string pkg = exportPackage();
    ASSERT_FALSE(pkg.empty()) << port.report();
    const std::string docs = inst.root() + "/docs/";
    fs::create_directories(docs);
    zipx::ExtractOptions o;
    o.password = kPassword;
    zipx::extract(pkg, docs, o);
    // The package and its document zip share the password, so the inner zip is listed from the
    // extracted copy.
    const auto inner = zipx::list(docs + fs::path(pkg).stem().string() + "_doc.zip");
    std::vector<std::string> names;
    for (const auto& e : inner)
        names.push_back(text::upper(e.name));
    std::vector<std::string> expected;
    // `this->` is needed because the local `docs` path hides the fixture's document list.
    for (const auto& d : this->docs)
        expected.push_back(text::upper(d));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

} // namespace

namespace {

// A sparse file of `bytes` zeros: packs small, inflates big.
std::string zeros(const std::string& path, std::uintmax_t bytes) {
    writeFile(path, "");
    // Resizing an empty file fills it with zeros, so a large entry compresses to almost nothing
    // and only its declared size stands out.
    fs::resize_file(path, bytes);
    return path;
}

// Hostile packages through the form's import, each well-named and encrypted with the
// installation's password: every one is refused with the import's message, the reason is
// logged, and the application's tables and narratives stay byte for byte.
TEST_F(Exchange, HostilePackagesAreRefusedAndTheApplicationKept) {
    const std::string pre = key.tablepre();
    // The name matches this application, so every case gets past the name checks and fails in the
    // content checks.
    const std::string pkg = exportDir + "/" + pre + "240101_0930.zip";
    const std::string scratch = inst.root() + "/hostile/";
    // The application as a folder laid out like an unpacked package.
    auto application = [&](std::vector<std::string>& names) {
        // Each case starts from a fresh copy of the installed tables and documents, so changes
        // from one case do not leak into the next.
        fs::remove_all(scratch);
        fs::create_directories(scratch + "doc");
        for (const auto& t : m.tablefilelist)
            fs::copy_file(inst.dir("xkworkdb") + pre + t, scratch + pre + t);
        for (const auto& d : docs)
            fs::copy_file(inst.dir("xkworkdb") + "doc/" + d, scratch + "doc/" + d);
        names = docs;
    };
    // Writes the package from the folder, with an own document zip when one is given.
    auto write = [&](const std::vector<std::string>& names, const std::string& docZip = {}) {
        zipx::WriteOptions o;
        o.password = kPassword;
        o.level = 1;
        // Level 1 and no full verification keep the writing of packages in the hundreds of
        // megabytes fast.
        o.fullVerify = false;
        std::string inner = docZip;
        if (inner.empty()) {
            inner = scratch + "inner.zip";
            std::vector<zipx::Source> d;
            for (const auto& n : names) d.push_back({n, scratch + "doc/" + n});
            zipx::write(inner, d, o);
        }
        std::vector<zipx::Source> s;
        for (const auto& t : m.tablefilelist) s.push_back({pre + t, scratch + pre + t});
        // The inner zip goes into the package under `<prefix>240101_0930_doc.zip`, matching the
        // package's own stem.
        s.push_back({pre + "240101_0930_doc.zip", inner});
        zipx::write(pkg, s, o);
        return pkg;
    };

    struct Case {
        std::string what;
        std::function<std::string()> build;
        std::string logged;
    };
    std::vector<Case> cases;
    for (const auto& c : hostile::contentCases(key)) {
        // Cases with no refusal text are skipped, since this test only covers packages that must
        // be refused.
        if (c.refusal.empty()) continue;
        cases.push_back({c.what,
                         [&, change = c.change] {
                             std::vector<std::string> names;
                             application(names);
                             change(scratch, names);
                             return write(names);
                         },
                         c.refusal});
    }
    cases.push_back({"a narrative larger than one entry may be", [&] {
                         std::vector<std::string> names;
                         application(names);
                         // 65 << 20 is 65 × 1,048,576 = 68,157,440 bytes, the declared size the
                         // log must report.
                         zeros(scratch + "doc/" + pre + "9_XKFXJJ.docx", 65ull << 20);
                         names.push_back(pre + "9_XKFXJJ.docx");
                         return write(names);
                     },
                     "declared size 68157440 over the limit"});
    cases.push_back({"the package and its document zip together over the total", [&] {
                         std::vector<std::string> names;
                         application(names);
                         // 60 MiB of table data plus four 50 MiB narratives gives about 260 MiB in
                         // all, spread across entries so that the total limit trips.
                         zeros(scratch + pre + "XM_SH_XKJJ.fpt", 60ull << 20);
                         for (int i = 6; i <= 9; ++i) {
                             names.push_back(pre + std::to_string(i) + "_XKFXJJ.docx");
                             zeros(scratch + "doc/" + names.back(), 50ull << 20);
                         }
                         return write(names);
                     },
                     "total size over the limit"});
    cases.push_back({"more entries than a package holds", [&] {
                         std::vector<std::string> names;
                         application(names);
                         // Adds 220 copies (10 to 229) of an existing narrative on top of the
                         // application's own entries.
                         for (int i = 10; i < 230; ++i) {
                             names.push_back(pre + std::to_string(i) + "_XKFXJJ.docx");
                             fs::copy_file(scratch + "doc/" + docs[0], scratch + "doc/" + names.back());
                         }
                         return write(names);
                     },
                     "more than 256 entries"});
    cases.push_back({"a document zip whose entries overlap (zip bomb by overlap)", [&] {
                         std::vector<std::string> names;
                         application(names);
                         // The outer package is well formed. Only the document zip has entries
                         // that share the same data.
                         rawzip::save(scratch + "overlap.zip",
                                      rawzip::overlapping(pre + "1_XKFXJJ.docx", pre + "2_XKFXJJ.docx"));
                         return write(names, scratch + "overlap.zip");
                     },
                     "overlap"});

    // The whole xkworkdb folder is snapshotted, not just the prefixed files, so anything a refused
    // import writes anywhere in it shows up.
    auto installed = [&] { return snapshot(inst.dir("xkworkdb")); };
    const auto before = installed();
    const std::string log = inst.dir("binfile") + "log.TXT";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.build();
        // The log size is taken after the build and before the import, so only text written by
        // this import is searched for the reason.
        const std::size_t logged = readFile(log).size();
        port.clear();
        EXPECT_FALSE(importPackage(path));
        EXPECT_TRUE(port.sawMessage(exchange::kNotAPackage)) << port.report();
        EXPECT_NE(readFile(log).substr(logged).find(c.logged), std::string::npos)
            << readFile(log).substr(logged);
        // Every refusal leaves all files in place and never binds the form again.
        EXPECT_EQ(installed(), before);
        EXPECT_EQ(calls["rebind"], 0);
    }
}

} // namespace
