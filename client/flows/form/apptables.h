#pragma once
// The tables of one discipline application: the five key columns every row carries, the table
// prefix by user level, what kind of table each of the 34 is, the row limits of the rule table,
// the Chinese captions and new internal numbers. QtCore only; no window.
//
// Every statement on application rows filters on the five key columns: build it with
// keywhere() and set the parameters with bindkey(). Table names are never parameters: they are
// written into the statement as prefix + name (both built here, never typed by a user).
#include "common/appcontext.h"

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

// The application key and context live in common/appcontext.h, for every flow.
using ::AppContext;
using ::AppKey;
using ::applicationkey;
using ::makecontext;
using ::narrativedir;
using ::tableprefix;
using ::workdatabase;
using ::workdirsub;

// "xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm": the filter
// on the key, to follow " where " or " and ". Parameters are set by bindkey().
std::string keywhere();
// Sets the five parameters :xmbh, :xxdm, :yjxkm, :ejxkm, :sqlbm.
void bindkey(sql::Params& params, const AppKey& key);
void bindkey(sql::Query& q, const AppKey& key);
// Writes the five key values into the row being inserted or edited of a live query (only the
// key columns the query has).
void stampkey(sql::Query& q, const AppKey& key);

// "XM_SH_" + the component name without its first letter: the table a query component of
// the form serves ("qJBQK_XWD" -> "XM_SH_JBQK_XWD", "Qdwxkhz" -> "XM_SH_dwxkhz").
std::string querytable(std::string_view component);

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
