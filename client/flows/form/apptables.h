#pragma once
// The tables of one discipline application: the five key columns every row carries, the table
// prefix by user level, what kind of table each of the 34 is, the row limits of the rule table,
// the Chinese captions and new internal numbers. QtCore only; no window.
//
// Every statement on application rows filters on the five key columns: build it with
// keywhere() and set the parameters with bindkey(). Table names are never parameters: they are
// written into the statement as prefix + name (both built here, never typed by a user).
#include "common/session.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Tdbmodule;

namespace sql {
class Database;
class Params;
class Query;
} // namespace sql

namespace form {

// ---- the application key ----------------------------------------------------------------

// The key columns in the order the tables hold them.
inline constexpr const char* kKeyColumns[] = {"xmbh", "xxdm", "yjxkm", "ejxkm", "sqlbm"};

struct AppKey {
    std::string xmbh;  // project (LoginSession)
    std::string xxdm;  // applying unit
    std::string yjxkm; // first-level discipline
    std::string ejxkm; // second-level discipline; "000000" for a first-level application
    std::string sqlbm; // category "10", "20", "11", "21"
};

// The key of the application: xmbh of the session; xxdm the application's unit for a unit
// user and the login unit otherwise; discipline codes and category of the application.
AppKey applicationkey(const TLoginSession& session = LoginSession,
                      const TCurrentApplication& app = CurrentApplication);

// "xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm": the filter
// on the key, to follow " where " or " and ". Parameters are set by bindkey().
std::string keywhere();
// Sets the five parameters :xmbh, :xxdm, :yjxkm, :ejxkm, :sqlbm (on a query, by default from
// LoginSession and CurrentApplication).
void bindkey(sql::Params& params, const AppKey& key);
void bindkey(sql::Query& q, const AppKey& key = applicationkey());
// Writes the five key values into the row being inserted or edited of a live query (only the
// key columns the query has).
void stampkey(sql::Query& q, const AppKey& key);

// ---- prefixes, directories, databases ----------------------------------------------------

// The prefix of the application's table set for the session's user level: a discipline user
// ("3") has xmbh_xxdm_xkm_sqlbm_ (xkm the first-level code for 10 and 20, the second-level
// one for 11 and 21); a unit user ("2", "02") and the center ("1") use xmbh + "_" + the login
// unit code + "_", where one table set holds all applications of the unit.
std::string tableprefix(const TLoginSession& session, const TCurrentApplication& app);
// The working directory of the user level as a getFullPath argument: "/xkworkdb/" for a
// discipline user, "/dwworkdb/" for a unit user, "/zxworkdb/" for the center.
std::string workdirsub(const std::string& yhlx);
// Directory of the application's narrative files (with a trailing "/"): xkworkdb/doc/ for a
// discipline user, dwworkdb/doc/ for everyone else.
std::string narrativedir(const std::string& yhlx);
// The data module's database for the user level's working directory.
sql::Database& workdatabase(Tdbmodule& dm, const std::string& yhlx);

// "XM_SH_" + the component name without its first letter: the table a query component of
// the form serves ("qJBQK_XWD" -> "XM_SH_JBQK_XWD", "Qdwxkhz" -> "XM_SH_dwxkhz").
std::string querytable(std::string_view component);

// Everything a flow of the application form needs to reach the application's rows. Tests
// fill it directly; the form fills it with currentcontext().
struct AppContext {
    sql::Database* work = nullptr;  // the application's table set (xkworkdb or dwworkdb)
    sql::Database* model = nullptr; // modeldb: rule tables, code lists, templates
    std::string tablepre;           // prefix of the table set
    AppKey key;
    std::string modeldir;           // modeldb with a trailing "/"
    std::string narrativedir;       // narrative directory with a trailing "/"

    // The stored name of an application table: tablepre + name.
    std::string table(std::string_view name) const { return tablepre + std::string(name); }
    // The stem of the application's narrative files: its own prefix xmbh_xxdm_xkm_sqlbm_, also
    // when its rows live in a unit's table set (whose prefix all its applications share).
    std::string narrativestem() const;
};
// The context of CurrentApplication for the session's user level, on the data module's
// databases. CurrentApplication.tablepre must be set (tableprefix()).
AppContext currentcontext(Tdbmodule& dm);

// ---- the 34 tables --------------------------------------------------------------------------

enum class TableKind {
    List,       // any number of rows
    Seeded,     // category rows made with the table set; the user fills numbers
    SingleRow,  // exactly one row per application (the form adds a missing one, drops extras)
    Directions, // the research directions, written only by the direction operations
    Narrative,  // memo table carried with the set; the form touches none of its columns
    Opinion,    // the unit's review opinion, written by the approval window
};

// What a row hangs on besides the application.
enum class Owner {
    Application,
    Direction, // rows carry the direction's fxnm
    Person,    // rows carry the person's dtrnm
};

struct TableInfo {
    const char* name;        // as spelled in the table-file list
    TableKind kind;
    Owner owner;
    const char* ordercolumn; // display order, ascending; "" = the order the query returns
    bool numbered;           // rows carry gapless order numbers in ordercolumn (1, 2, 3 ...)
                             // that insert and move maintain
    bool randomxh;           // new rows get a random xh 0..9999 that is never shown (page Ⅰ)
    bool memo;               // the table has a memo (.fpt) file
};

// The 34 tables, in the order of the table-file list.
const std::vector<TableInfo>& applicationtables();
// The table of that name (without prefix, any letter case); nullptr when it is none of them.
const TableInfo* tableinfo(std::string_view name);
// "fxnm" for a direction list, "dtrnm" for a person list, "" otherwise.
const char* ownercolumn(Owner owner);
// A list whose order numbers are renumbered 1..n by rearrangexh (an xh list; the person list,
// numbered by xmxh, keeps itself gapless and is not renumbered).
bool renumberable(const TableInfo& t);

// ---- rule-table lookups -------------------------------------------------------------------

// The row limit of a table for a category: the sum of zdjls over the rules of xm_sh_xt_shjls
// for that table (upper-cased) and category. No rule row for them: 0 (no row may be added).
// 50 when the statement fails. `model` is a query on modeldb (closed and reused).
int getmaxrecords(sql::Query& model, std::string_view tablename, std::string_view sqlbm);
// The same for the context's category.
int getmaxrecords(const AppContext& ctx, std::string_view tablename);

// The Chinese name (zwbm) of a table from xm_sh_xt_zdys (the name is upper-cased); "" when
// none is recorded or the statement fails.
std::string gettablecaption(sql::Query& model, std::string_view tablename);
std::string gettablecaption(const AppContext& ctx, std::string_view tablename);

// max(column) + 1 over the whole stored table (prefix included), 1 when the table is empty or
// the maximum is blank. Taken over every row of the file rather than the application's rows
// alone, so a number is unique across a unit's shared table set too (direction narratives are
// named by it). Nothing when the statement fails or a name is not a plain identifier; the
// error text is written to `error` when given.
std::optional<long long> getnextnumber(sql::Database& db, std::string_view column,
                                       std::string_view table, std::string* error = nullptr);

} // namespace form
