// Generating sheets of real applications and reading them back with python3-docx, poppler
// and our own layout: stamps, header tables, row limits, removed direction slots, memos,
// narratives, protection, the HTML twin, the PDF, fitting and what a failure leaves on disk.
#include "client/flows/sheet/sheetgen.h"
#include "client/flows/sheet/sheetmap.h"
#include "doc/docx.h"
#include "../doc/hostiledocs.h"
#include "readback.h"
#include "sheetdata.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <regex>

using namespace sheettest;

namespace {

class Sheet : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havepythondocx()) GTEST_SKIP() << "python3-docx missing";
    }

    // A session of the user (yhlx), an application of the category, filled with `o`.
    std::unique_ptr<SheetSession> session(const std::string& yhlx, const std::string& sqlbm,
                                          const sheetdata::Options& o, const std::string& lhxx = "") {
        auto s = std::make_unique<SheetSession>(yhlx, sqlbm, lhxx);
        sheetdata::Filler f(s->work(), CurrentApplication.tablepre, s->key);
        f.fill(o);
        f.narratives(o, s->inst.dir("modeldb"), s->docdir(), s->stem());
        return s;
    }

    sheet::SheetResult generate(SheetSession& s) {
        return sheet::generatesheet(sheet::sheetjob(s.context()));
    }

    DocxDump read(SheetSession& s, const sheet::SheetResult& r) {
        auto d = readdocx(r.files.docx, s.inst.root() + "/");
        EXPECT_TRUE(d.ok) << d.error;
        return d;
    }

    // The 1-based index of a data table in the generated sheet, counting the slots kept.
    static int table(const std::string& sqlbm, bool joint, const std::string& name, int removedslots = 0) {
        const auto& m = sheet::sheetmap(sqlbm);
        int offset = m.tableoffset(name);
        const int firstslot = m.tableoffset("fx1.jj");
        if (offset >= firstslot + 4 * (m.directionslots - removedslots)) offset -= 4 * removedslots;
        return m.firstdatatable(joint) + offset;
    }
};

sheetdata::Options small(int directions = 2, int rows = 2) {
    sheetdata::Options o;
    o.directions = directions;
    o.rows = rows;
    o.narrativechars = 200;
    return o;
}

} // namespace

TEST_F(Sheet, DisciplineUserDraftStampSingleHeadersAndTwins) {
    auto s = session("3", "10", small());
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    EXPECT_TRUE(std::regex_match(d.header, std::regex("打印时间：\\d{4}年\\d{2}月\\d{2}日 \\d{2}:\\d{2}:\\d{2} （草稿）")))
        << d.header;
    // Header tables of a single application: login unit, category, first-level discipline.
    EXPECT_EQ(d.cell(1, 1, 2), "名称：北京大学");
    EXPECT_EQ(d.cell(1, 3, 2), "代码：10001");
    EXPECT_EQ(d.cell(2, 1, 2), "名称：工学");
    EXPECT_EQ(d.cell(2, 3, 2), "代码：08");
    EXPECT_EQ(d.cell(3, 1, 2), "名称：计算机科学与技术");
    EXPECT_EQ(d.cell(3, 3, 2), "代码：0812");
    EXPECT_NE(d.text.find("申报博士学位授权"), std::string::npos);
    EXPECT_EQ(d.text.find("自行审核单位填报"), std::string::npos); // not a self-reviewing unit
    // Protected for reading, with a hash: the password is in no part of any of the files.
    EXPECT_EQ(d.protection, "readOnly");
    const std::string password = s->module.docpassword;
    const std::string listing = run("unzip -p '" + r.files.docx + "'");
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing.find(password), std::string::npos);
    EXPECT_NE(listing.find("documentProtection"), std::string::npos);
    for (const auto& f : {r.files.docx, r.files.html, r.files.pdf})
        EXPECT_EQ(testing_install::readFile(f).find(password), std::string::npos) << f;
    // The HTML twin holds every cell text of the sheet.
    QString html = QString::fromStdString(testing_install::readFile(r.files.html));
    html.remove(QRegularExpression("<[^>]*>"));
    html.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
    int cells = 0;
    for (const auto& t : d.tables)
        for (const auto& row : t)
            for (const auto& c : row)
                for (const auto& line : QString::fromStdString(c).split('\n', Qt::SkipEmptyParts)) {
                    ++cells;
                    EXPECT_TRUE(html.contains(line)) << line.toStdString();
                }
    EXPECT_GT(cells, 200);
    // The PDF has the pages of our layout, and its text.
    EXPECT_EQ(pdfpages(r.files.pdf), r.pages);
    EXPECT_EQ(doc::Layout(doc::Document::open(r.files.docx)).pageCount(), r.pages);
    EXPECT_NE(pdftext(r.files.pdf).find("计算机科学与技术"), std::string::npos);
}

TEST_F(Sheet, StampOfEachUnitCase) {
    auto s = session("2", "10", small(1, 1));
    const std::string bbh = s->inst.dir("downloaddb") + "SH2009_10001_xm_gg_bbh.dbf";
    fsx::copyFile(fsx::resolvePath(s->inst.dir("modeldb") + "xm_gg_bbh.dbf"), bbh);
    s->module.dbdown.execute("insert into SH2009_10001_xm_gg_bbh (xmbh,xxdm,bbh) values "
                             "('SH2009','10001','7')");
    auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    EXPECT_EQ(read(*s, r).header, "版本号：SH00007");
    EXPECT_NE(pdftext(r.files.pdf).find("版本号：SH00007"), std::string::npos);
    // A blank version number: the draft stamp.
    s->module.dbdown.execute("update SH2009_10001_xm_gg_bbh set bbh=''");
    r = generate(*s);
    EXPECT_NE(read(*s, r).header.find("（草稿）"), std::string::npos);
    // A discipline of the military category: no stamp.
    CurrentApplication.yjxkm = "1101";
    s->key = form::applicationkey(LoginSession, CurrentApplication);
    sheetdata::Filler(s->work(), CurrentApplication.tablepre, s->key).fill(small(1, 1));
    r = generate(*s);
    ASSERT_TRUE(r.saved) << r.errortext;
    EXPECT_EQ(read(*s, r).header, "");
}

TEST_F(Sheet, JointHeadersPartnersSortedLeadFirst) {
    // Unit 10002 applies with partners 10001 and 80001: the university 10001 leads.
    auto s = std::make_unique<SheetSession>(
        "2", "11", "80001-中国科学院数学与系统科学研究院,10001-北京大学", "10002", "中国人民大学");
    sheetdata::Filler(s->work(), CurrentApplication.tablepre, s->key).fill(small(1, 1));
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    EXPECT_EQ(d.cell(1, 1, 2), "名称：北京大学");
    EXPECT_EQ(d.cell(1, 3, 2), "代码：10001");
    EXPECT_EQ(d.cell(2, 1, 2), "10002-中国人民大学\n80001-中国科学院数学与系统科学研究院");
    EXPECT_EQ(d.cell(3, 3, 2), "代码：08");
    EXPECT_EQ(d.cell(4, 3, 2), "代码：0812");
    EXPECT_EQ(d.cell(5, 1, 2), "名称：计算机应用技术");
    EXPECT_EQ(d.cell(6, 1, 2), "名称：中国人民大学");
    EXPECT_EQ(d.cell(6, 3, 2), "代码：10002");
    EXPECT_EQ(d.tables.size(), sheet::sheetmap("11").tables.size() + 6 - 4 * 3); // 1 of 4 slots
}

TEST_F(Sheet, RowLimitsWriteExactlyTheFirstRows) {
    auto s = session("3", "10", small(2, 1));
    // Six national key disciplines where the sheet holds three; names carry "code-".
    s->exec("delete from " + s->table("XM_SH_JBQK_ZDXK") + " where " + form::keywhere());
    for (int i = 1; i <= 6; ++i)
        s->insert("XM_SH_JBQK_ZDXK", {{"xh", std::to_string(i)}, {"jb", "国家级"},
                                       {"mc", "0812" + std::to_string(i) + "-重点学科" + std::to_string(i)},
                                       {"pzsj", "200" + std::to_string(i) + "01"}});
    // Six persons in the first direction, where a direction has four rows.
    for (int p = 5; p <= 6; ++p)
        s->insert("XM_SH_XKFX_FXDTR", {{"fxnm", "10"}, {"dtrnm", std::to_string(100 + p)},
                                        {"xmxh", std::to_string(p)}, {"sfdtr", "0"},
                                        {"xm", "多余" + std::to_string(p)}});
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    const int t = table("10", false, "jbqk");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(d.cell(t, 13 + i, 2), "重点学科" + std::to_string(i));
    // The provincial rows below hold the provincial list, not the rest of the national one.
    EXPECT_EQ(d.text.find("重点学科4"), std::string::npos);
    // Persons: four rows of direction 1, then direction 2 from row 13 untouched by them.
    const int x = table("10", false, "xsdw");
    EXPECT_EQ(d.cell(x, 9, 1), "方向1" + sheetdata::words(1, 6));
    EXPECT_EQ(d.cell(x, 12, 2), "学者14");
    EXPECT_EQ(d.cell(x, 13, 1), "方向2" + sheetdata::words(2, 6));
    EXPECT_EQ(d.cell(x, 13, 2), "学者21");
    EXPECT_EQ(d.text.find("多余"), std::string::npos);
    EXPECT_EQ(d.cell(x, 9, 5), "正高 长江学者");
}

TEST_F(Sheet, SecondLevelDoctoralPointsKeepTheirRows) {
    auto s = session("3", "11", small(1, 4));
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    const int t = table("11", false, "jbqk");
    // Three doctoral points (rows 3-5), the first-level master's point in row 6, leaders too.
    EXPECT_EQ(d.cell(t, 3, 2), sheetdata::words(0, 6));
    EXPECT_EQ(d.cell(t, 3, 4), "张" + sheetdata::words(0, 1));
    EXPECT_EQ(d.cell(t, 5, 2), sheetdata::words(2, 6));
    EXPECT_EQ(d.cell(t, 6, 1), "一级学科硕士点");
    EXPECT_EQ(d.cell(t, 6, 2), sheetdata::words(0, 6));
    EXPECT_EQ(d.cell(t, 7, 2), sheetdata::words(0, 6));
}

TEST_F(Sheet, TwoDirectionsLoseSlotsThreeToSix) {
    auto s = session("3", "10", small(2, 2));
    // Direction 2 has no leader: its leader table stays empty, its papers are written.
    s->exec("update " + s->table("XM_SH_XKFX_FXDTR") + " set sfdtr=0 where fxnm=20 and " + form::keywhere());
    // Only the first leader by xmxh is shown.
    s->exec("update " + s->table("XM_SH_XKFX_FXDTR") + " set sfdtr=1 where fxnm=10 and " + form::keywhere());
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    const auto& m = sheet::sheetmap("10");
    EXPECT_EQ(d.tables.size(), m.tables.size() + 3 - 16);
    for (int k = 1; k <= 6; ++k)
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "OLE_LINK_" + std::to_string(k) + "_" + std::to_string(i);
            const bool kept = std::find(d.bookmarks.begin(), d.bookmarks.end(), name) != d.bookmarks.end();
            EXPECT_EQ(kept, k <= 2) << name;
        }
    EXPECT_NE(d.text.find("四、学科方向（2）"), std::string::npos);
    EXPECT_EQ(d.text.find("四、学科方向（3）"), std::string::npos);
    EXPECT_EQ(d.text.find("学科方向（6）"), std::string::npos);
    const int jj = table("10", false, "fx1.jj", 4);
    EXPECT_EQ(d.cell(jj, 1, 1), "Ⅳ-1学科方向名称：方向1" + sheetdata::words(1, 6));
    EXPECT_EQ(d.cell(jj + 4, 1, 1), "Ⅳ-2学科方向名称：方向2" + sheetdata::words(2, 6));
    EXPECT_EQ(d.cell(jj + 1, 2, 2), "学者11");
    EXPECT_EQ(d.cell(jj + 5, 2, 2), "");
    EXPECT_EQ(d.cell(jj + 6, 3, 2), sheetdata::words(2, 18)); // papers of direction 2
    // The next section follows the last kept slot.
    EXPECT_EQ(d.cell(jj + 8, 3, 2), sheetdata::words(0, 20));
    EXPECT_EQ(d.cell(table("10", false, "zzzl", 4), 3, 2), sheetdata::words(0, 20));
}

TEST_F(Sheet, MemosAndNarratives) {
    auto s = session("3", "20", small(1, 1));
    // An empty memo leaves its cell empty; a memo with text is written in 9 pt.
    s->exec("update " + s->table("XM_SH_SHYJ") + " set dwshyj='' where " + form::keywhere());
    s->exec("update " + s->table("XM_SH_KXYJ_ZZZL") + " set mc='' where " + form::keywhere());
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    const int op = table("20", false, "shyj", 5);
    EXPECT_EQ(d.cell(op, 2, 1), "");
    EXPECT_EQ(d.cell(table("20", false, "zzzl", 5), 3, 2), "");
    const int hj = table("20", false, "hj", 5);
    EXPECT_EQ(d.cell(hj, 9, 2), sheetdata::words(0, 16));
    EXPECT_EQ(d.size(hj, 9, 2), std::vector<int>{18});
    EXPECT_EQ(d.cell(hj, 9, 4), "国家科技进步奖;二等;2008-J-100;200501"); // the last two fields in one cell
    // Narratives: the discipline introduction and the undergraduate one in their cells.
    EXPECT_EQ(d.cell(table("20", false, "xkjj", 5), 2, 1), sheetdata::words(1, 200));
    EXPECT_EQ(d.cell(table("20", false, "bkspy", 5), 15, 1), sheetdata::words(9, 120));
    EXPECT_EQ(d.cell(table("20", false, "fx1.jj", 5), 3, 1), sheetdata::words(2, 160));
}

TEST_F(Sheet, NarrativeProblemsAreReportedNotHidden) {
    auto s = session("3", "10", small(1, 1));
    // A direction narrative far longer than its fixed-height cell, a damaged introduction.
    sheetdata::Filler::narrative(narrative::Kind::Direction, s->inst.dir("modeldb"),
                                 s->docdir() + narrative::filename(narrative::Kind::Direction, s->stem(), "10"),
                                 2500, 3);
    testing_install::writeFile(s->docdir() + s->stem() + "XKJJ.DOCX", "PK\3\4 not really a document");
    std::filesystem::remove(s->docdir() + narrative::filename(narrative::Kind::Discipline, s->stem()));
    const auto r = generate(*s);
    EXPECT_TRUE(r.saved);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.errortext.find("写入Word文件时出现异常"), std::string::npos) << r.errortext;
    EXPECT_NE(r.errortext.find("的简介的内容超出了简况表中的篇幅"), std::string::npos) << r.errortext;
    // The whole narrative is in the sheet and in its PDF.
    const auto d = read(*s, r);
    EXPECT_EQ(d.cell(table("10", false, "fx1.jj", 5), 3, 1), sheetdata::words(3, 2500));
    EXPECT_EQ(pdfpages(r.files.pdf), r.pages);
}

// A narrative that cannot be laid out is named with the reason and left out; the rest of the
// sheet is written.
TEST_F(Sheet, AHostileNarrativeIsNamedAndLeftOut) {
    auto s = session("3", "10", small(1, 1));
    const std::string name = narrative::filename(narrative::Kind::Discipline, s->stem());
    testing_install::writeFile(s->docdir() + name,
                               hostile::docx(hostile::nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 40, "<w:p/>") +
                                             "<w:p/>"));
    const auto r = generate(*s);
    EXPECT_TRUE(r.saved);
    EXPECT_NE(r.errortext.find(name + "：" + doc::kTooComplex), std::string::npos) << r.errortext;
    EXPECT_EQ(pdfpages(r.files.pdf), r.pages);
}

TEST_F(Sheet, FailuresLeaveTheFilesOfTheLastRun) {
    auto s = session("3", "10", small(1, 1));
    auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto before = std::vector<std::string>{testing_install::readFile(r.files.docx),
                                                 testing_install::readFile(r.files.html),
                                                 testing_install::readFile(r.files.pdf)};
    // No template: nothing is written.
    const std::string templ = s->inst.dir("modeldb") + "一级学科博士点简况表.docx";
    std::filesystem::rename(templ, templ + ".away");
    r = generate(*s);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.errortext, "不能生成打印模版！");
    EXPECT_EQ(testing_install::readFile(r.files.docx), before[0]);
    EXPECT_EQ(testing_install::readFile(r.files.pdf), before[2]);
    std::filesystem::rename(templ + ".away", templ);
    // A damaged direction list ends the run the same way.
    testing_install::writeFile(fsx::resolvePath(s->workdir() + s->table("XM_SH_XSDW_XKFX") + ".dbf"), "x");
    r = generate(*s);
    EXPECT_FALSE(r.saved);
    EXPECT_NE(r.errortext.find("打开模版文件时出现异常"), std::string::npos) << r.errortext;
    EXPECT_EQ(testing_install::readFile(r.files.html), before[1]);
    std::filesystem::remove(fsx::resolvePath(s->workdir() + s->table("XM_SH_XSDW_XKFX") + ".dbf"));
    fsx::copyFile(fsx::resolvePath(s->inst.dir("modeldb") + "XM_SH_XSDW_XKFX.dbf"),
                  s->workdir() + s->table("XM_SH_XSDW_XKFX") + ".dbf");
    // A PDF that cannot be replaced (a folder in its place): the new sheet is not written, and
    // the other files of the last run stay as they were.
    std::filesystem::remove(r.files.pdf);
    std::filesystem::create_directory(r.files.pdf);
    std::filesystem::create_directory(r.files.pdf + "/keep");
    r = generate(*s);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(testing_install::readFile(r.files.docx), before[0]);
    EXPECT_EQ(testing_install::readFile(r.files.html), before[1]);
    std::filesystem::remove_all(r.files.pdf);
    // No temporary file of the runs stays behind.
    for (const auto& e : std::filesystem::directory_iterator(s->docdir()))
        EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << e.path();
}

TEST_F(Sheet, FittingShrinksOrPadsToThePage) {
    auto s = session("3", "10", small(2, 1));
    // Direction 1: ten long papers overflow their page; direction 2: one paper.
    s->exec("delete from " + s->table("XM_SH_XKFX_FBLW") + " where fxnm=10 and " + form::keywhere());
    for (int i = 1; i <= 10; ++i)
        s->insert("XM_SH_XKFX_FBLW", {{"fxnm", "10"}, {"xh", std::to_string(i)},
                                       {"lwmc", sheetdata::words(i, 150)}, {"zz", "作者"},
                                       {"fbsj", "200801"}, {"fbms", sheetdata::words(i + 1, 60)}});
    // The first leader's achievements are far too long for the leader's page.
    s->exec("update " + s->table("XM_SH_XKFX_DTRCG") + " set cgmc='" + sheetdata::words(7, 400) +
            "' where dtrnm=1 and " + form::keywhere());
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    const int lw1 = table("10", false, "fx1.lw", 4), lw2 = table("10", false, "fx2.lw", 4);
    EXPECT_EQ(d.rows(lw1), 12); // caption, heading, ten papers
    EXPECT_EQ(d.size(lw1, 3, 2).front(), 16) << "shrunk to 8 points";
    EXPECT_EQ(d.size(lw1, 3, 1), std::vector<int>{}) << "the number column is not part of the block";
    EXPECT_GT(d.rows(lw2), 10) << "padded with empty rows";
    EXPECT_EQ(d.cell(lw2, d.rows(lw2), 2), "");
    // The leader's lists shrink block by block; the courses' block is the row they are in.
    const int dtr = table("10", false, "fx1.dtr", 4);
    EXPECT_EQ(d.size(dtr, 6, 2).front(), 16);
    EXPECT_EQ(d.size(dtr, 12, 2).front(), 16);
    EXPECT_EQ(d.size(dtr, 23, 3).front(), 16);
    EXPECT_EQ(d.size(dtr, 17, 3), std::vector<int>{}) << "the graduates keep the template's size";
    // The padded table ends on its page, a small reserve left free: its section takes exactly
    // one page.
    const doc::Document sheetdoc = doc::Document::open(r.files.docx);
    const doc::Layout one(sheetdoc, doc::LayoutRange{lw2 - 1, lw2});
    EXPECT_EQ(one.endPageOfTable(lw2), 1);
    EXPECT_LT(one.freeSpaceAfterTable(lw2), 40);
    EXPECT_GE(one.freeSpaceAfterTable(lw2), 15);
    // Its rows as laid out: none is cut by a page end; the caption, the heading and the padding
    // have the exact height of our layout, the paper's row follows its text.
    const doc::Table t = sheetdoc.table(lw2);
    for (int row = 1; row <= t.rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(t.cell(row, 1).node().parent().child("w:trPr").child("w:cantSplit"));
        doc::HeightRule rule = doc::HeightRule::Auto;
        const auto height = t.rowHeight(row, &rule);
        if (row == 3) {
            EXPECT_NE(rule, doc::HeightRule::Exact);
        } else {
            EXPECT_EQ(rule, doc::HeightRule::Exact);
            EXPECT_NEAR(height.value_or(0), one.rowHeight(lw2, row), 0.05);
        }
    }
}

TEST_F(Sheet, ExchangeListsKeepTheirHeadings) {
    auto s = session("3", "21", small(1, 2));
    // No conferences: the lectures start at row 7; many long lectures are cut to the page.
    s->exec("delete from " + s->table("XM_SH_XSJL_XSHY") + " where " + form::keywhere());
    for (int i = 3; i <= 15; ++i)
        s->insert("XM_SH_XSJL_JXBG", {{"xh", std::to_string(i)}, {"xm", "讲者" + std::to_string(i)},
                                       {"dxhymc", sheetdata::words(i, 40)}, {"sj", "200801"},
                                       {"nr", sheetdata::words(i, 90)}});
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    const auto d = read(*s, r);
    const int t = table("21", false, "xsjl", 3);
    EXPECT_EQ(d.cell(t, 4, 1), "");
    EXPECT_EQ(d.cell(t, 7, 1), "吴" + sheetdata::words(0, 2));
    // Rows were dropped from the end of the lectures, never a caption or heading.
    EXPECT_EQ(d.text.find("讲者15"), std::string::npos);
    for (const char* caption : {"Ⅶ-1 主办的主要学术会议", "Ⅶ-2 在国外讲学、在国际学术会议上作报告", "Ⅶ-3 主要国际合作项目", "合作对象"})
        EXPECT_NE(d.text.find(caption), std::string::npos) << caption;
    const doc::Document sheetdoc = doc::Document::open(r.files.docx);
    EXPECT_EQ(doc::Layout(sheetdoc, doc::LayoutRange{t - 1, t}).endPageOfTable(t), 1);
}

TEST_F(Sheet, EveryCategoryWithAllItsSections) {
    for (const char* c : {"11", "20", "21"}) {
        SCOPED_TRACE(c);
        auto s = session("2", c, small(2, 3));
        const auto r = generate(*s);
        ASSERT_TRUE(r.ok()) << r.errortext;
        const auto d = read(*s, r);
        const auto& m = sheet::sheetmap(c);
        const int removed = m.directionslots - 2;
        EXPECT_EQ(d.tables.size(), m.headers.size() + m.tables.size() - 4 * removed);
        // Courses: the title's name from its code; the opinion; the library.
        const std::string courses = std::string(c) == "21" ? "jxcg" : "kc";
        const int kc = table(c, false, courses, removed);
        const int first = std::string(c) == "21" ? 3 + 2 + 4 : 4; // four rows below the awards
        EXPECT_EQ(d.cell(kc, first, 1), sheetdata::words(5, 8));
        EXPECT_EQ(d.cell(kc, first, 3), "正高");
        EXPECT_EQ(d.cell(table(c, false, "shyj", removed), 2, 1), "同意申报。" + sheetdata::words(1, 40));
        EXPECT_EQ(d.cell(table(c, false, "tszl", removed), 2, 2), "800");
        EXPECT_EQ(d.cell(table(c, false, "tszl", removed), 5, 1),
                  sheetdata::words(13, 6) + "学报 3 200501\n" + sheetdata::words(14, 6) + "学报 4 200602\n" +
                      sheetdata::words(15, 6) + "学报 5 200703");
        EXPECT_EQ(pdfpages(r.files.pdf), r.pages);
    }
}

TEST_F(Sheet, RestampReplacesTheHeaderOfAllThreeFiles) {
    auto s = session("3", "10", small(1, 1));
    const auto r = generate(*s);
    ASSERT_TRUE(r.ok()) << r.errortext;
    std::string error;
    ASSERT_TRUE(sheet::restampjkb("版本号：SH00012", r.files.docx, s->module.docpassword, &error)) << error;
    const auto d = read(*s, r);
    EXPECT_EQ(d.header, "版本号：SH00012");
    EXPECT_EQ(d.protection, "readOnly");
    EXPECT_NE(testing_install::readFile(r.files.html).find("计算机科学与技术"), std::string::npos);
    EXPECT_NE(pdftext(r.files.pdf).find("版本号：SH00012"), std::string::npos);
    EXPECT_EQ(pdfpages(r.files.pdf), r.pages);
    // Without a text the header is emptied.
    ASSERT_TRUE(sheet::restampjkb("", r.files.docx, s->module.docpassword, &error)) << error;
    EXPECT_EQ(read(*s, r).header, "");
    // Another password: refused, nothing changed.
    const std::string docx = testing_install::readFile(r.files.docx);
    EXPECT_FALSE(sheet::restampjkb("版本号：SH00013", r.files.docx, "other", &error));
    EXPECT_EQ(testing_install::readFile(r.files.docx), docx);
    EXPECT_FALSE(sheet::restampjkb("x", s->docdir() + "missing.docx", s->module.docpassword));
}
