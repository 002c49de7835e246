/*
 * Removes one application from the unit. The user confirms; a local backup is packed into backup/
 * and a snapshot is taken; then one transaction deletes the application's rows from every table
 * template and its check results. The version rows are dropped only after the commit. Each failure
 * hides the wait panel and returns false. A failed transaction is rolled back.
 */
#include "client/flows/unit/unitdelete.h"

#include "client/flows/unit/snapshots.h"
#include "common/packages.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "sql/query.h"
#include "ui/port.h"

namespace unit {

bool deleteapplication(const UnitContext& ctx, const UnitRow* row, std::string* backupfile) {
    // 1.
    if (!row) {
        ui::port().inform(kChooseToDelete);
        return false;
    }
    const TCurrentApplication app = rowapplication(ctx, *row);
    const RowKey k = rowkey(ctx, *row);
    // 2. The school is named by its code: a row holds no name.
    std::string school;
    {
        // The school's name comes from DbModel; the query is scoped so it is closed before the
        // backup packs the unit's files.
        sql::Query q(&ctx.model());
        school = getxxmc(q, row->xxdm);
    }
    if (ui::port().message("是否删除“" + school + "的" + row->xkm + "-" + row->xkmc +
                               "”学科的信息？",
                           "提示", ui::Icon::Information, ui::Yes | ui::No) != ui::Yes)
        return false;
    // 3.
    ctx.progress.start("正在删除......", static_cast<int>(ctx.dm->tableprelist.size()) + 3);
    // 4. The safety backup, and the snapshot for 撤销上一步; without both nothing is deleted.
    ctx.progress.step("正在备份数据");
    // The grid's query is closed first so the unit's files can be packed as files.
    if (ctx.closequeries) ctx.closequeries();
    std::string name, reason;
    if (!packunitbackup(PackageKind::LocalBackup, ctx.backupdir, name, {}, &reason)) {
        writelog("删除前备份：" + reason);
        ctx.progress.hide();
        ui::port().error(kBackupFailed);
        return false;
    }
    if (!snapshotunit(ctx, "删除", row->xxdm + " " + row->xkm + "-" + row->xkmc + " " + row->sqlb)) {
        ctx.progress.hide();
        return false;
    }
    // Set only once backup and snapshot exist; it stays set even when the deletion below fails.
    ctx.session->unitpackagestale = true;
    // 5.-7. All of the application's rows go together.
    ctx.progress.step("正在删除数据......");
    sql::Database& db = ctx.work();
    sql::Params p;
    p.set("xmbh", sql::Value{k.xmbh});
    p.set("xxdm", sql::Value{k.xxdm});
    p.set("yjxkm", sql::Value{k.yjxkm});
    p.set("ejxkm", sql::Value{k.ejxkm});
    p.set("sqlbm", sql::Value{k.sqlbm});
    try {
        db.begin();
        for (const auto& tmpl : ctx.dm->tableprelist) {
            // Each template's ":tablepre" is replaced by the unit's prefix; all tables are
            // filtered on the same five-part key bound above.
            db.execute("delete from " + replacestr(tmpl, ":tablepre", ctx.dwtablepre()) +
                           " where XMBH=:XMBH and xxdm=:xxdm and YJXKM=:YJXKM and ejxkm=:ejxkm "
                           "and sqlbm=:sqlbm",
                       p);
            ctx.progress.step();
        }
        // The check results are keyed by xkm, not by yjxkm/ejxkm, so they get their own parameter
        // set.
        sql::Params c;
        c.set("xmbh", sql::Value{k.xmbh});
        c.set("xxdm", sql::Value{k.xxdm});
        c.set("xkm", sql::Value{row->xkm});
        c.set("sqlbm", sql::Value{k.sqlbm});
        db.execute("delete  from " + ctx.table("temp_checkdw") +
                       " where XMBH=:XMBH and xxdm=:xxdm and xkm=:xkm and sqlbm=:sqlbm",
                   c);
        db.commit();
    } catch (const std::exception& e) {
        // Rolled back only when a transaction is still open, since begin itself may be what threw.
        if (db.inTransaction()) db.rollback();
        writelog("删除 " + app.tablepre + "：" + e.what());
        ctx.progress.hide();
        ui::port().error("删除失败，本机数据未改变：" + sql::userMessage(e.what()));
        return false;
    }
    // The version rows go once the deletion is written.
    delbbh(ctx);
    // 8.
    ctx.progress.hide();
    // `name` was filled by packunitbackup; the backup is that name as a zip in backupdir.
    const std::string file = ctx.backupdir + name + ".zip";
    if (backupfile) *backupfile = file;
    ui::port().inform("删除成功!\r为保证数据安全删除前信息备份为" + file);
    if (ctx.refreshlist) ctx.refreshlist();
    return true;
}

} // namespace unit
