#pragma once
// What the unit's submission, opinion and printing work on: the rows of the unit's list of
// merged applications, the application a row stands for, the unit's version table and the
// wait panel of the unit window.
#include "client/flows/sheet/sheetgen.h"
#include "common/appcontext.h"

#include <string>
#include <vector>

class Tdbmodule;

namespace unit {

// One row of the unit's list (temp_xkshdr, or temp_xkshdr1 for the joint overview).
struct UnitRow {
    std::string state;  // "已导入", "未导入" in the joint overview
    std::string xklb;   // "一级学科" / "二级学科"
    std::string xkm;    // yjxkm for 10 and 20, ejxkm for 11 and 21
    std::string xkmc;
    std::string bz;
    std::string sqlbm, sqlb;
    std::string lhxx;
    std::string xxdm;   // the applying school of the row
    int xh = 0;
    std::string dwsh;   // "已填写审核意见" / "未填写审核意见"
};

// The wait panel of the unit window, with the modes of showprogress.
using Progress = sheet::Progress;

// The application of a row: its school, category, discipline codes and names, partners and
// table prefix (the unit's, `login.dwtablepre`); the school's name is the login unit's. The
// name of the first-level discipline of a second-level row is looked up on `model`.
TCurrentApplication rowapplication(const UnitRow& row, const TLoginSession& login,
                                   sql::Database* model);

// The context of a row's application on the data module's databases.
AppContext rowcontext(Tdbmodule& dm, const TLoginSession& login, const UnitRow& row);

// The unit's summary sheet of an application: narrativedir + sheetbase + ".docx".
std::string sheetpath(const AppContext& ctx);

// The unit's version table in downloaddb: "{xmbh}_{unit}_xm_gg_bbh".
std::string versiontable(const TLoginSession& login);
// delbbh: removes the unit's rows of its version table; the reason goes to `error` (and the
// log) when that fails.
bool delbbh(sql::Database& down, const TLoginSession& login, std::string* error = nullptr);

} // namespace unit
