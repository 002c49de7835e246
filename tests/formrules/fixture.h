#pragma once
// An installation with the built model and one application's table set in xkworkdb, opened
// as the form opens it: the work and model databases and the application's context.
#include "client/flows/form/apptables.h"
#include "common/installation.h"
#include "fs/filenames.h"
#include "sql/database.h"
#include "sql/query.h"
#include "ui/scriptedport.h"

#include <filesystem>
#include <string>

namespace formtest {

class AppFixture {
public:
    explicit AppFixture(const std::string& sqlbm = "10") {
        for (const auto& e : std::filesystem::directory_iterator(RAVEL_MODELDB))
            if (e.is_regular_file())
                std::filesystem::copy_file(e.path(), inst.dir("modeldb") + e.path().filename().string());
        ctx.key = {"2008", "10001", "0101", sqlbm == "10" || sqlbm == "20" ? "000000" : "010101",
                   sqlbm};
        ctx.tablepre = "2008_10001_" + std::string(sqlbm == "10" || sqlbm == "20" ? "0101" : "010101") +
                       "_" + sqlbm + "_";
        ctx.modeldir = inst.dir("modeldb");
        ctx.narrativedir = inst.dir("xkworkdb") + "doc/";
        for (const form::TableInfo& t : form::applicationtables()) {
            copy(std::string(t.name) + ".dbf");
            if (t.memo) copy(std::string(t.name) + ".fpt");
        }
        model.open(inst.dir("modeldb"));
        work.open(inst.dir("xkworkdb"));
        work.execute("set null off");
        ctx.work = &work;
        ctx.model = &model;
    }

    // The stored file of an application table.
    std::string file(const std::string& table, const char* ext = ".dbf") const {
        return fsx::resolvePath(inst.dir("xkworkdb") + ctx.tablepre + table + ext);
    }

    // One statement on the application's tables with the key bound.
    void exec(const std::string& sql) {
        sql::Params p;
        form::bindkey(p, ctx.key);
        work.execute(sql, p);
    }

    testing_install::Installation inst;
    ui::ScriptedPort port;
    ui::ScopedPort scope{port};
    sql::Database model{"DbModel"};
    sql::Database work{"dbxkwork"};
    form::AppContext ctx;

private:
    void copy(const std::string& name) {
        auto found = fsx::resolve(inst.dir("modeldb"), name);
        if (found) fsx::copyFile(inst.dir("modeldb") + *found, inst.dir("xkworkdb") + ctx.tablepre + name);
    }
};

} // namespace formtest
