// The form description against the model tables it is bound to, and getlayout for each of
// the four categories.
#include "client/flows/form/apptables.h"
#include "client/flows/form/formdesc.h"
#include "client/flows/form/formlayout.h"
#include "dbf/dbf.h"
#include "fs/filenames.h"
#include "text/textutil.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace form;

// Checks the form's static description against the model database and checks the layout that
// getlayout builds for each category code. modeltable looks up a table's .dbf file in the
// RAVEL_MODELDB directory and opens it, returning null when no file matches. The first test walks
// the queries, grids, edit boxes and sub-pages and compares each stored column with the field type
// and width of its model table. The parameterized suite runs one LayoutCase per category through
// getlayout, and a last test checks shortcaption and directioncaption on sample captions.
std::unique_ptr<dbf::Table> modeltable(const std::string& table) {
    // The file name is looked up in the directory rather than joined onto the path directly; when
    // the lookup fails, the caller's ASSERT_TRUE reports the table name.
    auto found = fsx::resolve(std::string(RAVEL_MODELDB) + "/", table + ".dbf");
    if (!found) return nullptr;
    return dbf::Table::open(std::string(RAVEL_MODELDB) + "/" + *found);
}

// Every stored column of every grid and edit box exists in its model table with the width the
// form works with, and with a kind that fits its editor.
TEST(FormDescription, EveryColumnExistsInItsModelTableWithItsWidth) {
    std::set<std::string> queries;
    for (const QueryDesc& q : formqueries())
        queries.insert(text::upper(q.component));
    // Component names are upper-cased before they go into the set, so two names that differ only
    // in case count once toward the 29.
    EXPECT_EQ(queries.size(), 29u);

    for (const GridDesc& g : formgrids()) {
        SCOPED_TRACE(g.view);
        // Grid query names are upper-cased too, so a grid's query matches a component whatever its
        // case.
        EXPECT_TRUE(queries.count(text::upper(g.query))) << g.query;
        auto t = modeltable(g.table);
        ASSERT_TRUE(t) << g.table;
        for (const ColumnDesc& c : g.columns) {
            SCOPED_TRACE(c.field);
            // Calculated and lookup columns are not stored fields of the table. Both must be
            // listed among the table's calculated columns, and a lookup column's lookupfield must
            // also exist in the table. The continue skips the type and width checks below.
            if (c.calculated || c.editor == Editor::Lookup) {
                if (c.editor == Editor::Lookup) {
                    EXPECT_GE(t->fieldIndex(c.lookupfield), 0);
                }
                bool known = false;
                for (const CalculatedColumn& calc : calculatedcolumns(g.table))
                    known = known || text::iequals(calc.name, c.field);
                EXPECT_TRUE(known);
                continue;
            }
            const int i = t->fieldIndex(c.field);
            ASSERT_GE(i, 0);
            const dbf::Field& f = t->fields()[static_cast<std::size_t>(i)];
            // Number and Check editors need a numeric field and Memo needs a memo field. Every
            // other editor needs a character field, and only in that case must the width equal the
            // column's width exactly.
            switch (c.editor) {
            case Editor::Number:
            case Editor::Check:
                EXPECT_EQ(f.type, dbf::FieldType::Numeric);
                break;
            case Editor::Memo:
                EXPECT_EQ(f.type, dbf::FieldType::Memo);
                break;
            default:
                EXPECT_EQ(f.type, dbf::FieldType::Character);
                EXPECT_EQ(f.width, c.width);
            }
        }
    }
    for (const EditDesc& e : formedits()) {
        SCOPED_TRACE(e.name);
        const QueryDesc* q = findquery(e.query);
        // An edit box whose query is not found is checked against XM_SH_XKFX_FXDTR.
        auto t = modeltable(q ? q->table : "XM_SH_XKFX_FXDTR");
        ASSERT_TRUE(t);
        const int i = t->fieldIndex(e.field);
        ASSERT_GE(i, 0);
        // The field must be numeric exactly when the edit box is marked number, so a numeric field
        // behind a text box fails as well.
        EXPECT_EQ(t->fields()[static_cast<std::size_t>(i)].type == dbf::FieldType::Numeric, e.number);
    }
    // Every sub-page's current list is one of its grids.
    for (const PageDesc& p : formpages())
        for (const SubPageDesc& s : p.pages)
            if (!s.current.empty()) {
                // A sub-page with an empty current name is skipped; any other name must resolve
                // through findgrid.
                EXPECT_TRUE(findgrid(s.current)) << s.name;
            }
}

// Expected layout for one category code sqlbm. Empty vectors mean that the list or set is expected
// to be empty.
struct LayoutCase {
    const char* sqlbm;
    std::vector<std::string> pageVI;  // captions of the Ⅵ sub-pages shown, in order
    // Names, not captions, of the Ⅵ sub-pages that are hidden, in order.
    std::vector<std::string> hiddenVI;
    bool leadersband;                 // Ⅰ-1 "主要学术带头人"
    bool doctorcolumns;               // Ⅲ-2 pybsby, pyzxbs
    bool mastermonth;                 // Ⅲ-2 hssny
    std::string coursecaption;
    std::vector<std::string> courseitems;
    std::vector<std::string> degreekinds;
    // The note's text up to its first CRLF.
    std::string notefirstline;
    std::string caption13;            // Ⅰ-3 after the wording rule
    std::string caption81;            // Ⅷ-1
    std::string caption72;            // Ⅶ-2
};

// Lets gtest print a failing parameter as its category code instead of a dump of the struct's
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << "category " << c.sqlbm;
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, CaptionsColumnsAndSubPagesFollowTheCategory) {
    const LayoutCase& c = GetParam();
    const FormLayout l = getlayout(c.sqlbm);
    // vi stays -1 unless page tsRCPY is found; with several matches the last one wins.
    int vi = -1;
    for (std::size_t i = 0; i < formpages().size(); ++i)
        if (formpages()[i].name == "tsRCPY") vi = static_cast<int>(i);
    ASSERT_GE(vi, 0);
    std::vector<std::string> shown, hidden;
    for (const SubPageLayout& s : l.pages[static_cast<std::size_t>(vi)])
        (s.visible ? shown : hidden).push_back(s.visible ? s.caption : s.name);
    EXPECT_EQ(shown, c.pageVI);
    EXPECT_EQ(hidden, c.hiddenVI);
    EXPECT_EQ(l.bandvisible("cgjbqk_xwd", "主要学术带头人"), c.leadersband);
    EXPECT_TRUE(l.bandvisible("cgjbqk_xwd", "学位授权点"));
    EXPECT_EQ(l.columnvisible("cgXKFX_FXDTRv", "pybsby"), c.doctorcolumns);
    EXPECT_EQ(l.columnvisible("cgXKFX_FXDTRv", "pyzxbs"), c.doctorcolumns);
    EXPECT_EQ(l.columnvisible("cgXKFX_FXDTRv", "hssny"), c.mastermonth);
    EXPECT_FALSE(l.columnvisible("cgvKXYJ_ZZZL", "ZRS")); // kept, never shown
    EXPECT_EQ(l.columncaption("CGRCPY_ZYKCDBBandedTableView1", "bz"), c.coursecaption);
    EXPECT_EQ(l.courseitems, c.courseitems);
    EXPECT_EQ(l.degreekinds, c.degreekinds);
    const std::string note = l.subpage("tsXSDW_XKFX")->note;
    // If the note has no CRLF, find returns npos and substr keeps the whole note.
    EXPECT_EQ(note.substr(0, note.find("\r\n")), c.notefirstline);
    EXPECT_NE(note.find("\r\n2. 专家称谓指：院士、"), std::string::npos);
    EXPECT_EQ(l.subpage("tsJBQK_ZDSYS")->caption, c.caption13);
    EXPECT_EQ(l.subpage("tsGZTJ_YQSB")->caption, c.caption81);
    EXPECT_EQ(l.subpage("tsXSJL_JXBG")->caption, c.caption72);
    // Page Ⅳ keeps its wording whatever the category.
    EXPECT_EQ(l.subpage("tsXKFX_FXJJ")->caption, "Ⅳ-1-1本学科方向的特色、优势");
    // The full caption is kept as the hint of a sub-page.
    for (const auto& page : l.pages)
        for (const SubPageLayout& s : page)
            EXPECT_EQ(s.hint, s.caption);
}

// Four cases, for categories 10, 11, 20 and 21. The name generator gives test names such as
// "Category21". Only 20 and 21 show Ⅵ-5 or hide pages other than tsRCPY_BKSPY.
INSTANTIATE_TEST_SUITE_P(
    FourCategories, Layouts,
    ::testing::Values(
        LayoutCase{"10",
                   {"Ⅵ-1 本一级学科点研究生招生与授予学位人数",
                    "Ⅵ-2 本一级学科点获省部级以上优秀教学成果、教材奖情况",
                    "Ⅵ-3 本一级学科点博士研究生主要课程设置",
                    "Ⅵ-4 本一级学科点研究生在学期间有代表性学术成果"},
                   {"tsRCPY_BKSPY"},
                   false,
                   true,
                   false,
                   "注明已开\r或拟开",
                   {"已开", "拟开"},
                   {"二级学科博士点", "一级学科硕士点", "二级学科硕士点"},
                   "1. 学科方向的填写不少于4个，不超过6个。",
                   "Ⅰ-3与本一级学科点相关的现有国家(部、省)重点实验室",
                   "Ⅷ-1 可用于本一级学科点研究生培养的教学或专业实验室情况",
                   "Ⅶ-2 本一级学科点教师（或研究生）在国外讲学或在国际会议上做报告情况"},
        LayoutCase{"11",
                   {"Ⅵ-1本学科点研究生招生与授予学位人数",
                    "Ⅵ-2本学科点获省部级以上优秀教学成果、教材奖情况",
                    "Ⅵ-3本学科点博士研究生主要课程设置",
                    "Ⅵ-4本学科点研究生在学期间有代表性学术成果"},
                   {"tsRCPY_BKSPY"},
                   true,
                   false,
                   true,
                   "注明已开\r或拟开",
                   {"已开", "拟开"},
                   {},
                   "1. 学科方向的填写不少于3个，不超过4个。",
                   "Ⅰ-3与本学科点相关的现有国家(部、省)重点实验室",
                   "Ⅷ-1 可用于本学科点研究生培养的教学或专业实验室情况",
                   "Ⅶ-2 本学科点教师（或研究生）在国外讲学或在国际会议上做报告情况"},
        LayoutCase{"20",
                   {"Ⅵ-1本一级学科点研究生招生与授予学位人数",
                    "Ⅵ-2本一级学科点获省部级以上优秀教学成果、教材奖情况",
                    "Ⅵ-3本一级学科点硕士研究生主要课程设置",
                    "Ⅵ-4本一级学科点研究生在学期间有代表性学术成果",
                    "Ⅵ-5与本学科点相关的本科生培养情况"},
                   {},
                   false,
                   true,
                   false,
                   "注明已开\r或拟开",
                   {"已开", "拟开"},
                   {"二级学科博士点", "二级学科硕士点"},
                   "1. 学科方向的填写不少于4个，不超过6个。",
                   "Ⅰ-3与本一级学科点相关的现有国家(部、省)重点实验室",
                   "Ⅷ-1 可用于本一级学科点研究生培养的教学或专业实验室情况",
                   "Ⅶ-2 本一级学科点教师（或研究生）在国外讲学或在国际会议上做报告情况"},
        LayoutCase{"21",
                   {"Ⅵ-1与本学科点相关的本科生培养情况",
                    "Ⅵ-2本学科点获省部级以上优秀教学成果、教材奖情况",
                    "Ⅵ-3本学科点硕士研究生主要课程设置"},
                   {"tsRCPY_XSS", "tsRCPY_XSDBCG"},
                   true,
                   false,
                   true,
                   "是否为学位\r考试课程",
                   {"是", "否"},
                   {},
                   "1. 学科方向的填写不少于2个，不超过4个。",
                   "Ⅰ-3与本学科点相关的现有国家(部、省)重点实验室",
                   "Ⅷ-1 可用于本学科点培养研究生的教学或专业实验室情况",
                   "Ⅶ-2 本学科点教师在国外讲学或在国际会议上做报告情况"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string("Category") + info.param.sqlbm; });

TEST(Layouts, ShortAndDirectionCaptions) {
    // The numbering prefix is kept and the long wording becomes a short label, with or without a
    // space after the number, as in the two examples.
    EXPECT_EQ(shortcaption("Ⅵ-4 本一级学科点研究生在学期间有代表性学术成果"), "Ⅵ-4 研究生成果");
    EXPECT_EQ(shortcaption("Ⅵ-2本学科点获省部级以上优秀教学成果、教材奖情况"),
              "Ⅵ-2获优秀教学成果、教材奖");
    // The middle number is replaced by the given direction number and the last one is kept:
    // "Ⅳ-1-1…" with 3 gives "Ⅳ-3-1…", and "Ⅳ-3-4…" with 1 gives "Ⅳ-1-4…".
    EXPECT_EQ(directioncaption("Ⅳ-1-1本学科方向的特色、优势", 3), "Ⅳ-3-1本学科方向的特色、优势");
    EXPECT_EQ(directioncaption("Ⅳ-3-4本学科方向承担的主要科研项目", 1),
              "Ⅳ-1-4本学科方向承担的主要科研项目");
}

} // namespace
