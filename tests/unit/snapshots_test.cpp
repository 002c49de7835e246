/*
 * Tests the unit's snapshots: undolast reverting the last import, the configured number of kept
 * snapshots, refusal of a damaged snapshot, recovery at start after an interrupted merge, and
 * deletion that must write a backup first. The flows are driven through the fixture's
 * ScriptedPort, which supplies the scripted answers to the questions and messages they raise.
 * Restoration is checked by comparing unitfiles() before and after, which demands byte-identical
 * tables and documents.
 */
#include "unitfixture.h"

#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitdelete.h"
#include "client/flows/unit/unitimport.h"
#include "client/flows/unit/unitlist.h"

#include <fstream>

using namespace unit_testing;

namespace {

class Snapshots : public UnitFixture {
protected:
    // Returns a pointer into rows, valid only while that vector lives unchanged; null when no row
    // has the code.
    const unit::UnitRow* row(const std::vector<unit::UnitRow>& rows, const std::string& xkm) {
        for (const auto& r : rows)
            if (r.xkm == xkm) return &r;
        return nullptr;
    }
};

TEST_F(Snapshots, UndoRestoresTheUnitBeforeTheImportAndCountsAsAChange) {
    import({package(spec("10001", "10", "0101"))});
    const auto before = unitfiles();
    import({package(spec("10001", "20", "0301"))});
    ASSERT_NE(unitfiles(), before);
    // Cleared so the check below shows that the undo itself sets the stale flag.
    ctx.session->unitpackagestale = false;
    {
        ui::ScopedPort scoped(port);
        port.answerMessage("是否撤销“导入学科文件”（", ui::Yes);
        port.answerMessage("撤销成功！");
        // The confirmation is answered Yes and the success message is expected; report() describes
        // any mismatch with the script.
        ASSERT_TRUE(unit::undolast(ctx)) << port.report();
    }
    EXPECT_EQ(unitfiles(), before);
    EXPECT_TRUE(ctx.session->unitpackagestale);
    // The snapshot and newer ones are gone; the first import's stays.
    ASSERT_EQ(unit::listsnapshots(ctx).size(), 1u);
    // The second application's sheet must be made again.
    sql::Query q(&module.DbModel);
    q.setSql("select count(*) from xt_dwxg where yjxkm='0301'");
    q.open();
    // Two xt_dwxg rows for 0301: one written by its import and one by the rollback.
    EXPECT_EQ(q.field(0).asInteger(), 2); // the import's row and the rollback's
}

TEST_F(Snapshots, DepthAndRefusals) {
    // With depth 2, only the two newest of the four snapshots remain, ids[2] and ids[3], oldest
    // first.
    writesetting("unit", "snapshots", "2");
    std::string reason;
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(unit::takesnapshot(ctx, "操作" + std::to_string(i), "", reason));
    const auto all = unit::listsnapshots(ctx);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, ids[2]);
    EXPECT_EQ(all[1].action, "操作3");
    // A tampered snapshot is refused, nothing changed.
    const std::string dir = unit::snapshotroot(ctx) + ids[3] + "/dw/";
    // Appending a byte to the first file in the newest snapshot's dw folder must make rollbackto
    // detect the damage and refuse before touching any unit file.
    const std::string victim = fs::directory_iterator(dir)->path().string();
    std::ofstream(victim, std::ios::app) << "x";
    const auto now = unitfiles();
    EXPECT_FALSE(unit::rollbackto(ctx, ids[3], reason));
    EXPECT_NE(reason.find("数据快照已损坏"), std::string::npos) << reason;
    EXPECT_EQ(unitfiles(), now);
    // Nothing to undo.
    fs::remove_all(unit::snapshotroot(ctx));
    ui::ScopedPort scoped(port);
    port.answerMessage(unit::kNothingToUndo);
    EXPECT_FALSE(unit::undolast(ctx));
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST_F(Snapshots, AMergeInterruptedByACrashIsRolledBackAtTheNextStart) {
    import({package(spec("10001", "10", "0101"))});
    const auto before = unitfiles();
    // What a kill -9 in the middle of a merge leaves: the merge journal naming the batch's
    // snapshot, and rows half written.
    std::string reason;
    // Builds a crashed merge by hand: a snapshot, a marker file naming it, an emptied table and a
    // half-written document.
    const std::string id = unit::takesnapshot(ctx, "导入学科文件", "x.zip", reason);
    ASSERT_FALSE(id.empty()) << reason;
    std::ofstream(unit::mergemarker(ctx)) << id << "\n";
    module.dbdwwork.execute("delete from " + ctx.table("XM_SH_XSJL_XSHY"));
    std::ofstream(ctx.docdir + "SH2009_10001_0101_10_new.docx") << "half";
    ASSERT_NE(unitfiles(), before);

    ui::ScopedPort scoped(port);
    port.answerMessage("程序意外中断");
    // recoverunit finds the marker, reports the interruption, rolls back to the named snapshot and
    // removes the marker. The unchanged unitfiles() shows that the stray docx is gone too.
    unit::recoverunit(ctx);
    EXPECT_TRUE(port.finished()) << port.report();
    EXPECT_EQ(unitfiles(), before);
    EXPECT_FALSE(fs::exists(unit::mergemarker(ctx)));
}

TEST_F(Snapshots, DeletionBacksUpFirstAndDeletesNothingWithoutIt) {
    import({package(spec("10001", "10", "0101")), package(spec("10001", "11", "0101", "010101"))});
    auto rows = unit::inittemptable(ctx);
    ASSERT_EQ(rows.size(), 2u);
    // Without a password the backup cannot be written: nothing goes.
    const auto before = unitfiles();
    // Clearing both passwords makes the backup impossible, so the deletion must report
    // kBackupFailed and change nothing.
    ctx.docpassword.clear();
    module.docpassword.clear();
    {
        ui::ScopedPort scoped(port);
        port.answerMessage("是否删除“北京大学的0101-哲学”学科的信息？", ui::Yes);
        // Lets notices the script does not name pass without failing.
        port.setAcceptNotices(true);
        EXPECT_FALSE(unit::deleteapplication(ctx, row(rows, "0101")));
        EXPECT_TRUE(port.sawMessage(unit::kBackupFailed)) << port.report();
    }
    EXPECT_EQ(unitfiles(), before);
    port.clear();
    ctx.docpassword = module.docpassword = kPassword;
    std::string backup;
    {
        ui::ScopedPort scoped(port);
        port.answerMessage("是否删除“北京大学的010101-", ui::Yes);
        port.answerMessage("删除成功!\r为保证数据安全删除前信息备份为" + ctx.backupdir + "SH2009_10001_");
        // Deletes the second application, 010101; backup receives the path of the archive.
        ASSERT_TRUE(unit::deleteapplication(ctx, row(rows, "010101"), &backup)) << port.report();
    }
    EXPECT_TRUE(fs::exists(backup));
    rows = unit::inittemptable(ctx);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].xkm, "0101");
    // Two XM_SH_XSJL_XSHY rows are left: each package brought the default two rows, and only the
    // remaining application's survive.
    EXPECT_EQ(count("XM_SH_XSJL_XSHY"), 2);
    // The backup holds the state before the deletion.
    std::string why;
    fs::create_directories(inst.root() + "/restored/doc");
    ASSERT_TRUE(unpacksubmission(backup, inst.root() + "/restored/", {}, true, kPassword,
                                 unitpackagerules(PackageKind::LocalBackup), {}, &why))
        << why;
    sql::Database db;
    db.open(inst.root() + "/restored/");
    sql::Query q(&db);
    q.setSql("select count(*) from SH2009_10001_XM_SH_XSJL_XSHY");
    q.open();
    // The restored copy holds four rows, both applications' together, so the backup was taken
    // before the deletion.
    EXPECT_EQ(q.field(0).asInteger(), 4);
}

} // namespace
