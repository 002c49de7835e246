/*
 * Reads and writes the xt_dwxg change log through a query the caller supplies: recordunitchange
 * inserts one row stamped with the current time, hasunitchange tests whether any row matches an
 * application's five-part key, and clearunitchange deletes those rows. Each call first closes the
 * query and replaces its SQL and parameters, so no state carries over between calls. The two key
 * functions share one filter and one binder, so a clear removes exactly the rows the test found.
 */
#include "common/unitchanges.h"

#include "common/clock.h"
#include "common/log.h"
#include "sql/query.h"

namespace {

// Matches a row by project, unit, both discipline codes and the category code; bindkey fills these
// parameters by the same names.
const char* const kKeyFilter =
    "xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm";

void bindkey(sql::Query& q, const AppKey& key) {
    q.setParam("xmbh", sql::Value{key.xmbh});
    q.setParam("xxdm", sql::Value{key.xxdm});
    q.setParam("yjxkm", sql::Value{key.yjxkm});
    q.setParam("ejxkm", sql::Value{key.ejxkm});
    q.setParam("sqlbm", sql::Value{key.sqlbm});
}

} // namespace

bool recordunitchange(sql::Query& q, const std::string& xmbh, const TCurrentApplication& a) {
    try {
        q.close();
        q.setSql("insert into xt_dwxg (xmbh,xxdm,xkm,xkmc,yjxkm,yjxkmc,ejxkm,ejxkmc,sqlb,sqlbm,"
                 "rq,lhxx) values (:xmbh,:xxdm,:xkm,:xkmc,:yjxkm,:yjxkmc,:ejxkm,:ejxkmc,:sqlb,"
                 ":sqlbm,:rq,:lhxx)");
        // Cleared first so that no parameter of the query's earlier statement stays bound.
        q.params().clear();
        const std::pair<const char*, std::string> values[] = {
            {"xmbh", xmbh},         {"xxdm", a.xxdm},     {"xkm", a.xkm()},
            {"xkmc", a.xkmc()},     {"yjxkm", a.yjxkm},   {"yjxkmc", a.yjxkmc},
            {"ejxkm", a.ejxkm},     {"ejxkmc", a.ejxkmc}, {"sqlb", a.sqlb},
            {"sqlbm", a.sqlbm},     {"lhxx", a.lhxx}};
        for (const auto& [name, value] : values)
            q.setParam(name, sql::Value{value});
        // The change time is stored as text in this fixed format, not as a date value.
        q.setParam("rq",
                   sql::Value{currenttime().toString("yyyy-MM-dd hh:mm:ss").toStdString()});
        q.execSql();
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("recordunitchange: ") + e.what());
        q.close();
        return false;
    }
}

bool hasunitchange(sql::Query& q, const AppKey& key) {
    try {
        q.close();
        q.setSql(std::string("select * from xt_dwxg where ") + kKeyFilter);
        q.params().clear();
        bindkey(q, key);
        q.open();
        // Any matching row counts as a change, however many there are.
        const bool changed = !q.isEmpty();
        q.close();
        return changed;
    } catch (const std::exception& e) {
        writelog("hasunitchange: " + std::string(e.what()));
        q.close();
        return true;
    }
}

void clearunitchange(sql::Query& q, const AppKey& key) {
    try {
        q.close();
        q.setSql(std::string("delete from xt_dwxg where ") + kKeyFilter);
        q.params().clear();
        bindkey(q, key);
        q.execSql();
    } catch (const std::exception& e) {
        writelog("clearunitchange: " + std::string(e.what()));
    }
}
