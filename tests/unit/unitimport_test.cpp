/*
 * Tests unit::importpackages and the code around it on packages the fixture builds. It covers
 * which packages a unit accepts, how the cover question is answered, the closing summary message,
 * the listing from inittemptable and inittemptable1, a merge that fails and must change nothing,
 * per-table diffs, and reading the version number from a server reply. The run helper scripts only
 * the closing message, so any cover question asked under the default Ask policy shows up as a port
 * failure. Results are read from ImportOutcome's entries and its list() by result kind, from the
 * xt_dwxg change log, and from unitfiles().
 */
#include "unitfixture.h"

#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitimport.h"
#include "client/flows/unit/unitlist.h"
#include "common/unitchanges.h"

#include <array>

using namespace unit_testing;

namespace {

class UnitImport : public UnitFixture {
protected:
    // Under the default Ask policy the port would have to answer every cover question, so plain
    // runs should import only new applications.
    unit::ImportOutcome run(std::vector<std::string> files,
                            unit::CoverPolicy policy = unit::CoverPolicy::Ask) {
        ui::ScopedPort scoped(port);
        port.answerMessage("导入完成！");
        return unit::importpackages(ctx, std::move(files), policy);
    }
    // Flattens each listed row to "state sqlbm xkm xxdm xkmc" so that the whole list can be
    // compared at once.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& r : unit::inittemptable(ctx))
            out.push_back(r.state + " " + r.sqlbm + " " + r.xkm + " " + r.xxdm + " " + r.xkmc);
        return out;
    }
    // Counts rows of the change log in the model database.
    int changelog() {
        sql::Query q(&module.DbModel);
        q.setSql("select count(*) from xt_dwxg");
        q.open();
        return static_cast<int>(q.field(0).asInteger());
    }
};

TEST_F(UnitImport, OwnPartnerForeignAndInvalidPackagesAndTheFinalMessage) {
    // A joint application of this unit with 10002: both schools' packages; a foreign school's
    // joint package that does not name this unit; a package whose name was changed.
    PackageSpec mine = spec("10001", "10", "0101");
    mine.lhxx = "中国人民大学";
    mine.sqxxdm = "10001";
    mine.lhxxdm = "10002";
    // partner copies mine, joint columns included, and differs only in school code, so both
    // packages describe the same joint application.
    PackageSpec partner = mine;
    partner.key.xxdm = "10002";
    const std::string own = package(mine);
    PackageSpec foreign = spec("10003", "20", "0202");
    foreign.lhxx = "北京大学";
    foreign.sqxxdm = "10003";
    foreign.lhxxdm = "10001";
    const std::string p = package(partner), f = package(foreign);
    // A copy of own named after another discipline. The import rejects it as a changed file and
    // lists it under 未导入.
    const std::string renamed = inst.root() + "/packages/SH2009_10001_0301_10_240101_0930.zip";
    fs::copy_file(own, renamed);
    // The version rows of the last submission.
    fs::copy_file(inst.dir("modeldb") + "xm_gg_bbh.DBF", inst.dir("downloaddb") + "SH2009_10001_xm_gg_bbh.dbf");
    // A version row from an earlier submission; the import must clear it, as checked below.
    module.dbdown.execute("insert into SH2009_10001_xm_gg_bbh (xmbh,xxdm,bbh) values ('SH2009','10001','3')");

    // The files are passed out of order, but the entries come back sorted by file name, so own
    // (10001) comes first.
    const auto o = run({renamed, f, p, own});
    ASSERT_TRUE(port.failures().empty()) << port.report();
    EXPECT_EQ(port.messages().back(),
              "导入完成！\r"
              "\r导入成功2个学科：\r1.正确导入：学科：0101；哲学\r2.正确导入：学科：0101；哲学\r"
              "\r导入失败1个学科：\r1.学校代码：10003学科：0202；应用经济学未导入，不含有本单位的联合申报信息\r"
              "\r未导入1个学科：\r1." + renamed +
                  "错误的学科上报文件,请确认该上报文件确实为系统导出文件,并没有经过任何修改!\r");
    // File-name order: 10001 before 10002.
    ASSERT_EQ(o.entries.size(), 4u);
    EXPECT_EQ(o.entries[0].file, own);
    EXPECT_EQ(listed(), (std::vector<std::string>{"已导入 10 0101 10001 哲学", "已导入 10 0101 10002 哲学"}));
    EXPECT_EQ(count("XM_SH_XKJJ", "10002"), 2);
    // One change-log row for each imported application.
    EXPECT_EQ(changelog(), 2);
    EXPECT_TRUE(ctx.session->unitpackagestale);
    sql::Query q(&module.dbdown);
    q.setSql("select count(*) from SH2009_10001_xm_gg_bbh");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 0);
    // The documents came with them; the joint overview finds both members.
    EXPECT_TRUE(fs::exists(ctx.docdir + "SH2009_10002_0101_10_XKJJ.DOCX"));
    auto joint = unit::inittemptable1(ctx);
    ASSERT_EQ(joint.size(), 1u);
    EXPECT_EQ(joint[0].state, unit::kImported);
    EXPECT_EQ(joint[0].bz, "10001-北京大学;\r\n10002-中国人民大学");
    // Without the partner's package the application is 未导入 (by the counts, whatever bz holds).
    module.dbdwwork.execute("delete from " + ctx.table("xm_sh_dwxkhz") + " where xxdm='10002'");
    joint = unit::inittemptable1(ctx);
    ASSERT_EQ(joint.size(), 1u);
    EXPECT_EQ(joint[0].state, unit::kNotImported);
    EXPECT_EQ(joint[0].bz, "10001-北京大学;\r\n10002-中国人民大学(未填报)");
}

TEST_F(UnitImport, CoverQuestionNoThenNoToAllThenYesToAll) {
    const std::string a = package(spec("10001", "10", "0101"));
    const std::string b = package(spec("10001", "21", "0201", "020101"));
    const std::string c = package(spec("10001", "20", "0301"));
    run({a, b, c});
    const auto before = unitfiles();

    {
        ui::ScopedPort scoped(port);
        // No for a; NoToAll for b also declines c without asking. All three end under 未导入 and no
        // file changes.
        port.answerMessage("填报单位北京大学的“0101-哲学”学科的信息已经存在，是否覆盖？", ui::No);
        port.answerMessage("“020101-", ui::NoToAll);
        port.answerMessage("导入完成！");
        unit::importpackages(ctx, {a, b, c});
        ASSERT_TRUE(port.finished()) << port.report();
        EXPECT_EQ(port.messages().back(),
                  "导入完成！\r\r未导入3个学科：\r1.学科代码：0101\r2.学科代码：020101\r3.学科：0301；法学\r");
    }
    EXPECT_EQ(unitfiles(), before);
    port.clear();
    {
        ui::ScopedPort scoped(port);
        // YesToAll on the first question overwrites all three without asking again.
        port.answerMessage("“0101-", ui::YesToAll);
        port.answerMessage("导入完成！");
        const auto o = unit::importpackages(ctx, {a, b, c});
        ASSERT_TRUE(port.finished()) << port.report();
        EXPECT_EQ(o.list("imported").size(), 3u);
    }
    // Closing the question lists the file under 未导入.
    port.clear();
    {
        ui::ScopedPort scoped(port);
        // Answering NoButton, as when the question is closed, lists a under notimported.
        port.answerMessage("是否覆盖", ui::NoButton);
        port.answerMessage("导入完成！");
        const auto o = unit::importpackages(ctx, {a});
        EXPECT_EQ(o.list("notimported"), std::vector<std::string>{"学科代码：0101"});
    }
}

TEST_F(UnitImport, AUnitsOwnSecondLevelDisciplineIsListedUnderItsName) {
    // 0703Z1 is not in the catalogue DM_XKML but in the unit's own list DM_ZSXKML.
    run({package(spec("10001", "21", "0703", "0703Z1")), package(spec("10001", "20", "0703"))});
    // The listing puts category 20 before 21 whatever the import order, and names 0703Z1 from the
    // unit's own list.
    EXPECT_EQ(listed(), (std::vector<std::string>{"已导入 20 0703 10001 化学",
                                                  "已导入 21 0703Z1 10001 化学生物学"}));
}

TEST_F(UnitImport, NonUniversityImportsOnlyItsOwnPackages) {
    // The expected refusal shows that 82101 counts as a non-university unit, which may import
    // packages of its own code only.
    loginas("82101");
    const std::string other = package(spec("10001", "10", "0101"));
    const auto o = run({other});
    EXPECT_EQ(o.list("notimported"),
              std::vector<std::string>{"学校代码：10001学科：0101；哲学未导入，非高校的单位只能导入本单位学科信息！"});
    EXPECT_EQ(count("xm_sh_dwxkhz"), 0);
}

TEST_F(UnitImport, AFailingMergeLeavesEveryFileByteIdentical) {
    const std::string first = package(spec("10001", "10", "0101"));
    run({first});
    // Where a new document of the application would be staged lies a directory.
    fs::create_directories(ctx.docdir + ".SH2009_10001_0101_10_3_XKFXJJ.docx.install-new");
    const auto before = unitfiles();
    const auto snapshots = unit::listsnapshots(ctx).size();

    // A newer export carrying a row of another discipline is refused (verified in its staging
    // folder) before anything is written or asked.
    PackageSpec newer = spec("10001", "10", "0101");
    newer.stamp = "240102_0930";
    // Moving one row to another discipline makes the package inconsistent. It is refused during
    // verification in staging, so no snapshot is taken and no file changes.
    const std::string foreignrow = package(newer, [](sql::Database& db, const std::string& pre) {
        db.execute("update " + pre + "XM_SH_XSJL_XSHY set yjxkm='0302' where xh=1");
    });
    auto o = run({foreignrow});
    EXPECT_EQ(o.list("failed"),
              std::vector<std::string>{"学科：0101；哲学：导入失败"});
    EXPECT_EQ(unitfiles(), before);
    EXPECT_EQ(unit::listsnapshots(ctx).size(), snapshots);

    // One with a third direction whose document cannot be written: the tables were already
    // rewritten when the documents fail, and everything goes back.
    newer.stamp = "240103_0930";
    // A third direction brings a document whose staging name is blocked. The tables are already
    // rewritten when it fails, and everything is rolled back, leaving one more snapshot and no
    // merge marker.
    newer.directions = 3;
    const std::string third = package(newer);
    o = run({third}, unit::CoverPolicy::YesToAll);
    EXPECT_EQ(o.list("failed"), std::vector<std::string>{"学科：0101；哲学导入失败：文档不能写入"});
    EXPECT_EQ(unitfiles(), before);
    EXPECT_EQ(unit::listsnapshots(ctx).size(), snapshots + 1); // taken before the merge
    EXPECT_FALSE(fs::exists(unit::mergemarker(ctx)));
}

TEST_F(UnitImport, DiffCountsAgainstTheUnitsRows) {
    const std::string first = package(spec("10001", "10", "0101"));
    std::vector<unit::DiffCount> d;
    std::string why;
    ASSERT_TRUE(unit::diffpackage(ctx, first, d, why)) << why;
    // Everything is new.
    EXPECT_FALSE(d.empty());
    // Before the import, every table's diff holds additions only.
    for (const auto& c : d)
        EXPECT_EQ(c.removed + c.changed, 0) << c.name;
    run({first});
    ASSERT_TRUE(unit::diffpackage(ctx, first, d, why)) << why;
    // Diffing the imported package against itself gives an empty list. The streamed d.front() is
    // evaluated only when the check fails, that is when d is non-empty.
    EXPECT_TRUE(d.empty()) << d.front().name;

    PackageSpec newer = spec("10001", "10", "0101");
    newer.stamp = "240102_0930";
    const std::string changed = package(newer, [](sql::Database& db, const std::string& pre) {
        db.execute("update " + pre + "XM_SH_XSJL_XSHY set hymc='新名称' where xh=1");
        db.execute("delete from " + pre + "XM_SH_KXYJ_ZZZL where xh=2");
    });
    ASSERT_TRUE(unit::diffpackage(ctx, changed, d, why)) << why;
    std::map<std::string, std::array<int, 3>> byname;
    for (const auto& c : d)
        byname[c.name] = {c.added, c.removed, c.changed};
    // Updating one row counts as one change; deleting the row with xh=2 counts as one removal.
    EXPECT_EQ(byname["XM_SH_XSJL_XSHY"], (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(byname["XM_SH_KXYJ_ZZZL"], (std::array<int, 3>{0, 1, 0}));
}

TEST(UnitVersion, BbhFromReply) {
    // The first BBH[...] wins and blanks inside the brackets are allowed. A missing, empty or
    // non-numeric value, or brackets in the wrong order, gives -1.
    const std::pair<const char*, int> cases[] = {
        {"<html>\n<body>\n<p>BBH[12]</p>\n", 12},
        {"x\nBBH[ 7 ]\nBBH[9]", 7},
        {"no number here", -1},
        {"BBH[]", -1},
        {"BBH[12a]", -1},
        {"BBH]3[", -1},
    };
    for (const auto& [body, bbh] : cases)
        EXPECT_EQ(unit::getbbhfromStream(body), bbh) << body;
}

} // namespace
