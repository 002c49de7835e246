// Local backup and restore through the scripted port, and pelunit's backup and restore, over a
// test installation with imported applications.
#include "unit/unitfixture.h"
#include "packages/crashtrial.h"

#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitimport.h"
#include "client/flows/unitexchange/backup.h"
#include "client/flows/unitexchange/exchangelock.h"
#include "client/flows/unitexchange/restore.h"
#include "common/clock.h"
#include "common/stagedswap.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "zip/zipx.h"

using namespace unit_testing;

namespace {

// File name of the unit's version table; the SH2009_10001 prefix matches the unit the tests log in
// as and the table versiontable() fills.
const std::string kVersion = "SH2009_10001_xm_gg_bbh.dbf";

// Helpers to take a backup, run a restore against exactly one scripted message, build version
// tables and center copies, and compare file states.
class Exchange : public UnitFixture {
protected:

    // Every file a restore may change: the unit's files, its documents and its version table.
    std::map<std::string, std::string> state() const {
        auto m = unitfiles();
        const std::string v = inst.dir("downloaddb") + kVersion;
        m["down/" + kVersion] = fsx::exists(v) ? readFile(v) : "<none>";
        return m;
    }

    std::string backup(const std::string& folder) {
        // The scripted port is in place for this call only; clear() drops the backup's messages so
        // later checks see only their own.
        ui::ScopedPort scoped(port);
        fs::create_directories(folder);
        std::string file, reason;
        // backupinto sets file to the name it chose in folder, and reason to why it failed.
        EXPECT_TRUE(unitexchange::backupinto(ctx, folder, file, &reason)) << reason;
        port.clear();
        return file;
    }

    bool restore(const std::string& file, const std::string& message) {
        ui::ScopedPort scoped(port);
        // The restore must show exactly this one message: finished() fails if it was not shown or
        // if anything else was asked.
        port.answerMessage(message);
        const bool ok = unitexchange::restorebackup(ctx, file);
        EXPECT_TRUE(port.finished()) << port.report();
        port.clear();
        return ok;
    }

    // A version table of the unit holding version n, as the center copy carries it.
    std::string versiontable(const std::string& dir, int n) {
        fs::create_directories(dir);
        const std::string t = dir + "/" + kVersion;
        // Starts from the model's empty xm_gg_bbh table under the unit's file name and inserts one
        // row; bbh goes in as text, so n = 7 stores '7'.
        fsx::copyFile(fsx::resolvePath(inst.dir("modeldb") + "xm_gg_bbh.dbf"), t);
        sql::Database db;
        // Opening the folder as a database makes the copied file reachable as table
        // SH2009_10001_xm_gg_bbh.
        db.open(dir);
        db.execute("insert into SH2009_10001_xm_gg_bbh (xmbh,xxdm,bbh) values ('SH2009','10001','" +
                   std::to_string(n) + "')");
        return t;
    }

    // The center's copy of the unit's current data: plain, with its version table.
    std::string centercopy(int version) {
        const std::string dir = inst.root() + "/center/";
        fs::create_directories(dir);
        // The documents are zipped on their own first; that zip becomes the single entry
        // SH2009_10001_doc.zip of the copy.
        std::vector<zipx::Source> docs;
        for (const auto& d : listdirfiles(ctx.docdir))
            docs.push_back({d, ctx.docdir + d});
        zipx::write(dir + "docs.zip", docs);
        std::vector<zipx::Source> entries;
        for (const auto& n : module.tablefilelist)
            entries.push_back({ctx.dwtablepre() + n, fsx::resolvePath(ctx.workdir + ctx.dwtablepre() + n)});
        entries.push_back({"SH2009_10001_doc.zip", dir + "docs.zip"});
        entries.push_back({kVersion, versiontable(dir + "v", version)});
        // Written without a password, unlike a local backup, which needs kPassword to be read.
        zipx::write(dir + "SH2009_10001.zip", entries);
        return dir + "SH2009_10001.zip";
    }

    // The names whose content differs between two states (for a failure's message).
    static std::string differences(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
        std::string out;
        // Keys of a whose value differs or that are missing from b are listed bare; keys found
        // only in b get a "+". For a = {x:1} and b = {x:2, y:3} the result is " x +y", and ""
        // means the states match.
        for (const auto& [k, v] : a)
            if (!b.count(k) || b.at(k) != v) out += " " + k;
        for (const auto& [k, v] : b)
            if (!a.count(k)) out += " +" + k;
        return out;
    }

    int version() {
        // -1 means no version: the table file is absent or holds no row.
        if (!fsx::exists(inst.dir("downloaddb") + kVersion)) return -1;
        sql::Query q(&module.dbdown);
        q.setSql("select bbh from SH2009_10001_xm_gg_bbh");
        q.open();
        return q.isEmpty() ? -1 : static_cast<int>(q.field(0).asInteger());
    }
};

TEST_F(Exchange, BackupsOfOneDayAreNumberedOneAfterTheOtherAndNeverReplaced) {
    import({package(spec("10001", "10", "0101"))});
    const std::string folder = inst.root() + "/mine";
    fs::create_directories(folder);
    // Today's date with its dashes removed, as it appears in backup names; the name ends with a
    // two-digit sequence, 01 for the first backup of the day and 02 for the second.
    std::string day = datetostr(today());
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    ui::ScopedPort scoped(port);
    std::vector<std::string> files;
    for (int i = 1; i <= 2; ++i) {
        const std::string expected = folder + "/SH2009_10001_" + day + "0" + std::to_string(i) + ".zip";
        // Each round scripts the folder answer and the success message for the exact file
        // expected, so a reused or overwritten name fails the port.
        port.answerFolder(unitexchange::kBackupFolderTitle, folder);
        port.answerMessage(unitexchange::backupdonemessage(ctx, expected));
        std::string file;
        ASSERT_TRUE(unitexchange::btbackupClick(ctx, &file)) << port.report();
        EXPECT_EQ(file, expected);
        files.push_back(readFile(file));
    }
    EXPECT_EQ(port.messages()[0], "备份成功。 “10001-10001”的当前信息已备份至：\r" + folder + "/SH2009_10001_" + day + "01.zip");
    EXPECT_EQ(readFile(folder + "/SH2009_10001_" + day + "01.zip"), files[0]);
    // Encrypted: the entries cannot be read without the password.
    EXPECT_THROW(zipx::test(folder + "/SH2009_10001_" + day + "01.zip", ""), std::exception);
    zipx::test(folder + "/SH2009_10001_" + day + "01.zip", kPassword);
    // No folder chosen: nothing written, nothing said.
    port.answerFolder(unitexchange::kBackupFolderTitle, "");
    EXPECT_FALSE(unitexchange::btbackupClick(ctx));
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(listdirfiles(folder + "/").size(), 2u);
}

TEST_F(Exchange, RestoringALocalBackupBringsTheDataBackAndIsAChangeThatCanBeUndone) {
    import({package(spec("10001", "10", "0101"))});
    const std::string file = backup(inst.root());
    const auto backedup = state();
    import({package(spec("10001", "20", "0301"))});
    // A version 7 table is put in downloaddb so the test can see that restoring a local backup
    // removes it.
    versiontable(inst.dir("downloaddb"), 7);
    const auto before = state();
    // Makes sure the second import and the version changed something; otherwise the comparison
    // after the restore would prove nothing.
    ASSERT_NE(differences(before, backedup), "");
    // Cleared here so the check after the restore shows that the restore itself marks the packages
    // stale.
    ctx.session->unitpackagestale = false;

    ASSERT_TRUE(restore(file, unitexchange::kRestored));
    // The backup's tables and documents; no version rows: the sheets print 草稿 until the next
    // submission.
    EXPECT_EQ(differences(state(), backedup), "");
    // A local backup carries no version table, so none is left afterwards and version() gives -1.
    EXPECT_EQ(version(), -1);
    EXPECT_TRUE(ctx.session->unitpackagestale);
    EXPECT_EQ(count("xm_sh_dwxkhz"), 1);
    // The data before the restore went into backup/ and a snapshot.
    EXPECT_EQ(listdirfiles(ctx.backupdir).size(), 1u);
    ASSERT_FALSE(unit::listsnapshots(ctx).empty());
    EXPECT_EQ(unit::listsnapshots(ctx).back().action, "恢复");
    // The application the restore took away has its sheet made again.
    sql::Query q(&module.DbModel);
    q.setSql("select count(*) from xt_dwxg where yjxkm='0301'");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 2); // its import's row and the restore's
    q.close();

    // 撤销上一步 takes the restore back, version table included.
    {
        ui::ScopedPort scoped(port);
        // The undo first asks for confirmation, answered Yes, then reports success.
        port.answerMessage("是否撤销“恢复”", ui::Yes);
        port.answerMessage("撤销成功！");
        ASSERT_TRUE(unit::undolast(ctx)) << port.report();
    }
    auto undone = state();
    // The version table must be present again (erase returns 1); it is then removed from both
    // sides, and the rest must equal the state before the restore.
    EXPECT_EQ(undone.erase("down/" + kVersion), 1u);
    auto expected = before;
    expected.erase("down/" + kVersion);
    EXPECT_EQ(differences(undone, expected), "");
}

TEST_F(Exchange, RestoringACenterCopyBringsItsVersionNumber) {
    import({package(spec("10001", "10", "0101"))});
    // The copy is made after the first import, so the restore must bring back exactly atcenter's
    // files and version 12.
    const std::string copy = centercopy(12);
    const auto atcenter = unitfiles();
    import({package(spec("10001", "20", "0301"))});
    ASSERT_TRUE(restore(copy, unitexchange::kRestored));
    EXPECT_EQ(differences(unitfiles(), atcenter), "");
    EXPECT_EQ(version(), 12);
    EXPECT_FALSE(fsx::exists(ctx.workdir + kVersion)) << "the version table belongs in downloaddb";
}

TEST_F(Exchange, RefusalsLeaveEveryFileAsItWas) {
    // Another unit's backup.
    loginas("10002");
    import({package(spec("10002", "10", "0101"))});
    const std::string foreign = backup(inst.root());
    loginas("10001");
    import({package(spec("10001", "20", "0301"))});
    versiontable(inst.dir("downloaddb"), 3);
    // A backup that lacks a table.
    const std::string own = backup(inst.root() + "/own");
    const std::string dir = inst.root() + "/cut/";
    fs::create_directories(dir);
    zipx::ExtractOptions options;
    options.password = kPassword;
    // The test unpacks its own backup with the password and repacks it, unencrypted, without
    // xm_sh_dwxkhz.dbf, to get a backup that lacks a table.
    zipx::extract(own, dir, options);
    std::vector<zipx::Source> entries;
    for (const auto& f : listdirfiles(dir))
        if (!text::iendsWith(f, "xm_sh_dwxkhz.dbf")) entries.push_back({f, dir + f});
    zipx::write(inst.root() + "/cut.zip", entries);
    writeFile(inst.root() + "/junk.zip", "not a zip");

    // Files, kept backups and snapshots are taken once; every refused case below must leave all
    // three as they are.
    const auto before = state();
    const auto backups = listdirfiles(ctx.backupdir);
    const auto snapshots = unit::listsnapshots(ctx).size();
    // Each file is paired with the one message it must cause: kRestoreRefused plus a reason for a
    // foreign or incomplete backup, kRestoreRefused alone for a file that is not an archive,
    // kChooseBackup for no file, and kBadBackupFileName for a missing file or a folder.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {foreign, std::string(unitexchange::kRestoreRefused) + "所选文件不是本单位"},
        {inst.root() + "/cut.zip", std::string(unitexchange::kRestoreRefused) + "备份数据不完整"},
        {inst.root() + "/junk.zip", std::string(unitexchange::kRestoreRefused)},
        {"", unitexchange::kChooseBackup},
        {inst.root() + "/missing.zip", unitexchange::kBadBackupFileName},
        {inst.root(), unitexchange::kBadBackupFileName},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(restore(c.file, c.message)) << c.file;
        EXPECT_EQ(differences(state(), before), "") << c.file;
    }
    EXPECT_EQ(listdirfiles(ctx.backupdir), backups);
    EXPECT_EQ(unit::listsnapshots(ctx).size(), snapshots);

    // Another exchange running.
    unitexchange::ExchangeLock other(ctx);
    ASSERT_TRUE(other.acquire());
    EXPECT_FALSE(restore(own, unitexchange::kExchangeBusy));
    {
        ui::ScopedPort scoped(port);
        port.answerMessage(unitexchange::kExchangeBusy);
        std::string file;
        EXPECT_FALSE(unitexchange::backupinto(ctx, inst.root(), file));
        port.clear();
    }
    EXPECT_EQ(differences(state(), before), "");
}

// What a crash leaves in the middle of a restore's swap: the version table in downloaddb and a
// table in dwworkdb already replaced, the old ones parked. The login puts both back.
TEST_F(Exchange, TheLoginRollsBackASwapThatReachedIntoDownloaddb) {
    // The crash state is built by hand: each replaced file has its old content parked beside it as
    // ".<name>.install-old", and each journal line gives the live path, the staged .install-new
    // path and the parked .install-old path, separated by tabs.
    const std::string down = inst.dir("downloaddb"), work = ctx.workdir;
    const std::string table = ctx.dwtablepre() + "xm_sh_dwxkhz.dbf";
    writeFile(down + kVersion, "center copy");
    writeFile(down + "." + kVersion + ".install-old", "ours");
    const std::string live = fsx::resolvePath(work + table);
    // The parked name comes from the resolved file's own name, since that is the file the swap
    // renamed.
    const std::string name = live.substr(live.find_last_of('/') + 1);
    const std::string ours = readFile(live);
    fs::rename(live, work + "." + name + ".install-old");
    writeFile(live, "restored");
    writeFile(unitexchange::restorejournal(ctx),
              down + kVersion + "\t" + down + "." + kVersion + ".install-new\t" + down + "." +
                  kVersion + ".install-old\n" + live + "\t" + work + "." + name +
                  ".install-new\t" + work + "." + name + ".install-old\n");
    std::string problem;
    // The recovery must put both parked files back over the live ones and then delete the journal.
    ASSERT_TRUE(recoverinstallation(&problem)) << problem;
    EXPECT_EQ(readFile(down + kVersion), "ours");
    EXPECT_EQ(readFile(live), ours);
    EXPECT_FALSE(fsx::exists(unitexchange::restorejournal(ctx)));
}

class ExchangeCommands : public Exchange {
protected:
    // Runs the pelunit program with the installation root, the login 'SH2009;1;10001' and arg,
    // each single-quoted for the shell; the outcome carries status, stdout and stderr.
    crashtrial::Outcome pelunit(const std::string& command, const std::string& arg) {
        return crashtrial::run(std::string(RAVEL_PELUNIT) + " " + command + " '" + inst.root() +
                               "' 'SH2009;1;10001' '" + arg + "'");
    }
};

TEST_F(ExchangeCommands, BackupAndRestoreFromTheCommandLine) {
    import({package(spec("10001", "10", "0101"))});
    const auto backedup = state();
    auto r = pelunit("backup", inst.root());
    ASSERT_EQ(r.status, 0) << r.err;
    // stdout must start with "BACKUP\n" followed by the new file's path; rfind at position 0
    // checks the prefix.
    ASSERT_EQ(r.out.rfind("BACKUP\n" + inst.root() + "/SH2009_10001_", 0), 0u) << r.out;
    // 7 is the length of "BACKUP\n" and 8 adds the closing newline, which leaves only the path.
    const std::string file = r.out.substr(7, r.out.size() - 8);
    // Messages the flow shows appear on stderr as lines starting with "MSG ".
    EXPECT_NE(r.err.find("MSG 备份成功。"), std::string::npos) << r.err;

    import({package(spec("10001", "20", "0301"))});
    r = pelunit("restore", file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "RESTORED\n" + file + "\n");
    EXPECT_NE(r.err.find("MSG 恢复成功!"), std::string::npos) << r.err;
    EXPECT_EQ(differences(state(), backedup), "");

    // Status 2 for a file that does not exist; status 1 for a refused restore and for a busy
    // exchange.
    r = pelunit("restore", inst.root() + "/nothing.zip");
    EXPECT_EQ(r.status, 2);
    writeFile(inst.root() + "/junk.zip", "junk");
    r = pelunit("restore", inst.root() + "/junk.zip");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("MSG ") + unitexchange::kRestoreRefused), std::string::npos);

    unitexchange::ExchangeLock other(ctx);
    ASSERT_TRUE(other.acquire());
    r = pelunit("restore", file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(unitexchange::kExchangeBusy), std::string::npos) << r.err;
    // The lock held in this test process also makes a backup in the separate process fail.
    EXPECT_EQ(pelunit("backup", inst.root()).status, 1);
}

// A restore killed while it swaps the files in: the next login finds the data either wholly as
// before or wholly restored, never a mixture, and nothing of the swap left behind.
TEST_F(ExchangeCommands, ARestoreKilledMidSwapIsRolledBackAtTheNextLogin) {
    import({package(spec("10001", "10", "0101"))});
    // The copy has version 5 and the live data version 2, so version() tells a finished restore
    // from a rolled-back one.
    const std::string copy = centercopy(5);
    import({package(spec("10001", "20", "0301"))});
    versiontable(inst.dir("downloaddb"), 2);
    const auto before = state();
    int rolledback = 0;
    // At most two runs: a rollback, with the state exactly as before, is counted and tried again,
    // while a finished restore ends the loop.
    for (int trial = 0; trial < 2; ++trial) {
        // The process is killed as soon as restore.journal appears in workdir, which happens while
        // the swap is under way.
        ASSERT_TRUE(crashtrial::killWhenJournalAppears(
            {RAVEL_PELUNIT, "restore", inst.root(), "SH2009;1;10001", copy}, ctx.workdir,
            "restore.journal"));
        // The journal must still be there, or the kill did not land inside the swap and recovery
        // is not being tested.
        ASSERT_FALSE(pendingjournals(ctx.workdir).empty()) << "killed before its journal was written";
        // The next login (pelunit list logs in as the window does).
        const auto r = crashtrial::run(std::string(RAVEL_PELUNIT) + " list '" + inst.root() +
                                       "' 'SH2009;1;10001'");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto now = state();
        EXPECT_TRUE(pendingjournals(ctx.workdir).empty());
        if (now == before) {
            ++rolledback;
            continue;
        }
        // It had finished: then it is the whole copy.
        EXPECT_EQ(version(), 5);
        break;
    }
    // Whichever way it went, no .install- file may remain in any of the three folders the swap
    // touches.
    for (const auto& dir : {ctx.workdir, ctx.docdir, inst.dir("downloaddb")})
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".install-"), std::string::npos)
                << e.path();
    // Records in the test report how many runs ended in a rollback.
    RecordProperty("rolledback", rolledback);
}

} // namespace
