#include "client/flows/unit/unitapps.h"

#include "common/codelookup.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"

namespace unit {

TCurrentApplication rowapplication(const UnitRow& row, const TLoginSession& login,
                                   sql::Database* model) {
    TCurrentApplication a;
    a.xxdm = row.xxdm;
    a.xxmc = login.xxmc;
    a.sqlbm = row.sqlbm;
    a.sqlb = row.sqlb;
    a.xklb = row.xklb;
    a.lhxx = row.lhxx;
    if (row.sqlbm == "10" || row.sqlbm == "20") {
        a.yjxkm = row.xkm;
        a.yjxkmc = row.xkmc;
        a.ejxkm = "000000";
    } else {
        a.yjxkm = row.xkm.substr(0, 4);
        a.ejxkm = row.xkm;
        a.ejxkmc = row.xkmc;
        if (model) {
            try {
                sql::Query q(model, "qxkmc");
                if (!getxkmc(q, "一级学科", a.yjxkm, row.xxdm, a.yjxkmc)) a.yjxkmc.clear();
            } catch (const std::exception& e) {
                writelog("rowapplication: " + std::string(e.what()));
            }
        }
    }
    a.tablepre = tableprefix(login, a);
    return a;
}

AppContext rowcontext(Tdbmodule& dm, const TLoginSession& login, const UnitRow& row) {
    return makecontext(dm, login, rowapplication(row, login, &dm.DbModel));
}

std::string sheetpath(const AppContext& ctx) {
    return ctx.narrativedir +
           sheet::sheetbase(ctx.key.xmbh, ctx.key.xxdm, ctx.key.yjxkm, ctx.key.ejxkm,
                            ctx.key.sqlbm) +
           ".docx";
}

std::string versiontable(const TLoginSession& login) {
    return login.xmbh + "_" + login.xxdm + "_xm_gg_bbh";
}

bool delbbh(sql::Database& down, const TLoginSession& login, std::string* error) {
    // A unit that never had a version installed has no table: nothing to remove.
    if (!fsx::exists(getFullPath("/downloaddb/") + versiontable(login) + ".dbf")) return true;
    try {
        sql::Params p;
        p.set("xmbh", sql::Value{login.xmbh});
        p.set("dwdm", sql::Value{login.xxdm});
        down.execute("delete from " + versiontable(login) + " where xmbh=:xmbh and XXDM=:dwdm", p);
        return true;
    } catch (const std::exception& e) {
        writelog("delbbh: " + std::string(e.what()));
        if (error) *error = e.what();
        return false;
    }
}

} // namespace unit
