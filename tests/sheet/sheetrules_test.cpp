// The sheet's rules without a document: row limits from the model, code translation, the
// stamp of each user, the joint partners and the unit's change log.
#include "client/flows/sheet/sheetrules.h"
#include "common/clock.h"
#include "common/unitchanges.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

using namespace sheettest;

TEST(SheetRules, RowLimitsFromTheModel) {
    SheetSession s;
    sql::Query& q = s.module.qModel;
    struct Case {
        const char* table;
        const char* sqlbm;
        const char* jllb;
        int rows;
    } cases[] = {
        {"XM_SH_JBQK_ZDXK", "10", "国家级", 3},
        {"xm_sh_jbqk_zdxk", "10", "省部级", 5}, // table names are upper-cased
        {"XM_SH_JBQK_ZDXK", "10", "", 8},       // no jllb: every rule of the table
        {"XM_SH_JBQK_XWD", "20", "博士点", 3},
        {"XM_SH_XKFX_DTRCG", "10", "XM_SH_XKFX_FXDTR", 5},
        {"XM_SH_RCPY_BKSPY", "10", "", 0},     // no rule for the category: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table + std::string(" ") + c.jllb);
        EXPECT_EQ(sheet::getmaxrows(q, c.table, c.sqlbm, c.jllb), c.rows);
    }
    EXPECT_EQ(sheet::getfxdtrrows(q, "XM_SH_XSDW_XKFX", "10"), 24);
    EXPECT_EQ(sheet::getfxdtrrows(q, "XM_SH_XSDW_XKFX", "21"), 16);
    // Missing rules: 6 directions of 4 persons.
    EXPECT_EQ(sheet::getfxdtrrows(q, "XM_SH_NOSUCH", "10"), 24);
    // A rule table that cannot be read: 50 rows, and the defaults.
    std::filesystem::remove(fsx::resolvePath(s.inst.dir("modeldb") + "xm_sh_xt_shjls.dbf"));
    EXPECT_EQ(sheet::getmaxrows(q, "XM_SH_JBQK_ZDXK", "10", "国家级"), 50);
    EXPECT_EQ(sheet::getfxdtrrows(q, "XM_SH_XSDW_XKFX", "10"), 24);
}

TEST(SheetRules, CodesAndNamesAsWritten) {
    SheetSession s;
    sql::Query& q = s.module.qModel;
    EXPECT_EQ(sheet::codetoname(q, "ZYJSZWM", "1"), "正高");
    EXPECT_EQ(sheet::codetoname(q, "zyjszwm", "2"), "副高");
    EXPECT_EQ(sheet::codetoname(q, "ZYJSZWM", "99"), "99"); // unknown code: as stored
    EXPECT_EQ(sheet::codetoname(q, "XKZYMC", "081201-计算机系统结构"), "计算机系统结构");
    EXPECT_EQ(sheet::codetoname(q, "mc", "国家重点学科-计算机-软件"), "计算机-软件");
    EXPECT_EQ(sheet::codetoname(q, "MC", "没有代码的名称"), "没有代码的名称");
    EXPECT_EQ(sheet::codetoname(q, "PZBM", "教育部-科技司"), "教育部-科技司");
}

TEST(SheetRules, StampOfEachUser) {
    SheetSession s("2");
    const QDateTime now(QDate(2009, 5, 12), QTime(14, 3, 7));
    const std::string draft = "打印时间：2009年05月12日 14:03:07 （草稿）";
    EXPECT_EQ(sheet::drafttext(now), draft);
    EXPECT_EQ(sheet::versiontext(7), "版本号：SH00007");
    EXPECT_EQ(sheet::versiontext(123456), "版本号：SH123456");

    auto stamp = [&] {
        return sheet::jkbheadertext(s.module.qModel, s.module.qdown, LoginSession,
                                    CurrentApplication, now);
    };
    // A unit without a version table: draft.
    EXPECT_EQ(stamp(), draft);
    const std::string bbh = s.inst.dir("downloaddb") + "SH2009_10001_xm_gg_bbh.dbf";
    fsx::copyFile(fsx::resolvePath(s.inst.dir("modeldb") + "xm_gg_bbh.dbf"), bbh);
    s.module.dbdown.execute("insert into SH2009_10001_xm_gg_bbh (xmbh,xxdm,bbh) values "
                            "('SH2009','10001','')");
    EXPECT_EQ(stamp(), draft); // blank bbh: no version
    s.module.dbdown.execute("update SH2009_10001_xm_gg_bbh set bbh='7'");
    EXPECT_EQ(stamp(), "版本号：SH00007");
    // A discipline user gets the draft whatever the table holds.
    LoginSession.yhlx = "3";
    EXPECT_EQ(stamp(), draft);
    // Military science (category 11 of the catalogue): no stamp at all.
    LoginSession.yhlx = "2";
    CurrentApplication.yjxkm = "1101";
    EXPECT_EQ(stamp(), "");
    CurrentApplication.yjxkm = "0812";
    // A version that is no number, or a table that cannot be read: draft.
    s.module.dbdown.execute("update SH2009_10001_xm_gg_bbh set bbh='x7'");
    EXPECT_EQ(stamp(), draft);
    testing_install::writeFile(bbh, "not a table");
    EXPECT_EQ(stamp(), draft);
}

TEST(SheetRules, JointUnitsSortedLeadFirst) {
    // Partners 10001 and 80001 entered by unit 10002: 10001 is a university and leads.
    auto j = sheet::jointunits("10001-北京大学,80001-中国科学院数学与系统科学研究院", "10002",
                               "中国人民大学");
    EXPECT_EQ(j.leadcode, "10001");
    EXPECT_EQ(j.leadname, "北京大学");
    EXPECT_EQ(j.others, (std::vector<std::string>{"10002-中国人民大学",
                                                  "80001-中国科学院数学与系统科学研究院"}));
    // The login unit may lead; blanks and empty items are ignored.
    j = sheet::jointunits(" 80001-研究所 ,,", "10003", "清华大学");
    EXPECT_EQ(j.leadcode, "10003");
    EXPECT_EQ(j.others, std::vector<std::string>{"80001-研究所"});
    // No university among them: the first of the sorted list leads.
    j = sheet::jointunits("80002-物理研究所", "80001", "数学所");
    EXPECT_EQ(j.leadcode, "80001");
    EXPECT_EQ(j.others, std::vector<std::string>{"80002-物理研究所"});
}

TEST(SheetRules, UnitChangeLogRecordsFindsAndClears) {
    SheetSession s("2");
    sql::Query& q = s.module.qModel;
    const AppKey key = s.key;
    AppKey other = key;
    other.xxdm = "10002";
    EXPECT_FALSE(hasunitchange(q, key));
    setfixedtime(QDateTime(QDate(2009, 5, 12), QTime(8, 30)));
    ASSERT_TRUE(recordunitchange(q, kXmbh, CurrentApplication));
    setfixedtime(std::nullopt);
    s.module.DbModel.execute("insert into xt_dwxg (xmbh,xxdm,yjxkm,ejxkm,sqlbm) values "
                             "('SH2009','10001','0812','000000','20')");
    q.setSql("select xkm, xkmc, sqlb, rq from xt_dwxg where sqlbm='10'");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("xkm").asString(), "0812");
    EXPECT_EQ(q.fieldByName("xkmc").asString(), "计算机科学与技术");
    EXPECT_EQ(q.fieldByName("rq").asString(), "2009-05-12 08:30:00");
    q.close();
    EXPECT_TRUE(hasunitchange(q, key));
    EXPECT_FALSE(hasunitchange(q, other));
    clearunitchange(q, key);
    EXPECT_FALSE(hasunitchange(q, key));
    AppKey master = key;
    master.sqlbm = "20";
    EXPECT_TRUE(hasunitchange(q, master)); // others stay
    // A log that cannot be read: changed (the sheet is made again); writing and clearing fail
    // quietly.
    testing_install::writeFile(fsx::resolvePath(s.inst.dir("modeldb") + "xt_dwxg.dbf"), "x");
    EXPECT_TRUE(hasunitchange(q, master));
    EXPECT_FALSE(recordunitchange(q, kXmbh, CurrentApplication));
    clearunitchange(q, master);
}

TEST(SheetRules, NamesAndFilter) {
    EXPECT_EQ(sheet::templatetitle("10", false), "一级学科博士点简况表");
    EXPECT_EQ(sheet::templatetitle("21", true), "二级学科硕士点简况表_联合");
    EXPECT_EQ(sheet::templatetitle("30", false), "");
    EXPECT_EQ(sheet::sheetbase("SH2009", "10001", "0812", "081203", "11"),
              "SH2009_10001_081203_11");
    EXPECT_EQ(sheet::sheetbase("SH2009", "10001", "0812", "000000", "20"), "SH2009_10001_0812_20");
    EXPECT_EQ(sheet::covertitle("10", true), "自行审核博士学位授权");
    EXPECT_EQ(sheet::covertitle("20", false), "申报硕士学位授权");
    EXPECT_EQ(sheet::covertitle("11", false), "");
    // A quote in a key value stays inside its literal.
    EXPECT_EQ(sheet::sectionfilter("SH'09", "0812", "000000", "10", "10001"),
              "(b1.xmbh='SH''09' and b1.yjxkm='0812' and b1.ejxkm='000000' and b1.sqlbm='10' "
              "and b1.xxdm='10001')");
}
