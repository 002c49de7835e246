/*
 * Builds the installation the unit-submission tests share and records what the submission flow
 * does with it. The constructor fills one application with its narratives, prepares the check
 * workspace and adds a summary row with every count 9000. It also creates ctx from LoginSession.
 * env() then gives the flow callbacks that read rows, joint, bbh and gothrough from the bench.
 * Those callbacks count or append into listed, minimumshown, buttons and uploaded. A test
 * therefore edits those fields before calling the flow and inspects them after. env() also copies
 * the current LoginSession into ctx on every call.
 */
#pragma once
// A unit installation with one filled application of its own in the unit's table set, the
// list row that stands for it, and the submission's surroundings recorded: the center's
// number, the minimum-requirements window, the button bar.
#include "client/flows/check/checkengine.h"
#include "client/flows/unit/submission.h"
#include "client/flows/unit/unitcontext.h"
#include "readback.h"
#include "sheetdata.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace unittest {

using sheettest::SheetSession;

// Tests copy this row and change one field to reach a refusal: state or xxdm for a missing
// partner, xkm for the military case, dwsh for a missing opinion.
inline unit::UnitRow ownrow() {
    unit::UnitRow r;
    r.xh = 1;
    r.state = "已导入";
    r.xklb = "一级学科";
    r.xkm = "0812";
    r.xkmc = "计算机科学与技术";
    r.sqlbm = "10";
    r.sqlb = "一级学科博士点";
    r.xxdm = "10001";
    r.dwsh = "已填写审核意见";
    return r;
}

class UnitBench {
public:
    // EXPECT_TRUE does not stop the constructor, so a failed workspace preparation is reported but
    // the bench is still built. The summary row is inserted after preparation; the "below the
    // minimum" case deletes it again by its jss of 9000.
    UnitBench() : s(std::make_unique<SheetSession>("2", "10")) {
        sheetdata::Options o;
        o.directions = 1;
        o.rows = 1;
        o.narrativechars = 100;
        sheetdata::Filler f(s->work(), CurrentApplication.tablepre, s->key);
        f.fill(o);
        f.narratives(o, s->inst.dir("modeldb"), s->docdir(), s->stem());
        std::string reason;
        EXPECT_TRUE(check::preparecheckwork(s->inst.dir("modeldb"), s->workdir(),
                                            LoginSession.dwtablepre, true, true, reason))
            << reason;
        summary("10001", "0812", "10", 9000);
        rows = {ownrow()};
        s->port.setAcceptNotices(true);
        // The context takes the login as it is now; env() refreshes ctx.login, so changes made
        // after construction still reach the flow.
        ctx = unit::makeunitcontext(s->module, LoginSession);
    }

    // Every callback captures this, so the returned SubmitEnv must not be used after the bench is
    // destroyed.
    unit::SubmitEnv env() {
        ctx.login = LoginSession; // a test may change the login (iszsdw)
        unit::SubmitEnv e;
        e.ctx = &ctx;
        // The rows are returned by value at call time, so edits to rows made after env() still
        // take effect; listed counts the calls.
        e.list = [this] {
            ++listed;
            return rows;
        };
        e.jointlist = [this] { return joint; };
        e.getcurrbbh = [this] { return bbh; };
        // minimumshown counts how often the minimum-requirements question is put, and the answer
        // is gothrough. With gothrough false the refusal test expects exactly one question and no
        // message.
        e.minimumcontinue = [this] {
            ++minimumshown;
            return gothrough;
        };
        // Every enable or disable is appended in order, so buttons.back() is the bar's final
        // state.
        e.setbuttons = [this](bool on) { buttons.push_back(on); };
        e.upload = [this](const std::string& p) { uploaded.push_back(p); };
        return e;
    }

    // A row of the unit's summary table (xm_sh_dwxkhz) with every count `n`.
    void summary(const std::string& xxdm, const std::string& yjxkm, const std::string& sqlbm,
                 int n) {
        // All seven counts get the same n and ejxkm is fixed to '000000'. For example,
        // summary("10001","0812","10",0) gives a row whose counts are all 0.
        const std::string v = std::to_string(n);
        s->module.dbdwwork.execute(
            "insert into SH2009_10001_xm_sh_dwxkhz (xmbh,xxdm,yjxkm,ejxkm,sqlbm,jss,bss,kyjf,zxkyjf,"
            "sbkyjls,sbbxws,sssxws) values ('SH2009','" + xxdm + "','" + yjxkm + "','000000','" +
            sqlbm + "'," + v + "," + v + "," + v + "," + v + "," + v + "," + v + "," + v + ")");
    }

    // Sets the unit's version number in its version table (none: removes the rows).
    void setversion(std::optional<long long> v) {
        // The table is copied from the modeldb template only when the download directory lacks it.
        // The rows are then cleared; nullopt leaves the table empty, otherwise one row with bbh as
        // text is added.
        const std::string t = s->inst.dir("downloaddb") + "SH2009_10001_xm_gg_bbh.dbf";
        if (!fsx::exists(t)) fsx::copyFile(fsx::resolvePath(s->inst.dir("modeldb") + "xm_gg_bbh.dbf"), t);
        s->module.dbdown.execute("delete from SH2009_10001_xm_gg_bbh");
        if (v)
            s->module.dbdown.execute("insert into SH2009_10001_xm_gg_bbh (xmbh,xxdm,bbh) values "
                                     "('SH2009','10001','" + std::to_string(*v) + "')");
    }
    int versionrows() {
        sql::Query q(&s->module.dbdown, "q");
        q.setSql("select * from SH2009_10001_xm_gg_bbh");
        q.open();
        return q.recordCount();
    }

    // The sheet, the package sent to upload, and the kept copy share the base name, so the tests
    // can compare the package and the kept copy byte for byte.
    std::string sheet() const { return s->docdir() + s->base + ".docx"; }
    std::string package() const { return s->inst.dir("zipfile") + "SH2009_10001.zip"; }
    std::string kept() const { return s->inst.dir("dwworkdb") + "SH2009_10001.zip"; }

    std::unique_ptr<SheetSession> s;
    unit::UnitContext ctx;
    // The unit session the flow writes into, including the stale-package flag, the last center
    // number and the last error text.
    TUnitSession& state() { return *ctx.session; }
    std::vector<unit::UnitRow> rows, joint;
    // Default center number; the first submission stamps the sheet header with it as SH00007.
    long long bbh = 7;
    bool gothrough = true;
    int minimumshown = 0, listed = 0;
    std::vector<bool> buttons;
    std::vector<std::string> uploaded;
};

} // namespace unittest
