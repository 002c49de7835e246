/*
 * Decides what a value typed or imported into the application form may be, and what the form
 * derives from it. columnkind and gridfilter classify a column by field name and type and a grid
 * by its table; filterkey applies the grid's per-character filter to each keystroke, and
 * checkcommitted applies the same filter to a finished value, then checks numbers against the
 * column's decimals and width and text against GBK and the column's byte width. cellrule picks a
 * per-table, per-field Rule, and validate checks a value against it and against other fields of
 * the same row, read through a RowValues accessor built by rowof. Field-change rules, the subject
 * lookups, the code names and the calculated columns complete the form's behaviour; the lookups
 * close and reuse the query they are given.
 */
#include "client/flows/form/fieldrules.h"

#include "text/gbk.h"
#include "text/textutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace form {

namespace {

using namespace std::chrono;

// Only ASCII 0-9; a full-width digit is some other character here.
bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

// False on an empty text, so every caller that needs digits also refuses an empty value.
bool alldigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isdigit);
}

// Case-insensitive, so field names match however the table spells them.
bool inlist(const std::vector<std::string>& list, std::string_view name) {
    for (const auto& n : list)
        if (text::iequals(n, name)) return true;
    return false;
}

// The UTF-8 characters of a text, one string each (an invalid byte stands alone).
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte alone: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4, and a stray continuation byte or any other byte stands alone. For
        // example, a lead byte of 0xE4 starts a 3-byte character. Continuation bytes are not
        // checked.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off at the end of the text takes only the bytes that remain, so the last
        // piece never reaches past the text.
        n = std::min(n, s.size() - i);
        out.emplace_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// ---- dates ----------------------------------------------------------------------------------

const Date kWindowStart{year{2005}, January, day{1}};
// Both bounds are inclusive, and the messages below spell the same bounds out in their text, so
// moving a bound means rewording them too.
const Date kWindowEnd{year{2009}, December, day{31}};

const char* kOutsideWindow =
    "所填日期不在统计范围内，统计时间范围为2005年1月1日至2009年12月31日";
const char* kBeforeWindowEnd = "所填日期不在统计范围内，统计时间范围为2009年12月31日之前";
const char* kUntilWindowEnd = "所填日期不在统计范围内，统计时间范围到2009年12月31日止";
const char* kStartAfterEnd = "所填日期为开始时间，不应大于结束时间";
const char* kEndBeforeStart = "所填日期为结束时间，不应小于开始时间";

// A non-empty text that getdatefromstr reads.
bool readdate(std::string_view t, Date& d) {
    std::string s = text::trim(t);
    if (s.empty()) return false;
    // The date only moves into `d` once getdatefromstr has read it, so a failed read leaves `d` as
    // the caller set it.
    Date parsed{year{0}, January, day{1}};
    if (!getdatefromstr(s, parsed)) return false;
    d = parsed;
    // `d` is overwritten even when the parsed date is not a real calendar date; the result is then
    // false.
    return d.ok();
}

int monthindex(const Date& d) {
    // A month's position on one scale, year * 12 + month, so months can be compared while ignoring
    // the day; March of some year is 3 more than that year times 12.
    return static_cast<int>(d.year()) * 12 + static_cast<int>(static_cast<unsigned>(d.month()));
}

std::string yyyymm(const Date& d) {
    // The stored form of a month is six digits, year then month: the fourth month of 1963 becomes
    // "196304".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()));
    return buf;
}

// Whole years of 365.25 days from `from` to `to` (negative when `to` is earlier).
long long wholeyears(const Date& from, const Date& to) {
    // Day difference divided by 365.25 and floored: 730 days gives 1.998, so 1 year; one day
    // earlier gives -0.0027, which floors to -1.
    auto days = (sys_days{to} - sys_days{from}).count();
    return static_cast<long long>(std::floor(static_cast<double>(days) / 365.25));
}

Verdict refuse(std::string message) {
    Verdict v;
    v.ok = false;
    v.message = std::move(message);
    return v;
}

// The value in an accepted Verdict is what the caller stores, which is why validators return
// trimmed text or yyyymm rather than what was typed.
Verdict accept(std::string value) {
    Verdict v;
    v.value = std::move(value);
    return v;
}

// ---- numbers ---------------------------------------------------------------------------------

// A whole number written with digits only.
bool readwhole(std::string_view t, long long& n) {
    std::string s = text::trim(t);
    // Signs, points and more than 15 digits are refused, so the value always fits a long long and
    // from_chars cannot fail.
    if (!alldigits(s) || s.size() > 15) return false;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return true;
}

// A stored number of the row, read leniently ("3", "3.0", "  3").
bool readstored(std::string_view t, double& n) {
    std::string s = text::trim(t);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole trimmed text must be consumed: "3.0" reads as 3, while "3a" is unreadable.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A number of the row counts as filled when it is there and not 0.
bool filled(const RowValues& row, std::string_view field, double& n) {
    // A missing accessor, an empty or unreadable field, or a 0 all count as not filled, and
    // cross-field checks against that field are then skipped.
    return row && readstored(row(field), n) && n != 0;
}

std::string plainnumber(double v) {
    // Whole values below 1e15 print without a point; anything else prints with six decimals and
    // trailing zeros trimmed, so 2.5 becomes "2.500000" and then "2.5".
    if (std::fabs(v - std::round(v)) < 1e-9 && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(std::llround(v)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// ---- rules of the cells -----------------------------------------------------------------------

struct CellRule {
    const char* table;
    const char* field;
    Rule rule;
};

// Looked up by cellrule, first match wins; each (table, field) pair occurs once, and a field gets
// a different rule in different tables, as zrs does in XM_SH_XSJL_XSHY.
const CellRule kCellRules[] = {
    {"XM_SH_XKFX_DTRCG", "sj", Rule::MonthInWindow},
    {"XM_SH_XKFX_FBLW", "fbsj", Rule::MonthInWindow},
    {"XM_SH_KXYJ_ZZZL", "sj", Rule::MonthInWindow},
    {"XM_SH_KXYJ_HJQD", "hjsj", Rule::MonthInWindow},
    {"XM_SH_RCPY_JXCG", "hjsj", Rule::MonthInWindow},
    {"XM_SH_RCPY_XSDBCG", "sj", Rule::MonthInWindow},
    {"XM_SH_XSJL_XSHY", "jbsj", Rule::MonthInWindow},
    {"XM_SH_XSJL_JXBG", "sj", Rule::MonthInWindow},
    {"XM_SH_JBQK_XWD", "pzsj", Rule::ApprovalMonth},
    {"XM_SH_JBQK_ZDXK", "pzsj", Rule::ApprovalMonth},
    {"XM_SH_JBQK_ZDSYS", "pzsj", Rule::ApprovalMonth},
    {"XM_SH_GZTJ_DGTSQK", "dgsj", Rule::OrderMonth},
    {"XM_SH_GZTJ_DGDZQK", "dgsj", Rule::OrderMonth},
    {"XM_SH_XKFX_KYXM", "kssj", Rule::ProjectStart},
    {"XM_SH_XSJL_JLXM", "kssj", Rule::ProjectStart},
    {"XM_SH_XKFX_KYXM", "jssj", Rule::ProjectEnd},
    {"XM_SH_XSJL_JLXM", "jssj", Rule::ProjectEnd},
    {"XM_SH_XKFX_DTRKYXM", "kssj", Rule::LeaderProjectStart},
    {"XM_SH_XKFX_DTRKYXM", "jssj", Rule::LeaderProjectEnd},
    {"XM_SH_XKFX_FXDTR", "csny", Rule::BirthMonth},
    {"XM_SH_XKFX_FXDTR", "hbsny", Rule::DegreeMonth},
    {"XM_SH_XKFX_FXDTR", "hssny", Rule::DegreeMonth},
    {"XM_SH_XSJL_XSHY", "gwrs", Rule::ForeignAttendance},
    {"XM_SH_XSJL_XSHY", "zrs", Rule::TotalAttendance},
    {"XM_SH_XKFX_FBLW", "zrs", Rule::Participants},
    {"XM_SH_XKFX_KYXM", "zrs", Rule::Participants},
    {"XM_SH_KXYJ_ZZZL", "zrs", Rule::Participants},
    {"XM_SH_KXYJ_HJQD", "zrs", Rule::Participants},
    {"XM_SH_RCPY_JXCG", "zrs", Rule::Participants},
    {"XM_SH_XKFX_DTRCG", "cx", Rule::SignatureRank},
    {"XM_SH_XKFX_FBLW", "cx", Rule::SignatureRank},
    {"XM_SH_XKFX_KYXM", "cx", Rule::SignatureRank},
    {"XM_SH_KXYJ_ZZZL", "cx", Rule::SignatureRank},
    {"XM_SH_KXYJ_HJQD", "cx", Rule::SignatureRank},
    {"XM_SH_RCPY_JXCG", "cx", Rule::SignatureRank},
};

// The list grids of the second filter group (every list grid but the five named elsewhere).
const char* kListGridTables[] = {
    "XM_SH_JBQK_ZDXK",  "XM_SH_JBQK_ZDSYS",  "XM_SH_XKFX_FXDTR",  "XM_SH_XKFX_DTRCG",
    "XM_SH_XKFX_DTRKYXM", "XM_SH_XKFX_DTRXS", "XM_SH_XKFX_DTRKC", "XM_SH_XKFX_FBLW",
    "XM_SH_XKFX_KYXM",  "XM_SH_KXYJ_ZZZL",   "XM_SH_KXYJ_HJQK",   "XM_SH_KXYJ_HJQD",
    "XM_SH_RCPY_XSS",   "XM_SH_RCPY_JXCG",   "XM_SH_RCPY_XSDBCG", "XM_SH_XSJL_XSHY",
    "XM_SH_XSJL_JXBG",  "XM_SH_XSJL_JLXM",   "XM_SH_GZTJ_DGTSQK", "XM_SH_GZTJ_DGDZQK",
};

} // namespace

// ---- column kinds -------------------------------------------------------------------------------

const std::vector<std::string>& datefields() {
    // Fields of these names are ColumnKind::DateList, unless their type makes them Memo or Number
    // first.
    static const std::vector<std::string> list = {"pzsj", "csny", "hbsny", "hssny",
                                                  "fbsj", "hjsj", "jbsj"};
    return list;
}

const std::vector<std::string>& periodfields() {
    static const std::vector<std::string> list = {"qqsj", "qzsj", "sj", "kssj", "jssj"};
    return list;
}

// The order matters: the storage type wins over the name, so an Integer field named pzsj is a
// Number, and only text fields are classified by name.
ColumnKind columnkind(std::string_view field, sql::FieldType type) {
    using T = sql::FieldType;
    if (type == T::Memo) return ColumnKind::Memo;
    if (type == T::Integer || type == T::Float) return ColumnKind::Number;
    if (inlist(datefields(), field)) return ColumnKind::DateList;
    if (inlist(periodfields(), field)) return ColumnKind::Period;
    if (text::iequals(field, "zwcx")) return ColumnKind::Zwcx;
    return ColumnKind::Text;
}

// ---- key filters --------------------------------------------------------------------------------

KeyFilter gridfilter(std::string_view table) {
    // Tables named nowhere get KeyFilter::None, which keeps every character; KeyFilter::EditBox
    // never comes from here.
    if (text::iequals(table, "XM_SH_JBQK_XWD") || text::iequals(table, "XM_SH_RCPY_BKSPY"))
        return KeyFilter::DigitDates;
    if (text::iequals(table, "XM_SH_XSDW_NLJG") || text::iequals(table, "XM_SH_GZTJ_YQSB") ||
        text::iequals(table, "XM_SH_RCPY_ZYKC"))
        return KeyFilter::Numbers;
    for (const char* t : kListGridTables)
        if (text::iequals(table, t)) return KeyFilter::ListGrid;
    return KeyFilter::None;
}

namespace {

enum class CharAction { Keep, Drop, Upper };

// What a filter does with one typed character in a column of the kind.
CharAction filterchar(KeyFilter filter, ColumnKind kind, std::string_view ch) {
    // A character only counts as a digit when it is a single byte, so multi-byte characters never
    // pass as digits.
    const bool digit = ch.size() == 1 && isdigit(ch[0]);
    const bool exponent = ch == "e" || ch == "E";
    switch (filter) {
    case KeyFilter::None:
        return CharAction::Keep;
    case KeyFilter::DigitDates:
        // Under DigitDates, date columns take digits only, and number columns lose only an
        // exponent letter, so a minus sign survives.
        if (kind == ColumnKind::DateList) return digit ? CharAction::Keep : CharAction::Drop;
        if (kind == ColumnKind::Number) return exponent ? CharAction::Drop : CharAction::Keep;
        return CharAction::Keep;
    case KeyFilter::ListGrid:
        switch (kind) {
        case ColumnKind::DateList:
            return digit ? CharAction::Keep : CharAction::Drop;
        case ColumnKind::Period:
            return digit || ch == "-" || ch == "." || ch == "/" ? CharAction::Keep
                                                                : CharAction::Drop;
        case ColumnKind::Zwcx:
            // A lower-case t is kept but upper-cased, so "1t" becomes "1T".
            if (ch == "t") return CharAction::Upper;
            return digit || ch == "/" || ch == "T" ? CharAction::Keep : CharAction::Drop;
        case ColumnKind::Number:
            // List grids drop the minus sign, so negative numbers cannot be typed there.
            return exponent || ch == "-" ? CharAction::Drop : CharAction::Keep;
        default:
            return CharAction::Keep;
        }
    case KeyFilter::Numbers:
    case KeyFilter::EditBox:
        if (kind == ColumnKind::Number)
            return exponent || ch == "-" ? CharAction::Drop : CharAction::Keep;
        return CharAction::Keep;
    }
    // Only reached for a KeyFilter value outside the enumerators.
    return CharAction::Keep;
}

} // namespace

// Keys other than characters, and paste, pass with the default result. Enter moves on in an edit
// box and is dropped in list-grid memos. Characters are filtered one by one: an unchanged key
// passes as it is, a fully dropped one is dropped, and anything else is replaced by what remains.
// For example, "1t/x" in a list-grid Zwcx column becomes "1T/".
KeyResult filterkey(KeyFilter filter, ColumnKind kind, const KeyPress& key) {
    KeyResult r;
    switch (key.kind) {
    case KeyPress::Backspace:
    case KeyPress::Other:
    case KeyPress::Copy:
    case KeyPress::Paste:
        return r;
    case KeyPress::Enter:
        if (filter == KeyFilter::EditBox) r.action = KeyResult::NextControl;
        else if (filter == KeyFilter::ListGrid && kind == ColumnKind::Memo)
            r.action = KeyResult::Drop;
        return r;
    case KeyPress::Character:
        break;
    }
    std::string out;
    bool changed = false;
    for (const std::string& ch : characters(key.text)) {
        switch (filterchar(filter, kind, ch)) {
        case CharAction::Keep:
            out += ch;
            break;
        case CharAction::Upper:
            out += text::upper(ch);
            changed = true;
            break;
        case CharAction::Drop:
            changed = true;
            break;
        }
    }
    // Nothing was dropped or upper-cased, so the key goes through untouched.
    if (!changed) return r;
    if (out.empty()) {
        r.action = KeyResult::Drop;
    } else {
        r.action = KeyResult::Replace;
        r.text = out;
    }
    return r;
}

// ---- validators ---------------------------------------------------------------------------------

Rule cellrule(std::string_view table, std::string_view field) {
    // A linear, case-insensitive scan of kCellRules; a pair that is not listed has no rule and any
    // value passes validate.
    for (const CellRule& c : kCellRules)
        if (text::iequals(c.table, table) && text::iequals(c.field, field)) return c.rule;
    return Rule::None;
}

RowValues rowof(sql::Query& q) {
    // Captures the query by reference: it must outlive the accessor, and each call reads the
    // query's current record, so moving the query changes the row. A missing or null field reads
    // as "".
    return [&q](std::string_view field) -> std::string {
        sql::Field* f = q.findField(std::string(field));
        if (!f || f->isNull()) return {};
        return f->asString();
    };
}

RowValues rowof(const std::map<std::string, std::string>& values) {
    // Keys are upper-cased so that lookups ignore case; of two keys differing only in case, the
    // one later in the map's order overwrites the other.
    std::map<std::string, std::string> upperkeys;
    for (const auto& [k, v] : values)
        upperkeys[text::upper(k)] = v;
    return [upperkeys](std::string_view field) -> std::string {
        auto it = upperkeys.find(text::upper(field));
        return it == upperkeys.end() ? std::string() : it->second;
    };
}

namespace {

// The month in the row's `field`, when it holds a readable one.
bool rowmonth(const RowValues& row, std::string_view field, Date& d) {
    return row && readdate(row(field), d);
}

// Only called with non-empty trimmed text. An unreadable date is refused with the date-format
// message; otherwise the rule's bounds apply, and an accepted date is stored as yyyymm, which
// drops the day.
Verdict validatemonth(Rule rule, std::string_view typed, const RowValues& row,
                      const Date& today) {
    Date d{};
    if (!readdate(typed, d)) return refuse(kDateFormatMessage);
    const sys_days day{d};
    Date other{};
    switch (rule) {
    case Rule::MonthInWindow:
        // Compared by whole days against both inclusive bounds of the window.
        if (day < sys_days{kWindowStart} || day > sys_days{kWindowEnd})
            return refuse(kOutsideWindow);
        break;
    case Rule::ApprovalMonth:
        // Not after the window's end, and no more than 50 whole years before it.
        if (day > sys_days{kWindowEnd} || wholeyears(d, kWindowEnd) > 50)
            return refuse(kBeforeWindowEnd);
        break;
    case Rule::OrderMonth:
        if (day > sys_days{kWindowEnd}) return refuse(kBeforeWindowEnd);
        break;
    case Rule::ProjectStart:
    case Rule::LeaderProjectStart:
        // Only ProjectStart is bounded by the window; the leader's projects skip that check but
        // keep the comparison with the end month.
        if (rule == Rule::ProjectStart && day > sys_days{kWindowEnd})
            return refuse(kOutsideWindow);
        // The start month must be strictly earlier than the row's end month: with the same month
        // index for both, the start is refused. An empty or unreadable jssj skips this check.
        if (rowmonth(row, "jssj", other) && monthindex(other) <= monthindex(d))
            return refuse(kStartAfterEnd);
        break;
    case Rule::ProjectEnd:
    case Rule::LeaderProjectEnd:
        if (rule == Rule::ProjectEnd && day < sys_days{kWindowStart})
            return refuse(kOutsideWindow);
        // The mirror of the start check: an end month equal to or earlier than the row's start
        // month is refused.
        if (rowmonth(row, "kssj", other) && monthindex(other) >= monthindex(d))
            return refuse(kEndBeforeStart);
        break;
    case Rule::BirthMonth:
        break; // handled by the caller
    case Rule::DegreeMonth:
        if (day > sys_days{kWindowEnd}) return refuse(kUntilWindowEnd);
        // More than 70 whole years before `today` is refused as implausible.
        if (wholeyears(d, today) > 70) return refuse("所填日期逻辑不正确，请查看");
        break;
    default:
        break;
    }
    return accept(yyyymm(d));
}

} // namespace

// Works on the trimmed text. For date and attendance rules an empty value is accepted as empty,
// while Participants and SignatureRank refuse it because readwhole fails on empty text. Rule::None
// returns the value untrimmed.
Verdict validate(Rule rule, std::string_view typed, const RowValues& row, const Date& today) {
    const std::string t = text::trim(typed);
    const bool empty = t.empty();
    long long n = 0;
    double other = 0;
    switch (rule) {
    case Rule::None:
        return accept(std::string(typed));
    case Rule::BirthMonth: {
        if (empty) return accept({});
        Date d{};
        long long age = 0;
        // The age in whole years up to `today` must lie in 18..100 inclusive; the assignment
        // inside the condition only runs after a successful read.
        if (!readdate(t, d) || (age = wholeyears(d, today)) < 18 || age > 100)
            return refuse("请输入正确的出生年月.例如196304");
        return accept(yyyymm(d));
    }
    case Rule::MonthInWindow:
    case Rule::ApprovalMonth:
    case Rule::OrderMonth:
    case Rule::ProjectStart:
    case Rule::ProjectEnd:
    case Rule::LeaderProjectStart:
    case Rule::LeaderProjectEnd:
    case Rule::DegreeMonth:
        if (empty) return accept({});
        return validatemonth(rule, t, row, today);
    case Rule::ForeignAttendance:
        if (empty) return accept({});
        if (!readwhole(t, n)) return refuse("请输入数字！");
        // Refused only when the total is filled and smaller than this count, so equal counts pass.
        if (filled(row, "zrs", other) && other < static_cast<double>(n))
            return refuse("“参加人员总人数”应大于“国（境）外参加人员数”");
        return accept(t);
    case Rule::TotalAttendance:
        if (empty) return accept({});
        if (!readwhole(t, n)) return refuse("请输入数字！");
        // The mirror of ForeignAttendance: a filled foreign count above this total is refused.
        if (filled(row, "gwrs", other) && other > static_cast<double>(n))
            return refuse("“参加人员总人数”应大于“国（境）外参加人员数”");
        return accept(t);
    case Rule::Participants:
        if (!readwhole(t, n) || n <= 0) return refuse("参与人数请输入大于0的整数！");
        // A filled signature rank above the participant count is refused; equal values pass.
        if (filled(row, "cx", other) && other > static_cast<double>(n))
            return refuse("参与人数应大于署名次序！");
        return accept(t);
    case Rule::SignatureRank:
        if (!readwhole(t, n) || n <= 0) return refuse("署名次序请输入大于0的整数！");
        if (filled(row, "zrs", other) && other < static_cast<double>(n))
            return refuse("署名次序应小于参与人数！");
        return accept(t);
    }
    // Only reached for a Rule value outside the enumerators.
    return accept(std::string(typed));
}

// ---- committed values ---------------------------------------------------------------------------

ColumnSpec columnspec(const sql::Field& field) {
    ColumnSpec c;
    c.type = field.dataType();
    c.kind = columnkind(field.name(), c.type);
    c.width = field.size();
    c.decimals = field.decimals();
    return c;
}

namespace {

// Kinds other than Number and Zwcx can only lose characters under the date filters, so they get
// the date-format message.
const char* refusedcharmessage(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Number: return "请输入数字！";
    case ColumnKind::Zwcx: return "署名情况只能填写数字、“/”和“T”！";
    default: return kDateFormatMessage;
    }
}

// Accepts an optional leading minus, only where `negatives` allows it, then digits with at most
// one point and digits on at least one side: ".5" and "5." pass, "." does not. With 0 decimals, a
// fraction of zeros only is allowed ("3.00").
Verdict checknumber(const ColumnSpec& c, const std::string& t, bool negatives) {
    if (t.empty()) return accept({});
    std::string_view s = t;
    bool negative = false;
    if (s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (negative && !negatives) return refuse("请输入数字！");
    std::size_t point = s.find('.');
    std::string_view whole = s.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
    bool digits = (whole.empty() || alldigits(whole)) && (fraction.empty() || alldigits(fraction));
    if (!digits || (whole.empty() && fraction.empty())) return refuse("请输入数字！");
    if (c.decimals == 0 && fraction.find_first_not_of('0') != std::string_view::npos)
        return refuse("请输入整数！");
    // The value is formatted with the column's decimals and must fit its width. A leading zero is
    // dropped when that makes it fit: with width 3, "0.25" becomes ".25" and passes, and "-0.25"
    // can become "-.25".
    if (c.width > 0) {
        // The stored form: rounded to the column's decimals, right-aligned in its width.
        double v = 0;
        std::string plain(s);
        if (plain.front() == '.') plain.insert(0, "0");
        std::from_chars(plain.data(), plain.data() + plain.size(), v);
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", c.decimals, negative ? -v : v);
        std::string stored = buf;
        if (static_cast<int>(stored.size()) > c.width && stored.rfind("0.", 0) == 0)
            stored.erase(0, 1);
        else if (static_cast<int>(stored.size()) > c.width && stored.rfind("-0.", 0) == 0)
            stored.erase(1, 1);
        if (static_cast<int>(stored.size()) > c.width) return refuse("数值超出范围，请重新输入！");
    }
    // The accepted value is the trimmed input, not the rounded form measured above.
    return accept(t);
}

} // namespace

// Runs the keystroke filter over the whole value, but a character the filter would drop refuses
// the value instead of being removed. Upper-cased characters stay upper-cased.
Verdict checkcommitted(KeyFilter filter, const ColumnSpec& column, std::string_view input) {
    std::string value;
    for (const std::string& ch : characters(input)) {
        switch (filterchar(filter, column.kind, ch)) {
        case CharAction::Keep:
            value += ch;
            break;
        case CharAction::Upper:
            value += text::upper(ch);
            break;
        case CharAction::Drop:
            return refuse(refusedcharmessage(column.kind));
        }
    }
    if (column.kind == ColumnKind::Number) {
        // Negatives are allowed exactly under the filters that keep '-' in number columns, so
        // typing and committing agree.
        const bool negatives = filter == KeyFilter::None || filter == KeyFilter::DigitDates;
        return checknumber(column, text::trim(value), negatives);
    }
    // A character that does not survive the round trip through GBK cannot be stored.
    if (gbk::toUtf8(gbk::fromUtf8(value)) != value)
        return refuse("所填内容含有无法保存的字符，请修改！");
    // Width is counted in GBK bytes without trailing spaces, so a width of 10 holds 5 Chinese
    // characters; memo fields have no limit.
    if (column.kind != ColumnKind::Memo && column.width > 0 &&
        gbk::byteLength(text::trimRight(value)) > static_cast<std::size_t>(column.width))
        return refuse("所填内容超出本栏长度，本栏最多可填" + std::to_string(column.width) +
                      "个字节（一个汉字占2个字节）！");
    return accept(value);
}

// Whole-count fields take digits only, so an empty value is refused. Decimal fields split at the
// first point, so "12.5" passes while "1.2.3" and "." are refused. Other fields pass untrimmed.
Verdict checklibrarybox(std::string_view field, std::string_view input) {
    static const char* kDecimal[] = {"gczl", "zwcs", "wwcs", "zwdzts", "wwdzts"};
    static const char* kWhole[] = {"sjk", "zwqk", "wwqk", "zwdzqk", "wwdzqk"};
    const std::string t = text::trim(input);
    for (const char* f : kWhole)
        if (text::iequals(f, field)) {
            if (!alldigits(t)) return refuse("请输入数字值!");
            return accept(t);
        }
    for (const char* f : kDecimal)
        if (text::iequals(f, field)) {
            std::size_t point = t.find('.');
            std::string_view whole = std::string_view(t).substr(0, point);
            std::string_view fraction =
                point == std::string::npos ? std::string_view{} : std::string_view(t).substr(point + 1);
            bool ok = (whole.empty() || alldigits(whole)) &&
                      (fraction.empty() || alldigits(fraction)) &&
                      !(whole.empty() && fraction.empty());
            if (!ok) return refuse("请输入数字值!");
            return accept(t);
        }
    return accept(std::string(input));
}

// ---- field-change rules -------------------------------------------------------------------------

ChangeRule changerule(std::string_view table, std::string_view field) {
    if (text::iequals(table, "XM_SH_JBQK_XWD") && text::iequals(field, "xwsqd"))
        return ChangeRule::DegreePointKind;
    if (text::iequals(table, "XM_SH_JBQK_ZDXK") && text::iequals(field, "jb"))
        return ChangeRule::KeyDiscipline;
    return ChangeRule::None;
}

// For a degree point, xkzymc takes `firstlevel` when the trimmed value starts with the prefix
// tested here, and is emptied otherwise. For a key discipline, pzbm is filled only on the exact
// value pzbmeditable tests, and emptied otherwise.
std::vector<FieldSet> changedfields(ChangeRule rule, std::string_view value,
                                    std::string_view firstlevel) {
    const std::string v = text::trim(value);
    switch (rule) {
    case ChangeRule::DegreePointKind:
        return {{"xkzymc", v.rfind("一级", 0) == 0 ? std::string(firstlevel) : std::string()}};
    case ChangeRule::KeyDiscipline:
        return {{"pzbm", v == "国家级" ? "教育部" : ""}};
    case ChangeRule::None:
        break;
    }
    return {};
}

bool pzbmeditable(std::string_view jb) {
    // Locked exactly when changedfields fills pzbm, so the filled name cannot then be edited.
    return text::trim(jb) != "国家级";
}

// Closes and reuses the caller's query, so whatever it held is gone afterwards. Returns the first
// row's "code-name" text with trailing spaces removed, and "" when there is no row or anything
// throws.
std::string firstlevelitem(sql::Query& model, const std::string& yjxkm) {
    try {
        model.close();
        model.setSql("select distinct yjxkm+'-'+yjxkmc as yjxkmc from dm_xkml where yjxkm=:yjxkm");
        model.setParam("yjxkm", sql::Value{yjxkm});
        model.open();
        std::string item = model.isEmpty() ? std::string() : text::trimRight(model.field(0).asString());
        model.close();
        return item;
    } catch (const std::exception&) {
        model.close();
        return {};
    }
}

// Ordered by the concatenated text; if something throws partway through, the items read so far are
// returned.
std::vector<std::string> secondlevelitems(sql::Query& model, const std::string& yjxkm) {
    std::vector<std::string> items;
    try {
        model.close();
        model.setSql("select distinct ejxkm+'-'+ejxkmc c from dm_xkml where yjxkm=:yjxkm order by c");
        model.setParam("yjxkm", sql::Value{yjxkm});
        model.open();
        for (model.first(); !model.eof(); model.next())
            items.push_back(text::trimRight(model.field(0).asString()));
        model.close();
    } catch (const std::exception&) {
        model.close();
    }
    return items;
}

// ---- calculated columns -------------------------------------------------------------------------

std::vector<CalculatedColumn> calculatedcolumns(std::string_view table) {
    // Tables not listed have no calculated columns.
    if (text::iequals(table, "XM_SH_XSDW_NLJG")) return {{"rshj", Calc::StaffTotal}};
    if (text::iequals(table, "XM_SH_KXYJ_HJQK")) return {{"hjhj", Calc::AwardTotal}};
    if (text::iequals(table, "XM_SH_RCPY_XSS"))
        return {{"ZSLB", Calc::KindLabel}, {"rshj", Calc::YearTotal}};
    if (text::iequals(table, "XM_SH_RCPY_ZYKC")) return {{"ZYJSZWX", Calc::TitleName}};
    return {};
}

// Ordered by the numeric value of xssx; codes and names are trimmed, and for a duplicate code
// emplace keeps the first name. An error gives the names read so far.
CodeNames loadcodenames(sql::Query& model, const std::string& dmlm) {
    CodeNames names;
    try {
        model.close();
        model.setSql("select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm=:dmlm\n  order by  v");
        model.setParam("dmlm", sql::Value{dmlm});
        model.open();
        for (model.first(); !model.eof(); model.next())
            names.emplace(text::trim(model.field(0).asString()), text::trim(model.field(1).asString()));
        model.close();
    } catch (const std::exception&) {
        model.close();
    }
    return names;
}

std::string kindlabel(std::string_view lb) {
    // Matched case-insensitively after trimming; an unknown kind gives "".
    const std::string u = text::upper(text::trim(lb));
    if (u == "SSZS") return "硕士招生人数";
    if (u == "SSSY") return "硕士授予学位人数";
    if (u == "BSZS") return "博士招生人数";
    if (u == "BSSY") return "博士授予学位人数";
    return {};
}

std::string calculate(Calc calc, const RowValues& row, const CodeNames* titles) {
    // Empty or unreadable fields count as 0: the values 3, "" and "2.5" sum to 5.5, printed
    // through plainnumber.
    auto sum = [&](std::initializer_list<const char*> fields) {
        double total = 0;
        for (const char* f : fields) {
            double v = 0;
            if (row && readstored(row(f), v)) total += v;
        }
        return plainnumber(total);
    };
    switch (calc) {
    case Calc::StaffTotal: return sum({"jszs1", "jszs2", "jszs3", "jszs4", "jszs5"});
    case Calc::AwardTotal: return sum({"tdj", "ydj", "edj", "sdj", "qtj"});
    case Calc::YearTotal: return sum({"nd1", "nd2", "nd3", "nd4", "nd5"});
    case Calc::KindLabel: return row ? kindlabel(row("lb")) : std::string();
    case Calc::TitleName: {
        // Looks up the trimmed zyjszw code; no table, no row or an unknown code gives "".
        if (!titles || !row) return {};
        auto it = titles->find(text::trim(row("zyjszw")));
        return it == titles->end() ? std::string() : it->second;
    }
    }
    return {};
}

} // namespace form
