#pragma once
// The import of a list of the application form from a workbook (.xlsx, .xls, .csv) and its
// header template. A workbook is outside input: its rows reach the list only through the
// check every typed value passes (cellcheck.h), in two phases -
//
//  1. check all, change nothing: the header against the template, then every row cell by cell
//     in template order against the row so far; a refused cell is listed as a problem and left
//     empty, its row still imported; rows below the first blank row are listed, not imported;
//  2. apply in one step: the rows are appended together, numbered after the larger of the
//     list's row count and its highest number; one failed append withdraws them all.
//
// The problems go into the error list temp_importerr of the working directory. QtCore only;
// the windows TfrmExcelImp and TfrmImportErr (client/gui/form) forward to ExcelImport.
#include "client/flows/form/cellcheck.h"
#include "client/flows/form/formlayout.h"
#include "client/flows/form/rowops.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sql {
class Database;
class Query;
} // namespace sql

namespace workbook {
struct Sheet;
}

namespace form {

class FormFlow;
class GridModel;

// The grid views whose lists can be imported: the leader's results, projects and courses,
// Ⅳ-1-3, Ⅳ-1-4, Ⅴ-1, the Ⅴ-2 list, Ⅵ-2 to Ⅵ-4, Ⅷ-1 and both Ⅷ-2 lists.
bool importable(std::string_view view);

// One column of the template: a column of the grid for the category, hidden ones included.
struct ImportColumn {
    const ColumnDesc* desc = nullptr;
    std::string caption; // the category's caption ("\r" breaks a line)
};

// The description of the list the import fills (what the form hands to TfrmExcelImp).
struct ImportList {
    const GridDesc* grid = nullptr;
    std::vector<ImportColumn> columns; // in view order; on a numbered list the first is its number
    std::string caption;               // gettablecaption, else the table name
    RowList list;                      // the list's open query, key, direction or person, numbering
    int maxrecords = -1;               // getmaxrecords; -1 unlimited
    std::function<ItemList(const ColumnDesc&)> items; // the drop-downs
    const CodeNames* titles = nullptr; // DM_ZYJSZW code -> name
    Date today;
};

// The columns of a grid for a category (view order, hidden ones included).
std::vector<ImportColumn> importcolumns(const GridDesc& grid, const FormLayout& layout);

// What the drop-downs of the lists are made of, read from modeldb as the form reads it: the
// names of the code classes DM_ZYJSZW, DM_HJDJ, DM_XMLY and DM_ZJLB in display order, and the
// professional titles by code.
struct ListSources {
    CodeLists names;
    CodeNames titles;
};
ListSources loadlistsources(sql::Database& model);

// The description of a grid's list without a form (pelxls, tests): the category's columns,
// the table's caption and limit from modeldb, the drop-downs of `sources` (kept alive by the
// caller), and `list` - the list's open query and owner.
ImportList importlistof(const GridDesc& grid, const FormLayout& layout, sql::Database& model,
                        const ListSources& sources, RowList list, Date today);
// The sub-page of the category that shows a grid view; nullptr when the category has none.
const SubPageLayout* importpage(std::string_view view, const FormLayout& layout);

// ---- phase one --------------------------------------------------------------------------------

struct ImportProblem {
    int xh = 0;          // running number
    std::string sheet;   // worksheet
    int row = 0;         // sheet row
    int column = 0;      // sheet column (1 = A); 0 for the row as a whole
    std::string caption; // the column's caption without line breaks ("" for the row)
    std::string value;   // the cell's text
    std::string reason;
};

// A row to append: the stored text of each field.
struct ImportRow {
    int sheetrow = 0;
    std::vector<std::pair<std::string, std::string>> values;
};

struct ImportCheck {
    std::string refusal; // not empty: nothing is imported, the user reads this
    std::vector<ImportRow> rows;
    std::vector<ImportProblem> problems;
    int rowsok = 0;           // appended rows without problems
    int rowswithproblems = 0; // rows with problems (appended, or below a blank row)
};

// The reasons the import gives besides the typing messages.
inline constexpr const char* kNotListed = "不是规定填写的内容";                // "[" + caption + "]" + this
inline constexpr const char* kNotNumber = "-数据类型错误，应为数字！";         // caption + this
inline constexpr const char* kBelowBlank = "此行位于空行之后，未导入";
inline constexpr const char* kMergedAcross = "请取消合并单元格";
inline constexpr const char* kWrongTemplate = "导入的文件模版不正确，请重新下载新的模版！";
inline constexpr const char* kListFull = "已填条目数已经达到本表限额，无法添加新的条目。";

// Checks a sheet against the list; changes nothing. `rows` is the list's current row count.
ImportCheck checkimport(const ImportList& list, const workbook::Sheet& sheet);
// The same for a file: its name, its existence and the reader's refusals give the refusal.
ImportCheck checkimportfile(const ImportList& list, const std::string& path, const std::string& sheet = {});

// ---- phase two ---------------------------------------------------------------------------------

// Appends the rows to the list's query (cached, saved with the form). False with the engine's
// text in `error` when an append failed; then none of the rows stays.
bool applyimport(const ImportList& list, const ImportCheck& check, std::string& error);

// ---- the error list ------------------------------------------------------------------------------

// Empties temp_importerr of `work` (its .dbf and memo file are copied from `modeldir` where
// missing). False when it cannot be emptied.
bool clearimporterrors(sql::Database& work, const std::string& workdir, const std::string& modeldir);
// Writes the problems into temp_importerr; false when a row could not be written.
bool writeimporterrors(sql::Database& work, const std::vector<ImportProblem>& problems);
// The problems of temp_importerr by running number; nothing when it cannot be read.
std::optional<std::vector<ImportProblem>> readimporterrors(sql::Database& work);
// One problem as pelxls and the scenario transcript print it: XH SHEET ROW COLUMN CAPTION
// VALUE REASON, tab-separated, escaped as dbfsql escapes values.
std::string problemline(const ImportProblem& p);

// ---- the template --------------------------------------------------------------------------------

// Writes the template: one sheet named after the caption, row 1 the captions of every
// column, every column formatted as text, the drop-downs of list columns. False with the
// reason in `error`.
bool writetemplate(const ImportList& list, const std::string& path, std::string& error);
// caption + "模版.xlsx"
std::string templatename(const ImportList& list);

// ---- the window's logic --------------------------------------------------------------------------

// btImpClick: nothing on a leader list without a leader or a list that is not open; the full
// list's message; otherwise the description of the form's current list.
std::optional<ImportList> btImpClick(FormFlow& flow);

class ExcelImport {
public:
    struct Setup {
        ImportList list;
        sql::Database* work = nullptr; // holds temp_importerr
        std::string workdir;           // its directory, with a trailing "/"
        std::string modeldir;          // modeldb, with a trailing "/"
        std::string templatedir;       // where the link writes the template (binfile/)
        GridModel* model = nullptr;    // shows the appended rows
    };
    explicit ExcelImport(Setup setup);

    // The link "点击查看EXCEL表头样式" and the red note: a fresh template, opened in the
    // desktop's spreadsheet program ("模版文件已经打开，请先关闭已打开的模版文件！" while it is in use).
    void showtemplate();
    // 下载模版: the template written into a chosen folder.
    void downloadtemplate();

    enum class Outcome {
        Stay,       // nothing imported; the window stays open
        Done,       // imported; the window closes
        ShowErrors, // imported with problems, the user asked to see them: the window closes
    };
    // 导 入: a file chosen in the dialog "数据信息导入", then importfile().
    Outcome btchosefileClick();
    // Both phases and the report.
    Outcome importfile(const std::string& path);

    const ImportCheck& lastcheck() const { return last_; }

private:
    Setup s_;
    ImportCheck last_;
};

} // namespace form
