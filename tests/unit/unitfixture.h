#pragma once
// A test installation with the built model, logged in as unit user 10001 of project SH2009
// (the unit's tables created as the login creates them), and discipline packages packed as
// pelpkg packs them, from filled applications of any school and category.
#include "../packages/application_fixture.h"
#include "../common/installation.h"
#include "unitlogin.h"

#include "client/flows/session/loginflow.h"
#include "client/flows/unit/unitcontext.h"
#include "client/flows/unit/unitimport.h"
#include "common/packages.h"
#include "common/session.h"
#include "common/udbmodel.h"
#include "sql/query.h"
#include "ui/scriptedport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace unit_testing {

namespace fs = std::filesystem;
using namespace testing_install;

inline const std::string kPassword = "K731586209dmqh";

// A discipline package to build: its key, and the joint columns of its summary row.
struct PackageSpec {
    app_fixture::Key key;
    std::string lhxx;   // partner names ("" for a single application)
    std::string sqxxdm; // applying school of a joint application
    std::string lhxxdm; // partner codes "c1,c2"
    std::string stamp = "240101_0930";
    int rows = 2;
    int directions = 2;
};

class UnitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(RAVEL_MODELDB))
            fs::copy_file(e.path(), inst.dir("modeldb") + e.path().filename().string());
        writesetting("center", "docpassword", kPassword);
        ASSERT_TRUE(module.DataModuleCreate());
        setdbmodule(&module);
        loginas(unitcode);
        port.setAcceptNotices(false);
    }

    // Logs in as unit `code` the way the login does for a unit user.
    void loginas(const std::string& code) {
        TLoginSession s;
        s.xmbh = "SH2009";
        s.xxdm = code;
        s.logincode = code;
        s.xxmc = code;
        s.yhlx = "2";
        s.dwtablepre = TLoginSession::makedwtablepre(s.xmbh, code);
        s.isuniversity = isuniversitycode(code);
        ASSERT_TRUE(logunitin(module, s));
        ctx = unit::makeunitcontext(module, s);
    }

    // Imports the packages answering yes to every question.
    void import(const std::vector<std::string>& files) {
        ui::ScopedPort scoped(port);
        port.answerMessage("导入完成！");
        unit::importpackages(ctx, files, unit::CoverPolicy::YesToAll);
        ASSERT_TRUE(port.finished()) << port.report();
        port.clear();
    }

    // Builds and packs a package; returns its path.
    std::string package(const PackageSpec& p,
                        const std::function<void(sql::Database&, const std::string&)>& tweak = {}) {
        const std::string pre = p.key.tablepre();
        const std::string src = inst.root() + "/src/" + pre + p.stamp + "/";
        fs::create_directories(src + "doc");
        const auto docs = app_fixture::build(inst.dir("modeldb"), src, module.tablefilelist, p.key,
                                             p.rows, p.directions);
        {
            sql::Database db;
            db.open(src);
            db.execute("delete from " + pre + "xm_sh_dwxkhz");
            sql::Params v;
            v.set("xmbh", sql::Value{p.key.xmbh});
            v.set("xxdm", sql::Value{p.key.xxdm});
            v.set("yjxkm", sql::Value{p.key.yjxkm});
            v.set("ejxkm", sql::Value{p.key.ejxkm});
            v.set("sqlbm", sql::Value{p.key.sqlbm});
            v.set("lhxx", sql::Value{p.lhxx});
            v.set("sqxxdm", sql::Value{p.sqxxdm});
            v.set("lhxxdm", sql::Value{p.lhxxdm});
            db.execute("insert into " + pre +
                           "xm_sh_dwxkhz (xmbh,xxdm,yjxkm,ejxkm,sqlbm,lhxx,sqxxdm,lhxxdm) values "
                           "(:xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm,:lhxx,:sqxxdm,:lhxxdm)",
                       v);
            if (tweak) tweak(db, pre);
        }
        const std::string out = inst.root() + "/packages/";
        fs::create_directories(out);
        std::string reason;
        EXPECT_TRUE(packsubmission(out, src, pre, pre + p.stamp, docs, nullptr, kPassword, {},
                                   &reason))
            << reason;
        return out + pre + p.stamp + ".zip";
    }

    static PackageSpec spec(const std::string& xxdm, const std::string& sqlbm,
                            const std::string& yjxkm, const std::string& ejxkm = "000000") {
        PackageSpec p;
        p.key.xxdm = xxdm;
        p.key.sqlbm = sqlbm;
        p.key.yjxkm = yjxkm;
        p.key.ejxkm = ejxkm;
        return p;
    }

    // The unit's files (tables under its prefix and every document), by name.
    std::map<std::string, std::string> unitfiles() const {
        std::map<std::string, std::string> m;
        for (const auto& e : fs::directory_iterator(ctx.workdir))
            if (e.is_regular_file() && e.path().filename().string().rfind(ctx.dwtablepre(), 0) == 0)
                m[e.path().filename().string()] = readFile(e.path().string());
        for (const auto& e : fs::directory_iterator(ctx.docdir))
            m["doc/" + e.path().filename().string()] = readFile(e.path().string());
        return m;
    }

    // Rows of the unit's table NAME for school xxdm (all when empty).
    int count(const std::string& name, const std::string& xxdm = {}) {
        sql::Query q(&module.dbdwwork);
        q.setSql("select count(*) from " + ctx.table(name) + (xxdm.empty() ? "" : " where xxdm=:x"));
        if (!xxdm.empty()) q.setParam("x", sql::Value{xxdm});
        q.open();
        return static_cast<int>(q.field(0).asInteger());
    }

    Installation inst;
    Tdbmodule module;
    std::string unitcode = "10001";
    unit::UnitContext ctx;
    ui::ScriptedPort port;
};

} // namespace unit_testing
