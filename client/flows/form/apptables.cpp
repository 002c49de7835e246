/*
 * Defines the fixed catalogue of application tables and the helpers that address rows by the
 * five-column application key. It also holds lookups in the rule tables xm_sh_xt_shjls and
 * xm_sh_xt_zdys, and a max-plus-one number generator. keywhere gives the named-parameter condition
 * that bindkey fills, and stampkey writes the same five values into a row's fields. The catalogue
 * is a static vector searched linearly and without case; renumberable and ownercolumn read its
 * entries. The rule lookups reuse a caller's query, close it before and after use, and turn any
 * exception into a logged default.
 */
#include "client/flows/form/apptables.h"

#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "sql/database.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/textutil.h"


namespace form {

// ---- key --------------------------------------------------------------------------------

std::string keywhere() {
    // The parameter names must stay in step with those bindkey sets.
    return "xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm";
}

void bindkey(sql::Params& params, const AppKey& key) {
    params.set("xmbh", sql::Value{key.xmbh});
    params.set("xxdm", sql::Value{key.xxdm});
    params.set("yjxkm", sql::Value{key.yjxkm});
    params.set("ejxkm", sql::Value{key.ejxkm});
    params.set("sqlbm", sql::Value{key.sqlbm});
}

void bindkey(sql::Query& q, const AppKey& key) {
    bindkey(q.params(), key);
}

void stampkey(sql::Query& q, const AppKey& key) {
    // This order must match kKeyColumns; a key column the query lacks is skipped without error.
    const std::string* values[] = {&key.xmbh, &key.xxdm, &key.yjxkm, &key.ejxkm, &key.sqlbm};
    for (int i = 0; i < 5; ++i)
        if (sql::Field* f = q.findField(kKeyColumns[i])) f->setAsString(*values[i]);
}

std::string querytable(std::string_view component) {
    // The first character of the component is dropped: "xABC" gives "XM_SH_ABC", and an empty
    // component gives "XM_SH_".
    return "XM_SH_" + std::string(component.empty() ? component : component.substr(1));
}

// ---- the tables -------------------------------------------------------------------------

namespace {

using K = TableKind;
using O = Owner;

// The columns are kind, owner, order column, numbered, random and memo. Names and order columns
// differ in case, which is harmless because every lookup ignores case.
const std::vector<TableInfo> kTables = {
    // name                 kind            owner            order    numbered random memo
    {"XM_SH_GZTJ_DGDZQK", K::List, O::Application, "xh", true, false, false},
    {"XM_SH_GZTJ_DGTSQK", K::List, O::Application, "xh", true, false, false},
    {"XM_SH_GZTJ_TSZL", K::SingleRow, O::Application, "", false, false, false},
    {"XM_SH_GZTJ_YQSB", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_GZTJ_ZYSYS", K::SingleRow, O::Application, "", false, false, false},
    {"XM_SH_JBQK_XWD", K::List, O::Application, "", false, true, false},
    {"XM_SH_JBQK_ZDSYS", K::List, O::Application, "", false, true, false},
    {"XM_SH_JBQK_ZDXK", K::List, O::Application, "", false, true, false},
    {"XM_SH_KXYJ_HJQD", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_KXYJ_HJQK", K::Seeded, O::Application, "", false, false, false},
    {"XM_SH_KXYJ_ZZZL", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_RCPY_BKSPY", K::List, O::Application, "xh", true, false, false},
    {"XM_SH_RCPY_BKSZLJJ", K::Narrative, O::Application, "", false, false, true},
    {"XM_SH_RCPY_JXCG", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_RCPY_XSDBCG", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_RCPY_XSS", K::Seeded, O::Application, "lbxh", false, false, false},
    {"XM_SH_RCPY_ZYKC", K::List, O::Application, "XH", true, false, false},
    {"XM_SH_SHYJ", K::Opinion, O::Application, "", false, false, true},
    {"XM_SH_XKFX_DTRCG", K::List, O::Person, "xh", true, false, true},
    {"XM_SH_XKFX_DTRKC", K::List, O::Person, "xh", true, false, false},
    {"XM_SH_XKFX_DTRKYXM", K::List, O::Person, "xh", true, false, true},
    {"XM_SH_XKFX_DTRXS", K::List, O::Person, "", false, false, false},
    {"XM_SH_XKFX_FBLW", K::List, O::Direction, "xh", true, false, true},
    {"XM_SH_XKFX_FXDTR", K::List, O::Direction, "xmxh", true, false, false},
    {"XM_SH_XKFX_KYXM", K::List, O::Direction, "xh", true, false, true},
    {"XM_SH_XKFXJJ", K::Narrative, O::Application, "", false, false, true},
    {"XM_SH_XKJJ", K::Narrative, O::Application, "", false, false, true},
    {"XM_SH_XSDW_NLJG", K::Seeded, O::Application, "", false, false, false},
    {"XM_SH_XSDW_XKFX", K::Directions, O::Application, "fxxh", false, false, false},
    {"XM_SH_XSDW_XWJG", K::SingleRow, O::Application, "", false, false, false},
    {"XM_SH_XSJL_JLXM", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_XSJL_JXBG", K::List, O::Application, "xh", true, false, true},
    {"XM_SH_XSJL_XSHY", K::List, O::Application, "xh", true, false, false},
    {"xm_sh_dwxkhz", K::SingleRow, O::Application, "", false, false, false},
};

} // namespace

const std::vector<TableInfo>& applicationtables() {
    return kTables;
}

const TableInfo* tableinfo(std::string_view name) {
    // This is a linear, case-insensitive search: the first match wins, and an unknown name gives
    // nullptr.
    for (const TableInfo& t : kTables)
        if (text::iequals(t.name, name)) return &t;
    return nullptr;
}

const char* ownercolumn(Owner owner) {
    switch (owner) {
    case Owner::Direction: return "fxnm";
    case Owner::Person: return "dtrnm";
    case Owner::Application: break;
    }
    // Application-owned tables have no owner column and get an empty string.
    return "";
}

bool renumberable(const TableInfo& t) {
    // For example, XM_SH_RCPY_ZYKC ("XH", numbered) qualifies, but XM_SH_XKFX_FXDTR ("xmxh") and
    // XM_SH_RCPY_XSS ("lbxh", not numbered) do not.
    return t.numbered && text::iequals(t.ordercolumn, "xh");
}

// ---- rule tables --------------------------------------------------------------------------

int getmaxrecords(sql::Query& model, std::string_view tablename, std::string_view sqlbm) {
    try {
        model.close();
        // The limits of all matching rules are summed, and the table name is upper-cased to match
        // ywbm.
        model.setSql("select sum(zdjls) from xm_sh_xt_shjls where ywbm=:tablename and "
                     "sqlbm=:sqlbm");
        model.setParam("tablename", sql::Value{text::upper(tablename)});
        model.setParam("sqlbm", sql::Value{std::string(sqlbm)});
        model.open();
        // Without a result row or column, the default of 50 applies; a database error below gives
        // 50 as well.
        if (model.isEmpty() || model.fieldCount() == 0) {
            model.close();
            return 50;
        }
        long long n = model.field(0).asInteger();
        model.close();
        // The 64-bit sum is narrowed to int.
        return static_cast<int>(n);
    } catch (const std::exception& e) {
        writelog("getmaxrecords " + std::string(tablename) + ": " + e.what());
        model.close();
        return 50;
    }
}

int getmaxrecords(const AppContext& ctx, std::string_view tablename) {
    sql::Query q(ctx.model, "qcomm1");
    return getmaxrecords(q, tablename, ctx.key.sqlbm);
}

std::string gettablecaption(sql::Query& model, std::string_view tablename) {
    try {
        model.close();
        // If several captions match, the first row returned is used; no match gives an empty
        // caption.
        model.setSql("select distinct zwbm from xm_sh_xt_zdys where ywbm=:tablename");
        model.setParam("tablename", sql::Value{text::upper(tablename)});
        model.open();
        std::string caption = model.isEmpty() ? std::string() : model.field(0).asString();
        model.close();
        return caption;
    } catch (const std::exception& e) {
        writelog("gettablecaption " + std::string(tablename) + ": " + e.what());
        model.close();
        return {};
    }
}

std::string gettablecaption(const AppContext& ctx, std::string_view tablename) {
    sql::Query q(ctx.model, "qcomm1");
    return gettablecaption(q, tablename);
}

std::optional<long long> getnextnumber(sql::Database& db, std::string_view column,
                                       std::string_view table, std::string* error) {
    // Both names are pasted into the SQL text, so anything other than a plain name is refused
    // before any query runs.
    if (!sql::isplainname(column) || !sql::isplainname(table)) {
        if (error) *error = "not a plain name: " + std::string(column) + ", " + std::string(table);
        return std::nullopt;
    }
    try {
        sql::Query q(&db, "qcomm");
        q.setSql("select max(" + std::string(column) + ") from " + std::string(table));
        q.open();
        // An empty table, a NULL maximum or a blank value starts numbering at 1; otherwise the
        // maximum plus one is returned, so a maximum of 7 gives 8.
        if (q.isEmpty() || q.field(0).isNull() || text::trim(q.field(0).asString()).empty())
            return 1;
        return q.field(0).asInteger() + 1;
    } catch (const std::exception& e) {
        // A failed query gives nullopt, with the error text in *error when one is supplied.
        if (error) *error = e.what();
        return std::nullopt;
    }
}

} // namespace form
