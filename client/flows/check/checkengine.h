#pragma once
// The check engine: decides from the rule tables of the model whether one discipline's
// application is complete and consistent, and writes every finding into temp_check of the work
// database. An error ("未通过"/"错误") blocks the export, a warning ("待确认"/"警告") does not.
//
// The engine takes everything it needs explicitly (the two databases, the application key, the
// table prefix and the narrative folder), so the command-line checker runs it without a window,
// a settings file or the center. The client's flows make the same from an application's
// context.
#include "common/appcontext.h"
#include "sql/database.h"
#include "sql/query.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace check {

// The two levels of a finding; each is a fixed pair of pass status and result type.
inline constexpr const char* kErrorSftg = "未通过";
inline constexpr const char* kErrorCwlx = "错误";
inline constexpr const char* kWarningSftg = "待确认";
inline constexpr const char* kWarningCwlx = "警告";
enum class Level { Error, Warning };

// The finding a run ends with when a rule, a table or a statement failed: the check is then not
// complete, and an incomplete check must never let an export through.
inline constexpr const char* kCheckFailedMessage = "检查时出现异常，详见日志";

// Widest message temp_check.JCXM holds (bytes of GBK); longer messages are cut at a character
// boundary before they are compared and stored, so repeated messages stay recognisable.
inline constexpr std::size_t kMessageBytes = 254;

// Where a finding was made, kept in the location columns of temp_check (WZBM, WZZD, WZFXNM,
// WZDTRNM, WZJLXH) so that the form can bring its place into view. Zero means "none".
struct Location {
    Location() = default;
    Location(std::string t, std::string f = {}, long long fx = 0, long long dt = 0, long long r = 0)
        : table(std::move(t)), field(std::move(f)), fxnm(fx), dtrnm(dt), row(r) {}

    std::string table;   // application table without prefix, e.g. "XM_SH_XKFX_FBLW"
    std::string field;   // column, upper-case; empty when the finding concerns the table
    long long fxnm = 0;  // direction
    long long dtrnm = 0; // person
    long long row = 0;   // xh of the first row concerned
};

// The application being checked.
struct CheckKey {
    std::string xmbh, xxdm, yjxkm, ejxkm, sqlbm;

    // The discipline code that names the application: yjxkm for 10 and 20, ejxkm for 11 and 21.
    std::string xkm() const;
    // xmbh_xxdm_xkm_sqlbm_: the application's own table prefix and the stem of its narratives.
    std::string tablepre() const;
    // The discipline filter every data statement carries, each value quoted.
    std::string filter() const;
};

// True for the four application categories "10", "11", "20", "21".
bool isvalidsqlbm(const std::string& sqlbm);
// The category names of the application form ("一级学科博士点" …) and of the findings
// ("一级博士" …); empty for an unknown code.
std::string sqlbname(const std::string& sqlbm);
std::string checksqlbname(const std::string& sqlbm);

struct CheckSetup {
    sql::Database* model = nullptr; // rule and code tables (modeldb)
    sql::Database* work = nullptr;  // the application's tables, temp_check and the work tables
    CheckKey key;
    std::string prefix;             // table prefix: the application's or the unit's
    std::string docdir;             // narrative folder, with or without a final "/"
    bool unitmode = false;          // unit tables: the discipline's temp_checkdw row is removed
    // Diagnostics, one line per call; writelog when not set.
    std::function<void(const std::string&)> log;
    // Every statement the engine runs, with its parameters written as literals (benchmarks).
    std::function<void(const std::string&)> trace;
};

// The outcome of a run beyond "passed": why it could not check at all.
struct CheckRunState {
    bool errors = false; // a rule, table or statement failed; logged, error finding written
    std::string fatal;   // findings could not be recorded (no usable temp_check, bad key …)
};

class CheckEngine {
public:
    explicit CheckEngine(CheckSetup setup);
    ~CheckEngine();
    CheckEngine(const CheckEngine&) = delete;
    CheckEngine& operator=(const CheckEngine&) = delete;

    // The whole check of one discipline; true when it wrote no finding. temp_check is emptied
    // first; in unit mode the discipline's row of prefix + temp_checkdw is removed.
    bool checkxkxx();
    // The minimum requirements alone (rule types 10 and 9) with the caller's running number,
    // which advances for every finding. temp_check is not emptied (the unit export collects
    // every discipline's findings under one count). True when it wrote no finding.
    bool checkxkzdyq(int& xh);

    const CheckRunState& state() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---- routines shared with the export and the unit window -----------------------------------

// Writes one finding unless temp_check already holds the same message with the same status and
// type for the same discipline. Throws sql::Error when temp_check cannot be read or written.
void addcheckresult(sql::Database& work, const CheckKey& key, int xh, const std::string& message,
                    Level level, const Location& where = {});
// Empties temp_checky and fills it with the years first..last (none when last < first).
void initcheckyears(int first, int last, sql::Query& query);
// Names of the narrative documents the application must have: one
// stem + fxnm + "_XKFXJJ.docx" per direction, stem + "bkpyjj.docx" for categories 20 and 21,
// then stem + "XKJJ.DOCX" (stem = the application's own prefix; names compared without regard
// to case). `prefix` names the tables the directions are read from. Throws sql::Error.
std::vector<std::string> getdoclist(const CheckKey& key, const std::string& prefix,
                                    sql::Query& query);
// Fills temp_check.sqlb from sqlbm ("一级博士", "二级博士", "一级硕士", "二级硕士").
void setchecksqlb(sql::Query& query);
// The discipline category of a code: the exceptions of xm_sh_xt_tsxk first, then the
// catalogue. `codetype` "一级学科" or "1" looks the code up as a first-level code. `name` gets
// the category's name when the catalogue answered. Database errors escape.
bool getxkmlm(sql::Query& query, const std::string& codetype, const std::string& code,
              std::string& name, std::string& xkmlm);

// The unit's record of failed checks, prefix + temp_checkdw: one row ("未通过", xh 0,
// jcxm "有错误") when temp_check holds an error, otherwise the discipline's row removed.
// `xkmc` and `sqlb` are the discipline's and the category's names. Throws sql::Error.
void recordunitcheckstate(sql::Database& work, const std::string& dwtablepre,
                          const CheckKey& key, const std::string& xkmc, const std::string& sqlb);

// Copies from the model folder the work tables a check writes that the work folder lacks:
// temp_check, temp_checky, temp_checkm, the TEMP_ tables of the repeated-row check and, in unit
// mode, prefix + temp_checkdw. `freshresults` replaces temp_check even when present. False
// (with the reason) when a table that is missing could not be copied.
bool preparecheckwork(const std::string& modeldir, const std::string& workdir,
                      const std::string& prefix, bool unitmode, bool freshresults,
                      std::string& reason);

// ---- the client's entry (an application's context) -----------------------------------------

// The key of the context's application.
CheckKey checkkey(const AppContext& ctx);
// The setup for the context's application: its work database and table-set prefix, the model
// database, the narrative folder and the user level's mode.
CheckSetup clientchecksetup(const AppContext& ctx);

} // namespace check
