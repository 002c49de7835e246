#pragma once
// The application form as data: its queries (component name, table, group), its grids with
// their columns (caption, editor, stored width, read-only, categories, band, list source,
// validator and change rule), its edit boxes and its pages and sub-pages (default caption,
// note, what they hold, which row bar they show). One generic grid binding (gridmodel.h) and
// one window serve every grid and page from this description; getlayout() (formlayout.h)
// adapts it to a category. QtCore only.
#include "client/flows/form/fieldrules.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace form {

// ---- categories -----------------------------------------------------------------------------

// The categories a part of the form shows in, as flags.
enum Category : unsigned {
    Cat10 = 1, // 一级学科博士点
    Cat20 = 2, // 一级学科硕士点
    Cat11 = 4, // 二级学科博士点
    Cat21 = 8, // 二级学科硕士点
    AllCategories = 15,
};
// The flag of a category code ("10", "20", "11", "21"); 0 for anything else.
unsigned categoryflag(std::string_view sqlbm);

// ---- queries --------------------------------------------------------------------------------

struct QueryDesc {
    std::string component; // "qJBQK_XWD", "QXKFX_FBLW", "Qdwxkhz" ...
    std::string table;     // the table it serves, without prefix ("XM_SH_JBQK_XWD")
    int group = 1;         // 1 filtered by the key, 2 also by fxnm, 3 also by dtrnm
};

// The 29 application queries: group 1 in its order (which is also the order of saving),
// then group 2, then group 3.
const std::vector<QueryDesc>& formqueries();
// The query of that component name (any case); nullptr when none.
const QueryDesc* findquery(std::string_view component);

// ---- grid columns ---------------------------------------------------------------------------

enum class Editor {
    Text,   // one line of text
    Number, // a number
    Memo,   // text of several lines (a memo column)
    Combo,  // a drop-down list; `freetext` allows other values
    Check,  // a check box storing 1 / 0
    Lookup, // shows the name of a code of `codeclass`, stores the code in `lookupfield`
};

// Where a drop-down takes its items from.
enum class ItemSource {
    None,
    Fixed,           // `items`
    CodeClass,       // dmmc of DM_BZJCDM class `codeclass` in display order (falls back to
                     // `items` until the class has been read)
    ApprovalTimes,   // gg_kyjc_pzsj rows of kind "学位点" (qpzsj)
    DegreeKinds,     // the kinds of degree point of the category (Ⅰ-1 xwsqd)
    DisciplineNames, // the disciplines that fit the row (Ⅰ-1 xkzymc, Ⅰ-2 mc)
    CourseMark,      // the course mark of the category (Ⅵ-3 bz)
};

struct ColumnDesc {
    std::string field;   // stored column, or the name of a calculated one
    std::string caption; // grid caption ("\r" breaks a line)
    Editor editor = Editor::Text;
    int width = 0;       // stored width in bytes of a text column; 0 for other kinds
    bool readonly = false;
    bool hidden = false; // kept but never shown (cx, ZRS ...)
    bool calculated = false;
    unsigned categories = AllCategories;
    std::string band;    // band caption on a banded grid ("" none)
    ItemSource source = ItemSource::None;
    bool freetext = false;
    std::vector<std::string> items; // Fixed items, or the default list of a code class
    std::string codeclass;          // CodeClass and Lookup
    std::string lookupfield;        // Lookup: the stored code column
    Rule rule = Rule::None;         // the cell's validator
    ChangeRule change = ChangeRule::None;
    int pixels = 80;                // display width
    // Editable only in rows where this holds (empty: always, unless read-only).
    std::function<bool(const RowValues&)> editablewhen;
};

struct GridDesc {
    std::string view;    // component name of the grid view
    std::string query;   // component name of its query
    std::string table;   // table without prefix
    std::string caption; // grid-level caption ("科研获奖清单"; "" none)
    bool banded = false;
    KeyFilter filter = KeyFilter::None;
    bool canappend = true; // rows may be added by typing past the end (lists only)
    std::vector<ColumnDesc> columns;

    const ColumnDesc* column(std::string_view field) const; // any case; nullptr when none
};

// Every grid of the form.
const std::vector<GridDesc>& formgrids();
const GridDesc* findgrid(std::string_view view);              // any case

// ---- edit boxes -----------------------------------------------------------------------------

struct EditDesc {
    std::string name;    // component name of the box ("edjss", "edBSXWS" ...)
    std::string query;   // the single-row query it is bound to
    std::string field;
    std::string caption; // label before the box
    std::string unit;    // label after it ("万元", "万册", "种"; "" none)
    bool readonly = false;
    bool number = true;  // bound to a numeric column
    std::string hint;
    Editor editor = Editor::Text;   // Text, or Combo with `items`
    std::vector<std::string> items;
};

// ---- pages ----------------------------------------------------------------------------------

// The row bar a sub-page shows.
enum class RowBar {
    None,
    General,       // GroupBox5: insert, delete, up, down
    GeneralNoMove, // GroupBox5 without the move buttons (page Ⅰ)
    Leader,        // gbconl: insert, delete, up, down (page Ⅳ)
    Undergraduate, // TeGroupBox1 of Ⅵ-5
    Persons,       // the person bar of Ⅲ-2 with the direction bar
};

// One part of a sub-page, laid out from top to bottom.
struct Block {
    enum Kind {
        Grid,      // `views[0]`
        Edits,     // `edits` in a group titled `caption`
        Tabs,      // one tab per view of `views`, captioned `tabs` (name: `name`)
        Narrative, // the narrative area `name`, filled by the narrative documents
        Leader,    // the leader of the selected direction (edits over QDTR)
    };
    Kind kind = Grid;
    std::string name;
    std::string caption;
    std::vector<std::string> views;
    std::vector<std::string> tabs;
    std::vector<EditDesc> edits;
};

struct SubPageDesc {
    std::string name;    // component name of the sub-page ("tsJBQK_XWD" ...)
    std::string caption; // default caption (the first-level wording)
    std::string note;    // fixed note in the header panel ("" none)
    unsigned categories = AllCategories;
    std::vector<Block> blocks;
    RowBar bar = RowBar::None;
    bool import = false; // the import button belongs to this sub-page
    std::string current; // the grid view whose list the row bar acts on ("" none)
};

struct PageDesc {
    std::string name;     // "tsJBQK", ...
    std::string caption;  // "I 基本情况" ...
    std::string subpages; // component name of the sub-page control ("" none)
    std::string directions; // the direction list shown beside the sub-pages ("" none)
    std::vector<SubPageDesc> pages;
    std::vector<Block> blocks; // a page without sub-pages (page Ⅱ)
};

// The eight pages in order.
const std::vector<PageDesc>& formpages();
// The sub-page of that component name; nullptr when none. `page` receives its page index.
const SubPageDesc* findsubpage(std::string_view name, int* page = nullptr);

// The edit boxes of the summary box "学科信息汇总" over Qdwxkhz.
const std::vector<EditDesc>& summaryedits();
// Every edit box of the form (summary box included).
std::vector<EditDesc> formedits();

} // namespace form
