// Key filters, cell validators, the committed-value check, field-change rules and calculated
// columns, as tables of cases with "today" fixed.
#include "client/flows/form/fieldrules.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace form;
using std::chrono::day;
using std::chrono::year;

// Passed to every validate call, so the windows and age limits do not depend on the clock.
const Date kToday{year{2010}, std::chrono::March, day{15}};
// The library's own date-format message, expected whenever a month cannot be parsed.
const char* F = kDateFormatMessage;
// W is the refusal for months outside the statistical window 2005-01 to 2009-12. B is the refusal
// for months after 2009-12 when there is no lower window.
const char* W = "所填日期不在统计范围内，统计时间范围为2005年1月1日至2009年12月31日";
const char* B = "所填日期不在统计范围内，统计时间范围为2009年12月31日之前";

// row holds the other columns a cross-field rule reads, built with rowof. Exactly one of message
// and stored applies: message when the value is refused, stored, the normalised value, when it is
// accepted.
struct Case {
    Rule rule;
    const char* typed;
    std::map<std::string, std::string> row;
    const char* message; // nullptr: accepted
    const char* stored;  // the accepted value
};

// The window edges 200501 and 200912 pass, and the neighbours 200412 and 201001 fail. "2005-6",
// "2005年6月" and "20050612" all normalise to "200506", dropping the day. "20056" is five digits, so
// a format error, the same value the form's month drop-down refuses. A blank cell is accepted as
// "".
TEST(Validators, TableOfCases) {
    const Case cases[] = {
        // months inside the statistical window; "2005-6" in the period column sj of Ⅴ-1
        {Rule::MonthInWindow, "200501", {}, nullptr, "200501"},
        {Rule::MonthInWindow, "200912", {}, nullptr, "200912"},
        {Rule::MonthInWindow, "200412", {}, W, nullptr},
        {Rule::MonthInWindow, "201001", {}, W, nullptr},
        {Rule::MonthInWindow, "2005-6", {}, nullptr, "200506"},
        {Rule::MonthInWindow, "2005年6月", {}, nullptr, "200506"},
        {Rule::MonthInWindow, "20050612", {}, nullptr, "200506"},
        {Rule::MonthInWindow, "2005-13", {}, F, nullptr},
        {Rule::MonthInWindow, "20056", {}, F, nullptr},
        {Rule::MonthInWindow, "  ", {}, nullptr, ""},
        // approval months: January 1959 is the earliest
        {Rule::ApprovalMonth, "195901", {}, nullptr, "195901"},
        {Rule::ApprovalMonth, "195812", {}, B, nullptr},
        {Rule::ApprovalMonth, "200912", {}, nullptr, "200912"},
        {Rule::ApprovalMonth, "201001", {}, B, nullptr},
        {Rule::OrderMonth, "195001", {}, nullptr, "195001"},
        {Rule::OrderMonth, "201001", {}, B, nullptr},
        // projects: equal start and end months are refused on whichever is entered last
        {Rule::ProjectStart, "200603", {{"jssj", "200603"}}, "所填日期为开始时间，不应大于结束时间", nullptr},
        {Rule::ProjectStart, "200603", {{"jssj", "200604"}}, nullptr, "200603"},
        {Rule::ProjectStart, "200412", {{"jssj", ""}}, nullptr, "200412"},
        {Rule::ProjectStart, "201001", {}, W, nullptr},
        {Rule::ProjectStart, "200603", {{"jssj", "不详"}}, nullptr, "200603"},
        {Rule::ProjectEnd, "200603", {{"kssj", "200603"}}, "所填日期为结束时间，不应小于开始时间", nullptr},
        {Rule::ProjectEnd, "200412", {}, W, nullptr},
        {Rule::ProjectEnd, "201506", {{"kssj", "200603"}}, nullptr, "201506"},
        {Rule::LeaderProjectStart, "201501", {}, nullptr, "201501"},
        {Rule::LeaderProjectStart, "201501", {{"jssj", "201412"}}, "所填日期为开始时间，不应大于结束时间", nullptr},
        {Rule::LeaderProjectEnd, "199001", {{"kssj", "199001"}}, "所填日期为结束时间，不应小于开始时间", nullptr},
        // birth: 18 to 100 whole years before today (2010-03-15)
        {Rule::BirthMonth, "199203", {}, nullptr, "199203"},
        {Rule::BirthMonth, "199204", {}, "请输入正确的出生年月.例如196304", nullptr},
        {Rule::BirthMonth, "190912", {}, nullptr, "190912"},
        {Rule::BirthMonth, "190901", {}, "请输入正确的出生年月.例如196304", nullptr},
        {Rule::BirthMonth, "abc", {}, "请输入正确的出生年月.例如196304", nullptr},
        {Rule::DegreeMonth, "201001", {}, "所填日期不在统计范围内，统计时间范围到2009年12月31日止", nullptr},
        {Rule::DegreeMonth, "194003", {}, nullptr, "194003"},
        {Rule::DegreeMonth, "193901", {}, "所填日期逻辑不正确，请查看", nullptr},
        {Rule::DegreeMonth, "x", {}, F, nullptr},
        // conference head counts: gwrs equal to zrs is accepted; a blank zrs reads as 0
        {Rule::ForeignAttendance, "10", {{"zrs", "10"}}, nullptr, "10"},
        {Rule::ForeignAttendance, "10", {{"zrs", "9"}}, "“参加人员总人数”应大于“国（境）外参加人员数”", nullptr},
        {Rule::ForeignAttendance, "10", {{"zrs", "0"}}, nullptr, "10"},
        {Rule::ForeignAttendance, "1.5", {}, "请输入数字！", nullptr},
        {Rule::ForeignAttendance, "", {}, nullptr, ""},
        {Rule::TotalAttendance, "5", {{"gwrs", "6"}}, "“参加人员总人数”应大于“国（境）外参加人员数”", nullptr},
        {Rule::TotalAttendance, "6", {{"gwrs", "6"}}, nullptr, "6"},
        // participants and signature rank refuse the empty cell
        {Rule::Participants, "", {}, "参与人数请输入大于0的整数！", nullptr},
        {Rule::Participants, "0", {}, "参与人数请输入大于0的整数！", nullptr},
        {Rule::Participants, "3", {{"cx", "4"}}, "参与人数应大于署名次序！", nullptr},
        {Rule::Participants, "3", {{"cx", "3"}}, nullptr, "3"},
        {Rule::Participants, "3", {{"cx", "0"}}, nullptr, "3"},
        {Rule::SignatureRank, " ", {}, "署名次序请输入大于0的整数！", nullptr},
        {Rule::SignatureRank, "4", {{"ZRS", "3"}}, "署名次序应小于参与人数！", nullptr},
        {Rule::SignatureRank, "4", {{"zrs", "0"}}, nullptr, "4"},
    };
    for (const Case& c : cases) {
        // The rule is traced by its numeric value, so a failing case names the rule and the text
        // typed.
        SCOPED_TRACE(std::string("rule ") + std::to_string(static_cast<int>(c.rule)) + " typed '" +
                     c.typed + "'");
        Verdict v = validate(c.rule, c.typed, rowof(c.row), kToday);
        if (c.message) {
            EXPECT_FALSE(v.ok);
            EXPECT_EQ(v.message, c.message);
        } else {
            EXPECT_TRUE(v.ok) << v.message;
            EXPECT_EQ(v.value, c.stored);
        }
    }
}

TEST(Validators, CellsNameTheirRules) {
    // Lookups ignore the case of both table and column names. Columns without a rule, like
    // DTRKC.sj, get Rule::None.
    EXPECT_EQ(cellrule("XM_SH_KXYJ_ZZZL", "SJ"), Rule::MonthInWindow);
    EXPECT_EQ(cellrule("xm_sh_jbqk_zdsys", "pzsj"), Rule::ApprovalMonth);
    EXPECT_EQ(cellrule("XM_SH_XSJL_XSHY", "ZRS"), Rule::TotalAttendance);
    EXPECT_EQ(cellrule("XM_SH_RCPY_JXCG", "ZRS"), Rule::Participants);
    EXPECT_EQ(cellrule("XM_SH_XKFX_DTRKYXM", "jssj"), Rule::LeaderProjectEnd);
    EXPECT_EQ(cellrule("XM_SH_XKFX_DTRKC", "sj"), Rule::None);
    EXPECT_EQ(cellrule("XM_SH_XKFX_KYXM", "qqsj"), Rule::None);
}

TEST(KeyFilters, TableOfCases) {
    using A = KeyResult::Action;
    // text is compared only when the action is Replace.
    struct K {
        KeyFilter filter;
        ColumnKind kind;
        KeyPress key;
        A action;
        const char* text;
    };
    const KeyPress backspace{KeyPress::Backspace, ""};
    const KeyPress enter{KeyPress::Enter, ""};
    const KeyPress paste{KeyPress::Paste, ""};
    // A DateList column drops "-", while a Period column passes "-" and "/" but drops "年". So
    // "2005年6月" reaches the validator only by paste, which every filter passes for checkcommitted
    // to judge.
    const K cases[] = {
        // fbsj (a date-list column): "-" cannot be typed; sj (a period column) takes "2005-6"
        {KeyFilter::ListGrid, ColumnKind::DateList, {KeyPress::Character, "-"}, A::Drop, ""},
        {KeyFilter::ListGrid, ColumnKind::DateList, {KeyPress::Character, "7"}, A::Pass, ""},
        {KeyFilter::ListGrid, ColumnKind::DateList, backspace, A::Pass, ""},
        {KeyFilter::ListGrid, ColumnKind::Period, {KeyPress::Character, "-"}, A::Pass, ""},
        {KeyFilter::ListGrid, ColumnKind::Period, {KeyPress::Character, "/"}, A::Pass, ""},
        {KeyFilter::ListGrid, ColumnKind::Period, {KeyPress::Character, "年"}, A::Drop, ""},
        {KeyFilter::ListGrid, ColumnKind::Zwcx, {KeyPress::Character, "t"}, A::Replace, "T"},
        {KeyFilter::ListGrid, ColumnKind::Zwcx, {KeyPress::Character, "x"}, A::Drop, ""},
        {KeyFilter::ListGrid, ColumnKind::Number, {KeyPress::Character, "e"}, A::Drop, ""},
        {KeyFilter::ListGrid, ColumnKind::Number, {KeyPress::Character, "-"}, A::Drop, ""},
        {KeyFilter::ListGrid, ColumnKind::Number, {KeyPress::Character, "1e5"}, A::Replace, "15"},
        {KeyFilter::ListGrid, ColumnKind::Memo, enter, A::Drop, ""},
        {KeyFilter::ListGrid, ColumnKind::Text, enter, A::Pass, ""},
        {KeyFilter::ListGrid, ColumnKind::DateList, paste, A::Pass, ""},
        {KeyFilter::DigitDates, ColumnKind::DateList, {KeyPress::Character, "."}, A::Drop, ""},
        {KeyFilter::DigitDates, ColumnKind::Number, {KeyPress::Character, "-"}, A::Pass, ""},
        {KeyFilter::DigitDates, ColumnKind::Number, {KeyPress::Character, "E"}, A::Drop, ""},
        {KeyFilter::Numbers, ColumnKind::Number, {KeyPress::Character, "-"}, A::Drop, ""},
        {KeyFilter::Numbers, ColumnKind::DateList, {KeyPress::Character, "-"}, A::Pass, ""},
        {KeyFilter::EditBox, ColumnKind::Text, enter, A::NextControl, ""},
        {KeyFilter::EditBox, ColumnKind::Number, {KeyPress::Character, "E"}, A::Drop, ""},
        {KeyFilter::None, ColumnKind::Number, {KeyPress::Character, "e"}, A::Pass, ""},
    };
    int i = 0;
    for (const K& c : cases) {
        SCOPED_TRACE("case " + std::to_string(i++));
        KeyResult r = filterkey(c.filter, c.kind, c.key);
        EXPECT_EQ(r.action, c.action);
        if (c.action == A::Replace) {
            EXPECT_EQ(r.text, c.text);
        }
    }
    // The grid filter depends only on the table; columnkind uses the column's name and field type.
    EXPECT_EQ(gridfilter("xm_sh_jbqk_xwd"), KeyFilter::DigitDates);
    EXPECT_EQ(gridfilter("XM_SH_XSDW_NLJG"), KeyFilter::Numbers);
    EXPECT_EQ(gridfilter("XM_SH_XKFX_FBLW"), KeyFilter::ListGrid);
    EXPECT_EQ(gridfilter("XM_SH_GZTJ_TSZL"), KeyFilter::None);
    EXPECT_EQ(columnkind("FBSJ", sql::FieldType::String), ColumnKind::DateList);
    EXPECT_EQ(columnkind("sj", sql::FieldType::String), ColumnKind::Period);
    EXPECT_EQ(columnkind("cgmc", sql::FieldType::Memo), ColumnKind::Memo);
    EXPECT_EQ(columnkind("zrs", sql::FieldType::Integer), ColumnKind::Number);
}

// Pasted or input-method text meets the same limits as typed text.
TEST(CommittedValues, TableOfCases) {
    // ColumnSpec holds kind, field type, width and decimals. count allows five digits, and funds
    // twelve characters with two decimals. "123456789.12" is twelve and passes, "1234567890.12" is
    // thirteen and fails.
    const ColumnSpec count{ColumnKind::Number, sql::FieldType::Integer, 5, 0};
    const ColumnSpec funds{ColumnKind::Number, sql::FieldType::Float, 12, 2};
    const ColumnSpec month{ColumnKind::DateList, sql::FieldType::String, 10, 0};
    const ColumnSpec zwcx{ColumnKind::Zwcx, sql::FieldType::String, 20, 0};
    const ColumnSpec name{ColumnKind::Text, sql::FieldType::String, 10, 0};
    const ColumnSpec memo{ColumnKind::Memo, sql::FieldType::Memo, 10, 0};
    struct C {
        KeyFilter filter;
        ColumnSpec column;
        const char* text;
        const char* message;
        const char* stored;
    };
    // " 42 " is trimmed. "12.0" passes as an integer and is kept as typed. "-3" is refused under
    // ListGrid but accepted under DigitDates, matching the key filters. Full-width digits and a
    // bare "." fail.
    const C cases[] = {
        {KeyFilter::ListGrid, count, "12345", nullptr, "12345"},
        {KeyFilter::ListGrid, count, " 42 ", nullptr, "42"},
        {KeyFilter::ListGrid, count, "123456", "数值超出范围，请重新输入！", nullptr},
        {KeyFilter::ListGrid, count, "12.5", "请输入整数！", nullptr},
        {KeyFilter::ListGrid, count, "12.0", nullptr, "12.0"},
        {KeyFilter::ListGrid, count, "1e5", "请输入数字！", nullptr},
        {KeyFilter::ListGrid, count, "-3", "请输入数字！", nullptr},
        {KeyFilter::ListGrid, count, "１２", "请输入数字！", nullptr},
        {KeyFilter::ListGrid, count, ".", "请输入数字！", nullptr},
        {KeyFilter::DigitDates, count, "-3", nullptr, "-3"},
        {KeyFilter::None, count, "1e5", "请输入数字！", nullptr},
        {KeyFilter::Numbers, funds, "123456789.12", nullptr, "123456789.12"},
        {KeyFilter::Numbers, funds, "1234567890.12", "数值超出范围，请重新输入！", nullptr},
        {KeyFilter::Numbers, funds, ".5", nullptr, ".5"},
        {KeyFilter::ListGrid, month, "2005-06", F, nullptr},
        {KeyFilter::ListGrid, month, "200506", nullptr, "200506"},
        {KeyFilter::ListGrid, zwcx, "1/3t", nullptr, "1/3T"},
        {KeyFilter::ListGrid, zwcx, "第一", "署名情况只能填写数字、“/”和“T”！", nullptr},
        {KeyFilter::ListGrid, name, "一二三四五", nullptr, "一二三四五"},
        {KeyFilter::ListGrid, name, "一二三四五六", "所填内容超出本栏长度，本栏最多可填10个字节（一个汉字占2个字节）！", nullptr},
        {KeyFilter::ListGrid, name, "\xF0\x9F\x98\x80", "所填内容含有无法保存的字符，请修改！", nullptr},
        {KeyFilter::ListGrid, memo, "一二三四五六七八九十", nullptr, "一二三四五六七八九十"},
    };
    int i = 0;
    for (const C& c : cases) {
        SCOPED_TRACE("case " + std::to_string(i++) + " '" + c.text + "'");
        Verdict v = checkcommitted(c.filter, c.column, c.text);
        if (c.message) {
            EXPECT_FALSE(v.ok);
            EXPECT_EQ(v.message, c.message);
        } else {
            EXPECT_TRUE(v.ok) << v.message;
            EXPECT_EQ(v.value, c.stored);
        }
    }
}

TEST(LibraryBoxes, NumbersOnlyAndNeverEmpty) {
    // Box names ignore case. gczl takes decimals, sjk only whole numbers, and wwdzts refuses an
    // exponent. An empty numeric box is refused, but bz accepts empty.
    EXPECT_FALSE(checklibrarybox("gczl", "").ok);
    EXPECT_EQ(checklibrarybox("gczl", "").message, "请输入数字值!");
    EXPECT_TRUE(checklibrarybox("GCZL", "12.5").ok);
    EXPECT_FALSE(checklibrarybox("sjk", "12.5").ok);
    EXPECT_TRUE(checklibrarybox("sjk", "12").ok);
    EXPECT_FALSE(checklibrarybox("wwdzts", "1e3").ok);
    EXPECT_TRUE(checklibrarybox("bz", "").ok);
}

TEST(ChangeRules, FillAndClearRelatedColumns) {
    EXPECT_EQ(changerule("XM_SH_JBQK_XWD", "XWSQD"), ChangeRule::DegreePointKind);
    EXPECT_EQ(changerule("XM_SH_JBQK_ZDXK", "jb"), ChangeRule::KeyDiscipline);
    // Each call must yield exactly one assignment, rendered as "field=value". The third argument
    // is the item a fill copies.
    auto one = [](ChangeRule r, const char* v) {
        auto sets = changedfields(r, v, "0101-哲学");
        EXPECT_EQ(sets.size(), 1u);
        return sets.empty() ? std::string() : sets[0].field + "=" + sets[0].value;
    };
    // A first-level point fills xkzymc with the given item. A second-level point clears it for a
    // choice from the list, as the form's drop-down test shows. A national key discipline fills
    // pzbm with a fixed value and locks it; a provincial one clears it and leaves it editable.
    EXPECT_EQ(one(ChangeRule::DegreePointKind, "一级学科硕士点"), "xkzymc=0101-哲学");
    EXPECT_EQ(one(ChangeRule::DegreePointKind, "二级学科博士点"), "xkzymc=");
    EXPECT_EQ(one(ChangeRule::KeyDiscipline, "国家级"), "pzbm=教育部");
    EXPECT_EQ(one(ChangeRule::KeyDiscipline, "省部级"), "pzbm=");
    EXPECT_FALSE(pzbmeditable("国家级"));
    EXPECT_TRUE(pzbmeditable("省部级"));
}

TEST(CalculatedColumns, SumsLabelsAndNames) {
    // Blank and absent columns count as 0. jszs1 3 + jszs2 "" + jszs5 4 gives "7", and nd1 1.5 +
    // nd5 2 gives "3.5".
    auto row = rowof({{"jszs1", "3"}, {"jszs2", ""}, {"jszs5", "4"}, {"nd1", "1.5"}, {"nd5", "2"},
                      {"lb", "sssy "}, {"zyjszw", "2 "}, {"tdj", "0"}});
    EXPECT_EQ(calculate(Calc::StaffTotal, row), "7");
    EXPECT_EQ(calculate(Calc::YearTotal, row), "3.5");
    EXPECT_EQ(calculate(Calc::AwardTotal, row), "0");
    // lb "sssy " is trimmed before its label is looked up; an unknown kind such as "QT" has an
    // empty label.
    EXPECT_EQ(calculate(Calc::KindLabel, row), "硕士授予学位人数");
    EXPECT_EQ(kindlabel("QT"), "");
    CodeNames titles{{"1", "正高"}, {"2", "副高"}};
    // zyjszw "2 " is trimmed to "2", and titles maps it to "副高".
    EXPECT_EQ(calculate(Calc::TitleName, row, &titles), "副高");
    EXPECT_EQ(calculatedcolumns("XM_SH_RCPY_XSS").size(), 2u);
    EXPECT_TRUE(calculatedcolumns("XM_SH_JBQK_XWD").empty());
}

} // namespace

// The lookups and column descriptions on the built model.

namespace {

// Items render as "code-name", and an unknown code gives "". columnspec takes kind, width and
// decimals from the real field. So jf is a 12-wide, 2-decimal number, kssj a Period, xmmc a Memo
// and zwcx a Zwcx column.
TEST(ModelLookups, DisciplineItemsTitlesAndColumnSpecs) {
    formtest::AppFixture f;
    sql::Query model(&f.model, "qcomm1");
    EXPECT_EQ(firstlevelitem(model, "0101"), "0101-哲学");
    EXPECT_EQ(firstlevelitem(model, "9999"), "");
    auto second = secondlevelitems(model, "0101");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "010101-马克思主义哲学");
    CodeNames titles = loadcodenames(model, "DM_ZYJSZW");
    EXPECT_EQ(titles["1"], "正高");
    EXPECT_EQ(titles["5"], "无");

    sql::Query q(&f.work);
    q.setSql("select * from " + f.ctx.table("XM_SH_XKFX_KYXM") + " where 1=2");
    q.open();
    ColumnSpec jf = columnspec(q.fieldByName("jf"));
    EXPECT_EQ(jf.kind, ColumnKind::Number);
    EXPECT_EQ(jf.width, 12);
    EXPECT_EQ(jf.decimals, 2);
    EXPECT_TRUE(checkcommitted(KeyFilter::ListGrid, jf, "1234.5").ok);
    // cx's own width cannot hold five digits, so the committed check refuses "12345".
    EXPECT_FALSE(checkcommitted(KeyFilter::ListGrid, columnspec(q.fieldByName("cx")), "12345").ok);
    EXPECT_EQ(columnspec(q.fieldByName("kssj")).kind, ColumnKind::Period);
    EXPECT_EQ(columnspec(q.fieldByName("xmmc")).kind, ColumnKind::Memo);
    EXPECT_EQ(columnspec(q.fieldByName("zwcx")).kind, ColumnKind::Zwcx);
}

} // namespace
