#pragma once
// A unit installation with the built model, logged in as unit 10001 of any project (its tables
// created as the login creates them), the real center on a free loopback port with an account
// for the unit, and the unit package packed from the unit's tables.
#include "center/center_process.h"
#include "common/installation.h"
#include "unit/unitlogin.h"

#include "client/flows/session/loginflow.h"
#include "client/flows/unit/unitcontext.h"
#include "client/flows/unit/unitlist.h"
#include "client/flows/unitexchange/uploadforms.h"
#include "common/packages.h"
#include "common/settings.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/scriptedport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace uploadtest {

namespace fs = std::filesystem;
using unitexchange::ExchangeResult;

// Every character a query could be bent by.
inline const std::string kPassword = "p&w#1+2%3 中=";

struct VersionRow {
    std::string xmbh, xxdm, bbh, xlh;
};

class ExchangeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(RAVEL_MODELDB))
            fs::copy_file(e.path(), inst.dir("modeldb") + e.path().filename().string());
        writesetting("center", "docpassword", "K731586209dmqh");
        ASSERT_TRUE(module.DataModuleCreate());
        setdbmodule(&module);
        scoped = std::make_unique<ui::ScopedPort>(port);
        port.setAcceptNotices(true);
        scratch = centertest::makeTempDir();
        login("SH2009");
    }
    void TearDown() override {
        center.reset();
        scoped.reset();
        setdbmodule(nullptr);
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    void login(const std::string& xmbh) {
        TLoginSession s;
        s.xmbh = xmbh;
        s.xxdm = "10001";
        s.logincode = "10001";
        s.xxmc = "北京大学";
        s.yhlx = "2";
        s.dwtablepre = TLoginSession::makedwtablepre(xmbh, "10001");
        s.isuniversity = true;
        ASSERT_TRUE(unit_testing::logunitin(module, s));
        ctx = unit::makeunitcontext(module, s);
        ctx.session->lastserverbbh = -2;
    }

    // Starts the center with `ini` added to its settings and `extra` arguments.
    void startcenter(const std::string& ini = {}, const std::vector<std::string>& extra = {},
                     const std::string& period = "2000-01-01/2999-12-31") {
        center.reset();
        data = (scratch / "center").string();
        centertest::writeFile(fs::path(data) / "center.ini",
                              "[center]\nperiod_start=" + period.substr(0, 10) +
                                  "\nperiod_end=" + period.substr(11) + "\n" + ini);
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", data, "--demo-account",
                                      "10001:" + kPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        center = std::make_unique<centertest::CenterProcess>(args, scratch / "center.log");
        ASSERT_GT(center->port(), 0) << center->firstLine();
        module.centerhost = "127.0.0.1";
        module.centerport = std::to_string(center->port());
    }

    // The unit package zipfile/{xmbh}_{unit}.zip from the tables under `prefix` (the unit's
    // own by default), and its kept copy in dwworkdb.
    std::string pack(const std::string& prefix = {}) {
        const std::string pre = prefix.empty() ? ctx.dwtablepre() : prefix;
        std::string why;
        EXPECT_TRUE(packsubmission(ctx.zipdir, ctx.workdir, pre, ctx.packagename(), {}, nullptr, {},
                                   {}, &why))
            << why;
        const std::string package = ctx.zipdir + ctx.packagename() + ".zip";
        fs::copy_file(package, ctx.workdir + ctx.packagename() + ".zip",
                      fs::copy_options::overwrite_existing);
        return package;
    }

    // The submission from its step 13, with the number the center gives declared (or
    // `declared`), and the account typed as `password`.
    ExchangeResult submit(const std::string& package, const std::string& password = kPassword,
                          std::optional<long> declared = {}) {
        ctx.session->lastserverbbh = declared ? static_cast<int>(*declared) : unit::getcurrbbh(ctx);
        auto ex = unitexchange::startsubmitupload(
            ctx, {}, package, [&](const std::string&, const std::string& account) {
                return std::optional<ui::CenterAccount>(ui::CenterAccount{account, password});
            });
        if (!ex) return {};
        unitexchange::waitfor(*ex);
        return ex->result();
    }

    // The server backup into `folder` (created).
    ExchangeResult serverbackup(const std::string& folder, const std::string& password = kPassword) {
        fs::create_directories(folder);
        port.answerFolder(unitexchange::kServerBackupFolderCaption, folder);
        port.answerAccount(unitexchange::kServerBackupAccountCaption,
                           ui::CenterAccount{"10001SH", password});
        auto ex = unitexchange::btServerBackClick(ctx, {}, [] { return true; });
        if (!ex) return {};
        unitexchange::waitfor(*ex);
        return ex->result();
    }

    std::vector<VersionRow> versionrows() {
        std::vector<VersionRow> rows;
        if (!fsx::exists(ctx.downdir + ctx.versiontable() + ".dbf")) return rows;
        sql::Query q(&module.dbdown, "q");
        q.setSql("select xmbh,xxdm,bbh,xlh from " + ctx.versiontable());
        q.open();
        for (q.first(); !q.eof(); q.next())
            rows.push_back({text::trim(q.field(0).asString()), text::trim(q.field(1).asString()),
                            text::trim(q.field(2).asString()), text::trim(q.field(3).asString())});
        return rows;
    }
    // A version row of an earlier submission, as a print would show it.
    void setversion(long n) {
        const std::string t = ctx.downdir + ctx.versiontable() + ".dbf";
        if (!fsx::exists(t)) fs::copy_file(fsx::resolvePath(inst.dir("modeldb") + "xm_gg_bbh.dbf"), t);
        module.dbdown.execute("insert into " + ctx.versiontable() + " (xmbh,xxdm,bbh) values ('" +
                              ctx.login.xmbh + "','10001','" + std::to_string(n) + "')");
    }

    std::string copypath(long n) const {
        return data + "/units/" + ctx.login.xmbh + "/10001/copies/" + std::to_string(n) + ".zip";
    }
    std::vector<std::string> filesin(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    testing_install::Installation inst;
    Tdbmodule module;
    ui::ScriptedPort port;
    std::unique_ptr<ui::ScopedPort> scoped;
    unit::UnitContext ctx;
    fs::path scratch;
    std::string data;
    std::unique_ptr<centertest::CenterProcess> center;
};

} // namespace uploadtest
