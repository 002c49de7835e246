/*
 * Runs an application's check end to end: it prepares the work tables, lets the caller settle the
 * form, runs CheckEngine, then labels the findings by kind and, in unit mode, records the failed
 * discipline. settleunsaved and formcheckcommand tie a FormFlow into that sequence.
 */
#include "client/flows/check/checkcommand.h"

#include "client/flows/form/formflow.h"
#include "common/ubasefuncation.h"
#include "sql/query.h"
#include "ui/port.h"

namespace check {

CheckOutcome runcheckcommand(const CheckCommand& c) {
    std::string reason;
    // freshresults is false, so a temp_check already in the work folder is kept; the engine
    // empties it itself.
    if (!preparecheckwork(c.modeldir, c.workdir, c.setup.prefix, c.setup.unitmode, false,
                          reason)) {
        ui::showException(reason);
        return CheckOutcome::NotChecked;
    }
    if (c.beforecheck) c.beforecheck();
    CheckEngine engine(c.setup);
    bool passed = engine.checkxkxx();
    // A fatal stop yields NotChecked even though passed is false.
    if (!engine.state().fatal.empty()) {
        ui::showException(engine.state().fatal);
        return CheckOutcome::NotChecked;
    }
    if (passed) {
        if (c.fromButton) ui::port().inform("该学科申报信息通过检查！");
        return CheckOutcome::Passed;
    }
    // Any finding, warning or error, makes the outcome Failed; a failing follow-up is only logged
    // and does not change that.
    try {
        sql::Query q(c.setup.work);
        setchecksqlb(q);
        if (c.setup.unitmode)
            recordunitcheckstate(*c.setup.work, c.setup.prefix, c.setup.key, c.xkmc, c.sqlb);
    } catch (const std::exception& e) {
        // The findings stand; only their category names or the unit record are missing.
        writelog(std::string("检查结果整理失败：") + e.what());
    }
    return CheckOutcome::Failed;
}

CheckCommand clientcheckcommand(const AppContext& ctx, bool fromButton) {
    CheckCommand c;
    c.setup = clientchecksetup(ctx);
    c.modeldir = ctx.modeldir;
    c.workdir = ctx.workdir;
    c.xkmc = ctx.app.xkmc();
    // With no kind name stored, the name comes from the kind code through sqlbname.
    c.sqlb = ctx.app.sqlb.empty() ? sqlbname(ctx.app.sqlbm) : ctx.app.sqlb;
    c.fromButton = fromButton;
    return c;
}

void settleunsaved(form::FormFlow& flow) {
    if (!flow.modified()) return;
    if (ui::port().askYesNo("是否保存对本学科信息的更改？")) {
        flow.btSaveClick(form::FormFlow::SaveFrom::Check);
        return;
    }
    std::vector<sql::Query*> open = {&flow.query("QDTR")};
    for (int group = 1; group <= 3; ++group)
        for (sql::Query* q : flow.group(group))
            open.push_back(q);
    for (sql::Query* q : open)
        if (q->state() == sql::Query::State::Edit || q->state() == sql::Query::State::Insert)
            q->cancel();
}

CheckCommand formcheckcommand(form::FormFlow& flow, bool fromButton) {
    CheckCommand c = clientcheckcommand(flow.context(), fromButton);
    // flow is captured by reference, so the command must run while the flow still exists.
    c.beforecheck = [&flow] { settleunsaved(flow); };
    return c;
}

} // namespace check
