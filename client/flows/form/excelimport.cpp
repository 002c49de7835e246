/*
 * Checks a worksheet against an importable list, appends its rows to the list's query, records the
 * problems in an error table, and writes blank Excel templates for the same columns. A Checker
 * compares the header row with the list's captions, then reads data rows from row 2 down to the
 * first blank row, checking each cell and gathering accepted values and problems into an
 * ImportCheck. applyimport turns those rows into appended records, and the error-table functions
 * store and read back the problems. ExcelImport::importfile runs these steps in order: clear the
 * error table, check the whole file, apply it, then write the problems. writetemplate builds an
 * .xlsx with libxlsxwriter, staging it beside the target and renaming it at the end.
 */
#include "client/flows/form/excelimport.h"

#include "client/flows/form/apptables.h"
#include "client/flows/form/formflow.h"
#include "client/flows/form/gridmodel.h"
#include "client/flows/session/prompts.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "sql/database.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/port.h"
#include "workbook/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

namespace form {

namespace {

// Grid views whose lists accept an import; importable matches them without regard to case.
const char* kImportViews[] = {
    "cgvXKFX_DTRCG",  "cgvXKFX_DTRKYXM", "cgvXKFX_DTRKC",  "cgvXKFX_KYXM",   "cgvFX_KYXM",
    "cgvKXYJ_ZZZL",   "CGVKXYJ_HJQD",    "cgvRCPY_JXCG",   "CGRCPY_ZYKCDBBandedTableView1",
    "CGVRCPY_XSDBCG", "cgvGZTJ_YQSB",    "cgvGZTJ_DGQK",   "cgvGZTJ_DGDZQK",
};

// Name of the work table of import problems; its files on disk are this name plus ".dbf" and
// ".fpt".
const char* kErrorTable = "temp_importerr";
const char* kTemplateInUse = "模版文件已经打开，请先关闭已打开的模版文件！";
const char* kCannotClear = "删除导入错误失败！";
const char* kNoFile = "文件不存在！";
const char* kEmptySheet = "空白文档";
const char* kFormulaWithoutValue = "公式没有保存计算结果，请在Excel中重新计算并保存后再导入";

// A caption as one line: its line breaks removed.
std::string oneline(std::string_view caption) {
    std::string s;
    for (const char c : caption)
        if (c != '\r' && c != '\n') s += c;
    return s;
}

// Header cells and captions are compared in this form, so line breaks and surrounding spaces never
// decide a mismatch: "Name\r\nfirst " and "Namefirst" compare equal.
std::string headertext(std::string_view caption) {
    return text::trim(oneline(caption));
}

// The lists whose empty cell is a problem too (the fixed lists of a course row).
bool required(const ColumnDesc& c) {
    return (c.source == ItemSource::Fixed || c.source == ItemSource::CourseMark) &&
           (text::iequals(c.field, "skdx") || text::iequals(c.field, "bz") || text::iequals(c.field, "jb") ||
            text::iequals(c.field, "xb"));
}

// A column whose cell must match one of its items: every lookup, and a combo that does not allow
// free text.
bool listbound(const ColumnDesc& c) {
    return c.editor == Editor::Lookup || (c.editor == Editor::Combo && !c.freetext);
}

// The cells of a sheet as the import reads them: merged ranges filled downwards.
class Cells {
public:
    // Ranges spanning several columns count only when they overlap the data columns (1-based
    // firstdata..lastdata); single-column ranges are vertical merges whose top value fills the
    // cells below. A range over several columns that lies wholly outside the data columns is
    // ignored.
    Cells(const workbook::Sheet& sheet, int firstdata, int lastdata) : sheet_(sheet) {
        for (const workbook::Range& r : sheet.merges) {
            if (r.lastcolumn > r.firstcolumn && r.lastcolumn >= firstdata && r.firstcolumn <= lastdata)
                across_.push_back(r);
            else if (r.firstcolumn == r.lastcolumn)
                down_.push_back(r);
        }
    }
    // The cell at (row, column), a vertically merged one's value included; nullptr when empty.
    const workbook::Cell* at(int row, int column) const {
        // A cell of its own always wins over the value of a merge that covers it.
        if (const workbook::Cell* c = sheet_.cell(row, column)) return c;
        for (const workbook::Range& r : down_)
            if (r.contains(row, column)) return sheet_.cell(r.firstrow, r.firstcolumn);
        return nullptr;
    }
    // A range merged across data columns that covers the cell.
    const workbook::Range* across(int row, int column) const {
        for (const workbook::Range& r : across_)
            if (r.contains(row, column)) return &r;
        return nullptr;
    }
    // Takes the larger of the last stored row and the last row of any merge, so a merge reaching
    // below the stored rows is still read.
    int lastrow() const {
        int last = sheet_.rows.empty() ? 0 : sheet_.rows.back().number;
        for (const workbook::Range& r : sheet_.merges)
            last = std::max(last, r.lastrow);
        return last;
    }

private:
    const workbook::Sheet& sheet_;
    std::vector<workbook::Range> down_, across_;
};

class Checker {
public:
    // The order column of a numbered list is left out of the read columns because applyimport
    // numbers the rows itself; the header check still includes it.
    Checker(const ImportList& list, const workbook::Sheet& sheet) : list_(list), sheet_(sheet) {
        for (std::size_t i = 0; i < list.columns.size(); ++i) {
            const ColumnDesc& c = *list.columns[i].desc;
            if (list.list.numbered && text::iequals(c.field, list.list.ordercolumn)) continue;
            data_.push_back(static_cast<int>(i));
        }
    }

    // Returns either a refusal, with rows and problems emptied, or the rows read with their
    // problems. Every read row becomes an ImportRow, including rows with problems, which keep only
    // their accepted values.
    ImportCheck run() {
        if (sheet_.rows.empty()) return refused(kEmptySheet);
        if (!header()) return result_;
        // With no read columns there is nothing to check, and the empty result imports nothing.
        if (data_.empty()) return result_;
        // data_ holds ascending indexes, so front and back give the first and last data columns in
        // 1-based sheet numbering.
        const Cells cells(sheet_, data_.front() + 1, data_.back() + 1);
        const int last = cells.lastrow();
        // Rows past the list's room are only counted: the file is refused whole anyway.
        const int room = roomleft();
        // Data starts at row 2 below the header. When the loop ends, r is the first blank row, or
        // last + 1.
        int r = 2, counted = 0;
        for (; r <= last && !blank(cells, r); ++r) {
            if (static_cast<int>(result_.rows.size()) < room) row(cells, r);
            else ++counted;
        }
        // Example: 18 of 20 records are used, so room is 2. With 5 sheet rows, 2 are read and 3
        // counted, and the refusal reports 5 against 2.
        if (counted > 0) return refused(toomany(static_cast<int>(result_.rows.size()) + counted, room));
        // below the blank row: the rows with cells of their own (merged ranges add none)
        for (const workbook::Row& below : sheet_.rows) {
            if (below.number <= r || blank(cells, below.number)) continue;
            problem(below.number, 0, "", "", kBelowBlank);
            ++result_.rowswithproblems;
        }
        return result_;
    }

private:
    // Every list column, read or not, must match the header cell at the same 1-based position. The
    // first mismatch refuses the file, naming the column number, its letters, and the wanted and
    // found texts.
    bool header() {
        const workbook::Row* first = sheet_.row(1);
        for (std::size_t i = 0; i < list_.columns.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            const workbook::Cell* cell = first ? first->cell(column) : nullptr;
            const std::string want = headertext(list_.columns[i].caption);
            const std::string got = headertext(cell ? cell->text : "");
            if (want != got) {
                refused(std::string(kWrongTemplate) + "\r第" + std::to_string(column) + "列（" +
                        workbook::columnname(column) + "）应为“" + want + "”，实为“" + got + "”");
                return false;
            }
        }
        return true;
    }

    // A row is blank when every read column, vertical merges included, trims to empty; the
    // header-only order column plays no part.
    bool blank(const Cells& cells, int r) const {
        for (const int i : data_)
            if (const workbook::Cell* c = cells.at(r, i + 1); c && !text::trim(c->text).empty()) return false;
        return true;
    }

    // The text a cell hands to the column: a date as "yyyymm" to a month column, as
    // "yyyy-MM-dd" to any other; everything else as stored.
    std::string celltext(const workbook::Cell& cell, ColumnKind kind) const {
        // Only date cells are converted: a month or period column takes the month form, any other
        // column takes the day form.
        if (cell.type != workbook::CellType::Date) return cell.text;
        return kind == ColumnKind::DateList || kind == ColumnKind::Period ? cell.month() : cell.day();
    }

    const sql::Field* field(const std::string& name) const {
        return list_.list.query ? list_.list.query->findField(name) : nullptr;
    }

    // A memo editor decides the kind by itself; otherwise the field's type decides, and a field
    // missing from the query is treated as a string.
    ColumnKind kindof(const ColumnDesc& c) const {
        if (c.editor == Editor::Memo) return ColumnKind::Memo;
        const sql::Field* f = field(c.field);
        return columnkind(c.field, f ? f->dataType() : sql::FieldType::String);
    }

    // The verdict of the import on one cell.
    Verdict verdict(const ImportColumn& col, const std::string& value,
                    const std::map<std::string, std::string>& soFar) const {
        const ColumnDesc& c = *col.desc;
        const ColumnKind kind = kindof(c);
        const std::string listed = "[" + col.caption + "]" + kNotListed;
        // Rewrites the checker's generic messages into the import's wording: a number error names
        // the column's caption, and a "choose from the list" error on a list-bound column becomes
        // the caption plus kNotListed.
        auto translate = [&](Verdict v) {
            if (!v.ok && kind == ColumnKind::Number && v.message == "请输入数字！")
                v.message = oneline(col.caption) + kNotNumber;
            else if (!v.ok && listbound(c) && v.message.rfind("请从列表中选择", 0) == 0)
                v.message = listed;
            return v;
        };
        // A lookup is typed by its code field rather than its shown field, because the code is
        // what gets stored.
        const sql::Field* f = field(c.editor == Editor::Lookup ? c.lookupfield : c.field);
        if (c.hidden) {
            // a column the layout never shows has no rule of its own: type and width only
            if (!f) return {true, "", ""};
            return translate(checkcommitted(list_.grid->filter, columnspec(*f), value));
        }
        const std::string t = text::trim(value);
        // This one fixed phrase is accepted for zwcx unchecked, as trimmed.
        if (text::iequals(c.field, "zwcx") && t == "排名不分先后") return {true, "", t};
        ItemList items;
        if (listbound(c)) {
            // The list's own item source is used when set, else the column's fixed items. combo is
            // forced on so checkcell treats the items as a list.
            items = list_.items ? list_.items(c) : ItemList{true, false, c.items};
            items.combo = true;
            if (t.empty() && required(c)) return {false, listed, ""};
            // Items are matched exactly against the trimmed text, so a cell differing only in case
            // is rejected.
            if (!t.empty() && std::find(items.items.begin(), items.items.end(), t) == items.items.end())
                return {false, listed, ""};
        }
        const CellContext cell{*list_.grid, c, f, items, list_.titles, list_.today};
        // The row's values accepted so far go along, so a column's rule can depend on columns to
        // its left; the order of data_ therefore matters.
        return translate(checkcell(cell, value, rowof(soFar)));
    }

    void row(const Cells& cells, int r) {
        // Row problems are detected by comparing the problem count before and after the row.
        const std::size_t before = result_.problems.size();
        std::map<std::string, std::string> values; // stored texts by field
        // the title's code and name, decided together after the row (the name decides)
        const ColumnDesc* lookup = nullptr;
        std::string lookupcode;
        int codecolumn = -1;
        std::string codetext;
        for (const int i : data_) {
            const ImportColumn& col = list_.columns[static_cast<std::size_t>(i)];
            const ColumnDesc& c = *col.desc;
            const int sc = i + 1;
            const workbook::Cell* cell = cells.at(r, sc);
            const std::string shown = cell ? cell->text : "";
            // A merge across data columns makes the cell unreadable for every column it covers, so
            // each of them gets its own problem.
            if (cells.across(r, sc)) {
                problem(r, sc, col.caption, shown, kMergedAcross);
                continue;
            }
            if (cell && cell->type == workbook::CellType::Error) {
                problem(r, sc, col.caption, shown, "单元格的值是错误值" + shown);
                continue;
            }
            if (cell && cell->type == workbook::CellType::Formula) {
                // The shown value gets an "=" prefix, so the error list displays the formula as a
                // formula.
                problem(r, sc, col.caption, "=" + shown, kFormulaWithoutValue);
                continue;
            }
            const std::string value = cell ? celltext(*cell, kindof(c)) : "";
            // A hidden title code column is held aside until its name column has been seen,
            // because settitle lets the name decide.
            if (islookupcode(c)) {
                codecolumn = i;
                codetext = text::trim(value);
                continue;
            }
            const Verdict v = verdict(col, value, values);
            if (!v.ok) {
                problem(r, sc, col.caption, shown, v.message);
                continue;
            }
            // The lookup's verdict value is the code for the name, kept for settitle instead of
            // the name itself.
            if (c.editor == Editor::Lookup) {
                lookup = &c;
                lookupcode = v.value;
                continue;
            }
            // An empty check-box value is not stored, so the record keeps its own default.
            if (c.editor != Editor::Check || !v.value.empty()) values[c.field] = v.value;
        }
        if (codecolumn >= 0 || lookup) settitle(r, codecolumn, codetext, lookup, lookupcode, values);
        ImportRow out;
        out.sheetrow = r;
        // Empty values never reach the record; values is a std::map, so fields come out in name
        // order, not column order.
        for (auto& [field, value] : values)
            if (!value.empty()) out.values.emplace_back(field, value);
        result_.rows.push_back(std::move(out));
        if (result_.problems.size() > before) ++result_.rowswithproblems;
        else ++result_.rowsok;
    }

    // The hidden code column of a title whose name is imported beside it.
    bool islookupcode(const ColumnDesc& c) const {
        for (const ImportColumn& other : list_.columns)
            if (other.desc->editor == Editor::Lookup && text::iequals(other.desc->lookupfield, c.field)) return true;
        return false;
    }

    // A title's name decides its code; a code given alone must be one of the class; an empty
    // name never wipes a code.
    void settitle(int r, int codecolumn, const std::string& code, const ColumnDesc* lookup,
                  const std::string& lookupcode, std::map<std::string, std::string>& values) {
        // A name that resolved to a code wins. An empty name falls through to the code column, so
        // it never clears a code that was given.
        if (lookup && !lookupcode.empty()) {
            values[lookup->lookupfield] = lookupcode;
            return;
        }
        if (codecolumn < 0 || code.empty()) return;
        const ImportColumn& col = list_.columns[static_cast<std::size_t>(codecolumn)];
        // A code given alone must be a key of the title map; without a map, every such code is
        // reported.
        if (list_.titles && list_.titles->count(code)) {
            values[col.desc->field] = code;
        } else {
            problem(r, codecolumn + 1, col.caption, code, "[" + col.caption + "]" + kNotListed);
        }
    }

    void problem(int r, int column, const std::string& caption, const std::string& value,
                 const std::string& reason) {
        ImportProblem p;
        // Problems are numbered from 1 in the order found. Column 0 marks a problem of the whole
        // row, such as a row below the blank row.
        p.xh = static_cast<int>(result_.problems.size()) + 1;
        p.sheet = sheet_.name;
        p.row = r;
        p.column = column;
        p.caption = oneline(caption);
        p.value = value;
        p.reason = reason;
        result_.problems.push_back(std::move(p));
    }

    // How many rows the list can still take.
    int roomleft() const {
        // A negative limit or an unbound list means no limit.
        if (list_.maxrecords < 0 || !list_.list.query) return std::numeric_limits<int>::max();
        return std::max(0, list_.maxrecords - list_.list.query->recordCount());
    }

    static std::string toomany(int rows, int room) {
        return "导入的条目数（" + std::to_string(rows) + "）超过本表还可添加的条目数（" + std::to_string(room) +
               "），未导入任何条目。";
    }

    ImportCheck refused(const std::string& why) {
        // Clears everything gathered so far, so a refused file reports no rows and no problems.
        result_ = {};
        result_.refusal = why;
        return result_;
    }

    const ImportList& list_;
    const workbook::Sheet& sheet_;
    std::vector<int> data_; // indexes of the columns that are read
    ImportCheck result_;
};

// A worksheet name Excel accepts: at most 31 characters, none of []:*?/\ .
std::string sheetname(const std::string& caption) {
    // Walks the caption by UTF-8 sequences, using the lead byte to get each length (below 0x80: 1,
    // below 0xE0: 2, below 0xF0: 3, else 4). Forbidden ASCII characters are dropped and do not
    // count toward the 31. Example: "A/B:C" becomes "ABC"; a caption left empty becomes "Sheet1".
    std::string out;
    int count = 0;
    for (std::size_t i = 0; i < caption.size() && count < 31;) {
        const auto lead = static_cast<unsigned char>(caption[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string ch = caption.substr(i, n);
        i += n;
        if (ch.size() == 1 && std::string_view("[]:*?/\\").find(ch[0]) != std::string_view::npos) continue;
        out += ch;
        ++count;
    }
    return out.empty() ? "Sheet1" : out;
}

std::string join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items)
        s += (s.empty() ? "" : ",") + i;
    return s;
}

} // namespace

bool importable(std::string_view view) {
    return std::any_of(std::begin(kImportViews), std::end(kImportViews),
                       [&](const char* v) { return text::iequals(v, view); });
}

std::vector<ImportColumn> importcolumns(const GridDesc& grid, const FormLayout& layout) {
    // Takes the grid's columns whose category mask includes the layout's sqlbm flag, in grid
    // order, each with the caption the layout gives it.
    std::vector<ImportColumn> out;
    for (const ColumnDesc& c : grid.columns)
        if (c.categories & categoryflag(layout.sqlbm)) out.push_back({&c, layout.columncaption(grid.view, c.field)});
    return out;
}

ListSources loadlistsources(sql::Database& model) {
    ListSources s;
    sql::Query q(&model);
    // The query is reused for each code class, closed before its SQL is set again. A failing class
    // is logged and left partly filled or empty while the others still load.
    for (const char* codeclass : {"DM_ZYJSZW", "DM_HJDJ", "DM_XMLY", "DM_ZJLB"}) {
        try {
            q.close();
            // Items are sorted by the numeric value of xssx, so "10" sorts after "9".
            q.setSql("select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm=:dmlm  order by  v");
            q.setParam("dmlm", sql::Value{std::string(codeclass)});
            q.open();
            auto& names = s.names[codeclass];
            for (q.first(); !q.eof(); q.next()) {
                // Only DM_ZYJSZW also fills the code-to-name map used for title codes.
                names.push_back(text::trim(q.field(1).asString()));
                if (std::string_view(codeclass) == "DM_ZYJSZW")
                    s.titles[text::trim(q.field(0).asString())] = names.back();
            }
        } catch (const std::exception& e) {
            writelog(std::string(codeclass) + " " + e.what());
        }
    }
    return s;
}

ImportList importlistof(const GridDesc& grid, const FormLayout& layout, sql::Database& model,
                        const ListSources& sources, RowList list, Date today) {
    ImportList l;
    l.grid = &grid;
    l.columns = importcolumns(grid, layout);
    sql::Query q(&model);
    l.caption = gettablecaption(q, grid.table);
    if (l.caption.empty()) l.caption = grid.table;
    l.maxrecords = getmaxrecords(q, grid.table, layout.sqlbm);
    l.list = std::move(list);
    // The lambda and titles point into sources, which must outlive the returned list; the layout
    // is captured by copy.
    l.items = [&sources, layout](const ColumnDesc& c) { return fixeditems(c, sources.names, sources.titles, layout); };
    l.titles = &sources.titles;
    l.today = today;
    return l;
}

const SubPageLayout* importpage(std::string_view view, const FormLayout& layout) {
    // The first subpage whose blocks show the view decides, even when it is hidden; in that case
    // the result is nullptr and no later page is tried.
    for (const PageDesc& p : formpages())
        for (const SubPageDesc& s : p.pages)
            for (const Block& b : s.blocks)
                for (const std::string& v : b.views)
                    if (text::iequals(v, view)) {
                        const SubPageLayout* sl = layout.subpage(s.name);
                        return sl && sl->visible ? sl : nullptr;
                    }
    return nullptr;
}

ImportCheck checkimport(const ImportList& list, const workbook::Sheet& sheet) {
    return Checker(list, sheet).run();
}

ImportCheck checkimportfile(const ImportList& list, const std::string& path, const std::string& sheet) {
    ImportCheck r;
    // The name is checked before existence, and both before opening, so each case gets its own
    // refusal. Only workbook::Error becomes a refusal; other exceptions pass to the caller.
    if (!workbook::isworkbookname(path)) {
        r.refusal = workbook::kBadName;
        return r;
    }
    if (!fsx::exists(path)) {
        r.refusal = kNoFile;
        return r;
    }
    try {
        const auto book = workbook::open(path);
        return checkimport(list, book->sheet(sheet));
    } catch (const workbook::Error& e) {
        r.refusal = e.what();
    }
    return r;
}

bool applyimport(const ImportList& list, const ImportCheck& check, std::string& error) {
    if (!list.list.query || check.rows.empty()) return true;
    sql::Query& q = *list.list.query;
    // A pending edit is posted first, so the record count and the rollback below start from stored
    // rows.
    if (q.state() != sql::Query::State::Browse) q.post();
    const int before = q.recordCount();
    const std::string& order = list.list.ordercolumn;
    // The next order number starts at the larger of the record count and the highest existing
    // value. Example: three records numbered 1, 2 and 5 give next = 5, and imported rows get 6 and
    // 7.
    long long next = before;
    if (list.list.numbered && q.findField(order))
        for (int r = 1; r <= before; ++r) {
            q.moveTo(r);
            next = std::max(next, q.fieldByName(order).asInteger());
        }
    try {
        for (const ImportRow& row : check.rows) {
            q.append();
            // Each appended record gets the list's key and, when the list is bound, its direction
            // and person numbers before the imported values.
            stampkey(q, list.list.key);
            if (list.list.fxnm) q.fieldByName("fxnm").setAsInteger(*list.list.fxnm);
            if (list.list.dtrnm) q.fieldByName("dtrnm").setAsInteger(*list.list.dtrnm);
            if (list.list.numbered && q.findField(order)) q.fieldByName(order).setAsInteger(++next);
            for (const auto& [field, value] : row.values)
                q.fieldByName(field).setValue(storedvalue(q.findField(field), value));
            q.post();
        }
    } catch (const std::exception& e) {
        error = e.what();
        if (q.state() != sql::Query::State::Browse) q.cancel();
        // On a failure, the pending insert is cancelled and records are deleted from the end until
        // the count is back to before. This relies on appended records sitting last.
        while (q.recordCount() > before) {
            q.moveTo(q.recordCount());
            q.deleteRecord();
        }
        return false;
    }
    return true;
}

// ---- the error list ---------------------------------------------------------------------------

bool clearimporterrors(sql::Database& work, const std::string& workdir, const std::string& modeldir) {
    // The error table counts as current only when both of its files exist in workdir and a query
    // on the reason column opens.
    const std::vector<std::string> files = {std::string(kErrorTable) + ".dbf", std::string(kErrorTable) + ".fpt"};
    bool current = fsx::exists(workdir + files[0]) && fsx::exists(workdir + files[1]);
    sql::Query q(&work);
    if (current) {
        try {
            q.setSql("select reason from temp_importerr where 1=2");
            q.open();
            q.close();
        } catch (const std::exception&) {
            current = false; // a list of an older layout
        }
    }
    // A missing or outdated table is copied fresh from the model folder; only a failed copy or a
    // failed delete returns false.
    if (!current && !copytablefiles("", modeldir, workdir, files)) return false;
    try {
        q.setSql("delete from temp_importErr");
        q.execSql();
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("temp_importerr: ") + e.what());
        return false;
    }
}

bool writeimporterrors(sql::Database& work, const std::vector<ImportProblem>& problems) {
    sql::Query q(&work);
    try {
        // Each problem is inserted on its own without a transaction, so a failure stops the loop
        // but leaves the earlier rows in the table.
        for (const ImportProblem& p : problems) {
            q.setSql("insert into temp_importerr (xh,errmessage,rownum,sheetname,colname,caption,cellvalue,"
                     "reason) values (:xh,:errmessage,:rownum,:sheetname,:colname,:caption,:cellvalue,:reason)");
            q.setParam("xh", sql::Value{std::int64_t{p.xh}});
            q.setParam("errmessage", sql::Value{p.reason}); // the column cuts it, never inside a character
            q.setParam("rownum", sql::Value{std::int64_t{p.row}});
            q.setParam("sheetname", sql::Value{p.sheet});
            // Column 0, a whole-row problem, is stored with empty column letters.
            q.setParam("colname", sql::Value{p.column ? workbook::columnname(p.column) : std::string()});
            q.setParam("caption", sql::Value{p.caption});
            q.setParam("cellvalue", sql::Value{p.value});
            q.setParam("reason", sql::Value{p.reason});
            q.execSql();
        }
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("temp_importerr: ") + e.what());
        return false;
    }
}

std::optional<std::vector<ImportProblem>> readimporterrors(sql::Database& work) {
    try {
        sql::Query q(&work);
        q.setSql("select xh,rownum,sheetname,colname,caption,cellvalue,reason from temp_importerr order by xh");
        q.open();
        std::vector<ImportProblem> out;
        for (q.first(); !q.eof(); q.next()) {
            ImportProblem p;
            p.xh = static_cast<int>(q.field(0).asInteger());
            p.row = static_cast<int>(q.field(1).asInteger());
            p.sheet = q.field(2).asString();
            int row = 0;
            const std::string letters = text::trim(q.field(3).asString());
            // The stored letters become a column number by parsing them as a cell reference on row
            // 1; the parsed row is discarded.
            workbook::parsecellref(letters + "1", row, p.column);
            p.caption = q.field(4).asString();
            p.value = q.field(5).asString();
            p.reason = q.field(6).asString();
            out.push_back(std::move(p));
        }
        return out;
    } catch (const std::exception& e) {
        writelog(std::string("temp_importerr: ") + e.what());
        return std::nullopt;
    }
}

std::string problemline(const ImportProblem& p) {
    // Tab-separated fields in table order, with the text fields escaped so tabs or line breaks
    // inside them keep the line intact.
    return std::to_string(p.xh) + '\t' + workbook::escapefield(p.sheet) + '\t' + std::to_string(p.row) + '\t' +
           (p.column ? workbook::columnname(p.column) : "") + '\t' + workbook::escapefield(p.caption) + '\t' +
           workbook::escapefield(p.value) + '\t' + workbook::escapefield(p.reason);
}

// ---- the template ------------------------------------------------------------------------------

std::string templatename(const ImportList& list) {
    return list.caption + "模版.xlsx";
}

bool writetemplate(const ImportList& list, const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    // Writing goes to a hidden ".name.part" file beside the target, which is renamed over it at
    // the end, so a failed write never leaves a partial template at the target path.
    const fs::path staged = target.parent_path() / ("." + target.filename().string() + ".part");
    lxw_workbook* wb = workbook_new(staged.c_str());
    if (!wb) {
        error = "cannot write " + staged.string();
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetname(list.caption).c_str());
    lxw_worksheet* lists = nullptr; // items too long for a list of their own
    int listcolumn = 0;
    // Every data column is formatted as text ("@"), so Excel keeps entries as typed instead of
    // converting numbers or dates.
    lxw_format* astext = workbook_add_format(wb);
    format_set_num_format(astext, "@");
    lxw_format* head = workbook_add_format(wb);
    format_set_num_format(head, "@");
    format_set_bold(head);
    format_set_text_wrap(head);
    format_set_align(head, LXW_ALIGN_CENTER);
    format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
    bool ok = ws != nullptr;
    for (std::size_t i = 0; ok && i < list.columns.size(); ++i) {
        const ImportColumn& col = list.columns[i];
        const auto c = static_cast<lxw_col_t>(i);
        std::string caption = col.caption;
        // Excel wraps header text only at "\n", so captions' "\r" breaks are converted.
        std::replace(caption.begin(), caption.end(), '\r', '\n');
        // Width is the column's pixels divided by 7, kept within 8..40: 140 px gives 20, and 35 px
        // gives 5, raised to 8.
        ok = worksheet_set_column(ws, c, c, std::clamp(col.desc->pixels / 7.0, 8.0, 40.0), astext) == LXW_NO_ERROR &&
             worksheet_write_string(ws, 0, c, caption.c_str(), head) == LXW_NO_ERROR;
        const ColumnDesc& d = *col.desc;
        // Only visible combo and lookup columns with at least one item get a drop-down validation.
        if (!ok || d.hidden || (d.editor != Editor::Combo && d.editor != Editor::Lookup)) continue;
        const ItemList items = list.items ? list.items(d) : ItemList{true, d.freetext, d.items};
        if (items.items.empty()) continue;
        lxw_data_validation dv{};
        dv.validate = LXW_VALIDATION_TYPE_LIST;
        // List-bound columns refuse other entries; free-text combos only inform.
        dv.error_type = listbound(d) ? LXW_VALIDATION_ERROR_TYPE_STOP : LXW_VALIDATION_ERROR_TYPE_INFORMATION;
        // libxlsxwriter takes the texts as char* and copies them
        std::vector<char*> literal;
        const std::string joined = join(items.items);
        // Excel limits a literal list to 255 characters, and commas separate its items, so a
        // longer list or one containing a comma goes to the hidden sheet instead.
        const bool fits = joined.size() <= 255 && std::none_of(items.items.begin(), items.items.end(), [](const std::string& s) {
            return s.find(',') != std::string::npos;
        });
        std::string range;
        if (fits) {
            for (const std::string& s : items.items)
                literal.push_back(const_cast<char*>(s.c_str()));
            literal.push_back(nullptr);
            dv.value_list = literal.data();
        } else {
            if (!lists) {
                // The hidden "列表" sheet is created on first need, and each long list takes its
                // next column.
                lists = workbook_add_worksheet(wb, "列表");
                worksheet_hide(lists);
            }
            for (std::size_t k = 0; k < items.items.size(); ++k)
                worksheet_write_string(lists, static_cast<lxw_row_t>(k), static_cast<lxw_col_t>(listcolumn),
                                       items.items[k].c_str(), nullptr);
            const std::string letter = workbook::columnname(listcolumn + 1);
            range = "=列表!$" + letter + "$1:$" + letter + "$" + std::to_string(items.items.size());
            dv.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
            dv.value_formula = range.data();
            ++listcolumn;
        }
        // The validation covers every row below the header, down to the last row Excel allows.
        ok = worksheet_data_validation_range(ws, 1, c, LXW_ROW_MAX - 1, c, &dv) == LXW_NO_ERROR;
    }
    if (ws) worksheet_freeze_panes(ws, 1, 0);
    // The workbook is always closed, which writes and frees it, even after a failure; the staged
    // file is then removed.
    const lxw_error closed = workbook_close(wb);
    std::error_code ec;
    if (!ok || closed != LXW_NO_ERROR) {
        error = closed != LXW_NO_ERROR ? lxw_strerror(closed) : "the template could not be written";
        fs::remove(staged, ec);
        return false;
    }
    fs::rename(staged, target, ec);
    if (ec) {
        error = ec.message();
        fs::remove(staged, ec);
        return false;
    }
    return true;
}

// ---- the window's logic ------------------------------------------------------------------------

std::optional<ImportList> btImpClick(FormFlow& flow) {
    // Returns nothing, silently, when the current grid is not importable, its list is not open, or
    // a person or direction table lacks the number it is filed under.
    GridModel* m = flow.currentmodel();
    if (!m || !importable(m->desc().view)) return std::nullopt;
    RowList& rl = m->list();
    if (!rl.query || !rl.query->isOpen()) return std::nullopt;
    const TableInfo* t = tableinfo(m->desc().table);
    if (t && t->owner == Owner::Person && !rl.dtrnm) return std::nullopt;
    if (t && t->owner == Owner::Direction && !rl.fxnm) return std::nullopt;
    // A negative maxrecords means no limit; a full list is refused with a message before any file
    // is chosen.
    if (m->maxrecords() >= 0 && rl.query->recordCount() >= m->maxrecords()) {
        ui::port().inform(kListFull);
        return std::nullopt;
    }
    ImportList list;
    list.grid = &m->desc();
    list.columns = importcolumns(m->desc(), flow.layout());
    list.caption = gettablecaption(flow.context(), m->desc().table);
    if (list.caption.empty()) list.caption = m->desc().table;
    // The list is copied, so its query, key and direction or person numbers are the ones current
    // when the import starts.
    list.list = rl;
    list.maxrecords = m->maxrecords();
    list.items = [m](const ColumnDesc& c) { return m->items(c); };
    list.titles = m->codenames();
    list.today = m->checkdate();
    return list;
}

ExcelImport::ExcelImport(Setup setup) : s_(std::move(setup)) {}

void ExcelImport::showtemplate() {
    const std::string path = s_.templatedir + templatename(s_.list);
    // A template held open elsewhere is refused before writing, because the rename over it would
    // fail.
    if (fileinuse(path)) {
        ui::port().warn(kTemplateInUse);
        return;
    }
    std::string error;
    if (!writetemplate(s_.list, path, error)) {
        writelog("模版：" + path + " " + error);
        ui::port().error(workbook::kCannotOpen);
        return;
    }
    // Opens the written template; when it cannot be opened, tells where it was saved.
    if (!ui::port().openFile(path)) ui::port().inform("模版已保存为：" + path);
}

void ExcelImport::downloadtemplate() {
    std::string folder = choosefolder("请选择保存模版的文件夹");
    if (folder.empty()) return;
    // Guarantees a separator, so the file name is never glued to the folder name.
    if (folder.back() != '/') folder += '/';
    const std::string path = folder + templatename(s_.list);
    if (fileinuse(path)) {
        ui::port().warn(kTemplateInUse);
        return;
    }
    std::string error;
    if (!writetemplate(s_.list, path, error)) {
        writelog("模版：" + path + " " + error);
        ui::port().error(workbook::kCannotOpen);
        return;
    }
    ui::port().inform("模版已保存为：" + path);
}

ExcelImport::Outcome ExcelImport::btchosefileClick() {
    const std::string path = chooseopenfile("数据信息导入", "EXCEL files (*.xlsx *.xls *.csv)");
    // An empty path is a cancelled dialog.
    if (path.empty()) return Outcome::Stay;
    return importfile(path);
}

ExcelImport::Outcome ExcelImport::importfile(const std::string& path) {
    // Clears the previous result first, so an early return never leaves an earlier file's problems
    // behind.
    last_ = {};
    // 1.
    if (!workbook::isworkbookname(path)) {
        ui::port().inform(workbook::kBadName);
        return Outcome::Stay;
    }
    if (!fsx::exists(path)) {
        ui::port().inform(kNoFile);
        return Outcome::Stay;
    }
    // 2.
    if (!s_.work || !clearimporterrors(*s_.work, s_.workdir, s_.modeldir)) {
        ui::port().error(kCannotClear);
        return Outcome::Stay;
    }
    // 3 - 7: everything checked before anything changes
    last_ = checkimportfile(s_.list, path);
    if (!last_.refusal.empty()) {
        ui::port().warn(last_.refusal);
        return Outcome::Stay;
    }
    std::string error;
    if (!applyimport(s_.list, last_, error)) {
        writelog("导入：" + error);
        ui::port().error("导入时出现异常，未导入任何条目：" + error);
        return Outcome::Stay;
    }
    // The model is told only when rows were actually appended.
    if (s_.model && !last_.rows.empty()) s_.model->rowsappended();
    // 8.
    if (!writeimporterrors(*s_.work, last_.problems)) writelog("导入错误列表未能写入");
    // 4. (the report)
    const std::string done = "导入完成!\r成功导入的条目数为" + std::to_string(last_.rowsok);
    if (last_.problems.empty()) {
        ui::port().inform(done);
        return Outcome::Done;
    }
    // rowsok counts rows without problems; rows with problems were still appended with their
    // accepted values and are counted separately.
    const bool show = ui::port().askYesNo(done + "\r" + "错误的条目数为" + std::to_string(last_.rowswithproblems) +
                                          "\r" + "是否查看详细错误信息？");
    return show ? Outcome::ShowErrors : Outcome::Done;
}

} // namespace form
