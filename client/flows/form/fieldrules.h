#pragma once
// What happens to a single cell while the user types in the application form: key filters
// that drop characters a column cannot take, validators that refuse a finished value with a
// message (and write accepted months as "yyyymm"), the check every committed value passes
// whatever way it came in (typing, paste, input method), the field-change rules that fill or
// clear related columns, and the calculated columns. Everything here is a pure function of its
// arguments ("today" included), so the form description can name the rules and the grid
// binding applies them; nothing is shown from here.
#include "common/ubasefuncation.h"
#include "sql/query.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace form {

// ---- column kinds -------------------------------------------------------------------------

// How the key filters and the committed-value check see a column.
enum class ColumnKind {
    Text,     // plain text
    Number,   // numeric column (N, F, I, B, Y)
    Memo,     // memo (rich text in the grids)
    DateList, // a month column of the date-field list: pzsj csny hbsny hssny fbsj hjsj jbsj
    Period,   // a time or period column: qqsj qzsj sj kssj jssj
    Zwcx,     // the signature position "N/M" (zwcx)
};

// The kind of a column from its name and stored type. The date-field list wins over the
// period names; numbers and memos are told by type.
ColumnKind columnkind(std::string_view field, sql::FieldType type);
// The date-field list of the key filters (pzsj, csny, hbsny, hssny, fbsj, hjsj, jbsj).
const std::vector<std::string>& datefields();
// The period columns of the key filters.
const std::vector<std::string>& periodfields();

// ---- key filters --------------------------------------------------------------------------

// The filter a grid or edit box applies, by the group its view belongs to.
enum class KeyFilter {
    None,       // nothing is filtered
    DigitDates, // cgjbqk_xwd, CGVDBRCPY_BKSPY: date-list columns digits only; numbers lose "e"/"E"
    ListGrid,   // every other list grid: memo loses Enter; date-list digits; period digits and
                // "-./"; zwcx digits, "/" and "T" ("t" becomes "T"); numbers lose "e", "E", "-";
                // Ctrl+C passes, Ctrl+V passes unfiltered outside memos
    Numbers,    // cgXSDW_XWJG (the Ⅲ-1 grid over XM_SH_XSDW_NLJG), cgvGZTJ_YQSB,
                // CGRCPY_ZYKCDBBandedTableView1: numbers lose "e", "E", "-"
    EditBox,    // edit boxes bound to fields: Enter moves to the next control; numbers lose
                // "e", "E", "-"
};

// The grid filter of the table a grid shows (name without prefix, any case): DigitDates for
// XM_SH_JBQK_XWD and XM_SH_RCPY_BKSPY, Numbers for XM_SH_XSDW_NLJG, XM_SH_GZTJ_YQSB and
// XM_SH_RCPY_ZYKC, ListGrid for every other list grid, None for the rest.
KeyFilter gridfilter(std::string_view table);

// One key press as the window saw it.
struct KeyPress {
    enum Kind {
        Character, // `text` holds what the key types (UTF-8, usually one character)
        Backspace,
        Enter,
        Copy,      // Ctrl+C
        Paste,     // Ctrl+V
        Other,     // anything else (arrows, function keys ...): always passes
    };
    Kind kind = Character;
    std::string text;
};

struct KeyResult {
    enum Action {
        Pass,        // let the key through unchanged
        Drop,        // swallow it
        Replace,     // type `text` instead
        NextControl, // swallow it and move the focus to the next control (edit boxes)
    };
    Action action = Pass;
    std::string text;
};

// Backspace always passes; so do keys of other kinds unless a rule names them.
KeyResult filterkey(KeyFilter filter, ColumnKind kind, const KeyPress& key);

// ---- validators ---------------------------------------------------------------------------

// The cell validators. Each cell's rule is cellrule(table, field).
enum class Rule {
    None,
    MonthInWindow,      // a month within 2005-01 .. 2009-12
    ApprovalMonth,      // pzsj of page Ⅰ: not after 2009-12-31, at most 50 whole years before it
    OrderMonth,         // dgsj of Ⅷ-2: not after 2009-12-31
    ProjectStart,       // kssj of Ⅳ-1-4 and Ⅶ-3: not after 2009-12-31, before the row's jssj
    ProjectEnd,         // jssj of Ⅳ-1-4 and Ⅶ-3: not before 2005-01-01, after the row's kssj
    LeaderProjectStart, // kssj of a leader's current projects: before the row's jssj
    LeaderProjectEnd,   // jssj of a leader's current projects: after the row's kssj
    BirthMonth,         // csny: 18 to 100 whole years before today
    DegreeMonth,        // hbsny, hssny: not after 2009-12-31, at most 70 whole years before today
    ForeignAttendance,  // gwrs of Ⅶ-1: a whole number not above the row's zrs
    TotalAttendance,    // zrs of Ⅶ-1: a whole number not below the row's gwrs
    Participants,       // ZRS: a whole number > 0 not below the row's cx
    SignatureRank,      // cx: a whole number > 0 not above the row's ZRS
};

// The rule of a cell: table name without prefix (any case) and column (any case).
Rule cellrule(std::string_view table, std::string_view field);

// The row's other values, as text ("" when empty or absent). Stored numbers read back as
// text; a blank number may read as "0".
using RowValues = std::function<std::string(std::string_view field)>;
// RowValues over the current row of a query (the row being edited when it is in Edit/Insert).
RowValues rowof(sql::Query& q);
// RowValues over a map (field names compared without regard to case).
RowValues rowof(const std::map<std::string, std::string>& values);

struct Verdict {
    bool ok = true;
    std::string message; // what the user reads when refused
    std::string value;   // the value to store when accepted (months as "yyyymm")
};

// The statistical window and the format message shared by the date rules.
inline constexpr const char* kDateFormatMessage =
    "所填日期格式错误，请按照“6位数字”格式（“4位年份+2位月份”）填写。如2005年6月请用200506表示。";

// Checks a finished cell. An empty cell passes every rule except Participants and
// SignatureRank. A number of the row counts as filled when it is not empty and not 0: the
// counted columns cannot hold a real 0, and a blank stored number reads back as 0.
Verdict validate(Rule rule, std::string_view typed, const RowValues& row, const Date& today);

// Every value committed to a cell, however it was entered: the characters the cell's key
// filter would drop are refused (a "t" in zwcx becomes "T"), a number must be a plain
// decimal (no exponent; no sign where the filter drops "-") that fits N(width, decimals) - a
// whole number when decimals is 0 - and a text must be representable in GBK and fit `width`
// bytes. On success `value` is the text to store (trimmed for numbers). Run it before the
// cell's validator (which then sees `value`).
struct ColumnSpec {
    ColumnKind kind = ColumnKind::Text;
    sql::FieldType type = sql::FieldType::String;
    int width = 0;    // bytes; 0 = not limited
    int decimals = 0;
};
ColumnSpec columnspec(const sql::Field& field);
Verdict checkcommitted(KeyFilter filter, const ColumnSpec& column, std::string_view text);

// The Ⅷ-2 library boxes, checked on leaving: gczl, zwcs, wwcs, zwdzts, wwdzts take a decimal
// number, sjk, zwqk, wwqk, zwdzqk, wwdzqk a whole number; anything else - empty included - is
// refused with "请输入数字值!". Other field names pass.
Verdict checklibrarybox(std::string_view field, std::string_view text);

// ---- field-change rules -------------------------------------------------------------------

enum class ChangeRule {
    None,
    DegreePointKind, // Ⅰ-1 xwsqd: clears xkzymc; a kind beginning with "一级" fills it with the
                     // first-level discipline ("code-name")
    KeyDiscipline,   // Ⅰ-2 jb: "国家级" sets pzbm to "教育部", anything else clears it
};
// The change rule of a column (table without prefix and column, any case).
ChangeRule changerule(std::string_view table, std::string_view field);

struct FieldSet {
    std::string field;
    std::string value;
};
// The columns to set after `field` of a row took `value`. `firstlevel` is the first-level
// discipline as "yjxkm-yjxkmc" (firstlevelitem()). The sfdtr tick of the person list acts on
// the whole list: see directions.h.
std::vector<FieldSet> changedfields(ChangeRule rule, std::string_view value,
                                    std::string_view firstlevel);
// pzbm of Ⅰ-2 is editable only when jb is not "国家级".
bool pzbmeditable(std::string_view jb);

// "yjxkm-yjxkmc" of the first-level discipline from dm_xkml (a query on modeldb); "" when
// not found or the statement fails.
std::string firstlevelitem(sql::Query& model, const std::string& yjxkm);
// "ejxkm-ejxkmc" of the second-level disciplines under it, in order.
std::vector<std::string> secondlevelitems(sql::Query& model, const std::string& yjxkm);

// ---- calculated columns -------------------------------------------------------------------

enum class Calc {
    StaffTotal,  // XM_SH_XSDW_NLJG rshj = jszs1 + ... + jszs5
    AwardTotal,  // XM_SH_KXYJ_HJQK hjhj = tdj + ydj + edj + sdj + qtj
    YearTotal,   // XM_SH_RCPY_XSS rshj = nd1 + ... + nd5
    KindLabel,   // XM_SH_RCPY_XSS ZSLB, the label of lb
    TitleName,   // XM_SH_RCPY_ZYKC ZYJSZWX, the name of the DM_ZYJSZW code in zyjszw
};

struct CalculatedColumn {
    const char* name; // as the grid names it
    Calc calc;
};
// The calculated columns of a table (without prefix, any case), in grid order.
std::vector<CalculatedColumn> calculatedcolumns(std::string_view table);

// Code -> name of one class of DM_BZJCDM ("DM_ZYJSZW" ...), codes trimmed.
using CodeNames = std::map<std::string, std::string>;
CodeNames loadcodenames(sql::Query& model, const std::string& dmlm);

// The value of a calculated column for a row. Empty numbers count as 0; sums are written as
// plain numbers ("12", "3.5"). `titles` serves TitleName (may be null for the others).
std::string calculate(Calc calc, const RowValues& row, const CodeNames* titles = nullptr);
// The label of a kind code of XM_SH_RCPY_XSS (compared in upper case); "" for any other.
std::string kindlabel(std::string_view lb);

} // namespace form
