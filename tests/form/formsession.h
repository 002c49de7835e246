#pragma once
// A discipline or unit session on an installation with the built model: the data module
// opened as the program opens it, and the application form's flow answering through the
// scripted port. Months are judged against a fixed "today".
#include "client/flows/form/formflow.h"
#include "common/installation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "ui/scriptedport.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace formtest {

inline const char* const kXmbh = "SH2009";
inline const char* const kUnit = "10001";

class FormSession {
public:
    // yhlx "3" discipline user, "2" unit user.
    explicit FormSession(const std::string& yhlx = "3") {
        for (const auto& e : std::filesystem::directory_iterator(RAVEL_MODELDB))
            if (e.is_regular_file())
                std::filesystem::copy_file(e.path(),
                                           inst.dir("modeldb") + e.path().filename().string());
        LoginSession = {};
        CurrentApplication = {};
        LoginSession.xmbh = kXmbh;
        LoginSession.xxdm = kUnit;
        LoginSession.logincode = kUnit;
        LoginSession.xxmc = "北京大学";
        LoginSession.yhlx = yhlx;
        LoginSession.dwtablepre = TLoginSession::makedwtablepre(kXmbh, kUnit);
        setdbmodule(&module);
        module.DataModuleCreate();
        flow = std::make_unique<form::FormFlow>(module, LoginSession);
        flow->settoday(Date{std::chrono::year{2010}, std::chrono::month{6}, std::chrono::day{1}});
    }
    ~FormSession() {
        flow.reset();
        setdbmodule(nullptr);
    }

    // The chooser's answer for a discipline user.
    static bool choice(TCurrentApplication& a, const std::string& sqlbm, const std::string& yjxkm,
                       const std::string& ejxkm = "000000") {
        a.sqlbm = sqlbm;
        a.sqlb = sqlbm == "10"   ? "一级学科博士点"
                 : sqlbm == "20" ? "一级学科硕士点"
                 : sqlbm == "11" ? "二级学科博士点"
                                 : "二级学科硕士点";
        a.yjxkm = yjxkm;
        a.yjxkmc = "计算机科学与技术";
        a.ejxkm = ejxkm;
        a.ejxkmc = ejxkm == "000000" ? "" : "计算机应用技术";
        a.lhxx.clear();
        return true;
    }

    // A discipline user opens an application through bttb.
    form::FormFlow::Choice open(const std::string& sqlbm = "10", const std::string& yjxkm = "0812",
                                const std::string& ejxkm = "000000") {
        return flow->bttbClick([&](TCurrentApplication& a) { return choice(a, sqlbm, yjxkm, ejxkm); });
    }

    std::string workdir() const {
        return inst.dir(LoginSession.isdisciplineuser() ? "xkworkdb" : "dwworkdb");
    }
    // The table set's prefix of the application bound.
    std::string tablepre() const { return flow->context().tablepre; }
    // A file of the table set (of another set with `pre`).
    std::string file(const std::string& table, const char* ext = ".dbf",
                     const std::string& pre = {}) const {
        return fsx::resolvePath(workdir() + (pre.empty() ? tablepre() : pre) + table + ext);
    }
    sql::Database& work() {
        return LoginSession.isdisciplineuser() ? module.dbxkwork : module.dbdwwork;
    }
    // The values of one column of the application's rows of a table, in stored order.
    std::vector<std::string> column(const std::string& table, const std::string& col,
                                    const std::string& order = "") {
        sql::Query q(&work());
        q.setSql("select " + col + " from " + tablepre() + table + " where " +
                 form::keywhere() + (order.empty() ? "" : " order by " + order));
        form::bindkey(q, flow->context().key);
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next())
            out.push_back(q.field(0).asString());
        return out;
    }
    // Every file of a directory with its bytes.
    static std::map<std::string, std::string> snapshot(const std::string& dir) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file())
                files[e.path().filename().string()] = testing_install::readFile(e.path().string());
        return files;
    }

    testing_install::Installation inst;
    ui::ScriptedPort port;
    ui::ScopedPort scope{port};
    Tdbmodule module;
    std::unique_ptr<form::FormFlow> flow;
};

} // namespace formtest
