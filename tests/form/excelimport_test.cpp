// The import of a list from a workbook: one verdict for typed and imported values, the header,
// the rows' problems and their texts, all-or-nothing appending, the limit, the error list and
// the window's messages - on a bound application through the scripted port.
#include "formsession.h"

#include "client/flows/form/excelimport.h"
#include "common/ubasefuncation.h"
#include "text/textutil.h"
#include "workbook/workbook.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace form;
using formtest::FormSession;
using workbook::Cell;
using workbook::CellType;

Cell str(std::string t) {
    return Cell{0, CellType::String, 0, std::move(t)};
}
Cell date(std::string d) {
    return Cell{0, CellType::Date, 0, std::move(d)};
}
Cell typed(CellType type, std::string t) {
    return Cell{0, type, 0, std::move(t)};
}

int columnof(const ImportList& l, const std::string& field) {
    for (std::size_t i = 0; i < l.columns.size(); ++i)
        if (text::iequals(l.columns[i].desc->field, field)) return static_cast<int>(i) + 1;
    ADD_FAILURE() << "no column " << field;
    return 1;
}

using Values = std::vector<std::pair<std::string, Cell>>;

// A sheet with the template's header in row 1 and the given rows (number, cells by field).
workbook::Sheet sheetof(const ImportList& l, const std::vector<std::pair<int, Values>>& rows) {
    workbook::Sheet s;
    s.name = "导入";
    workbook::Row header;
    header.number = 1;
    for (std::size_t i = 0; i < l.columns.size(); ++i) {
        Cell c = str(l.columns[i].caption);
        c.column = static_cast<int>(i) + 1;
        header.cells.push_back(c);
    }
    s.rows.push_back(header);
    for (const auto& [number, values] : rows) {
        workbook::Row r;
        r.number = number;
        for (const auto& [field, cell] : values) {
            Cell c = cell;
            c.column = columnof(l, field);
            r.cells.push_back(c);
        }
        std::sort(r.cells.begin(), r.cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
        s.rows.push_back(r);
    }
    return s;
}

std::string stored(const ImportRow& row, const std::string& field) {
    for (const auto& [f, v] : row.values)
        if (text::iequals(f, field)) return v;
    return {};
}

// The application with a direction and its leader, the list of a view made current.
struct Lists {
    FormSession s;
    Lists() {
        EXPECT_EQ(s.open("10"), FormFlow::Choice::Opened);
        s.port.answerInput("请输入学科方向", "人工智能");
        s.flow->adddirection();
        s.flow->addperson({});
        GridModel* persons = s.flow->model("cgXKFX_FXDTRv");
        EXPECT_TRUE(persons->setData(persons->index(0, persons->section("xm")), "王五"));
    }
    ImportList list(int page, const char* subpage, const char* view) {
        s.flow->pagechanged(page, subpage, view);
        auto l = btImpClick(*s.flow);
        EXPECT_TRUE(l.has_value()) << view;
        return l ? *l : ImportList{};
    }
    ImportList awards() { return list(4, "tsKXYJ_HJ", "CGVKXYJ_HJQD"); }
    ImportList courses() { return list(5, "tsRCPY_ZYKC", "CGRCPY_ZYKCDBBandedTableView1"); }
    ImportList papers() { return list(3, "tsXKFX_FBLW", "cgvXKFX_KYXM"); }
    ImportList labs() { return list(7, "tsGZTJ_YQSB", "cgvGZTJ_YQSB"); }
    ImportList books() { return list(4, "tsKXYJ_ZZZL", "cgvKXYJ_ZZZL"); }
    ImportList leadercourses() { return list(3, "tsXKFX_DTR", "cgvXKFX_DTRKC"); }
};

} // namespace

// A value typed into a cell and the same value in a workbook's cell get one verdict, and an
// accepted one is stored alike; only the texts of a few refusals are the import's own.
TEST(ExcelImport, TypedAndImportedValuesGetOneVerdict) {
    Lists t;
    struct Case {
        const char* list;
        const char* field;
        std::string value;
        std::string importreason; // "" when accepted; else what the error list says
    };
    const std::string window = "所填日期不在统计范围内，统计时间范围为2005年1月1日至2009年12月31日";
    std::string width; // 60 bytes, the column's width exactly
    for (int i = 0; i < 30; ++i)
        width += "字";
    const std::vector<Case> cases = {
        {"awards", "hjsj", "200601", ""},
        {"awards", "hjsj", "2006-5", kDateFormatMessage}, // a month column takes digits only
        {"awards", "hjsj", "200412", window},
        {"awards", "hjsj", "二〇〇六", kDateFormatMessage},
        {"books", "sj", "2005-6", ""}, // a period column takes "-"
        {"awards", "hjdj", "二等", ""},
        {"awards", "hjdj", "二", "[获奖等级]不是规定填写的内容"},
        {"awards", "wcr", width, ""},
        {"awards", "wcr", width + "x", "所填内容超出本栏长度，本栏最多可填60个字节（一个汉字占2个字节）！"},
        {"awards", "cgmc", "含😀的成果", "所填内容含有无法保存的字符，请修改！"},
        {"labs", "sbzz", "12.5", ""},
        {"labs", "sbzz", "1e3", "设备总值（万元）-数据类型错误，应为数字！"},
        {"labs", "sbzz", "-3", "设备总值（万元）-数据类型错误，应为数字！"},
        {"labs", "sbts", "2.5", "请输入整数！"},
        {"courses", "xs", "40", ""},
        {"courses", "xs", "四十", "学时-数据类型错误，应为数字！"},
        {"courses", "ZYJSZWX", "正高", ""},
        {"courses", "ZYJSZWX", "教授", "[专业技术职务]不是规定填写的内容"},
        {"courses", "bz", "已开", ""},
        {"courses", "bz", "已开设", "[注明已开\r或拟开]不是规定填写的内容"},
        {"papers", "zwcx", "1/5", ""},
        {"papers", "zwcx", "第一", "署名情况只能填写数字、“/”和“T”！"},
        {"papers", "sftxzz", "是", ""},
        {"papers", "sftxzz", "对", "[是否通讯作者]不是规定填写的内容"},
        {"papers", "fbsj", "200913", kDateFormatMessage},
    };
    std::map<std::string, ImportList> lists = {{"awards", t.awards()}, {"labs", t.labs()},
                                               {"courses", t.courses()}, {"papers", t.papers()},
                                               {"books", t.books()}};
    for (const Case& c : cases) {        const ImportList& l = lists.at(c.list);
        GridModel* m = t.s.flow->model(l.grid->view);
        ASSERT_GE(m->appendrow(), 0) << c.field;
        const int row = m->rowCount() - 1;
        const Verdict typedverdict = m->check(m->index(row, m->section(c.field)), c.value);
        m->removerow(row);
        const ImportCheck imported = checkimport(l, sheetof(l, {{2, {{c.field, str(c.value)}}}}));
        ASSERT_TRUE(imported.refusal.empty()) << imported.refusal;
        ASSERT_EQ(imported.rows.size(), 1u);
        std::vector<std::string> reasons; // of this cell (a course's empty fixed list is listed too)
        for (const ImportProblem& p : imported.problems)
            if (p.column == columnof(l, c.field)) reasons.push_back(p.reason);
        EXPECT_EQ(typedverdict.ok, reasons.empty()) << c.field << " " << c.value;
        if (typedverdict.ok) {
            const std::string target = text::iequals(c.field, "ZYJSZWX") ? "zyjszw" : c.field;
            EXPECT_EQ(stored(imported.rows[0], target), typedverdict.value) << c.field << " " << c.value;
        } else {
            EXPECT_EQ(reasons, std::vector<std::string>{c.importreason}) << c.field << " " << c.value;
            EXPECT_TRUE(stored(imported.rows[0], c.field).empty()) << "a refused cell stays empty";
        }
    }
}

// The rules the import keeps of its own: a signature position may read 排名不分先后, an empty
// fixed-list cell is listed, a title's name decides its code and an empty one never wipes it,
// a hidden column is checked for type and width only, dates reach month columns as yyyymm.
TEST(ExcelImport, RulesOfItsOwn) {
    Lists t;
    const ImportList papers = t.papers();
    ImportCheck c = checkimport(papers, sheetof(papers, {{2, {{"lwmc", str("论文")}, {"zwcx", str("排名不分先后")},
                                                             {"fbsj", date("2007-05-01")}, {"cx", str("0")}}}}));
    ASSERT_TRUE(c.problems.empty()) << c.problems[0].reason;
    EXPECT_EQ(stored(c.rows[0], "zwcx"), "排名不分先后");
    EXPECT_EQ(stored(c.rows[0], "fbsj"), "200705");
    EXPECT_EQ(stored(c.rows[0], "cx"), "0"); // its rule (greater than 0) belongs to a shown column

    const ImportList courses = t.courses();
    c = checkimport(courses, sheetof(courses, {{2, {{"kcmc", str("甲")}, {"zyjszw", str("2")}, {"ZYJSZWX", str("正高")},
                                                     {"bz", str("已开")}}},
                                               {3, {{"kcmc", str("乙")}, {"zyjszw", str("3")}, {"bz", str("拟开")}}},
                                               {4, {{"kcmc", str("丙")}, {"zyjszw", str("99")}, {"bz", str("拟开")}}},
                                               {5, {{"kcmc", str("丁")}, {"szdw", date("2009-01-02")}}}}));
    ASSERT_EQ(c.rows.size(), 4u);
    EXPECT_EQ(stored(c.rows[0], "zyjszw"), "1") << "the name decides";
    EXPECT_EQ(stored(c.rows[1], "zyjszw"), "3") << "a code alone is kept";
    EXPECT_EQ(stored(c.rows[2], "zyjszw"), "");
    EXPECT_EQ(stored(c.rows[3], "szdw"), "2009-01-02");
    ASSERT_EQ(c.problems.size(), 2u);
    EXPECT_EQ(c.problems[0].reason, "[专业技术职务代码]不是规定填写的内容");
    EXPECT_EQ(c.problems[0].row, 4);
    EXPECT_EQ(c.problems[1].reason, "[注明已开\r或拟开]不是规定填写的内容") << "an empty fixed list";
    EXPECT_EQ(c.problems[1].row, 5);
    EXPECT_EQ(c.rowsok, 2);
    EXPECT_EQ(c.rowswithproblems, 2);
}

// The header is compared trimmed and without line breaks; the first difference is named.
TEST(ExcelImport, HeaderMismatchNamesTheColumn) {
    Lists t;
    const ImportList l = t.awards();
    workbook::Sheet s = sheetof(l, {});
    s.rows[0].cells[4].text = " 等级 ";
    s.rows[0].cells[3].text = "奖励\n名称  ";
    EXPECT_EQ(checkimport(l, s).refusal,
              "导入的文件模版不正确，请重新下载新的模版！\r第5列（E）应为“获奖等级”，实为“等级”");
    EXPECT_EQ(checkimport(l, workbook::Sheet{}).refusal, "空白文档");
}

// Rows end at the first blank row; those below are listed, not imported; a vertically merged
// value counts for every row it covers, a merge across columns is listed; error values and
// formulas without a value are problems; a row with two problems counts once.
TEST(ExcelImport, RowsMergesAndCounts) {
    Lists t;
    const ImportList l = t.awards();
    workbook::Sheet s = sheetof(l, {{2, {{"cgmc", str("甲")}, {"hjdj", str("一等")}, {"wcr", str("张")}}},
                                    {3, {{"cgmc", str("乙")}}},
                                    {4, {{"cgmc", str("丙")}, {"hjdj", str("十等")}, {"hjsj", str("20061")}}},
                                    {5, {{"cgmc", typed(CellType::Error, "#N/A")}, {"zsh", typed(CellType::Formula, "A1")}}},
                                    {6, {{"hjmc", str("合并横跨")}}},
                                    {8, {{"cgmc", str("空行之后")}}},
                                    {9, {{"cgmc", str("又一行")}}}});
    s.merges.push_back({2, columnof(l, "hjdj"), 3, columnof(l, "hjdj")});
    s.merges.push_back({6, columnof(l, "hjmc"), 6, columnof(l, "zsh")});
    const ImportCheck c = checkimport(l, s);
    ASSERT_TRUE(c.refusal.empty());
    ASSERT_EQ(c.rows.size(), 5u);
    EXPECT_EQ(stored(c.rows[1], "hjdj"), "一等") << "the merged value counts for row 3";
    std::vector<std::string> reasons;
    for (const ImportProblem& p : c.problems)
        reasons.push_back(std::to_string(p.row) + " " + p.caption + " " + p.reason);
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "4 获奖等级 [获奖等级]不是规定填写的内容",
                           "4 获奖时间 " + std::string(kDateFormatMessage),
                           "5 成果名称 单元格的值是错误值#N/A",
                           "5 证书号 公式没有保存计算结果，请在Excel中重新计算并保存后再导入",
                           "6 奖励名称 请取消合并单元格",
                           "6 获奖等级 请取消合并单元格",
                           "6 证书号 请取消合并单元格",
                           "8  此行位于空行之后，未导入",
                           "9  此行位于空行之后，未导入",
                       }));
    EXPECT_EQ(c.rowsok, 2);
    EXPECT_EQ(c.rowswithproblems, 5);
    EXPECT_EQ(c.problems.back().xh, 9);
}

// Appending: numbered after the larger of the row count and the highest number, all rows or
// none; more rows than the list has room for are refused whole.
TEST(ExcelImport, AppendsAllOrNothingWithinTheLimit) {
    Lists t;
    ImportList l = t.awards();
    GridModel* m = t.s.flow->model(l.grid->view);
    for (int i = 0; i < 3; ++i)
        ASSERT_GE(m->appendrow(), 0);
    // numbers 1, 2, 7 over three rows: the next is 8
    sql::Query& q = *l.list.query;
    q.moveTo(3);
    q.edit();
    q.fieldByName("xh").setAsInteger(7);
    q.post();
    ImportCheck c = checkimport(l, sheetof(l, {{2, {{"cgmc", str("甲")}}}, {3, {{"cgmc", str("乙")}}}}));
    std::string error;
    ASSERT_TRUE(applyimport(l, c, error)) << error;
    m->rowsappended();
    ASSERT_EQ(q.recordCount(), 5);
    q.moveTo(4);
    EXPECT_EQ(q.fieldByName("xh").asInteger(), 8);
    EXPECT_EQ(q.fieldByName("cgmc").asString(), "甲");
    EXPECT_EQ(q.fieldByName("xmbh").asString(), "SH2009");
    q.moveTo(5);
    EXPECT_EQ(q.fieldByName("xh").asInteger(), 9);

    // a row that cannot be stored withdraws the rows appended before it
    ImportCheck broken = c;
    broken.rows[1].values.emplace_back("nosuchcolumn", "x");
    EXPECT_FALSE(applyimport(l, broken, error));
    EXPECT_EQ(q.recordCount(), 5);

    // 20 rows at most: 5 there, 16 in the workbook
    std::vector<std::pair<int, Values>> many;
    for (int r = 2; r < 18; ++r)
        many.push_back({r, {{"cgmc", str("行" + std::to_string(r))}}});
    c = checkimport(l, sheetof(l, many));
    EXPECT_EQ(c.refusal, "导入的条目数（16）超过本表还可添加的条目数（15），未导入任何条目。");
    EXPECT_TRUE(c.rows.empty());
}

// The window's import from a file: its name, its existence, the report and the error list,
// the rows shown and saved with the form; a full list is refused before the window opens.
TEST(ExcelImport, ImportFromAFileReportsAndListsItsProblems) {
    Lists t;
    ExcelImport::Setup setup;
    setup.list = t.awards();
    setup.work = &t.s.work();
    setup.workdir = t.s.workdir();
    setup.modeldir = t.s.inst.dir("modeldb");
    setup.templatedir = t.s.inst.dir("binfile");
    setup.model = t.s.flow->model(setup.list.grid->view);
    ExcelImport import(setup);
    const std::string dir = t.s.inst.dir("xkworkdb");
    std::string header;
    for (const ImportColumn& c : setup.list.columns)
        header += (header.empty() ? "" : ",") + std::string("\"") + c.caption + "\"";
    std::ofstream(dir + "awards.csv") << header << "\n,甲成果,张三,国家奖,一等,Z1,200601\n,乙成果,李四,省奖,甲等,Z2,200201\n";
    std::ofstream(dir + "empty.csv") << header << "\n";

    t.s.port.answerMessage("请选择合法的excel文件").answerMessage("文件不存在！");
    EXPECT_EQ(import.importfile(dir + "awards.txt"), ExcelImport::Outcome::Stay);
    EXPECT_EQ(import.importfile(dir + "none.csv"), ExcelImport::Outcome::Stay);
    t.s.port.answerMessage("导入完成!\r成功导入的条目数为0");
    EXPECT_EQ(import.importfile(dir + "empty.csv"), ExcelImport::Outcome::Done);
    t.s.flow->setmodified(false);
    t.s.port.answerMessage("导入完成!\r成功导入的条目数为1\r错误的条目数为1\r是否查看详细错误信息？", ui::Yes);
    EXPECT_EQ(import.importfile(dir + "awards.csv"), ExcelImport::Outcome::ShowErrors);
    EXPECT_TRUE(t.s.flow->modified());
    EXPECT_EQ(setup.model->rowCount(), 2);
    const auto errors = readimporterrors(t.s.work());
    ASSERT_TRUE(errors.has_value());
    ASSERT_EQ(errors->size(), 2u);
    EXPECT_EQ(problemline((*errors)[0]), "1\tawards\t3\tE\t获奖等级\t甲等\t[获奖等级]不是规定填写的内容");
    EXPECT_EQ(problemline((*errors)[1]),
              "2\tawards\t3\tG\t获奖时间\t200201\t所填日期不在统计范围内，统计时间范围为2005年1月1日至2009年12月31日");
    t.s.port.answerMessage("保存成功！");
    ASSERT_TRUE(t.s.flow->btSaveClick());
    EXPECT_EQ(t.s.column("XM_SH_KXYJ_HJQD", "hjdj", "xh"), (std::vector<std::string>{"一等", ""}));
    EXPECT_TRUE(t.s.port.finished()) << t.s.port.report();

    // a leader's four courses fill the leader's list: the button says so at once
    const ImportList courses = t.leadercourses();
    GridModel* m = t.s.flow->model("cgvXKFX_DTRKC");
    while (m->rowCount() < 4)
        ASSERT_GE(m->appendrow(), 0);
    t.s.port.answerMessage(kListFull);
    EXPECT_FALSE(btImpClick(*t.s.flow).has_value());
    EXPECT_TRUE(t.s.port.finished()) << t.s.port.report();
}

// The template: one sheet named after the caption, the captions in row 1 (line breaks kept),
// opened in the desktop's program unless it is in use.
TEST(ExcelImport, TemplateHoldsTheCaptionsAndOpens) {
    Lists t;
    ExcelImport::Setup setup;
    setup.list = t.courses();
    setup.templatedir = t.s.inst.dir("binfile");
    ExcelImport import(setup);
    import.showtemplate();
    const std::string path = setup.templatedir + templatename(setup.list);
    EXPECT_EQ(t.s.port.opened(), std::vector<std::string>{path});
    const auto book = workbook::open(path);
    EXPECT_EQ(book->sheetnames(), std::vector<std::string>{setup.list.caption});
    EXPECT_EQ(workbook::dump(book->sheet()),
              "1\t序号\t课程名称\t姓名\t专业技术职务代码\t专业技术职务\t所在单位\t学时\t注明已开\\n或拟开\n");
    {
        FileInUseLock lock(path);
        t.s.port.answerMessage("模版文件已经打开，请先关闭已打开的模版文件！");
        import.showtemplate();
    }
    EXPECT_TRUE(t.s.port.finished()) << t.s.port.report();
}
