#pragma once
// An installation with the built model and the data module opened as pelrun opens it, a
// discipline or unit session, and one application whose tables are created from the model and
// filled row by row through SQL.
#include "client/flows/form/apptables.h"
#include "client/flows/sheet/sheetrules.h"
#include "common/installation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "ui/scriptedport.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sheettest {

inline const char* const kXmbh = "SH2009";
inline const char* const kUnit = "10001";

class SheetSession {
public:
    // yhlx "3" discipline user, "2" unit user; the application of category `sqlbm` in
    // discipline 0812 (081203 for the second-level categories).
    explicit SheetSession(const std::string& yhlx = "3", const std::string& sqlbm = "10",
                          const std::string& lhxx = "", const std::string& unit = kUnit,
                          const std::string& unitname = "北京大学") {
        for (const auto& e : std::filesystem::directory_iterator(RAVEL_MODELDB))
            if (e.is_regular_file())
                std::filesystem::copy_file(e.path(),
                                           inst.dir("modeldb") + e.path().filename().string());
        LoginSession = {};
        CurrentApplication = {};
        LoginSession.xmbh = kXmbh;
        LoginSession.xxdm = unit;
        LoginSession.logincode = unit;
        LoginSession.xxmc = unitname;
        LoginSession.yhlx = yhlx;
        LoginSession.dwtablepre = TLoginSession::makedwtablepre(kXmbh, unit);
        setdbmodule(&module);
        module.DataModuleCreate();
        module.docpassword = "K731586209dmqh";
        setapplication(sqlbm, lhxx);
    }
    ~SheetSession() { setdbmodule(nullptr); }

    void setapplication(const std::string& sqlbm, const std::string& lhxx = "") {
        auto& a = CurrentApplication;
        const bool first = sqlbm == "10" || sqlbm == "20";
        a.xxdm = LoginSession.xxdm;
        a.xxmc = LoginSession.xxmc;
        a.sqlbm = sqlbm;
        a.sqlb = sqlbm == "10"   ? "一级学科博士点"
                 : sqlbm == "20" ? "一级学科硕士点"
                 : sqlbm == "11" ? "二级学科博士点"
                                 : "二级学科硕士点";
        a.yjxkm = "0812";
        a.yjxkmc = "计算机科学与技术";
        a.ejxkm = first ? "000000" : "081203";
        a.ejxkmc = first ? "" : "计算机应用技术";
        a.lhxx = lhxx;
        a.tablepre = form::tableprefix(LoginSession, a);
        key = form::applicationkey(LoginSession, CurrentApplication);
        base = sheet::sheetbase(key.xmbh, key.xxdm, key.yjxkm, key.ejxkm, key.sqlbm);
        // The table set: copied from the model when missing.
        for (const form::TableInfo& t : form::applicationtables()) {
            copy(std::string(t.name) + ".dbf");
            if (t.memo) copy(std::string(t.name) + ".fpt");
        }
    }

    std::string workdir() const {
        return inst.dir(LoginSession.isdisciplineuser() ? "xkworkdb" : "dwworkdb");
    }
    std::string docdir() const { return workdir() + "doc/"; }
    // The narrative stem: base + "_".
    std::string stem() const { return base + "_"; }
    sql::Database& work() {
        return LoginSession.isdisciplineuser() ? module.dbxkwork : module.dbdwwork;
    }

    // Inserts one row of the application into a table: the key columns and the given ones.
    void insert(const std::string& table, const std::map<std::string, std::string>& values) {
        std::string cols = "xmbh,xxdm,yjxkm,ejxkm,sqlbm", vals = ":xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm";
        sql::Params p;
        form::bindkey(p, key);
        int i = 0;
        for (const auto& [c, v] : values) {
            const std::string name = "v" + std::to_string(i++);
            cols += "," + c;
            vals += ",:" + name;
            p.set(name, sql::Value{v});
        }
        work().execute("insert into " + CurrentApplication.tablepre + table + " (" + cols +
                           ") values (" + vals + ")",
                       p);
    }
    void exec(const std::string& statement) {
        sql::Params p;
        form::bindkey(p, key);
        work().execute(statement, p);
    }
    std::string table(const std::string& name) const { return CurrentApplication.tablepre + name; }
    // The context of the session's application.
    AppContext context() { return currentcontext(module); }

    testing_install::Installation inst;
    ui::ScriptedPort port;
    ui::ScopedPort scope{port};
    Tdbmodule module;
    form::AppKey key;
    std::string base;

private:
    void copy(const std::string& name) {
        auto found = fsx::resolve(inst.dir("modeldb"), name);
        const std::string target = workdir() + CurrentApplication.tablepre + name;
        if (found && !fsx::exists(target)) fsx::copyFile(inst.dir("modeldb") + *found, target);
    }
};

} // namespace sheettest
