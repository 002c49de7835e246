// Opening, upgrading, binding and saving an application through the form's flow, on real
// table files built from the model.
#include "formsession.h"

#include "dbf/dbf.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace form;
using formtest::FormSession;
namespace fs = std::filesystem;

std::vector<std::string> files(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) v.push_back(n);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// A first open creates the whole table set from the model and seeds its rows; a set that lost
// one table gets exactly that table back, seeded, and the other files are not touched.
TEST(FormOpen, CreatesAndSeedsTheSetAndRestoresOneDeletedTable) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(s.tablepre(), "SH2009_10001_0812_10_");
    EXPECT_EQ(files(s.inst.dir("xkworkdb"), "SH2009_10001_0812_10_").size(), 49u);
    EXPECT_EQ(s.column("XM_SH_XSDW_NLJG", "zyjszw"),
              (std::vector<std::string>{"教授", "副教授", "讲师"}));
    EXPECT_EQ(s.column("XM_SH_RCPY_XSS", "lb", "lbxh"),
              (std::vector<std::string>{"SSZS", "SSSY", "BSZS", "BSSY"}));
    EXPECT_EQ(s.column("XM_SH_XSDW_XKFX", "xkfx").size(), 0u); // directions are never seeded
    // The single-row tables hold their row, the summary row included.
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "jss").size(), 1u);
    EXPECT_EQ(s.column("XM_SH_GZTJ_TSZL", "gczl").size(), 1u);
    EXPECT_FALSE(s.flow->modified());
    EXPECT_EQ(s.flow->model("cgXSDW_XWJG")->rowCount(), 3);

    // Another category of the same discipline has a set of its own.
    ASSERT_EQ(s.open("20"), FormFlow::Choice::Opened);
    EXPECT_EQ(files(s.inst.dir("xkworkdb"), "SH2009_10001_0812_20_").size(), 49u);

    // One table of the first set is lost.
    const std::string first = "SH2009_10001_0812_10_";
    s.module.dbxkwork.execute("update SH2009_10001_0812_10_XM_SH_XSDW_NLJG set jszs1=7");
    fs::remove(s.file("XM_SH_XSJL_XSHY", ".dbf", first));
    fs::remove(s.file("XM_SH_RCPY_XSS", ".dbf", first));
    auto before = FormSession::snapshot(s.inst.dir("xkworkdb"));
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    auto after = FormSession::snapshot(s.inst.dir("xkworkdb"));
    for (auto& [name, bytes] : before)
        if (name.find("XM_SH_XSJL_XSHY") == std::string::npos &&
            name.find("XM_SH_RCPY_XSS") == std::string::npos && name.find("_10_") != std::string::npos) {
            EXPECT_EQ(after[name], bytes) << name;
        }
    EXPECT_EQ(s.column("XM_SH_RCPY_XSS", "lb").size(), 4u);
    EXPECT_EQ(s.column("XM_SH_XSDW_NLJG", "jszs1"), (std::vector<std::string>{"7", "7", "7"}));
    EXPECT_EQ(s.column("XM_SH_XSJL_XSHY", "hymc").size(), 0u);
}

TEST(FormOpen, CancelledChooserEndsTheFirstOpenAndKeepsALaterOne) {
    FormSession s;
    auto cancel = [](TCurrentApplication&) { return false; };
    EXPECT_EQ(s.flow->bttbClick(cancel), FormFlow::Choice::Terminate);
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    EXPECT_EQ(s.flow->bttbClick(cancel), FormFlow::Choice::Kept);
    EXPECT_EQ(s.flow->context().app.sqlbm, "10");

    // With unsaved changes the question comes first; a No keeps them for a cancelled choice.
    ASSERT_TRUE(s.flow->setfield("Qdwxkhz", "kyjf", "12.5").ok);
    s.port.answerMessage("是否保存已修改信息?", ui::No);
    EXPECT_EQ(s.flow->bttbClick(cancel), FormFlow::Choice::Kept);
    EXPECT_TRUE(s.flow->modified());
    EXPECT_EQ(s.flow->fieldtext("Qdwxkhz", "kyjf"), "12.5");
    EXPECT_TRUE(s.port.finished()) << s.port.report();
}

// An older layout (a narrower mc) is rebuilt before binding and keeps its rows; longer names
// fit afterwards and nothing staged is left behind.
TEST(FormUpgrade, RebuildKeepsTheRows) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    const std::string pre = s.tablepre();
    sql::Database& db = s.module.dbxkwork;
    db.execute("insert into " + pre + "XM_SH_XSJL_XSHY (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,hymc,zrs) "
               "values ('SH2009','10001','0812','000000','10',1,'年会',120)");
    // The discipline's key disciplines in a table whose mc is 20 bytes wide.
    db.close();
    const std::string zdxk = s.file("XM_SH_JBQK_ZDXK");
    dbf::Table::create(zdxk, {{"XMBH", dbf::FieldType::Character, 20, 0},
                              {"XXDM", dbf::FieldType::Character, 5, 0},
                              {"YJXKM", dbf::FieldType::Character, 4, 0},
                              {"EJXKM", dbf::FieldType::Character, 6, 0},
                              {"SQLBM", dbf::FieldType::Character, 2, 0},
                              {"XH", dbf::FieldType::Numeric, 5, 0},
                              {"JB", dbf::FieldType::Character, 10, 0},
                              {"MC", dbf::FieldType::Character, 20, 0}});
    db.open(s.inst.dir("xkworkdb"));
    db.execute("insert into " + pre + "XM_SH_JBQK_ZDXK (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,jb,mc) "
               "values ('SH2009','10001','0812','000000','10',1,'国家级','软件工程')");

    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(s.column("XM_SH_JBQK_ZDXK", "mc"), std::vector<std::string>{"软件工程"});
    EXPECT_EQ(s.column("XM_SH_XSJL_XSHY", "hymc"), std::vector<std::string>{"年会"});
    EXPECT_EQ(s.column("XM_SH_XSDW_NLJG", "zyjszw").size(), 3u);
    auto t = dbf::Table::open(s.file("XM_SH_JBQK_ZDXK"));
    EXPECT_EQ(t->fields()[static_cast<std::size_t>(t->fieldIndex("mc"))].width, 100);
    for (const std::string& n : files(s.inst.dir("xkworkdb"), ""))
        EXPECT_FALSE(n.rfind("new", 0) == 0 || n.find("refresh") != std::string::npos) << n;
    EXPECT_EQ(s.flow->model("cgjbqk_zdxk")->rowCount(), 1);
}

// A rebuild that fails half-way (a row of an older table has more columns than the model's)
// names the table, leaves every file byte for byte as it was and binds nothing new.
TEST(FormUpgrade, FailedRebuildLeavesEveryFileUnchanged) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    const std::string pre = s.tablepre();
    sql::Database& db = s.module.dbxkwork;
    db.close();
    // Probe 2 fires: the summary table lacks jss.
    dbf::Table::create(s.file("xm_sh_dwxkhz"), {{"XMBH", dbf::FieldType::Character, 20, 0},
                                                 {"XXDM", dbf::FieldType::Character, 5, 0},
                                                 {"YJXKM", dbf::FieldType::Character, 4, 0},
                                                 {"EJXKM", dbf::FieldType::Character, 6, 0},
                                                 {"SQLBM", dbf::FieldType::Character, 2, 0}});
    // ... and the conference table carries a column the model does not know.
    dbf::Table::create(s.file("XM_SH_XSJL_XSHY"),
                       {{"XMBH", dbf::FieldType::Character, 20, 0}, {"XXDM", dbf::FieldType::Character, 5, 0},
                        {"YJXKM", dbf::FieldType::Character, 4, 0}, {"EJXKM", dbf::FieldType::Character, 6, 0},
                        {"SQLBM", dbf::FieldType::Character, 2, 0}, {"XH", dbf::FieldType::Numeric, 5, 0},
                        {"HYMC", dbf::FieldType::Character, 100, 0}, {"JBSJ", dbf::FieldType::Character, 10, 0},
                        {"ZRS", dbf::FieldType::Numeric, 6, 0}, {"GWRS", dbf::FieldType::Numeric, 6, 0},
                        {"EXTRA1", dbf::FieldType::Character, 10, 0}, {"EXTRA2", dbf::FieldType::Character, 10, 0}});
    db.open(s.inst.dir("xkworkdb"));
    db.execute("insert into " + pre + "XM_SH_XSJL_XSHY (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,hymc) "
               "values ('SH2009','10001','0812','000000','10',1,'年会')");
    const auto before = FormSession::snapshot(s.inst.dir("xkworkdb"));

    s.port.answerMessage(":tablepreXM_SH_XSJL_XSHY");
    EXPECT_EQ(s.open("10"), FormFlow::Choice::Failed);
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(FormSession::snapshot(s.inst.dir("xkworkdb")), before);
    EXPECT_TRUE(db.isOpen());
}

// Save computes the summary row from the calculated columns: professors from the staff
// structure, doctorates, awards above the level "其他科研奖", degrees awarded.
TEST(FormSave, FillsTheSummaryRowFromTheCalculatedValues) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    GridModel* staff = s.flow->model("cgXSDW_XWJG");
    ASSERT_EQ(staff->rowCount(), 3);
    ASSERT_EQ(staff->text(0, 0), "教授");
    for (int col = 1; col <= 5; ++col)
        ASSERT_TRUE(staff->setData(staff->index(0, col), QString::number(col)));
    ASSERT_TRUE(staff->setData(staff->index(1, 1), "9"));
    EXPECT_EQ(staff->text(0, staff->section("rshj")), "15");
    EXPECT_TRUE(s.flow->modified());

    GridModel* awards = s.flow->model("cgvKXYJ_HJQK");
    ASSERT_EQ(awards->rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        ASSERT_TRUE(awards->setData(awards->index(row, awards->section("ydj")), "2"));
    ASSERT_TRUE(awards->setData(awards->index(0, awards->section("tdj")), "1"));
    GridModel* degrees = s.flow->model("cgvRCPY_XSS");
    ASSERT_EQ(degrees->text(1, degrees->section("ZSLB")), "硕士授予学位人数");
    ASSERT_TRUE(degrees->setData(degrees->index(1, degrees->section("nd1")), "30"));
    ASSERT_TRUE(degrees->setData(degrees->index(1, degrees->section("nd5")), "12"));
    ASSERT_TRUE(degrees->setData(degrees->index(3, degrees->section("nd2")), "4"));
    ASSERT_TRUE(s.flow->setfield("qXSDW_XWJG", "BSXWS", "21").ok);
    ASSERT_TRUE(s.flow->setfield("Qdwxkhz", "kyjf", "1234.5").ok);

    s.port.answerMessage("保存成功！");
    EXPECT_TRUE(s.flow->btSaveClick());
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_FALSE(s.flow->modified());
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "jss"), std::vector<std::string>{"15"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "bss"), std::vector<std::string>{"21"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "sbkyjls"), std::vector<std::string>{"7"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "sssxws"), std::vector<std::string>{"42"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "sbbxws"), std::vector<std::string>{"4"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "kyjf"), std::vector<std::string>{"1234.5"});
    EXPECT_EQ(s.flow->fieldtext("Qdwxkhz", "jss"), "15");

    // Nothing changed: Save shows nothing and writes nothing.
    const auto before = FormSession::snapshot(s.inst.dir("xkworkdb"));
    EXPECT_TRUE(s.flow->btSaveClick());
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(FormSession::snapshot(s.inst.dir("xkworkdb")), before);
}

// A column whose row the application lacks is 0: a master's application has no doctorate
// rows, and a staff table without its professors' row counts no professors.
TEST(FormSave, SummaryColumnOfAMissingRowIsZero) {
    FormSession s;
    ASSERT_EQ(s.open("20"), FormFlow::Choice::Opened);
    s.module.dbxkwork.execute("delete from " + s.tablepre() + "XM_SH_XSDW_NLJG where zyjszw='教授'");
    ASSERT_EQ(s.open("20"), FormFlow::Choice::Opened);
    GridModel* staff = s.flow->model("cgXSDW_XWJG");
    ASSERT_EQ(staff->text(0, 0), "副教授");
    ASSERT_TRUE(staff->setData(staff->index(0, 1), "9"));
    GridModel* degrees = s.flow->model("cgvRCPY_XSS");
    ASSERT_EQ(degrees->rowCount(), 2);
    ASSERT_EQ(degrees->text(1, degrees->section("ZSLB")), "硕士授予学位人数");
    ASSERT_TRUE(degrees->setData(degrees->index(1, degrees->section("nd1")), "98"));

    s.port.answerMessage("保存成功！");
    EXPECT_TRUE(s.flow->btSaveClick());
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "sssxws"), std::vector<std::string>{"98"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "sbbxws"), std::vector<std::string>{"0"});
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "jss"), std::vector<std::string>{"0"});
}

// A table that cannot be written is named, keeps what was typed and keeps the form modified;
// "保存成功！" is not shown. Once the table is readable again the same Save stores the rows.
TEST(FormSave, FailedTableKeepsItsRowsAndIsNamed) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    GridModel* meetings = s.flow->model("cgvXSJL_XSHY");
    s.flow->pagechanged(6, "tsXSJL_XSHY", "cgvXSJL_XSHY");
    ASSERT_GE(s.flow->insertrow({}, -1).focus, 0);
    ASSERT_TRUE(meetings->setData(meetings->index(0, meetings->section("hymc")), "年会"));
    ASSERT_TRUE(s.flow->setfield("Qdwxkhz", "kyjf", "8").ok);

    const std::string file = s.file("XM_SH_XSJL_XSHY");
    const std::string good = testing_install::readFile(file);
    testing_install::writeFile(file, good.substr(0, 20)); // a damaged file
    s.port.answerMessage("下列填报条目未保存成功，请填写后重新保存：\r\n表Ⅶ-1");
    EXPECT_FALSE(s.flow->btSaveClick());
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_FALSE(s.port.sawMessage("保存成功！"));
    EXPECT_TRUE(s.flow->modified());
    EXPECT_EQ(meetings->rowCount(), 1);
    EXPECT_EQ(meetings->text(0, meetings->section("hymc")), "年会");
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "kyjf"), std::vector<std::string>{"8"}); // the rest is stored

    testing_install::writeFile(file, good);
    s.port.answerMessage("保存成功！");
    EXPECT_TRUE(s.flow->btSaveClick());
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(s.column("XM_SH_XSJL_XSHY", "hymc"), std::vector<std::string>{"年会"});
    EXPECT_FALSE(s.flow->modified());
}

} // namespace
