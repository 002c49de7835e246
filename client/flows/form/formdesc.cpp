/*
 * Builds the static description of the application form: the queries and the tables behind them,
 * the grids and their columns, the summary edit boxes, and the pages with their sub-pages and
 * blocks. Each list is built once, on first use, in a function-local static and returned by const
 * reference, so pointers from the find functions stay valid for the rest of the run. Every lookup
 * compares names without regard to case, and the first match wins. A grid takes its table from
 * findquery (or querytable), and the table gives the grid its key filter, whether rows can be
 * appended, and each column's cell rule and change rule from fieldrules.
 */
#include "client/flows/form/formdesc.h"

#include "client/flows/form/apptables.h"

#include "text/textutil.h"

#include <algorithm>

namespace form {

// Each known category code maps to its own flag. Any other code, including the empty one, gives 0,
// so it shares no bit with any mask passed to only().
unsigned categoryflag(std::string_view sqlbm) {
    if (sqlbm == "10") return Cat10;
    if (sqlbm == "20") return Cat20;
    if (sqlbm == "11") return Cat11;
    if (sqlbm == "21") return Cat21;
    return 0;
}

// ---- queries --------------------------------------------------------------------------------

namespace {

// Unless a table is given, the table name is "XM_SH_" plus the component name without its first
// character, with the case of the rest kept: "qJBQK_XWD" gives "XM_SH_JBQK_XWD". The component
// must therefore have at least one character. The third member is 1 for every query built here.
QueryDesc q1(const char* component, const char* table = nullptr) {
    return {component, table ? table : "XM_SH_" + std::string(component + 1), 1};
}

} // namespace

const std::vector<QueryDesc>& formqueries() {
    // The lambda runs once and fills the static; later calls only return it. The single-level
    // queries come first, then the XKFX ones, which spell out their tables and carry 2 or 3 as
    // their third member.
    static const std::vector<QueryDesc> queries = [] {
        std::vector<QueryDesc> v = {
            q1("QXSJL_XSHY"),   q1("QGZTJ_DGDZQK"), q1("QGZTJ_DGTSQK"), q1("QGZTJ_TSZL"),
            q1("qGZTJ_YQSB"),   q1("qGZTJ_ZYSYS"),  q1("qJBQK_XWD"),    q1("qJBQK_ZDSYS"),
            q1("qJBQK_ZDXK"),   q1("QKXYJ_HJQD"),   q1("QKXYJ_HJQK"),   q1("QKXYJ_ZZZL"),
            q1("QRCPY_BKSPY"),  q1("QRCPY_JXCG"),   q1("QRCPY_XSDBCG"), q1("QRCPY_XSS"),
            q1("QRCPY_ZYKC"),   q1("qXSDW_NLJG"),   q1("qXSDW_XWJG"),   q1("QXSJL_JLXM"),
            q1("QXSJL_JXBG"),   q1("Qdwxkhz", "xm_sh_dwxkhz"),
        };
        // These three take 2 as their third member, where q1 would give 1.
        v.push_back({"QXKFX_FBLW", "XM_SH_XKFX_FBLW", 2});
        v.push_back({"QXKFX_KYXM", "XM_SH_XKFX_KYXM", 2});
        v.push_back({"qxkfx_fxdtr", "XM_SH_XKFX_FXDTR", 2});
        // These four take 3 as their third member.
        v.push_back({"qXKFX_DTRCG", "XM_SH_XKFX_DTRCG", 3});
        v.push_back({"qXKFX_DTRKC", "XM_SH_XKFX_DTRKC", 3});
        v.push_back({"qXKFX_DTRKYXM", "XM_SH_XKFX_DTRKYXM", 3});
        v.push_back({"qXKFX_DTRXS", "XM_SH_XKFX_DTRXS", 3});
        return v;
    }();
    return queries;
}

// This is a linear scan. The pointer it returns points into the static vector, which is never
// changed after it is built.
const QueryDesc* findquery(std::string_view component) {
    for (const QueryDesc& q : formqueries())
        if (text::iequals(q.component, component)) return &q;
    return nullptr;
}

// ---- grids ----------------------------------------------------------------------------------

namespace {

// Pixels are the width times 5, clamped to 60..200. Width 20 gives 100 px, width 6 gives 30 raised
// to 60, and width 100 gives 500 cut to 200.
ColumnDesc text(const char* field, const char* caption, int width) {
    ColumnDesc c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.pixels = std::clamp(width * 5, 60, 200);
    return c;
}
// A month column keeps the width it is given (10 by default; the dgsj columns pass 20) but is
// always 80 px wide, overriding the clamp in text().
ColumnDesc month(const char* field, const char* caption, int width = 10) {
    ColumnDesc c = text(field, caption, width);
    c.pixels = 80;
    return c;
}
// No width is set here, so it keeps ColumnDesc's default; only the editor and the 70 px width
// change.
ColumnDesc number(const char* field, const char* caption) {
    ColumnDesc c;
    c.field = field;
    c.caption = caption;
    c.editor = Editor::Number;
    c.pixels = 70;
    return c;
}
// Memo columns get the widest fixed size, 240 px, and the Memo editor, which the ListGrid key
// filter treats apart from other columns.
ColumnDesc memo(const char* field, const char* caption) {
    ColumnDesc c;
    c.field = field;
    c.caption = caption;
    c.editor = Editor::Memo;
    c.pixels = 240;
    return c;
}
// The order column of a numbered list: shown first, read only.
ColumnDesc order(const char* field = "xh") {
    ColumnDesc c = number(field, "序号");
    c.readonly = true;
    c.pixels = 40;
    return c;
}
// This helper and the ones that follow take a column by value and return the changed copy, so they
// nest: only(band(text(...), ...), ...).
ColumnDesc hidden(ColumnDesc c) {
    c.hidden = true;
    return c;
}
ColumnDesc readonly(ColumnDesc c) {
    c.readonly = true;
    return c;
}
// The mask is an OR of category flags such as Cat11 | Cat21.
ColumnDesc only(ColumnDesc c, unsigned categories) {
    c.categories = categories;
    return c;
}
ColumnDesc band(ColumnDesc c, const char* caption) {
    c.band = caption;
    return c;
}
// Makes any column a combo, replacing the editor chosen by text(), month() or number() while
// keeping the width and pixels. The list passed in replaces items, and a default call leaves items
// empty.
ColumnDesc combo(ColumnDesc c, ItemSource source, std::vector<std::string> items = {},
                 bool freetext = false) {
    c.editor = Editor::Combo;
    c.source = source;
    c.items = std::move(items);
    c.freetext = freetext;
    return c;
}
// The code class is set after combo() because combo() leaves it untouched. The defaults become the
// combo's fixed items, as kTitles does for zyjszw.
ColumnDesc codes(ColumnDesc c, const char* codeclass, std::vector<std::string> defaults = {}) {
    c = combo(std::move(c), ItemSource::CodeClass, std::move(defaults));
    c.codeclass = codeclass;
    return c;
}
// Calculated columns are numbers the user cannot edit. Their values come from the matching Calc in
// fieldrules (rshj, hjhj).
ColumnDesc calculated(const char* field, const char* caption) {
    ColumnDesc c = number(field, caption);
    c.calculated = true;
    c.readonly = true;
    return c;
}

// These are fixed item lists shared by several grids' combos.
const std::vector<std::string> kAwardGrades = {"特等", "一等", "二等", "三等", "四等", "无评定等级"};
const std::vector<std::string> kTitles = {"正高", "副高", "中级", "初级", "无"};
const std::vector<std::string> kYesNo = {"是", "否"};

// If the query is not in formqueries, querytable() alone decides the table. The filter, the append
// flag and the per-column rules below all depend on that table, so a wrong query name changes all
// of them.
GridDesc grid(const char* view, const char* query, std::vector<ColumnDesc> columns,
              bool banded = false) {
    GridDesc g;
    g.view = view;
    g.query = query;
    const QueryDesc* qd = findquery(query);
    g.table = qd ? qd->table : querytable(query);
    g.banded = banded;
    g.columns = std::move(columns);
    g.filter = gridfilter(g.table);
    // Seeded tables and the per-year supervision rows hold exactly their rows.
    const TableInfo* t = tableinfo(g.table);
    // A table that tableinfo() does not know (null) never allows appending. A known table allows
    // it only when it is a List.
    g.canappend = t && t->kind == TableKind::List && !text::iequals(g.table, "XM_SH_XKFX_DTRXS");
    // Rules are fixed here from the field names. A column's field must therefore be final before
    // grid() is called, and later adjustments through v.back() only touch other members
    // (editablewhen, codeclass, caption).
    for (ColumnDesc& c : g.columns) {
        c.rule = cellrule(g.table, c.field);
        c.change = changerule(g.table, c.field);
    }
    return g;
}

// The grids are kept in push order, and that order is the order of formgrids(). Several entries
// are adjusted through v.back() right after being pushed, addressing columns by position.
std::vector<GridDesc> buildgrids() {
    std::vector<GridDesc> v;
    // Ⅰ-1: the kinds, names and months of the degree points; no order column is shown.
    v.push_back(grid(
        "cgjbqk_xwd", "qJBQK_XWD",
        {band(combo(text("xwsqd", "授权点类别", 20), ItemSource::DegreeKinds), "学位授权点"),
         band(combo(text("xkzymc", "学科、专业名称", 100), ItemSource::DisciplineNames, {}, true),
              "学　科、专　业　名　称"),
         band(combo(month("pzsj", "批准时间"), ItemSource::ApprovalTimes, {}, true),
              "批 准 时 间"),
         only(band(text("dtr1", "带头人一", 20), "主要学术带头人"), Cat11 | Cat21),
         only(band(text("dtr2", "带头人二", 20), "主要学术带头人"), Cat11 | Cat21),
         only(band(text("dtr3", "带头人三", 20), "主要学术带头人"), Cat11 | Cat21),
         only(band(text("dtr4", "带头人四", 20), "主要学术带头人"), Cat11 | Cat21)},
        true));
    v.push_back(grid("cgjbqk_zdxk", "qJBQK_ZDXK",
                     {combo(text("jb", "级别", 10), ItemSource::Fixed, {"国家级", "省部级"}),
                      combo(text("mc", "重点学科名称", 100), ItemSource::DisciplineNames, {}, true),
                      text("pzbm", "批准部门", 100),
                      combo(month("pzsj", "批准时间"), ItemSource::ApprovalTimes, {}, true)}));
    // Index 2 is pzbm (jb, mc, pzbm, pzsj), so reordering that list breaks this. pzbm can be
    // edited only while the row's jb is not "国家级", which matches the KeyDiscipline change rule
    // that fills pzbm when jb becomes "国家级".
    v.back().columns[2].editablewhen = [](const RowValues& row) { return pzbmeditable(row("jb")); };
    v.push_back(grid("cgjbqk_zdsys", "qJBQK_ZDSYS",
                     {text("mc", "实验室名称", 100), text("pzbm", "批准部门", 100),
                      month("pzsj", "批准时间")}));

    // Ⅲ-1: the staff by professional title and age band.
    v.push_back(grid("cgXSDW_XWJG", "qXSDW_NLJG",
                     {readonly(text("zyjszw", "专业技术职务", 6)), number("jszs1", "35岁以下"),
                      number("jszs2", "36至45岁"), number("jszs3", "46至55岁"),
                      number("jszs4", "56至60岁"), number("jszs5", "61岁以上"),
                      calculated("rshj", "人数合计")}));
    // Ⅲ-2: the persons of the selected direction.
    {
        // sfdtr starts as a number column so it keeps the numeric column defaults, then turns into
        // a check box 60 px wide.
        ColumnDesc sfdtr = number("sfdtr", "是否为\r带头人");
        sfdtr.editor = Editor::Check;
        sfdtr.pixels = 60;
        // hssny appears only for categories 11 and 21, and the doctoral counts pybsby and pyzxbs
        // only for 10 and 20. The hidden columns elsewhere in this set of grids are still bound
        // but not shown.
        v.push_back(grid(
            "cgXKFX_FXDTRv", "qxkfx_fxdtr",
            {order("xmxh"), sfdtr, text("xm", "姓名", 60),
             combo(text("xb", "性别", 2), ItemSource::Fixed, {"男", "女"}),
             month("csny", "出生年月"), month("hbsny", "获博士学位\r年月"),
             only(month("hssny", "获硕士学位\r年月"), Cat11 | Cat21),
             codes(text("zyjszw", "专业技术职务", 30), "DM_ZYJSZW", kTitles),
             codes(text("zjcw", "专家称谓", 120), "DM_ZJLB"),
             only(number("pybsby", "近五年授予\r博士学位数"), Cat10 | Cat20),
             only(number("pyzxbs", "在学博士\r研究生数"), Cat10 | Cat20),
             number("pyssby", "近五年授予\r硕士学位数"), number("pyzxss", "在学硕士\r研究生数"),
             text("gzdw", "工作单位（至院、系、所）", 120),
             text("xlms", "最高学位或最后学历\r（包括学校、专业、时间）", 200)}));
    }

    // Ⅳ-1-2: the four lists of the direction's leader.
    v.push_back(grid("cgvXKFX_DTRCG", "qXKFX_DTRCG",
                     {order(), memo("cgmc", "成果名称（获奖、论文、专著、专利）"),
                      memo("cgms", "获奖名称、等级及证书号；发表刊物及ISSN号、检索号；\r出版社及"
                                   "ISBN号；专利号"),
                      month("sj", "时间"), text("zwcx", "本人署名情况", 20),
                      hidden(number("cx", "署名次序")),
                      combo(text("sftxzz", "是否通讯作者", 10), ItemSource::Fixed, kYesNo),
                      hidden(number("ZRS", "参与人数"))}));
    // Index 2 is xmly. combo() with CodeClass leaves codeclass empty, so it is filled right after
    // the push. The same is done for cgvFX_KYXM.
    v.push_back(grid("cgvXKFX_DTRKYXM", "qXKFX_DTRKYXM",
                     {order(), memo("xmmc", "项目名称"),
                      combo(text("xmly", "项目来源", 120), ItemSource::CodeClass, {}, true),
                      month("kssj", "开始时间"), month("jssj", "结束时间"),
                      hidden(text("qqsj", "起止时间", 20)), number("jf", "经费\r（万元）"),
                      text("brcdrw", "本人承担任务", 60)}));
    v.back().columns[2].codeclass = "DM_XMLY";
    // Neither an order column nor an editable year is given here, since sj is read only. grid()
    // also denies appending to XM_SH_XKFX_DTRXS, so these rows stay as stored.
    v.push_back(grid("cgvXKFX_DTRXS", "qXKFX_DTRXS",
                     {readonly(text("sj", "年度", 4)), number("zsbss", "招收博士生数"),
                      number("zssss", "招收硕士生数"), number("hxwbss", "授予博士学位数"),
                      number("hxwsss", "授予硕士学位数")}));
    v.push_back(grid("cgvXKFX_DTRKC", "qXKFX_DTRKC",
                     {order(), text("sj", "时间", 20), text("kcmc", "课程名称", 60),
                      number("xs", "学时"),
                      combo(text("skdx", "授课对象", 6), ItemSource::Fixed,
                            {"博士生", "硕士生", "本科生"})}));
    // Ⅳ-1-3 and Ⅳ-1-4.
    v.push_back(grid("cgvXKFX_KYXM", "QXKFX_FBLW",
                     {order(), memo("lwmc", "论文名称"), text("zz", "作者（*）", 60),
                      month("fbsj", "发表时间"),
                      text("fbms", "发表刊物（会议）名称及检索号或ISSN号", 200),
                      text("zwcx", "署名情况", 20), hidden(number("cx", "署名次序")),
                      combo(text("sftxzz", "是否通讯作者", 10), ItemSource::Fixed, kYesNo),
                      hidden(number("ZRS", "参与人数"))}));
    v.push_back(grid("cgvFX_KYXM", "QXKFX_KYXM",
                     {order(), memo("xmmc", "项目名称及编号"),
                      combo(text("xmly", "项目来源", 120), ItemSource::CodeClass, {}, true),
                      month("kssj", "开始时间"), month("jssj", "结束时间"),
                      hidden(text("qqsj", "起止时间", 20)), text("cdr", "承担人（*）", 60),
                      number("jf", "经费\r（万元）"), text("zwcx", "署名情况", 20),
                      hidden(number("cx", "署名次序")), hidden(number("ZRS", "参与人数"))}));
    v.back().columns[2].codeclass = "DM_XMLY";

    // Ⅴ.
    v.push_back(grid("cgvKXYJ_ZZZL", "QKXYJ_ZZZL",
                     {order(), memo("mc", "专著名称或发明专利名称"), text("zz", "作者（*）", 60),
                      month("sj", "出版或授权时间"),
                      text("ms", "出版单位及ISBN号或专利号", 200), hidden(number("cx", "署名次序")),
                      hidden(number("ZRS", "参与人数"))}));
    // This grid has one read-only row label (hjjb) per level, the five counts, and the calculated
    // hjhj, which is the AwardTotal sum of tdj, ydj, edj, sdj and qtj.
    v.push_back(grid("cgvKXYJ_HJQK", "QKXYJ_HJQK",
                     {readonly(text("hjjb", "获奖级别", 20)), number("tdj", "特等奖"),
                      number("ydj", "一等奖"), number("edj", "二等奖"), number("sdj", "三等奖"),
                      number("qtj", "其他"), calculated("hjhj", "获奖项目合计")}));
    v.push_back(grid("CGVKXYJ_HJQD", "QKXYJ_HJQD",
                     {order(), memo("cgmc", "成果名称"), text("wcr", "完成人（*）", 60),
                      text("hjmc", "奖励名称", 100),
                      codes(text("hjdj", "获奖等级", 120), "DM_HJDJ", kAwardGrades),
                      text("zsh", "证书号", 60), month("hjsj", "获奖时间"),
                      hidden(number("cx", "署名次序")), hidden(number("ZRS", "参与人数"))}));
    // grid() takes no caption, so the caption is set on the pushed entry. It matches the caption
    // of the block that shows this grid on page Ⅴ-2.
    v.back().caption = "科研获奖清单";

    // Ⅵ.
    {
        // ZSLB is calculated and read only, but its value is the KindLabel text of lb rather than
        // a sum. That is why its editor is switched back to Text and widened to 130 px.
        ColumnDesc kind = calculated("ZSLB", "类别");
        kind.editor = Editor::Text;
        kind.pixels = 130;
        v.push_back(grid("cgvRCPY_XSS", "QRCPY_XSS",
                         {order("lbxh"), kind, number("nd1", "2005年"), number("nd2", "2006年"),
                          number("nd3", "2007年"), number("nd4", "2008年"),
                          number("nd5", "2009年"), calculated("rshj", "近五年人数合计")}));
    }
    v.push_back(grid("cgvRCPY_JXCG", "QRCPY_JXCG",
                     {order(), memo("cgmc", "成果名称"), text("hjr", "获奖人(*)", 60),
                      text("hjmc", "奖励名称", 100),
                      codes(text("hjdj", "获奖等级", 120), "DM_HJDJ", kAwardGrades),
                      text("zsh", "证书号", 60), month("hjsj", "获奖时间"),
                      hidden(number("cx", "署名次序")), hidden(number("ZRS", "参与人数"))}));
    {
        // ZYJSZWX is built by hand as a lookup column. It shows the DM_ZYJSZW name of the code
        // held in the hidden zyjszw column placed before it, which is the TitleName calculation.
        ColumnDesc title;
        title.field = "ZYJSZWX";
        title.caption = "专业技术职务";
        title.editor = Editor::Lookup;
        title.codeclass = "DM_ZYJSZW";
        title.lookupfield = "zyjszw";
        title.source = ItemSource::CodeClass;
        title.pixels = 100;
        v.push_back(grid("CGRCPY_ZYKCDBBandedTableView1", "QRCPY_ZYKC",
                         {order("XH"), text("kcmc", "课程名称", 100),
                          band(text("xm", "姓名", 60), "授课教师"),
                          hidden(text("zyjszw", "专业技术职务代码", 2)), band(title, "授课教师"),
                          band(text("szdw", "所在单位", 60), "授课教师"), number("xs", "学时"),
                          combo(text("bz", "注明已开\r或拟开", 4), ItemSource::CourseMark)},
                         true));
    }
    // zwcx is hidden here, so the signature-position column of this list is kept but not shown.
    v.push_back(grid("CGVRCPY_XSDBCG", "QRCPY_XSDBCG",
                     {order(), text("xm", "研究生姓名", 60), memo("cgmc", "成果名称"),
                      text("cgms", "成果说明（发表刊物、获奖名称等）", 200), month("sj", "时间"),
                      hidden(text("zwcx", "署名情况", 20))}));
    // This is a banded grid whose five yearly enrolment columns share one band. Its table uses the
    // DigitDates filter rather than ListGrid.
    v.push_back(grid("CGVDBRCPY_BKSPY", "QRCPY_BKSPY",
                     {order(), text("bkzymc", "本科专业名称", 60), number("zxbkss", "在校\r本科生数"),
                      band(number("nd1", "2005年"), "近五年招生人数"),
                      band(number("nd2", "2006年"), "近五年招生人数"),
                      band(number("nd3", "2007年"), "近五年招生人数"),
                      band(number("nd4", "2008年"), "近五年招生人数"),
                      band(number("nd5", "2009年"), "近五年招生人数")},
                     true));

    // Ⅶ.
    v.push_back(grid("cgvXSJL_XSHY", "QXSJL_XSHY",
                     {order(), text("hymc", "会议名称", 100), month("jbsj", "举办时间"),
                      number("zrs", "参加人员总人数"), number("gwrs", "国（境）外参加人员数")}));
    v.push_back(grid("cgXSJL_JXBG", "QXSJL_JXBG",
                     {order(), text("xm", "姓名", 60), text("dxhymc", "讲学的大学或会议名称", 100),
                      month("sj", "时间"), memo("nr", "讲学或报告题目")}));
    v.push_back(grid("cgXSJL_JLXM", "QXSJL_JLXM",
                     {order(), memo("xmmc", "项目名称"), month("kssj", "开始时间"),
                      month("jssj", "结束时间"), hidden(text("qzsj", "起止时间", 20)),
                      text("hzdx", "合作对象", 100)}));

    // Ⅷ.
    v.push_back(grid("cgvGZTJ_YQSB", "qGZTJ_YQSB",
                     {order(), text("sysmc", "实验室名称", 100),
                      memo("sbms", "主要仪器设备名称、型号、规格"), number("rypb", "人员配备"),
                      number("sbts", "仪器设备\r台（套）数"),
                      hidden(number("swyysbs", "十万元以上\r设备台数")),
                      number("sbzz", "设备总值\r（万元）")}));
    // The view name differs from the query QGZTJ_DGTSQK. dgsj is given width 20 but is still drawn
    // at 80 px like every month column.
    v.push_back(grid("cgvGZTJ_DGQK", "QGZTJ_DGTSQK",
                     {order(), text("tsmc", "期刊或图书名称", 100), number("tscs", "册数"),
                      month("dgsj", "订购时间", 20)}));
    v.push_back(grid("cgvGZTJ_DGDZQK", "QGZTJ_DGDZQK",
                     {order(), text("zlmc", "数字资源名称", 100), month("dgsj", "订购时间", 20)}));
    return v;
}

} // namespace

// The field is compared without regard to case, since grids spell fields in mixed case (ZRS, XH).
// The first column whose field matches is returned.
const ColumnDesc* GridDesc::column(std::string_view field) const {
    for (const ColumnDesc& c : columns)
        if (text::iequals(c.field, field)) return &c;
    return nullptr;
}

// buildgrids() calls findquery(), so the first call here also builds formqueries() if it was not
// built yet.
const std::vector<GridDesc>& formgrids() {
    static const std::vector<GridDesc> grids = buildgrids();
    return grids;
}

// View names are matched without regard to case. Null means no grid describes that view.
const GridDesc* findgrid(std::string_view view) {
    for (const GridDesc& g : formgrids())
        if (text::iequals(g.view, view)) return &g;
    return nullptr;
}

// ---- edit boxes -----------------------------------------------------------------------------

namespace {

// The unit defaults to "", and the other members keep EditDesc's defaults until shown() or the
// caller changes them.
EditDesc box(const char* name, const char* query, const char* field, const char* caption,
             const char* unit = "") {
    EditDesc e;
    e.name = name;
    e.query = query;
    e.field = field;
    e.caption = caption;
    e.unit = unit;
    return e;
}
// shown() only sets readonly. A box marked this way is displayed but cannot be edited.
EditDesc shown(EditDesc e) {
    e.readonly = true;
    return e;
}

} // namespace

// All the summary boxes read the Qdwxkhz query, whose table q1 sets as "xm_sh_dwxkhz". Only the
// two research-fund boxes can be edited; the five counts are shown read only.
const std::vector<EditDesc>& summaryedits() {
    static const std::vector<EditDesc> edits = {
        shown(box("edjss", "Qdwxkhz", "jss", "在编人员中教授数")),
        shown(box("edbss", "Qdwxkhz", "bss", "在编人员中博士数")),
        box("edkyjf", "Qdwxkhz", "kyjf", "科研经费", "万元"),
        box("edzxkyjf", "Qdwxkhz", "zxkyjf", "纵向科研经费", "万元"),
        shown(box("edsssxws", "Qdwxkhz", "sssxws", "授硕士学位数")),
        shown(box("edsbbxws", "Qdwxkhz", "sbbxws", "授博士学位数")),
        shown(box("edsbkyjls", "Qdwxkhz", "sbkyjls", "省部级以上科研奖励数")),
    };
    return edits;
}

// ---- pages ----------------------------------------------------------------------------------

namespace {

// A grid block holds exactly one view. The caption is optional and is used on Ⅴ-2 for the second
// grid.
Block gridblock(const char* view, const char* caption = "") {
    Block b;
    b.kind = Block::Grid;
    b.views = {view};
    b.caption = caption;
    return b;
}
Block editblock(const char* name, const char* caption, std::vector<EditDesc> edits) {
    Block b;
    b.kind = Block::Edits;
    b.name = name;
    b.caption = caption;
    b.edits = std::move(edits);
    return b;
}
// views and tabs are parallel: tab i shows view i. Both lists must therefore have the same length
// and the same order.
Block tabblock(const char* name, std::vector<std::string> views, std::vector<std::string> tabs) {
    Block b;
    b.kind = Block::Tabs;
    b.name = name;
    b.views = std::move(views);
    b.tabs = std::move(tabs);
    return b;
}
Block narrativeblock(const char* name) {
    Block b;
    b.kind = Block::Narrative;
    b.name = name;
    return b;
}

// current names a view on the sub-page, or is "" for sub-pages without one. note defaults to no
// text and import to false.
SubPageDesc sub(const char* name, const char* caption, std::vector<Block> blocks, RowBar bar,
                const char* current, const char* note = "", bool import = false) {
    SubPageDesc s;
    s.name = name;
    s.caption = caption;
    s.blocks = std::move(blocks);
    s.bar = bar;
    s.current = current;
    s.note = note;
    s.import = import;
    return s;
}

// These notes are shared by the sub-pages of pages Ⅳ to Ⅶ, which all ask for entries dated 2005-01
// to 2009-12.
const char* const kWindowNote = "时间范围为2005年1月至2009年12月。";
const char* const kExchangeNote =
    "学术交流信息时间范围为2005年1月至2009年12月。\r\n请不要填写过多条目，限定在一页范围内，超出的部分将不在简况表中显示。";
const char* const kApprovalNote =
    "批准时间请按“6位数字”格式填写，如2005年6月请用200506表示。";

// The pages are kept in push order, and that order is the index findsubpage() reports. A page
// holds sub-pages in pages, or its own blocks (Ⅱ has only a narrative block).
std::vector<PageDesc> buildpages() {
    std::vector<PageDesc> v;
    {
        PageDesc p{"tsJBQK", "I 基本情况", "pcJBQK", "", {}, {}};
        p.pages.push_back(sub("tsJBQK_XWD", "Ⅰ-1本一级学科点现有学位授权点情况",
                              {gridblock("cgjbqk_xwd")}, RowBar::GeneralNoMove, "cgjbqk_xwd",
                              kApprovalNote));
        p.pages.push_back(sub("tsJBQK_ZDXK", "Ⅰ-2本一级学科点现有重点学科情况",
                              {gridblock("cgjbqk_zdxk")}, RowBar::GeneralNoMove, "cgjbqk_zdxk",
                              kApprovalNote));
        p.pages.push_back(sub("tsJBQK_ZDSYS", "Ⅰ-3与本一级学科点相关的现有国家(部、省)重点实验室",
                              {gridblock("cgjbqk_zdsys")}, RowBar::GeneralNoMove, "cgjbqk_zdsys",
                              kApprovalNote));
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsXKJJ", "Ⅱ 学科简介", "", "", {}, {}};
        p.blocks.push_back(narrativeblock("OleDocumt"));
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsXSDW", "Ⅲ 学术队伍", "pcXSDW", "", {}, {}};
        p.pages.push_back(sub("tsXSDW_NLJG", "Ⅲ-1本一级学科点现有在编人员结构",
                              {gridblock("cgXSDW_XWJG"),
                               editblock("gbXSDW_XWJG", "在编人员学位情况",
                                         {box("edBSXWS", "qXSDW_XWJG", "BSXWS", "具有博士学位人数"),
                                          box("edSSXWS", "qXSDW_XWJG", "SSXWS",
                                              "具有硕士学位人数")})},
                              RowBar::None, "cgXSDW_XWJG"));
        p.pages.push_back(sub("tsXSDW_XKFX",
                              "Ⅲ-2本一级学科点的学科方向及其学术带头人、主要学术骨干",
                              {gridblock("cgXKFX_FXDTRv")}, RowBar::Persons, "cgXKFX_FXDTRv"));
        p.pages.back().note = ""; // written by getlayout for the category
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsXKFX", "Ⅳ 学科方向", "pcXKFX", "lbfx", {}, {}};
        p.pages.push_back(sub("tsXKFX_FXJJ", "Ⅳ-1-1本学科方向的特色、优势",
                              {narrativeblock("olefx")}, RowBar::None, "",
                              "本学科方向的特色、优势限800字"));
        // The leader block edits one row of QDTR. Every box sets number to false because box()
        // leaves it at its default, and these values are text.
        Block leader;
        leader.kind = Block::Leader;
        leader.name = "gbdtr";
        leader.caption = "学术带头人";
        // xm and csny are read only and carry the same hint telling the user where they can be
        // changed. zjcw and zyjszw are read only without a hint.
        EditDesc xm = shown(box("edDTRxm", "QDTR", "xm", "姓名"));
        xm.number = false;
        xm.hint = "该项信息请在学术队伍中修改";
        EditDesc csny = shown(box("edDTRcsny", "QDTR", "csny", "出生年月"));
        csny.number = false;
        csny.hint = xm.hint;
        EditDesc zjcw = shown(box("edDTRzjcw", "QDTR", "zjcw", "专家称谓"));
        zjcw.number = false;
        EditDesc zyjszw = shown(box("edDTRzyjszw", "QDTR", "zyjszw", "专业技术职务"));
        zyjszw.number = false;
        // xb is the only combo among the leader boxes and offers the same two items as the xb
        // column of the person grid.
        EditDesc xb = box("cbDTRxb", "QDTR", "xb", "性别");
        xb.number = false;
        xb.editor = Editor::Combo;
        xb.items = {"男", "女"};
        EditDesc gzdw = box("edDTRgzdw", "QDTR", "gzdw", "工作单位（至院、系、所）");
        gzdw.number = false;
        EditDesc xlms = box("edDTRXLMS", "QDTR", "XLMS", "最高学位或最后学历\r（包括学校、专业、时间）");
        xlms.number = false;
        leader.edits = {xm, csny, zjcw, zyjszw, xb, gzdw, xlms};
        // The four tab views and their four captions line up by position, as tabblock() requires.
        // The sub-page's current view is the first tab.
        p.pages.push_back(sub("tsXKFX_DTR", "Ⅳ-1-2本学科方向的学术带头人",
                              {leader, tabblock("cgdtrjk",
                                                {"cgvXKFX_DTRCG", "cgvXKFX_DTRKYXM",
                                                 "cgvXKFX_DTRXS", "cgvXKFX_DTRKC"},
                                                {"具有代表性成果", "目前承担的主要项目",
                                                 "指导研究生情况", "主讲课程情况"})},
                              RowBar::Leader, "cgvXKFX_DTRCG", kWindowNote));
        p.pages.push_back(sub("tsXKFX_FBLW", "Ⅳ-1-3本学科方向发表论文情况",
                              {gridblock("cgvXKFX_KYXM")}, RowBar::Leader, "cgvXKFX_KYXM",
                              kWindowNote, true));
        p.pages.push_back(sub("tsXKFX_KYXM", "Ⅳ-1-4本学科方向承担的主要科研项目",
                              {gridblock("cgvFX_KYXM")}, RowBar::Leader, "cgvFX_KYXM",
                              kWindowNote, true));
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsKXYJ", "Ⅴ 科学研究", "pcKXYJ", "", {}, {}};
        p.pages.push_back(
            sub("tsKXYJ_ZZZL", "Ⅴ-1 本一级学科点出版学术专著（不含教材）、获授权发明专利情况",
                {gridblock("cgvKXYJ_ZZZL")}, RowBar::General, "cgvKXYJ_ZZZL", kWindowNote, true));
        // This sub-page shows two grids. The list grid CGVKXYJ_HJQD is named current, while the
        // counts grid above it has no order column.
        p.pages.push_back(sub("tsKXYJ_HJ", "Ⅴ-2本一级学科点科研获奖情况",
                              {gridblock("cgvKXYJ_HJQK"), gridblock("CGVKXYJ_HJQD", "科研获奖清单")},
                              RowBar::General, "CGVKXYJ_HJQD", kWindowNote, true));
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsRCPY", "Ⅵ 教学与人才培养", "pcRCPY", "", {}, {}};
        p.pages.push_back(sub("tsRCPY_XSS", "Ⅵ-1 本一级学科点研究生招生与授予学位人数",
                              {gridblock("cgvRCPY_XSS")}, RowBar::None, ""));
        p.pages.push_back(sub("tsRCPY_JXCG", "Ⅵ-2本一级学科点获省部级以上优秀教学成果、教材奖情况",
                              {gridblock("cgvRCPY_JXCG")}, RowBar::General, "cgvRCPY_JXCG",
                              kWindowNote, true));
        p.pages.push_back(sub("tsRCPY_ZYKC", "Ⅵ-3 本一级学科点博士研究生主要课程设置",
                              {gridblock("CGRCPY_ZYKCDBBandedTableView1")}, RowBar::General,
                              "CGRCPY_ZYKCDBBandedTableView1", "", true));
        p.pages.push_back(sub("tsRCPY_XSDBCG", "Ⅵ-4 本一级学科点研究生代表性学术成果",
                              {gridblock("CGVRCPY_XSDBCG")}, RowBar::General, "CGVRCPY_XSDBCG",
                              kWindowNote, true));
        // The grid is followed by a narrative block on the same sub-page, and the Undergraduate
        // row bar is used only here.
        p.pages.push_back(sub("tsRCPY_BKSPY", "Ⅵ-5 本一级学科点相关的本科生培养情况",
                              {gridblock("CGVDBRCPY_BKSPY"), narrativeblock("olebk")},
                              RowBar::Undergraduate, "CGVDBRCPY_BKSPY"));
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsXSJL", "Ⅶ 学术交流", "pcXSJL", "", {}, {}};
        p.pages.push_back(sub("tsXSJL_XSHY", "Ⅶ-1  本一级学科点主要国际国内学术会议",
                              {gridblock("cgvXSJL_XSHY")}, RowBar::General, "cgvXSJL_XSHY",
                              kExchangeNote));
        p.pages.push_back(
            sub("tsXSJL_JXBG", "Ⅶ-2  本一级学科点教师（或研究生）在国外讲学或在国际会议上做报告情况",
                {gridblock("cgXSJL_JXBG")}, RowBar::General, "cgXSJL_JXBG", kExchangeNote));
        p.pages.push_back(sub("tsXSJL_JLXM", "Ⅶ-3  本一级学科点承担的国际交流合作项目",
                              {gridblock("cgXSJL_JLXM")}, RowBar::General, "cgXSJL_JLXM",
                              kExchangeNote));
        v.push_back(std::move(p));
    }
    {
        PageDesc p{"tsGZTJ", "Ⅷ 工作条件", "pcGZTJ", "", {}, {}};
        p.pages.push_back(sub(
            "tsGZTJ_YQSB", "Ⅷ-1可用于本一级学科点研究生培养的教学或专业实验室情况",
            {gridblock("cgvGZTJ_YQSB"),
             editblock("gbGZTJ_ZYSYS", "合计",
                       {box("edZYSYSrypb", "qGZTJ_ZYSYS", "rypb", "人员配备"),
                        box("edZYSYSsbts", "qGZTJ_ZYSYS", "sbts", "仪器设备台（套）数"),
                        box("edZYSYSsbzz", "qGZTJ_ZYSYS", "sbzz", "设备总值", "万元")})},
            RowBar::General, "cgvGZTJ_YQSB", "仪器设备限填20台、套", true));
        // These ten boxes are exactly the fields checklibrarybox() covers. The 万册 ones (gczl,
        // zwcs, wwcs, zwdzts, wwdzts) take a decimal and the 种 ones (zwqk, wwqk, sjk, zwdzqk,
        // wwdzqk) a whole number.
        p.pages.push_back(sub(
            "tsGZTJ_TSZL", "Ⅷ-2本一级学科点图书资料情况",
            {editblock("gbGZTJ_TSZL", "图书资料",
                       {box("edgczl", "QGZTJ_TSZL", "gczl", "藏书总量", "万册"),
                        box("edzwcs", "QGZTJ_TSZL", "zwcs", "中文藏书", "万册"),
                        box("edwwcs", "QGZTJ_TSZL", "wwcs", "外文藏书", "万册"),
                        box("edzwqk", "QGZTJ_TSZL", "zwqk", "中文期刊", "种"),
                        box("edwwqk", "QGZTJ_TSZL", "wwqk", "外文期刊", "种"),
                        box("edsjk", "QGZTJ_TSZL", "sjk", "数据库", "种"),
                        box("edzwdzts", "QGZTJ_TSZL", "zwdzts", "中文电子图书", "万册"),
                        box("edwwdzts", "QGZTJ_TSZL", "wwdzts", "外文电子图书", "万册"),
                        box("edzwdzqk", "QGZTJ_TSZL", "zwdzqk", "中文电子期刊", "种"),
                        box("edwwdzqk", "QGZTJ_TSZL", "wwdzqk", "外文电子期刊", "种")}),
             tabblock("pcGZTJ_DG", {"cgvGZTJ_DGQK", "cgvGZTJ_DGDZQK"},
                      {"订购主要专业期刊、重要图书",
                       "订购主要数字资源（含电子图书、期刊、全文数据库、文摘索引数据库等）"})},
            RowBar::General, "cgvGZTJ_DGQK", "", true));
        v.push_back(std::move(p));
    }
    return v;
}

} // namespace

// The pages are built once on the first call. Pointers into them stay valid for the rest of the
// run.
const std::vector<PageDesc>& formpages() {
    static const std::vector<PageDesc> pages = buildpages();
    return pages;
}

// Sub-pages are searched page by page in order. On a match, the index of the owning page is
// written to *page when page is not null. When nothing matches, *page is left as it was and null
// is returned.
const SubPageDesc* findsubpage(std::string_view name, int* page) {
    const auto& pages = formpages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        for (const SubPageDesc& s : pages[i].pages)
            if (text::iequals(s.name, name)) {
                if (page) *page = static_cast<int>(i);
                return &s;
            }
    return nullptr;
}

// A new vector is returned on each call. It holds the summary boxes first, then every sub-page
// block's edits in page, sub-page and block order, leader boxes included. Blocks held directly by
// a page are not walked, and grid, tab and narrative blocks add nothing because their edits are
// empty.
std::vector<EditDesc> formedits() {
    std::vector<EditDesc> all = summaryedits();
    for (const PageDesc& p : formpages())
        for (const SubPageDesc& s : p.pages)
            for (const Block& b : s.blocks)
                all.insert(all.end(), b.edits.begin(), b.edits.end());
    return all;
}

} // namespace form
