/*
 * Checks one application's data against rules read from the model database and writes each finding
 * into temp_check in the work database. CheckEngine::Impl runs fixed phases in order. Each phase
 * reads its rules from xm_sh_xt_zdys or xm_sh_xt_shjls and builds SQL from validated table and
 * column names plus the key's filter. It reports through add(). A failing rule or table is logged
 * and skipped, while a Fatal ends the whole run. The shared routines at the end write single
 * findings, fill the year table, list narrative files, name kinds and record a unit's failed
 * discipline.
 */
#include "client/flows/check/checkengine.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "sql/quote.h"
#include "text/gbk.h"
#include "text/textutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace check {

namespace {

using sql::Value;

// ---- values --------------------------------------------------------------------------------

std::string plainNumber(double v) {
    // Whole values below 1e15 are written as integers, so 3.0 gives "3"; anything else uses up to
    // 15 significant digits, so 2.5 gives "2.5".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string vstr(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return plainNumber(*d);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    // Null gives an empty string.
    return {};
}

// A decimal number written in full (blanks around it allowed); nothing else.
std::optional<double> parseNumber(const std::string& textIn) {
    std::string t = text::trim(textIn);
    if (t.empty()) return std::nullopt;
    double v = 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // std::from_chars takes a leading '-' but not '+', so a '+' is skipped by hand. " +12 " gives
    // 12, while "12a" or "1e999" gives none.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || !std::isfinite(v)) return std::nullopt;
    return v;
}

double vdbl(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    // Text that is not a number counts as 0, as does null.
    if (auto* s = std::get_if<std::string>(&v)) return parseNumber(*s).value_or(0);
    return 0;
}

long long vint(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // Rounded to the nearest whole number, so 2.5 becomes 3.
    return std::llround(vdbl(v));
}

// A column or table name of a rule: a plain name that does not start with a digit.
bool isPlainName(const std::string& s) {
    // These names are pasted into SQL text, so only names passing this test are used.
    return s.size() <= 64 && sql::isplainname(s) && !(s[0] >= '0' && s[0] <= '9');
}

// A table prefix: a plain name, or none.
bool isPrefixText(const std::string& s) {
    return s.empty() || sql::isplainname(s);
}

// One to twenty ASCII letters or digits; a key code that fails stops the run in prepare.
bool isCode(const std::string& s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

bool hasText(const std::string& hay, const std::string& needle) {
    // Only hay is upper-cased, so needle must be given in upper case.
    return text::upper(hay).find(needle) != std::string::npos;
}

// Messages longer than temp_check.JCXM are cut at a character boundary.
std::string fitMessage(const std::string& message) {
    // Length is counted in GBK bytes, not UTF-8 bytes; a message within kMessageBytes is returned
    // untouched.
    std::string raw = gbk::fromUtf8(message);
    if (raw.size() <= kMessageBytes) return message;
    return gbk::toUtf8(gbk::cutGbk(raw, kMessageBytes));
}

// The direction title: bytes 1-5 of the display name (GBK form), the direction's sequence
// number in place of byte 6, then the rest. A name without such a placeholder stays as it is.
std::string directionTitle(const std::string& name, long long fxxh) {
    std::string raw = gbk::fromUtf8(name);
    // The name is left alone when it has fewer than 6 bytes, when its first five bytes do not end
    // on a character boundary, or when byte 6 is not ASCII. The bytes "ABCDE?FG" with fxxh 3 give
    // "ABCDE3FG"; a larger number takes several digits.
    if (raw.size() < 6 || gbk::cutGbk(raw, 5).size() != 5 ||
        static_cast<unsigned char>(raw[5]) >= 0x80)
        return name;
    return gbk::toUtf8(raw.substr(0, 5)) + std::to_string(fxxh) + gbk::toUtf8(raw.substr(6));
}

// ---- statements ----------------------------------------------------------------------------

std::string literalOf(const Value& v) {
    // Null becomes an empty string literal, text is quoted and numbers are written plain.
    if (std::holds_alternative<std::monostate>(v)) return "''";
    if (auto* s = std::get_if<std::string>(&v)) return sql::quote(*s);
    return vstr(v);
}

// The statement with its ":name" parameters written as literals (for the statement trace).
std::string renderStatement(const std::string& text, const sql::Params& params) {
    if (params.empty()) return text;
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Text inside single or double quotes is copied untouched, so a colon in a literal such as
        // '12:30' is never taken for a parameter. A ":name" with no matching parameter is kept
        // too. "xh=:xh" with xh 5 becomes "xh=5". Only the trace sees this text; the query itself
        // still binds the parameters.
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == ':' && i + 1 < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
            std::size_t j = i + 1;
            while (j < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            std::string name = text.substr(i + 1, j - i - 1);
            if (const Value* v = params.find(name)) {
                out += literalOf(*v);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Rows of a select, read whole; column names as the engine reports them.
struct Rows {
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;

    // Names match case-insensitively. A missing column throws sql::Error, which guard treats as an
    // ordinary failure of the unit.
    int col(const std::string& name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (text::iequals(names[i], name)) return static_cast<int>(i);
        throw sql::Error("Column '" + name + "' is missing from the result.");
    }
    const Value& at(std::size_t row, const std::string& name) const {
        return rows[row][static_cast<std::size_t>(col(name))];
    }
    std::string str(std::size_t row, const std::string& name) const {
        return vstr(at(row, name));
    }
    bool empty() const { return rows.empty(); }
    std::size_t size() const { return rows.size(); }
};

// Runs statements on one database, remembering the last one for the log.
class Runner {
public:
    Runner(sql::Database* db, const std::function<void(const std::string&)>* trace,
           std::string* last)
        : q_(db), trace_(trace), last_(last) {}

    // All rows are read into memory and the query is closed before returning. The runner's one
    // query is then free for the next statement while the caller still walks the result.
    Rows select(const std::string& text, const sql::Params& params = {}) {
        note(text, params);
        q_.setSql(text);
        q_.params() = params;
        q_.open();
        Rows r;
        int n = q_.fieldCount();
        for (int i = 0; i < n; ++i)
            r.names.push_back(q_.field(i).name());
        for (q_.first(); !q_.eof(); q_.next()) {
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                row.push_back(q_.field(i).value());
            r.rows.push_back(std::move(row));
        }
        q_.close();
        return r;
    }

    void exec(const std::string& text, const sql::Params& params = {}) {
        note(text, params);
        q_.setSql(text);
        q_.params() = params;
        q_.execSql();
    }

    // The first value of the first row as a whole number; no row or null counts as 0.
    long long count(const std::string& text, const sql::Params& params = {}) {
        Rows r = select(text, params);
        if (r.empty() || r.rows[0].empty()) return 0;
        return vint(r.rows[0][0]);
    }

    sql::Query& query() { return q_; }

private:
    void note(const std::string& text, const sql::Params& params) {
        // lastSql keeps the raw text with its ":name" placeholders for the fault log; the trace,
        // when set, gets the rendered text.
        if (last_) *last_ = text;
        if (trace_ && *trace_) (*trace_)(renderStatement(text, params));
    }

    sql::Query q_;
    const std::function<void(const std::string&)>* trace_;
    std::string* last_;
};

// temp_check is written with these columns only when all five exist.
const char* const kLocationColumns[] = {"WZBM", "WZZD", "WZFXNM", "WZDTRNM", "WZJLXH"};

void writeFinding(Runner& work, const CheckKey& key, int xh, const std::string& messageIn,
                  Level level, const Location& where, bool withLocation) {
    const std::string message = fitMessage(messageIn);
    sql::Params p;
    p.set("sftg", std::string(level == Level::Error ? kErrorSftg : kWarningSftg));
    p.set("cwlx", std::string(level == Level::Error ? kErrorCwlx : kWarningCwlx));
    p.set("jcxm", message);
    p.set("yjxkm", key.yjxkm);
    p.set("ejxkm", key.ejxkm);
    p.set("sqlbm", key.sqlbm);
    // A finding whose kind, message and key already appear in temp_check is not written again,
    // whatever its location. Messages are cut before this comparison, so two long messages that
    // differ only past the cut count as one.
    long long n = work.count("select count(*) from temp_check where sftg=:sftg and jcxm=:jcxm and "
                             "yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm and cwlx=:cwlx",
                             p);
    if (n > 0) return;
    p.set("xh", static_cast<std::int64_t>(xh));
    if (!withLocation) {
        work.exec("insert into temp_check (sftg,xh,jcxm,yjxkm,ejxkm,sqlbm,cwlx) values "
                  "(:sftg,:xh,:jcxm,:yjxkm,:ejxkm,:sqlbm,:cwlx)",
                  p);
        return;
    }
    p.set("wzbm", where.table);
    p.set("wzzd", where.field);
    p.set("wzfxnm", static_cast<std::int64_t>(where.fxnm));
    p.set("wzdtrnm", static_cast<std::int64_t>(where.dtrnm));
    p.set("wzjlxh", static_cast<std::int64_t>(where.row));
    work.exec("insert into temp_check (sftg,xh,jcxm,yjxkm,ejxkm,sqlbm,cwlx,wzbm,wzzd,wzfxnm,"
              "wzdtrnm,wzjlxh) values (:sftg,:xh,:jcxm,:yjxkm,:ejxkm,:sqlbm,:cwlx,:wzbm,:wzzd,"
              ":wzfxnm,:wzdtrnm,:wzjlxh)",
              p);
}

bool hasLocationColumns(Runner& work) {
    // "where 1=2" returns no rows, only the column names.
    Rows r = work.select("select * from temp_check where 1=2");
    for (const char* c : kLocationColumns) {
        bool found = false;
        for (const auto& n : r.names)
            found = found || text::iequals(n, c);
        if (!found) return false;
    }
    return true;
}

struct DocEntry {
    std::string name;
    std::string table; // the memo table the narrative belongs to
    long long fxnm = 0;
};

// Lists one file per direction of the key, named by the key's table prefix and the direction's
// FXNM. The bkpyjj file follows for kinds 20 and 21, then always the XKJJ file. With prefix
// "P_U_0101_20_" and direction 7 this gives "P_U_0101_20_7_XKFXJJ.docx", "P_U_0101_20_bkpyjj.docx"
// and "P_U_0101_20_XKJJ.DOCX".
std::vector<DocEntry> docEntries(const CheckKey& key, const std::string& prefix, Runner& run) {
    const std::string stem = key.tablepre();
    std::vector<DocEntry> out;
    sql::Params p;
    p.set("SQLBM", key.sqlbm);
    p.set("yjxkm", key.yjxkm);
    p.set("ejxkm", key.ejxkm);
    p.set("xmbh", key.xmbh);
    p.set("xxdm", key.xxdm);
    Rows r = run.select("SELECT FXNM FROM " + prefix +
                            "XM_SH_XSDW_XKFX where SQLBM=:SQLBM AND yjxkm=:yjxkm and "
                            "ejxkm=:ejxkm and xmbh=:xmbh and xxdm=:xxdm",
                        p);
    for (std::size_t i = 0; i < r.size(); ++i) {
        long long fxnm = vint(r.rows[i][0]);
        out.push_back({stem + std::to_string(fxnm) + "_XKFXJJ.docx", "XM_SH_XKFXJJ", fxnm});
    }
    if (key.sqlbm == "20" || key.sqlbm == "21")
        out.push_back({stem + "bkpyjj.docx", "XM_SH_RCPY_BKSZLJJ", 0});
    out.push_back({stem + "XKJJ.DOCX", "XM_SH_XKJJ", 0});
    return out;
}

// A rule that names something the engine cannot use (not a plain name, no such column, a bound
// that is no number).
struct BrokenRule : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Findings cannot be recorded: the run stops at once.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// FXNM identifies a direction in the tables, and FXXH is the number directionTitle puts into
// titles.
struct Direction {
    long long fxnm = 0, fxxh = 0;
    std::string xkfx;
};

struct Person {
    long long fxnm = 0;
    std::string xm;
};

enum class Family { Plain, Direction, Leader };

// The three families split rule tables by name: plain tables do not start with XM_SH_XKFX,
// direction tables do but not with XM_SH_XKFX_DTR, and leader tables start with XM_SH_XKFX_DTR.
const char* const kPlainPattern = "YWBM NOT LIKE 'XM_SH_XKFX%'";
const char* const kDirectionPattern =
    "YWBM  LIKE 'XM_SH_XKFX%' and YWBM not LIKE 'XM_SH_XKFX_DTR%'";
const char* const kLeaderPattern = "YWBM  LIKE 'XM_SH_XKFX_DTR%'";

const char* patternOf(Family f) {
    return f == Family::Plain ? kPlainPattern
                              : (f == Family::Direction ? kDirectionPattern : kLeaderPattern);
}

// The family of a table for the date checks, decided by its name.
Family dateFamily(const std::string& ywbm) {
    // Decided by XKFX and DTR appearing anywhere in the upper-cased name, not only at its start as
    // in the SQL patterns.
    if (!hasText(ywbm, "XKFX")) return Family::Plain;
    if (!hasText(ywbm, "DTR")) return Family::Direction;
    return Family::Leader;
}

const char* const kDateMessage = "起止日期格式错误或者不在统计范围内";
// Every year of temp_checky paired with every entry of temp_checkm, both trimmed and joined. The
// date conditions test values against this list, so fillYears must run before them.
const char* const kMonths = "(select trim(years) +trim(months)  from temp_checky y,temp_checkm m)";

} // namespace

// ---- key -----------------------------------------------------------------------------------

std::string CheckKey::xkm() const {
    // The second-level kinds 11 and 21 are keyed by ejxkm, the others by yjxkm.
    return (sqlbm == "11" || sqlbm == "21") ? ejxkm : yjxkm;
}

std::string CheckKey::tablepre() const {
    // xmbh "P", xxdm "U", yjxkm "0101" and kind "10" give "P_U_0101_10_".
    return xmbh + "_" + xxdm + "_" + xkm() + "_" + sqlbm + "_";
}

std::string CheckKey::filter() const {
    // Every value is quoted, so this text can be pasted into the WHERE clause of any application
    // table.
    return "(xmbh=" + sql::quote(xmbh) + " and yjxkm=" + sql::quote(yjxkm) +
           " and ejxkm=" + sql::quote(ejxkm) + " and sqlbm=" + sql::quote(sqlbm) +
           " and xxdm=" + sql::quote(xxdm) + ")";
}

bool isvalidsqlbm(const std::string& sqlbm) {
    return sqlbm == "10" || sqlbm == "11" || sqlbm == "20" || sqlbm == "21";
}

std::string sqlbname(const std::string& sqlbm) {
    if (sqlbm == "10") return "一级学科博士点";
    if (sqlbm == "20") return "一级学科硕士点";
    if (sqlbm == "11") return "二级学科博士点";
    if (sqlbm == "21") return "二级学科硕士点";
    return {};
}

std::string checksqlbname(const std::string& sqlbm) {
    if (sqlbm == "10") return "一级博士";
    if (sqlbm == "11") return "二级博士";
    if (sqlbm == "20") return "一级硕士";
    if (sqlbm == "21") return "二级硕士";
    return {};
}

// ---- the engine ----------------------------------------------------------------------------

struct CheckEngine::Impl {
    CheckSetup s;
    CheckRunState st;
    std::string lastSql;
    Runner work;
    Runner model;
    std::string filter;
    std::string sqlbm;
    std::string like; // SQLBMS LIKE '%code%'
    std::string xsbm; // XSBM + code
    // Number of the next finding; run sets it to 1, and checkxkzdyq takes it from the caller.
    int xh = 1;
    // Set by any finding, warning or error, even one skipped as already present; it decides
    // whether the engine passes.
    bool wrote = false;
    bool errorFindingWritten = false;
    bool locations = false;
    std::string phase;
    // Column sets per upper-cased table name, filled on first use in a run.
    std::map<std::string, std::set<std::string>> workColumns;
    std::map<std::string, std::set<std::string>> modelColumns;
    std::vector<Direction> dirs;
    // Loaded by personList the first time a run needs it; reset by begin.
    std::optional<std::map<long long, Person>> persons;
    // The range last written into temp_checky; {0,-1} is empty, and yearsFilled tells whether the
    // table really holds it.
    std::pair<int, int> years{0, -1};
    bool yearsFilled = false;

    // Both runners share the setup's trace and the one lastSql, so the fault log shows the latest
    // statement on either database.
    explicit Impl(CheckSetup setup)
        : s(std::move(setup)), work(s.work, &s.trace, &lastSql), model(s.model, &s.trace, &lastSql) {}

    // ---- bookkeeping -----------------------------------------------------------------------

    void log(const std::string& line) {
        if (s.log)
            s.log(line);
        else
            writelog(line);
    }

    void begin() {
        // Clears what a previous run left. It does not touch xh, which run or checkxkzdyq sets,
        // nor the stored year range, which the cleared yearsFilled disowns.
        st = {};
        wrote = false;
        errorFindingWritten = false;
        workColumns.clear();
        modelColumns.clear();
        dirs.clear();
        persons.reset();
        yearsFilled = false;
        lastSql.clear();
    }

    void prepare() {
        // Everything checked here ends up in SQL text: the codes go through filter, and the prefix
        // is joined unquoted to table names. It also decides once whether findings carry
        // locations.
        if (!s.model || !s.model->isOpen() || !s.work || !s.work->isOpen())
            throw Fatal("检查所需的数据库未打开");
        const CheckKey& k = s.key;
        if (!isvalidsqlbm(k.sqlbm)) throw Fatal("申报授权类别代码无效：" + k.sqlbm);
        for (const std::string* code : {&k.xmbh, &k.xxdm, &k.yjxkm, &k.ejxkm})
            if (!isCode(*code)) throw Fatal("申报信息的代码无效：" + *code);
        if (!isPrefixText(s.prefix)) throw Fatal("表名前缀无效：" + s.prefix);
        sqlbm = k.sqlbm;
        filter = k.filter();
        // Kind "10" gives " SQLBMS LIKE '%10%'" with a leading space; callers that add their own
        // space strip it with substr(1).
        like = " SQLBMS LIKE " + sql::quote("%" + sqlbm + "%");
        xsbm = "XSBM" + sqlbm;
        try {
            locations = hasLocationColumns(work);
        } catch (const std::exception& e) {
            throw Fatal(std::string("检查结果表temp_check不可用：") + e.what());
        }
    }

    void fault(const std::string& where, const std::exception& e) {
        // Marks the run incomplete and logs the phase, the unit, the message and the last
        // statement text.
        st.errors = true;
        log("检查异常 " + phase + " " + where + "：" + text::trim(e.what()) + "；语句：" + lastSql);
    }

    // Runs one unit of work (a rule, a table); a failure is logged and the run goes on.
    template <class F>
    bool guard(const std::string& where, F&& f) {
        // Returns whether f finished. Fatal is passed on so it can stop the run; every other
        // std::exception, BrokenRule included, is logged through fault.
        try {
            f();
            return true;
        } catch (const Fatal&) {
            throw;
        } catch (const std::exception& e) {
            fault(where, e);
            return false;
        }
    }

    void add(const std::string& message, Level level, const Location& where = {}) {
        try {
            // Any write failure becomes Fatal and stops the run. The number advances and wrote is
            // set even when writeFinding skips a duplicate.
            writeFinding(work, s.key, xh, message, level, where, locations);
        } catch (const std::exception& e) {
            throw Fatal(std::string("检查结果无法写入temp_check：") + e.what());
        }
        ++xh;
        wrote = true;
    }
    void warn(const std::string& m, const Location& w = {}) { add(m, Level::Warning, w); }
    void error(const std::string& m, const Location& w = {}) { add(m, Level::Error, w); }

    // The error finding of an incomplete run, once.
    void finish() {
        // When any unit failed, one error finding carrying kCheckFailedMessage is added, which
        // also makes the run fail.
        if (st.errors && !errorFindingWritten) {
            errorFindingWritten = true;
            error(kCheckFailedMessage);
        }
    }
    bool endRun() {
        // Used when a critical phase failed: the run counts as incomplete and not passed.
        st.errors = true;
        finish();
        return false;
    }

    // ---- names taken from the rules --------------------------------------------------------

    const std::set<std::string>& columnsOf(Runner& run,
                                           std::map<std::string, std::set<std::string>>& cache,
                                           const std::string& table) {
        // Upper-casing the key makes names differing only in case share one entry. Returned
        // references stay valid while the map lives, since std::map never moves its elements.
        std::string key = text::upper(table);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        Rows r = run.select("select * from " + table + " where 1=2");
        std::set<std::string> cols;
        for (const auto& n : r.names)
            cols.insert(text::upper(n));
        return cache.emplace(key, std::move(cols)).first->second;
    }

    // The application table a rule names (prefix + name); its columns.
    const std::set<std::string>& table(const std::string& ywbm) {
        // Rule-named tables are read with the work prefix. A bad name is a BrokenRule; a missing
        // table fails in its probe select.
        if (!isPlainName(ywbm)) throw BrokenRule("规则中的表名无效：" + ywbm);
        return columnsOf(work, workColumns, s.prefix + ywbm);
    }
    const std::set<std::string>& shadow(const std::string& ywbm) {
        if (!isPlainName(ywbm)) throw BrokenRule("规则中的表名无效：" + ywbm);
        return columnsOf(work, workColumns, "TEMP_" + ywbm);
    }
    // A column a rule names, checked against the table it is read from.
    std::string field(const std::set<std::string>& cols, const std::string& ywzdm,
                      const std::string& ywbm) {
        // Blanks around the rule's name are dropped; the name is matched upper-cased but returned
        // with its case kept.
        std::string f = text::trim(ywzdm);
        if (!isPlainName(f) || !cols.count(text::upper(f)))
            throw BrokenRule("规则中的字段无效：" + ywbm + "." + ywzdm);
        return f;
    }
    double bound(const std::string& value, const std::string& what) {
        auto v = parseNumber(value);
        if (!v) throw BrokenRule("规则中的" + what + "不是数值：" + value);
        return *v;
    }

    // ---- directions and persons ------------------------------------------------------------

    const Direction* direction(long long fxnm) const {
        // Null for an FXNM that loadDirections did not find.
        for (const auto& d : dirs)
            if (d.fxnm == fxnm) return &d;
        return nullptr;
    }
    // The direction title of a display name, or the plain name for a row without direction.
    std::string titleFor(const std::string& name, long long fxnm) const {
        const Direction* d = direction(fxnm);
        return d ? directionTitle(name, d->fxxh) : name;
    }
    const std::map<long long, Person>& personList() {
        // Keyed by DTRNM; a person listed more than once keeps the first row.
        if (!persons) {
            persons.emplace();
            Rows r = work.select("select dtrnm,fxnm,xm from " + s.prefix +
                                 "XM_SH_XKFX_FXDTR where " + filter);
            for (std::size_t i = 0; i < r.size(); ++i)
                persons->emplace(vint(r.at(i, "dtrnm")),
                                 Person{vint(r.at(i, "fxnm")), r.str(i, "xm")});
        }
        return *persons;
    }
    std::string leaderRestriction(long long fxnm) const {
        // Limits a count to rows of persons marked as leaders (sfdtr=1) of that direction.
        return " and dtrnm in (select dtrnm from " + s.prefix + "xm_sh_xkfx_fxdtr where " +
               filter + " and fxnm=" + std::to_string(fxnm) + " and sfdtr=1)";
    }

    // The first row a condition selects, to complete a finding's location. Best effort: a
    // failure leaves the location as it is.
    Location locate(Location where, const std::string& source, const std::string& condition) {
        try {
            // Columns are probed on the prefixed table named in where, even when source is a TEMP_
            // copy. Of XH, DTRNM and FXNM, those present are read from the row with the lowest
            // value of the first one. Only fields still zero in where are filled.
            const auto& cols = table(where.table);
            std::vector<std::string> pick;
            for (const char* c : {"XH", "DTRNM", "FXNM"})
                if (cols.count(c)) pick.push_back(c);
            if (pick.empty()) return where;
            std::string list;
            for (const auto& c : pick)
                list += (list.empty() ? "" : ",") + c;
            Rows r = work.select("select top 1 " + list + " from " + source + " where " +
                                 condition + " order by " + pick[0]);
            if (r.empty()) return where;
            for (std::size_t i = 0; i < pick.size(); ++i) {
                long long v = vint(r.rows[0][i]);
                if (pick[i] == "XH" && !where.row) where.row = v;
                if (pick[i] == "DTRNM" && !where.dtrnm) where.dtrnm = v;
                if (pick[i] == "FXNM" && !where.fxnm) where.fxnm = v;
            }
        } catch (const std::exception&) {
        }
        return where;
    }

    // ---- phases ----------------------------------------------------------------------------

    Rows rules(const std::string& sqlText, const std::string& what) {
        Rows r;
        // A rule table that cannot be read is logged and yields no rows, so the phase checks
        // nothing.
        guard(what + " 规则", [&] { r = model.select(sqlText); });
        return r;
    }

    void zdyq() {
        phase = "最低要求";
        std::string xkmlm;
        guard("学科门类", [&] {
            // The discipline category comes from the second-level code for kinds 11 and 21. If the
            // lookup fails, xkmlm stays empty and requirements are looked up with an empty
            // category.
            bool second = sqlbm == "11" || sqlbm == "21";
            std::string name;
            getxkmlm(model.query(), second ? "2" : "1", second ? s.key.ejxkm : s.key.yjxkm,
                     name, xkmlm);
        });
        auto requirement = [&](const std::string& f) {
            // The requirement column must exist in xm_sh_xt_zdyq; with no row for the category and
            // kind the requirement is 0.
            field(columnsOf(model, modelColumns, "xm_sh_xt_zdyq"), f, "xm_sh_xt_zdyq");
            Rows r = model.select("select " + f + " from xm_sh_xt_zdyq where xkmlm=" +
                                  sql::quote(xkmlm) + " and  sqlbm=" + sql::quote(sqlbm));
            return r.empty() ? 0.0 : vdbl(r.rows[0][0]);
        };
        // Type 10 lists alternatives separated by ";" and is met when any one field strictly
        // exceeds its requirement. Type 9 lists fields separated by "\x01", and each must reach
        // its requirement. A value of 3 against a requirement of 3 fails type 10 but passes type
        // 9.
        for (int type : {10, 9}) {
            Rows rs = rules("select distinct ywzdm,zwzdm,ywbm  from xm_sh_xt_zdys where" + like +
                                " AND checktype=" + std::to_string(type),
                            "类型" + std::to_string(type));
            for (std::size_t i = 0; i < rs.size(); ++i) {
                std::string ywbm = text::trim(rs.str(i, "ywbm"));
                std::string zwzdm = rs.str(i, "zwzdm");
                guard(ywbm + "." + rs.str(i, "ywzdm"), [&] {
                    const auto& cols = table(ywbm);
                    std::vector<std::string> fields;
                    for (const auto& piece : splitstr(rs.str(i, "ywzdm"), type == 10 ? ";" : "\x01"))
                        fields.push_back(field(cols, piece, ywbm));
                    bool satisfied = false;
                    for (const auto& f : fields) {
                        Location where{ywbm, text::upper(f)};
                        Rows v = work.select("select " + f + " from " + s.prefix + ywbm +
                                             " where " + filter);
                        // An empty summary table gives a warning per field; for type 10 the
                        // closing shortfall warning follows as well.
                        if (v.empty()) {
                            warn("汇总表中没有任何信息", where);
                            continue;
                        }
                        double value = vdbl(v.rows[0][0]);
                        double req = requirement(f);
                        if (type == 10 ? value > req : value >= req) {
                            satisfied = true;
                            if (type == 10) break;
                        } else if (type == 9) {
                            warn("学科汇总表中" + zwzdm + "小于申报授权的最低要求！", where);
                        }
                    }
                    // One warning for the whole set of alternatives, located at its first field.
                    if (type == 10 && !satisfied)
                        warn("学科汇总表中" + zwzdm + "小于申报授权的最低要求！",
                             {ywbm, text::upper(fields.front())});
                });
            }
        }
    }

    // Phases 3, 5 and 6: tables without rows.
    void emptyTables(Family family) {
        // The plain call runs before loadDirections; the direction and leader calls loop over
        // dirs, so they must come after it.
        phase = family == Family::Plain ? "空表" : (family == Family::Direction ? "方向空表"
                                                                                 : "带头人空表");
        Rows rs = rules("select distinct " + xsbm + ",ywbm from xm_sh_xt_zdys where" + like +
                            " AND " + patternOf(family),
                        phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            std::string name = rs.str(i, xsbm);
            guard(ywbm, [&] {
                table(ywbm);
                std::string base = "select count(*) from " + s.prefix + ywbm + " where " + filter;
                if (family == Family::Plain) {
                    if (work.count(base) == 0) warn(name + "没有任何信息", {ywbm});
                    return;
                }
                for (const auto& d : dirs) {
                    // A direction table is counted by the direction's FXNM, a leader table through
                    // the direction's leaders.
                    std::string restrict = family == Family::Direction
                                               ? " and fxnm=" + std::to_string(d.fxnm)
                                               : leaderRestriction(d.fxnm);
                    if (work.count(base + restrict) == 0)
                        warn(directionTitle(name, d.fxxh) + "没有任何信息", {ywbm, "", d.fxnm});
                }
            });
        }
    }

    void loadDirections() {
        phase = "学科方向";
        Rows r = work.select("select fxnm,fxxh,xkfx from " + s.prefix + "XM_SH_XSDW_XKFX where " +
                             filter);
        dirs.clear();
        for (std::size_t i = 0; i < r.size(); ++i)
            dirs.push_back({vint(r.at(i, "fxnm")), vint(r.at(i, "fxxh")), r.str(i, "xkfx")});
    }

    // Phase 7: each leader's stated graduates against the yearly supervision rows.
    void leaderGraduates() {
        // Each leader's stated numbers pybsby and pyssby must equal the sums of hxwbss and hxwsss
        // over that leader's yearly rows. A leader with no such rows sums to 0.
        phase = "带头人培养人数";
        Rows leaders;
        // If the leaders cannot be read, the phase stops.
        if (!guard("XM_SH_XKFX_FXDTR", [&] {
                leaders = work.select("select xm,dtrnm,pybsby as bs,pyssby as ss,fxnm from " +
                                      s.prefix + "XM_SH_XKFX_FXDTR where sfdtr=1 and " + filter);
            }))
            return;
        for (std::size_t i = 0; i < leaders.size(); ++i) {
            long long dtrnm = vint(leaders.at(i, "dtrnm"));
            long long fxnm = vint(leaders.at(i, "fxnm"));
            std::string xm = leaders.str(i, "xm");
            guard("XM_SH_XKFX_DTRXS " + std::to_string(dtrnm), [&] {
                Rows sum = work.select("select sum(hxwbss) as bs,sum(hxwsss) as ss from " +
                                       s.prefix + "XM_SH_XKFX_DTRXS where dtrnm=" +
                                       std::to_string(dtrnm) + " and " + filter);
                long long bs = sum.empty() ? 0 : vint(sum.at(0, "bs"));
                long long ss = sum.empty() ? 0 : vint(sum.at(0, "ss"));
                if (bs != vint(leaders.at(i, "bs")))
                    warn("学术带头人“" + xm +
                             "” 近五年培养获博士学位总人数与该带头人简况表中“指导研究生情况”不一致",
                         {"XM_SH_XKFX_DTRXS", "HXWBSS", fxnm, dtrnm});
                if (ss != vint(leaders.at(i, "ss")))
                    warn("学术带头人“" + xm +
                             "” 近五年培养获硕士学位总人数与该带头人简况表中“指导研究生情况”不一致",
                         {"XM_SH_XKFX_DTRXS", "HXWSSS", fxnm, dtrnm});
            });
        }
    }

    // Phases 8 to 10: numbers that must exceed a lower bound.
    void lowerBounds(Family family) {
        // A row violates the bound when its value is at most minz, so values must be strictly
        // greater. The SQL uses the parsed number, with " 5 " becoming 5, while the message
        // repeats minz as the rule wrote it.
        phase = "下限";
        Rows rs = rules("select * from xm_sh_xt_zdys where " + like + " AND CHECKTYPE=11 AND " +
                            patternOf(family) + " order by ywbm,zdxh",
                        phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm + "." + rs.str(i, "ywzdm"), [&] {
                std::string f = field(table(ywbm), rs.str(i, "ywzdm"), ywbm);
                std::string minz = rs.str(i, "minz");
                double minv = bound(minz, "下限");
                std::string name = rs.str(i, xsbm);
                std::string zwzdm = rs.str(i, "zwzdm");
                std::string src = s.prefix + ywbm;
                std::string cond = filter + " and " + f + "<=" + plainNumber(minv);
                Location where{ywbm, text::upper(f)};
                if (family == Family::Plain) {
                    if (work.count("select count(*) from " + src + " where " + cond) > 0)
                        warn(name + zwzdm + "应大于" + minz, locate(where, src, cond));
                    return;
                }
                for (const auto& d : dirs) {
                    std::string c = cond + (family == Family::Direction
                                                ? " and fxnm=" + std::to_string(d.fxnm)
                                                : leaderRestriction(d.fxnm));
                    if (work.count("select count(*) from " + src + " where " + c) > 0) {
                        where.fxnm = d.fxnm;
                        warn(directionTitle(name, d.fxxh) + zwzdm + "应大于" + minz,
                             locate(where, src, c));
                    }
                }
            });
        }
    }

    // Phase 11: the narrative documents.
    void narratives() {
        phase = "简介文件";
        // A runner of its own on the work database, sharing trace and lastSql.
        Runner run(s.work, &s.trace, &lastSql);
        std::vector<DocEntry> docs = docEntries(s.key, s.prefix, run);
        std::string dir = s.docdir;
        // A folder without a trailing slash gets one; an empty folder leaves the names relative.
        if (!dir.empty() && dir.back() != '/') dir += '/';
        for (const auto& doc : docs) {
            // Only a regular file counts; a missing file or a directory of that name gives an
            // error finding.
            if (fsx::isRegularFile(dir + doc.name)) continue;
            Location where{doc.table, "", doc.fxnm};
            if (doc.table == "XM_SH_XKFXJJ")
                error("缺少学科方向简介文件", where);
            else if (doc.table == "XM_SH_RCPY_BKSZLJJ")
                error("缺少本科培养简介文件", where);
            else
                error("缺少学科简介文件", where);
        }
    }

    // Phases 12 and 13: two fixed comparisons.
    void fixedComparisons() {
        phase = "固定检查";
        std::string conf = "XM_SH_XSJL_XSHY";
        std::string cond = filter + " and zrs<gwrs ";
        // Both fixed checks are errors: more foreign participants than the total, and total funds
        // below the vertical funds.
        if (work.count("select count(*) from " + s.prefix + conf + " where " + cond) > 0)
            error("表Ⅶ-1中 “参加人员总人数”应大于“国（境）外参加人员数”",
                  locate({conf, "ZRS"}, s.prefix + conf, cond));
        if (work.count("select count(*) from " + s.prefix + "xm_sh_dwxkhz where " + filter +
                       " and kyjf<zxkyjf ") > 0)
            error("学科汇总表中“科研经费”应大于等于“纵向科研经费”", {"XM_SH_DWXKHZ", "KYJF"});
    }

    // Phase 14: one leader per direction.
    void oneLeaderPerDirection() {
        phase = "带头人人数";
        Rows r = work.select("select FXNM ,XKFX from " + s.prefix + "XM_SH_XSDW_XKFX  where " +
                             filter);
        for (std::size_t i = 0; i < r.size(); ++i) {
            long long fxnm = vint(r.at(i, "FXNM"));
            std::string xkfx = r.str(i, "XKFX");
            long long n = work.count("select count(*) from " + s.prefix +
                                     "xm_sh_xkfx_fxdtr where " + filter +
                                     " and fxnm=" + std::to_string(fxnm) + " and sfdtr=1");
            Location where{"XM_SH_XKFX_FXDTR", "SFDTR", fxnm};
            // Each direction needs exactly one leader (sfdtr=1); none and several are separate
            // errors.
            if (n == 0)
                error("学科方向：" + xkfx + ";没有指定学术带头人", where);
            else if (n > 1)
                error("学科方向：" + xkfx + ";学术带头人指定过多", where);
        }
    }

    // Phases 15 and 16: groups of rows equal in every listed field. `source` is the table the
    // rows are read from (the application's table or its TEMP_ copy).
    void duplicates(const std::string& ywbm, const std::string& name, const std::string& source,
                    const std::vector<std::string>& fields) {
        // A DTRNM among the fields takes precedence over an FXNM; with neither, the table is
        // grouped as a whole. A group of more than one row is a duplicate, and with an XH column
        // min(XH) points at its first row.
        std::string list;
        bool byPerson = false, byDirection = false;
        for (const auto& f : fields) {
            list += (list.empty() ? "" : ",") + f;
            byPerson = byPerson || text::iequals(f, "DTRNM");
            byDirection = byDirection || text::iequals(f, "FXNM");
        }
        if (list.empty()) return;
        bool withXh = table(ywbm).count("XH") > 0;
        std::string tail = " from " + source + " WHERE " + filter + " GROUP BY " + list +
                           " HAVING COUNT(*)>1";
        std::string firstRow = withXh ? ",min(XH)" : "";
        if (byPerson) {
            Rows g = work.select("select count(*),DTRNM" + firstRow + tail);
            if (g.empty()) return;
            std::vector<std::pair<long long, long long>> groups; // person, first row
            std::string ids;
            for (std::size_t i = 0; i < g.size(); ++i) {
                // Columns are the count, DTRNM and, with XH, the first row, hence indices 1 and 2.
                long long dtrnm = vint(g.rows[i][1]);
                groups.push_back({dtrnm, withXh ? vint(g.rows[i][2]) : 0});
                ids += (ids.empty() ? "" : ",") + std::to_string(dtrnm);
            }
            // Persons map to directions through leadership only (sfdtr=1); a person leading
            // several directions keeps the first one returned.
            Rows fx = work.select("SELECT distinct FXNM,DTRNM FROM " + s.prefix +
                                  "XM_SH_XKFX_FXDTR where dtrnm in (" + ids +
                                  ") and sfdtr=1 and " + filter);
            std::map<long long, long long> directionOf;
            std::vector<long long> order;
            for (std::size_t i = 0; i < fx.size(); ++i) {
                long long fxnm = vint(fx.at(i, "FXNM"));
                directionOf.emplace(vint(fx.at(i, "DTRNM")), fxnm);
                if (std::find(order.begin(), order.end(), fxnm) == order.end())
                    order.push_back(fxnm);
            }
            // One error per direction, at its first duplicate group in result order; directions
            // follow the order fx returned them.
            for (long long fxnm : order)
                for (const auto& [dtrnm, row] : groups)
                    if (directionOf.count(dtrnm) && directionOf[dtrnm] == fxnm) {
                        error(titleFor(name, fxnm) + "有重复信息", {ywbm, "", fxnm, dtrnm, row});
                        break;
                    }
            // Repeated rows of a person who leads no direction are reported all the same.
            for (const auto& [dtrnm, row] : groups)
                if (!directionOf.count(dtrnm)) {
                    error(name + "有重复信息", {ywbm, "", 0, dtrnm, row});
                    break;
                }
            return;
        }
        if (byDirection) {
            Rows g = work.select("select count(*),FXNM" + firstRow + tail);
            for (std::size_t i = 0; i < g.size(); ++i) {
                long long fxnm = vint(g.rows[i][1]);
                // Each group gets its own error, but writeFinding drops a repeated message, so a
                // direction with several groups is reported once.
                error(titleFor(name, fxnm) + "有重复信息",
                      {ywbm, "", fxnm, 0, withXh ? vint(g.rows[i][2]) : 0});
            }
            return;
        }
        Rows g = work.select("select count(*)" + firstRow + tail);
        // Only the first duplicate group is located.
        if (!g.empty()) error(name + "有重复信息", {ywbm, "", 0, 0, withXh ? vint(g.rows[0][1]) : 0});
    }

    std::vector<std::string> duplicateFields(const std::string& ywbm, bool withMemo,
                                             const std::set<std::string>& cols) {
        // The key columns and XH are never compared; without withMemo, MEMO-typed fields are left
        // out too. Each field must exist in cols, or the table is a BrokenRule.
        Rows fs = model.select("select distinct ywzdm from xm_sh_xt_zdys where " + like +
                               " AND ywbm=" + sql::quote(ywbm) +
                               (withMemo ? "" : "  and lx<>'MEMO'") +
                               "  and YWZDM NOT IN ('XMBH','YJXKM','EJXKM','SQLBM','XXDM','XH')");
        std::vector<std::string> out;
        for (std::size_t i = 0; i < fs.size(); ++i)
            out.push_back(field(cols, fs.str(i, "ywzdm"), ywbm));
        return out;
    }

    void repeatedRows() {
        phase = "重复信息";
        std::string base = "select distinct ywbm," + xsbm + " from xm_sh_xt_zdys where" + like +
                           " AND checktype=20 and ywbm ";
        // Tables of this kind with no MEMO field are compared in place.
        Rows plain = rules(base + "not in (select ywbm from xm_sh_xt_zdys where lx='MEMO') ",
                           phase);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            std::string ywbm = text::trim(plain.str(i, "ywbm"));
            guard(ywbm, [&] {
                auto fields = duplicateFields(ywbm, false, table(ywbm));
                duplicates(ywbm, plain.str(i, xsbm), s.prefix + ywbm, fields);
            });
        }

        // Tables with a MEMO field are compared in TEMP_ copies that hold only this application's
        // rows.
        phase = "重复信息(备注)";
        Rows memo = rules(base + " in (select ywbm from xm_sh_xt_zdys where lx='MEMO') ", phase);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < memo.size(); ++i) {
            std::string ywbm = text::trim(memo.str(i, "ywbm"));
            if (!isPlainName(ywbm)) {
                guard(ywbm, [&] { throw BrokenRule("规则中的表名无效：" + ywbm); });
                // A bad name keeps an empty slot, so names[i] still lines up with memo's row i,
                // whose display name is read later.
                names.emplace_back();
                continue;
            }
            names.push_back(ywbm);
        }
        // Emptying the copies must succeed, or nothing of this phase can be trusted.
        for (const auto& ywbm : names)
            if (!ywbm.empty()) work.exec("delete from TEMP_" + ywbm + " ");
        // copied[i] marks copies whose fill succeeded; only those are compared.
        std::vector<bool> copied(names.size(), false);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& ywbm = names[i];
            if (ywbm.empty()) continue;
            copied[i] = guard(ywbm + " 复制", [&] {
                const auto& src = table(ywbm);
                const auto& dst = shadow(ywbm);
                std::string cols;
                // Only columns present in both tables are copied.
                for (const auto& c : dst)
                    if (src.count(c)) cols += (cols.empty() ? "" : ",") + c;
                work.exec("insert into TEMP_" + ywbm + " (" + cols + ") select " + cols +
                          " from " + s.prefix + ywbm + " where " + filter);
            });
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& ywbm = names[i];
            if (ywbm.empty() || !copied[i]) continue;
            guard(ywbm, [&] {
                auto fields = duplicateFields(ywbm, true, shadow(ywbm));
                duplicates(ywbm, memo.str(i, xsbm), "TEMP_" + ywbm, fields);
            });
        }
    }

    // Phases 17 to 19: text fields that must not be empty.
    void mandatoryTexts(Family family) {
        phase = "必填";
        Rows rs = rules("select * from xm_sh_xt_zdys where " + like +
                            " AND isnull=0 and UPPER(lx) like '%CHAR%' AND " + patternOf(family) +
                            " order by ywbm,zdxh",
                        phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm + "." + rs.str(i, "ywzdm"), [&] {
                std::string f = field(table(ywbm), rs.str(i, "ywzdm"), ywbm);
                std::string name = rs.str(i, xsbm);
                std::string zwzdm = rs.str(i, "zwzdm");
                std::string src = s.prefix + ywbm;
                // Blank after trimming, or null, counts as empty.
                std::string cond = filter + " and (ALLtrim(" + f + ")=='' or " + f + " is null)";
                Location where{ywbm, text::upper(f)};
                if (family == Family::Plain) {
                    if (work.count("select count(*) from " + src + " where " + cond) > 0)
                        error(name + zwzdm + "不允许为空", locate(where, src, cond));
                    return;
                }
                bool persons = text::iequals(ywbm, "XM_SH_XKFX_FXDTR");
                long long type = vint(rs.at(i, "checktype"));
                // In the person table, a type 12 rule checks leaders only and reports under the
                // direction title. Any other type checks all of the direction's persons and names
                // the backbone members of the direction.
                if (family == Family::Direction && persons && type == 12) cond += " and sfdtr=1";
                for (const auto& d : dirs) {
                    std::string c = cond + (family == Family::Direction
                                                ? " and fxnm=" + std::to_string(d.fxnm)
                                                : leaderRestriction(d.fxnm));
                    if (work.count("select count(*) from " + src + " where " + c) == 0) continue;
                    where.fxnm = d.fxnm;
                    Location at = locate(where, src, c);
                    if (family == Family::Direction && persons && type != 12)
                        error(name + "，方向\"" + d.xkfx + "\"中的学术骨干的" + zwzdm + "不允许为空",
                              at);
                    else
                        error(directionTitle(name, d.fxxh) + zwzdm + "不允许为空", at);
                }
            });
        }
    }

    // Phases 20 to 22: how many rows a table, a direction or a person may hold.
    std::string limitText(long long n, long long zxjls, long long zdjls, bool& found) {
        // A count equal to a limit passes. With limits 1 and 5, 7 rows give "记录过多，实际为7项;应小于5项" and
        // 0 rows give "记录过少，实际为0项;应大于1项".
        found = true;
        if (n > zdjls)
            return "记录过多，实际为" + std::to_string(n) + "项;应小于" + std::to_string(zdjls) + "项";
        if (n < zxjls)
            return "记录过少，实际为" + std::to_string(n) + "项;应大于" + std::to_string(zxjls) + "项";
        found = false;
        return {};
    }

    void rowLimits() {
        phase = "记录数";
        // Limits of rules sharing a display name and table are summed.
        Rows rs = rules("select sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from "
                        "xm_sh_xt_shjls where sqlbm=" +
                            sql::quote(sqlbm) + "  and jlxzfs=1 group by zwbm,ywbm",
                        phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm, [&] {
                table(ywbm);
                long long n =
                    work.count("select count(*) from " + s.prefix + ywbm + " where " + filter);
                bool found = false;
                std::string t = limitText(n, vint(rs.at(i, "zxjls")), vint(rs.at(i, "zdjls")), found);
                if (found) error(rs.str(i, "zwbm") + t, {ywbm});
            });
        }

        phase = "方向记录数";
        rs = rules("select sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls "
                   "where sqlbm=" +
                       sql::quote(sqlbm) +
                       "  and jlxzfs=2 and jllbxh='FXNM'  group by zwbm,ywbm",
                   phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm, [&] {
                if (!table(ywbm).count("FXNM")) throw BrokenRule("表中没有FXNM字段：" + ywbm);
                // Only directions with rows form groups, so a direction with no rows is never
                // reported here as having too few.
                Rows g = work.select("select count(*) ,fXNM from " + s.prefix + ywbm + " where " +
                                     filter + " GROUP BY FXNM ");
                for (std::size_t j = 0; j < g.size(); ++j) {
                    long long n = vint(g.rows[j][0]);
                    long long fxnm = vint(g.rows[j][1]);
                    bool found = false;
                    std::string t = limitText(n, vint(rs.at(i, "zxjls")), vint(rs.at(i, "zdjls")),
                                              found);
                    if (!found) continue;
                    const Direction* d = direction(fxnm);
                    std::string zwbm = rs.str(i, "zwbm");
                    // A group of an unknown FXNM is reported with the fallback text "学科方向".
                    error("学科方向：" + (d ? d->xkfx : std::string("学科方向")) + ";" +
                              (d ? directionTitle(zwbm, d->fxxh) : zwbm) + t,
                          {ywbm, "", fxnm});
                }
            });
        }

        phase = "人员记录数";
        rs = rules("select  sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls "
                   "where sqlbm=" +
                       sql::quote(sqlbm) +
                       " and jlxzfs=2 and jllbxh='DTRNM' group by ywbm,zwbm",
                   phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm, [&] {
                if (!table(ywbm).count("DTRNM")) throw BrokenRule("表中没有DTRNM字段：" + ywbm);
                Rows g = work.select("select count(*) ,DTRNM from " + s.prefix + ywbm + " where " +
                                     filter + " GROUP by DTRNM ");
                for (std::size_t j = 0; j < g.size(); ++j) {
                    long long n = vint(g.rows[j][0]);
                    long long dtrnm = vint(g.rows[j][1]);
                    bool found = false;
                    std::string t = limitText(n, vint(rs.at(i, "zxjls")), vint(rs.at(i, "zdjls")),
                                              found);
                    if (!found) continue;
                    // Loaded when the first person over a limit is found.
                    const auto& ps = personList();
                    auto p = ps.find(dtrnm);
                    error("学术骨干：" + (p != ps.end() ? p->second.xm : std::string("学科方向")) +
                              ";" + rs.str(i, "zwbm") + t,
                          {ywbm, "", p != ps.end() ? p->second.fxnm : 0, dtrnm});
                }
            });
        }
    }

    void fillYears(int first, int last) {
        // A repeated range is not rewritten. Clearing yearsFilled first means a failed write
        // forces a rewrite next time.
        if (yearsFilled && years == std::make_pair(first, last)) return;
        yearsFilled = false;
        // One write of the whole years table instead of one per year.
        s.work->begin();
        try {
            work.exec("delete from temp_checky");
            for (int y = first; y <= last; ++y) {
                sql::Params p;
                p.set("years", std::to_string(y));
                work.exec("insert into temp_checky (years) values (:years)", p);
            }
            s.work->commit();
        } catch (...) {
            s.work->rollback();
            throw;
        }
        years = {first, last};
        yearsFilled = true;
    }

    int year(const std::string& v, const std::string& what) {
        // The first four characters must form a number: "2005" gives 2005, while "05" or "20a5" is
        // a BrokenRule.
        std::string y = v.substr(0, 4);
        int r = 0;
        auto [p, ec] = std::from_chars(y.data(), y.data() + y.size(), r);
        if (y.size() != 4 || ec != std::errc() || p != y.data() + y.size())
            throw BrokenRule("规则中的" + what + "不是年份：" + v);
        return r;
    }

    // Reports the rows a date condition selects: once for a plain table, once per direction
    // for direction and leader tables (a row of no known direction under the plain title).
    void reportDates(Family family, const std::string& ywbm, const std::string& plainName,
                     const std::string& displayName, const std::string& fieldName,
                     const std::string& cond, const std::string& message) {
        std::string src = s.prefix + ywbm;
        Location where{ywbm, fieldName};
        if (family == Family::Plain) {
            if (work.count("select count(*) c from " + src + " where " + cond) > 0)
                error(plainName + message, locate(where, src, cond));
            return;
        }
        // fxnms lists each offending direction once, in the order found.
        std::vector<long long> fxnms;
        bool orphan = false;
        std::map<long long, long long> personOf; // fxnm -> a person of that direction
        if (family == Family::Direction) {
            Rows r = work.select("select distinct FXNM from " + src + " where " + cond);
            for (std::size_t i = 0; i < r.size(); ++i)
                fxnms.push_back(vint(r.rows[i][0]));
        } else {
            Rows r = work.select("select distinct DTRNM from " + src + " where " + cond);
            if (r.empty()) return;
            std::string ids;
            for (std::size_t i = 0; i < r.size(); ++i)
                ids += (ids.empty() ? "" : ",") + std::to_string(vint(r.rows[i][0]));
            // Every person counts here, backbone members as well as leaders.
            Rows fx = work.select("SELECT distinct FXNM,DTRNM FROM " + s.prefix +
                                  "XM_SH_XKFX_FXDTR where dtrnm in (" + ids + ") and " + filter);
            std::set<long long> placed;
            for (std::size_t i = 0; i < fx.size(); ++i) {
                long long fxnm = vint(fx.at(i, "FXNM"));
                long long dtrnm = vint(fx.at(i, "DTRNM"));
                placed.insert(dtrnm);
                // For a leader table, the first person found in each direction supplies its
                // location and its narrowed condition.
                if (!personOf.count(fxnm)) {
                    personOf[fxnm] = dtrnm;
                    fxnms.push_back(fxnm);
                }
            }
            // True when some offending person belongs to no direction; that is reported once under
            // the plain display name.
            orphan = placed.size() < r.size();
        }
        for (long long fxnm : fxnms) {
            const Direction* d = direction(fxnm);
            Location at = where;
            at.fxnm = fxnm;
            at.dtrnm = personOf.count(fxnm) ? personOf[fxnm] : 0;
            std::string c = cond + " and " +
                            (family == Family::Direction
                                 ? "fxnm=" + std::to_string(fxnm)
                                 : "dtrnm=" + std::to_string(at.dtrnm));
            // An FXNM not among dirs is reported without a direction title.
            error((d ? directionTitle(displayName, d->fxxh) : displayName) + message,
                  locate(at, src, c));
        }
        if (orphan) error(displayName + message, where);
    }

    // Phase 23: year-months within the years of the rule.
    void yearMonths() {
        phase = "年月";
        Rows rs = rules("select * from xm_sh_xt_zdys where  " + like.substr(1) +
                            " AND checktype=1  order by ywbm,zdxh",
                        phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm + "." + rs.str(i, "ywzdm"), [&] {
                std::string f = field(table(ywbm), rs.str(i, "ywzdm"), ywbm);
                fillYears(year(rs.str(i, "minz"), "起始年"), year(rs.str(i, "maxz"), "终止年"));
                // Flags non-blank values that are not one of the year-months of the rule's range.
                std::string cond = filter + " and " + f + " not in " + kMonths +
                                   " and (not alltrim(" + f + ")=='')";
                reportDates(dateFamily(ywbm), ywbm, rs.str(i, "zwbm"), rs.str(i, xsbm),
                            text::upper(f), cond, kDateMessage);
            });
        }
    }

    // Phases 24 and 25: start and end months of a row.
    void startEnd(int type) {
        phase = type == 5 ? "起止时间" : "统计期起止时间";
        Rows rs = rules("select distinct ywbm," + xsbm + ",zwbm from xm_sh_xt_zdys where  " +
                            like.substr(1) + " AND checktype=" + std::to_string(type) +
                            "  order by ywbm",
                        phase);
        // The range text closes the bracket opened by "(kssj > jssj". A row is flagged when both
        // ends are non-blank and the start is after the end, or either end is not a listed
        // year-month. Type 3 also flags a start or end outside its fixed window.
        std::string range = std::string("(kssj not in ") + kMonths + " ) or (jssj not in " +
                            kMonths + " ))";
        std::string cond = " and (not alltrim(kssj)=='') and (not alltrim(jssj)=='') and (kssj > jssj " +
                           std::string(type == 3 ? "or kssj >'200912' or jssj<'200501' " : " ") +
                           " or " + range;
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm, [&] {
                const auto& cols = table(ywbm);
                // Both columns must exist; KSSJ is only the field named in the location.
                field(cols, "KSSJ", ywbm);
                field(cols, "JSSJ", ywbm);
                // Years 1900 to 2050 bound the months accepted here.
                fillYears(1900, 2050);
                reportDates(dateFamily(ywbm), ywbm, rs.str(i, "zwbm"), rs.str(i, xsbm), "KSSJ",
                            filter + cond, kDateMessage);
            });
        }
    }

    // Phase 26: periods "yyyymm-yyyymm"; a blank period is left to the mandatory checks.
    void periods() {
        phase = "起讫时间";
        Rows rs = rules("select * from xm_sh_xt_zdys where  " + like.substr(1) +
                            " AND checktype=2  order by ywbm,zdxh",
                        phase);
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::string ywbm = text::trim(rs.str(i, "ywbm"));
            guard(ywbm + "." + rs.str(i, "ywzdm"), [&] {
                std::string f = field(table(ywbm), rs.str(i, "ywzdm"), ywbm);
                std::string src = s.prefix + ywbm;
                // Flags a non-blank period whose first six characters come after '201001' or whose
                // last six come before '200501'.
                std::string cond = filter + " and (not alltrim(" + f + ")=='') and (left(alltrim(" +
                                   f + "),6)>'201001' or right(alltrim(" + f + "),6) <'200501')";
                if (work.count("select count(*) from " + src + " where " + cond) > 0)
                    error(rs.str(i, "zwbm") + rs.str(i, "zwzdm") + kDateMessage,
                          locate({ywbm, text::upper(f)}, src, cond));
            });
        }
    }

    // Phases that end the run when they fail.
    template <class F>
    bool critical(F&& f) {
        return guard("", std::forward<F>(f));
    }

    // Phases run in a fixed order. Those inside critical end the run with a failure; the others
    // only mark it incomplete. The result is true only when no finding at all was written, so one
    // warning makes it false.
    bool run() {
        prepare();
        phase = "准备";
        if (s.unitmode) {
            // In unit mode the unit's earlier record for this discipline and kind is removed
            // first; a failure only marks the run incomplete.
            guard(s.prefix + "temp_checkdw", [&] {
                // A joint partner's application has the same code: its row stays.
                sql::Params p;
                p.set("xkm", s.key.xkm());
                p.set("sqlbm", sqlbm);
                p.set("xxdm", s.key.xxdm);
                work.exec("delete from " + s.prefix +
                              "temp_checkdw where xkm=:xkm and sqlbm=:sqlbm and xxdm=:xxdm",
                          p);
            });
        }
        try {
            // temp_check must be emptied; failing here is Fatal.
            work.exec(" delete from  temp_check");
        } catch (const std::exception& e) {
            throw Fatal(std::string("检查结果表temp_check无法清空：") + e.what());
        }
        xh = 1;
        zdyq();
        emptyTables(Family::Plain);
        if (!critical([&] { loadDirections(); })) return endRun();
        emptyTables(Family::Direction);
        emptyTables(Family::Leader);
        leaderGraduates();
        lowerBounds(Family::Plain);
        lowerBounds(Family::Direction);
        lowerBounds(Family::Leader);
        if (!critical([&] { narratives(); })) return endRun();
        if (!critical([&] { fixedComparisons(); })) return endRun();
        if (!critical([&] { oneLeaderPerDirection(); })) return endRun();
        if (!critical([&] { repeatedRows(); })) return endRun();
        mandatoryTexts(Family::Plain);
        mandatoryTexts(Family::Direction);
        mandatoryTexts(Family::Leader);
        rowLimits();
        yearMonths();
        startEnd(5);
        startEnd(3);
        periods();
        finish();
        return !wrote;
    }
};

CheckEngine::CheckEngine(CheckSetup setup) : d(std::make_unique<Impl>(std::move(setup))) {}
CheckEngine::~CheckEngine() = default;

// A Fatal is caught here and kept in state().fatal, which callers check before trusting the
// result.
bool CheckEngine::checkxkxx() {
    d->begin();
    try {
        return d->run();
    } catch (const Fatal& e) {
        d->st.fatal = e.what();
        d->log("检查中止：" + d->st.fatal);
        return false;
    }
}

// Runs only the minimum-requirement phase, continuing the caller's numbering and handing back the
// next number even on a fatal stop. temp_check is not emptied, so these findings join those
// already there.
bool CheckEngine::checkxkzdyq(int& xh) {
    d->begin();
    try {
        d->prepare();
        d->xh = xh;
        d->zdyq();
        d->finish();
        xh = d->xh;
        return !d->wrote;
    } catch (const Fatal& e) {
        d->st.fatal = e.what();
        d->log("检查中止：" + d->st.fatal);
        xh = d->xh;
        return false;
    }
}

const CheckRunState& CheckEngine::state() const {
    return d->st;
}

// ---- shared routines -----------------------------------------------------------------------

void addcheckresult(sql::Database& work, const CheckKey& key, int xh, const std::string& message,
                    Level level, const Location& where) {
    // Probes the location columns on every call, with no trace or statement log.
    Runner run(&work, nullptr, nullptr);
    writeFinding(run, key, xh, message, level, where, hasLocationColumns(run));
}

void initcheckyears(int first, int last, sql::Query& query) {
    // Unlike fillYears, this runs without a transaction; the parameters are cleared before each
    // statement.
    query.setSql("delete from temp_checky");
    query.params().clear();
    query.execSql();
    query.setSql("insert into temp_checky (years) values (:years)");
    for (int y = first; y <= last; ++y) {
        query.params().clear();
        query.setParam("years", std::to_string(y));
        query.execSql();
    }
}

std::vector<std::string> getdoclist(const CheckKey& key, const std::string& prefix,
                                    sql::Query& query) {
    // Runs on the given query's database and returns only the file names.
    Runner run(query.database(), nullptr, nullptr);
    std::vector<std::string> out;
    for (auto& e : docEntries(key, prefix, run))
        out.push_back(std::move(e.name));
    return out;
}

void setchecksqlb(sql::Query& query) {
    // The four statements take no parameters, so stale ones are cleared first; rows with any other
    // code keep their sqlb.
    query.params().clear();
    for (const char* code : {"10", "11", "20", "21"}) {
        query.setSql("update temp_check set sqlb=" + sql::quote(checksqlbname(code)) +
                     " where sqlbm=" + sql::quote(code));
        query.execSql();
    }
}

bool getxkmlm(sql::Query& query, const std::string& codetype, const std::string& code,
              std::string& name, std::string& xkmlm) {
    // "一级学科" or "1" selects the first-level column, anything else the second-level one. The tsxk
    // lookup sets only xkmlm; name is set only by the getxkml fallback.
    bool first = codetype == "一级学科" || codetype == "1";
    query.setSql(std::string("select distinct xkmlm from xm_sh_xt_tsxk where ") +
                 (first ? "yjxkm" : "ejxkm") + "=:xkm");
    query.params().clear();
    query.setParam("xkm", code);
    query.open();
    if (!query.isEmpty()) {
        xkmlm = text::trim(query.field(0).asString());
        query.close();
        return true;
    }
    query.close();
    std::string xkmlmc;
    if (!getxkml(query, first ? "1" : "2", code, xkmlmc, xkmlm)) return false;
    name = xkmlmc;
    return true;
}

void recordunitcheckstate(sql::Database& work, const std::string& dwtablepre,
                          const CheckKey& key, const std::string& xkmc, const std::string& sqlb) {
    // The prefix is joined into the table name, so anything but a plain name is refused.
    if (!isPrefixText(dwtablepre)) throw sql::Error("invalid table prefix " + dwtablepre);
    Runner run(&work, nullptr, nullptr);
    sql::Params p;
    p.set("sftg", std::string(kErrorSftg));
    // Only an error-level finding counts; warnings alone leave no record.
    bool failed = run.count("select count(*) from temp_check where sftg=:sftg", p) > 0;
    p.clear();
    p.set("xkm", key.xkm());
    p.set("sqlbm", key.sqlbm);
    p.set("xmbh", key.xmbh);
    p.set("xxdm", key.xxdm);
    // A repeated check replaces the discipline's row rather than adding another.
    run.exec("delete  from " + dwtablepre +
                 "temp_checkdw where XMBH=:XMBH and xxdm=:xxdm and xkm=:xkm and sqlbm=:sqlbm",
             p);
    // After the delete, a passed discipline has no row.
    if (!failed) return;
    p.set("xkmc", xkmc);
    p.set("xwsydwm", key.xxdm);
    p.set("sftg", std::string(kErrorSftg));
    p.set("xh", std::int64_t{0});
    p.set("sjxm", std::string());
    p.set("jcxm", std::string("有错误"));
    p.set("sqlb", sqlb);
    run.exec(" insert into " + dwtablepre +
                 "temp_checkdw (xkm,xkmc,sqlbm,xmbh,xxdm,sftg,xh,sjxm,jcxm,sqlb) values "
                 "(:xkm,:xkmc,:sqlbm,:xmbh,:xwsydwm,:sftg,:xh,:sjxm,:jcxm,:sqlb) ",
             p);
}

bool preparecheckwork(const std::string& modeldir, const std::string& workdir,
                      const std::string& prefix, bool unitmode, bool freshresults,
                      std::string& reason) {
    struct Copy {
        std::string from, to;
        bool always;
    };
    // Each file is copied only when missing from the work folder, except temp_check when
    // freshresults asks for a fresh copy.
    std::vector<Copy> copies = {{"temp_check.dbf", "temp_check.dbf", freshresults},
                                {"temp_checky.dbf", "temp_checky.dbf", false},
                                {"temp_checkm.dbf", "temp_checkm.dbf", false}};
    for (const auto& name : fsx::listFiles(modeldir, "temp_XM_SH_*.dbf"))
        copies.push_back({name, name, false});
    for (const auto& name : fsx::listFiles(modeldir, "temp_XM_SH_*.fpt"))
        copies.push_back({name, name, false});
    // In the work folder the unit's table takes the prefix; in the model folder it keeps its plain
    // name.
    if (unitmode) copies.push_back({"temp_checkdw.dbf", prefix + "temp_checkdw.dbf", false});
    for (const auto& c : copies) {
        std::string to = fsx::join(workdir, c.to);
        if (!c.always && fsx::exists(to)) continue;
        // A memo file goes with its table: copied when the table is.
        if (text::iendsWith(c.to, ".fpt") && fsx::exists(to)) continue;
        std::string from = fsx::resolvePath(fsx::join(modeldir, c.from));
        if (!fsx::copyFile(from, to)) {
            // reason names the model folder and the file, and the remaining copies are not
            // attempted.
            reason = "无法从" + modeldir + "复制" + c.from;
            return false;
        }
    }
    return true;
}

} // namespace check
