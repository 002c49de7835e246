// The application's tables on the built model: key filter and binding, prefixes, the table
// kinds against the model's layouts, limits, captions and new internal numbers.
#include "client/flows/form/apptables.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace form;

TEST(AppKey, PrefixesByUserLevelAndCategory) {
    TLoginSession s;
    s.xmbh = "2008";
    s.xxdm = "10001";
    s.yhlx = "3";
    TCurrentApplication a;
    a.xxdm = "10002";
    a.yjxkm = "0101";
    a.ejxkm = "010101";
    a.sqlbm = "11";
    EXPECT_EQ(tableprefix(s, a), "2008_10002_010101_11_");
    a.sqlbm = "10";
    a.ejxkm = "000000";
    EXPECT_EQ(tableprefix(s, a), "2008_10002_0101_10_");
    a.sqlbm = "20";
    EXPECT_EQ(tableprefix(s, a), "2008_10002_0101_20_"); // 10 and 20 get different sets
    // A discipline user's key carries the login unit, a unit user's the application's.
    EXPECT_EQ(applicationkey(s, a).xxdm, "10001");
    s.yhlx = "02";
    EXPECT_EQ(tableprefix(s, a), "2008_10001_");
    EXPECT_EQ(applicationkey(s, a).xxdm, "10002");
    EXPECT_EQ(workdirsub("2"), "/dwworkdb/");
    EXPECT_EQ(workdirsub("3"), "/xkworkdb/");
    EXPECT_EQ(querytable("qJBQK_XWD"), "XM_SH_JBQK_XWD");
    EXPECT_EQ(querytable("Qdwxkhz"), "XM_SH_dwxkhz");
}

// Key columns are fixed width: a short value is stored padded and still matches; a first-level
// application is told apart by "000000".
TEST(AppKey, FilterFindsOnlyTheApplicationsRows) {
    formtest::AppFixture f("10");
    const std::string t = f.ctx.table("XM_SH_XSJL_XSHY");
    f.exec("insert into " + t + " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,hymc) values "
           "(:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm,1,'ours')");
    f.work.execute("insert into " + t + " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,hymc) values "
                   "('2008','10001','0101','010101','11',1,'second level')");
    f.work.execute("insert into " + t + " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,hymc) values "
                   "('2008','10001','0101','000000','20',1,'other category')");
    sql::Query q(&f.work);
    q.setSql("select * from " + t + " where " + keywhere());
    bindkey(q, f.ctx.key);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("hymc").asString(), "ours");

    q.setRequestLive(true);
    q.setCachedUpdates(true);
    q.open();
    q.append();
    stampkey(q, f.ctx.key);
    q.fieldByName("xh").setAsInteger(2);
    q.post();
    q.applyUpdates();
    q.open();
    EXPECT_EQ(q.recordCount(), 2);
}

// The table descriptions agree with the model's layouts: every order and owner column exists,
// and a table has a memo file exactly when it is said to.
TEST(TableKinds, AgreeWithTheModel) {
    formtest::AppFixture f;
    ASSERT_EQ(applicationtables().size(), 34u);
    for (const TableInfo& t : applicationtables()) {
        SCOPED_TRACE(t.name);
        sql::Query q(&f.work);
        q.setSql("select * from " + f.ctx.table(t.name) + " where 1=2");
        ASSERT_NO_THROW(q.open());
        for (const char* k : kKeyColumns)
            EXPECT_NE(q.findField(k), nullptr) << k;
        if (*t.ordercolumn) {
            EXPECT_NE(q.findField(t.ordercolumn), nullptr);
        }
        if (*ownercolumn(t.owner)) {
            EXPECT_NE(q.findField(ownercolumn(t.owner)), nullptr);
        }
        if (t.randomxh) {
            EXPECT_NE(q.findField("xh"), nullptr);
        }
        EXPECT_EQ(fsx::exists(f.file(t.name, ".fpt")), t.memo);
    }
    EXPECT_EQ(tableinfo("xm_sh_xkfx_fxdtr")->owner, Owner::Direction);
    EXPECT_TRUE(renumberable(*tableinfo("XM_SH_RCPY_ZYKC")));
    EXPECT_FALSE(renumberable(*tableinfo("XM_SH_XKFX_FXDTR")));
    EXPECT_EQ(tableinfo("XM_SH_NONE"), nullptr);
}

// The limit is the sum of the rules; no rule row means 0; a failing statement means 50.
TEST(RuleTables, MaxRecordsAndCaptions) {
    formtest::AppFixture f("10");
    EXPECT_EQ(getmaxrecords(f.ctx, "XM_SH_XSDW_XKFX"), 6);
    EXPECT_EQ(getmaxrecords(f.ctx, "XM_SH_JBQK_XWD"), 16); // 博士点 6 + 硕士点 10
    EXPECT_EQ(getmaxrecords(f.ctx, "XM_SH_xkfx_fxdtr"), 4);
    EXPECT_EQ(getmaxrecords(f.ctx, "XM_SH_NO_SUCH_TABLE"), 0);
    f.ctx.key.sqlbm = "99";
    EXPECT_EQ(getmaxrecords(f.ctx, "XM_SH_XSDW_XKFX"), 0);

    EXPECT_FALSE(gettablecaption(f.ctx, "xm_sh_xsjl_xshy").empty());
    EXPECT_EQ(gettablecaption(f.ctx, "XM_SH_NO_SUCH_TABLE"), "");

    std::filesystem::remove(fsx::resolvePath(f.inst.dir("modeldb") + "xm_sh_xt_shjls.dbf"));
    EXPECT_EQ(getmaxrecords(f.ctx, "XM_SH_XSDW_XKFX"), 50);
}

TEST(RuleTables, NextNumber) {
    formtest::AppFixture f;
    const std::string t = f.ctx.table("XM_SH_XSDW_XKFX");
    EXPECT_EQ(getnextnumber(f.work, "fxnm", t), 1);
    f.exec("insert into " + t + " (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm,fxxh,xkfx) values "
           "(:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm,7,1,'a')");
    EXPECT_EQ(getnextnumber(f.work, "FXNM", t), 8);
    std::string error;
    EXPECT_FALSE(getnextnumber(f.work, "fxnm", f.ctx.table("XM_SH_MISSING"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(getnextnumber(f.work, "fxnm) from x; --", t));
}

} // namespace
