// The grid binding on a bound application: display order, key stamping of new rows, the check
// of committed values, change rules, and the direction and leader lists behind it.
#include "formsession.h"

#include <gtest/gtest.h>

namespace {

using namespace form;
using formtest::FormSession;

std::vector<std::string> columntexts(GridModel* m, const char* field) {
    std::vector<std::string> v;
    for (int r = 0; r < m->rowCount(); ++r)
        v.push_back(m->text(r, m->section(field)));
    return v;
}

// Rows made by typing past the end carry the key and the list's number; the grid shows the
// rows by their number whatever order the query holds them in.
TEST(GridModel, NewRowsCarryTheKeyAndShowInNumberOrder) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    GridModel* m = s.flow->model("cgvKXYJ_ZZZL");
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(m->appendrow(), 0);
    ASSERT_TRUE(m->setData(m->index(0, m->section("zz")), "张三"));
    EXPECT_EQ(m->appendrow(), 1);
    ASSERT_TRUE(m->setData(m->index(1, m->section("zz")), "李四"));
    EXPECT_TRUE(s.flow->modified());
    // Move the second row up: the display follows the numbers, not the stored order.
    s.flow->pagechanged(4, "tsKXYJ_ZZZL", "cgvKXYJ_ZZZL");
    const GridFocus f = s.flow->moverows({1}, true);
    EXPECT_TRUE(f.changed);
    EXPECT_EQ(f.selected, std::vector<int>{0});
    EXPECT_EQ(columntexts(m, "zz"), (std::vector<std::string>{"李四", "张三"}));
    EXPECT_EQ(columntexts(m, "xh"), (std::vector<std::string>{"1", "2"}));

    s.port.answerMessage("保存成功！");
    ASSERT_TRUE(s.flow->btSaveClick());
    sql::Query q(&s.work());
    q.setSql("select xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,zz from " + s.tablepre() +
             "XM_SH_KXYJ_ZZZL order by xh");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName("xmbh").asString(), "SH2009");
    EXPECT_EQ(q.fieldByName("xxdm").asString(), "10001");
    EXPECT_EQ(q.fieldByName("yjxkm").asString(), "0812");
    EXPECT_EQ(q.fieldByName("ejxkm").asString(), "000000");
    EXPECT_EQ(q.fieldByName("sqlbm").asString(), "10");
    EXPECT_EQ(q.fieldByName("zz").asString(), "李四");

    // The page Ⅰ lists are not numbered: a new row goes below the current one.
    GridModel* points = s.flow->model("cgjbqk_zdsys");
    s.flow->pagechanged(0, "tsJBQK_ZDSYS", "cgjbqk_zdsys");
    for (const char* name : {"甲", "乙", "丙"}) {
        const int row = s.flow->insertrow({}, points->rowCount() - 1).focus;
        ASSERT_GE(row, 0);
        ASSERT_TRUE(points->setData(points->index(row, points->section("mc")), name));
    }
    const GridFocus inserted = s.flow->insertrow({}, 0);
    EXPECT_EQ(inserted.focus, 1);
    ASSERT_TRUE(points->setData(points->index(1, points->section("mc")), "新"));
    EXPECT_EQ(columntexts(points, "mc"), (std::vector<std::string>{"甲", "新", "乙", "丙"}));
    // Deleting two selected rows removes both.
    s.port.answerMessage("是否删除本表中选中的条目?", ui::Yes);
    s.flow->deleterows({0, 2});
    EXPECT_EQ(columntexts(points, "mc"), (std::vector<std::string>{"新", "丙"}));
    EXPECT_TRUE(s.port.finished()) << s.port.report();
}

// However a value arrives (typed, pasted, composed), the cell takes only what its column can
// hold: the refused value writes nothing and does not mark the form modified.
TEST(GridModel, CommittedValuesAreCheckedByColumnTypeAndRule) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    GridModel* m = s.flow->model("cgvXSJL_XSHY");
    ASSERT_EQ(m->appendrow(), 0);
    s.flow->setmodified(false);
    const std::string toolong(101, 'x');
    struct Case {
        const char* field;
        const char* text;
        bool ok;
        const char* stored; // or the start of the message
    };
    const Case cases[] = {
        {"jbsj", "2005-6", false, "所填日期格式错误"},  // a date-list column takes digits only
        {"jbsj", "200412", false, "所填日期不在统计范围内"},
        {"jbsj", "200501", true, "200501"},
        {"zrs", "1e3", false, ""},
        {"zrs", "-5", false, ""},
        {"zrs", "1234567", false, ""},                   // N(6,0)
        {"zrs", "30", true, "30"},
        {"gwrs", "31", false, "“参加人员总人数”应大于“国（境）外参加人员数”"},
        {"gwrs", "30", true, "30"},
        {"hymc", toolong.c_str(), false, "所填内容超出本栏长度"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        const QModelIndex i = m->index(0, m->section(c.field));
        const Verdict v = m->check(i, c.text);
        EXPECT_EQ(v.ok, c.ok) << v.message;
        if (c.ok) {
            EXPECT_EQ(v.value, c.stored);
            EXPECT_TRUE(m->setData(i, QString::fromStdString(c.text)));
            EXPECT_EQ(m->text(0, i.column()), c.stored);
        } else {
            EXPECT_EQ(v.message.rfind(c.stored, 0), 0u) << v.message;
            const std::string before = m->text(0, i.column());
            EXPECT_FALSE(m->setData(i, QString::fromStdString(c.text)));
            EXPECT_EQ(m->text(0, i.column()), before);
        }
    }
    // A period column reads "2005-6" and stores the month.
    GridModel* books = s.flow->model("cgvKXYJ_ZZZL");
    ASSERT_EQ(books->appendrow(), 0);
    ASSERT_TRUE(books->setData(books->index(0, books->section("sj")), "2005-6"));
    EXPECT_EQ(books->text(0, books->section("sj")), "200506");

    // Change rules: a key discipline of national level gets its approving body and keeps it
    // read only.
    GridModel* key = s.flow->model("cgjbqk_zdxk");
    ASSERT_EQ(key->appendrow(), 0);
    ASSERT_TRUE(key->setData(key->index(0, key->section("jb")), "国家级"));
    EXPECT_EQ(key->text(0, key->section("pzbm")), "教育部");
    EXPECT_FALSE(key->flags(key->index(0, key->section("pzbm"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(key->check(key->index(0, key->section("jb")), "市级").ok);
    const ItemList names = key->items(key->index(0, key->section("mc")));
    ASSERT_FALSE(names.items.empty());
    EXPECT_EQ(names.items.front(), "0812-计算机科学与技术");
    EXPECT_TRUE(names.freetext);
    ASSERT_TRUE(key->setData(key->index(0, key->section("jb")), "省部级"));
    EXPECT_EQ(key->text(0, key->section("pzbm")), "");
    EXPECT_TRUE(key->flags(key->index(0, key->section("pzbm"))) & Qt::ItemIsEditable);
}

// A direction and its first person: the person list, the leader shown on Ⅳ-1-2 and the
// leader's supervision rows, one per year of the statistical window.
TEST(GridModel, DirectionPersonsAndTheLeadersYears) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    s.port.answerInput("请输入学科方向", "人工智能");
    s.flow->adddirection();
    ASSERT_EQ(s.flow->directions().count(), 1);
    EXPECT_TRUE(s.flow->modified());
    GridFocus f = s.flow->addperson({});
    ASSERT_TRUE(f.changed);
    GridModel* persons = s.flow->model("cgXKFX_FXDTRv");
    ASSERT_EQ(persons->rowCount(), 1);
    EXPECT_EQ(persons->text(0, persons->section("sfdtr")), "1");
    ASSERT_TRUE(persons->setData(persons->index(0, persons->section("xm")), "王五"));
    EXPECT_TRUE(s.flow->selecteddtrnm().has_value());
    GridModel* years = s.flow->model("cgvXKFX_DTRXS");
    EXPECT_EQ(columntexts(years, "sj"), (std::vector<std::string>{"2005", "2006", "2007", "2008", "2009"}));
    ASSERT_TRUE(years->setData(years->index(0, years->section("zsbss")), "3"));
    GridModel* papers = s.flow->model("cgvXKFX_KYXM");
    ASSERT_EQ(papers->appendrow(), 0);
    ASSERT_TRUE(papers->setData(papers->index(0, papers->section("zz")), "王五（1）"));

    s.port.answerMessage("保存成功！");
    ASSERT_TRUE(s.flow->btSaveClick());
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(s.column("XM_SH_XKFX_FXDTR", "xm"), std::vector<std::string>{"王五"});
    EXPECT_EQ(s.column("XM_SH_XKFX_DTRXS", "zsbss", "sj"),
              (std::vector<std::string>{"3", "0", "0", "0", "0"}));
    EXPECT_EQ(s.column("XM_SH_XKFX_FBLW", "fxnm"),
              std::vector<std::string>{std::to_string(*s.flow->directions().selectedfxnm())});
    EXPECT_EQ(s.column("XM_SH_XSDW_XKFX", "fxxh"), std::vector<std::string>{"1"});
}

// Switching to another direction stores the one left; when that fails the engine's message is
// shown, the cached rows stay and the selection does not move.
TEST(GridModel, FailedStoreKeepsTheDirection) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    s.port.answerInput("请输入学科方向", "甲方向").answerInput("请输入学科方向", "乙方向");
    s.flow->adddirection();
    s.flow->adddirection();
    ASSERT_EQ(s.flow->directions().count(), 2);
    ASSERT_TRUE(s.flow->selectdirection(0));
    GridModel* papers = s.flow->model("cgvXKFX_KYXM");
    ASSERT_EQ(papers->appendrow(), 0);
    ASSERT_TRUE(papers->setData(papers->index(0, papers->section("zz")), "作者"));

    const std::string file = s.file("XM_SH_XKFX_FBLW");
    const std::string good = testing_install::readFile(file);
    testing_install::writeFile(file, good.substr(0, 16));
    s.port.answerMessage("");
    EXPECT_FALSE(s.flow->selectdirection(1));
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_EQ(s.flow->directions().selected(), 0);
    EXPECT_EQ(papers->rowCount(), 1);
    EXPECT_EQ(papers->text(0, papers->section("zz")), "作者");

    testing_install::writeFile(file, good);
    EXPECT_TRUE(s.flow->selectdirection(1));
    EXPECT_EQ(papers->rowCount(), 0);
    EXPECT_EQ(s.column("XM_SH_XKFX_FBLW", "zz"), std::vector<std::string>{"作者"});
}

// The single-row tables - the summary row among them - hold exactly one row after binding.
TEST(GridModel, SingleRowTablesAreFixedUpOnBinding) {
    FormSession s;
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    const std::string pre = s.tablepre();
    s.module.dbxkwork.execute("delete from " + pre + "xm_sh_dwxkhz");
    for (int i = 0; i < 3; ++i)
        s.module.dbxkwork.execute("insert into " + pre + "XM_SH_GZTJ_TSZL (xmbh,xxdm,yjxkm,ejxkm,sqlbm,sjk) "
                                  "values ('SH2009','10001','0812','000000','10'," +
                                  std::to_string(i + 1) + ")");
    ASSERT_EQ(s.open("10"), FormFlow::Choice::Opened);
    EXPECT_EQ(s.column("xm_sh_dwxkhz", "xmbh"), std::vector<std::string>{"SH2009"});
    EXPECT_EQ(s.column("XM_SH_GZTJ_TSZL", "sjk").size(), 1u);
    EXPECT_FALSE(s.flow->modified());
}

} // namespace
