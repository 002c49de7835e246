/*
 * Backs the discipline chooser. load() reads the catalogue DM_XKML as "code-name" strings, then
 * this project's and unit's xt_recent rows, newest first. chooseall or chooserecent fill the
 * public result fields from a catalogue entry or from a list row and then keep xt_recent current.
 * choice() bundles those fields, and copydisciplinechoice copies them into the application. load()
 * must run first, because both choose calls index catalogue_ and rows_ and reject anything outside
 * them.
 */
#include "client/flows/session/xkchose.h"

#include "common/clock.h"
#include "common/session.h"
#include "common/ubasefuncation.h"
#include "ui/port.h"

#include <QDateTime>

#include <exception>

namespace {

const char* const kDoctoral = "一级学科博士点";
const char* const kMasters = "一级学科硕士点";

// A column that is missing gives an empty string instead of an error, so that member of RecentRow
// stays empty.
std::string text(sql::Query& query, const char* name) {
    sql::Field* f = query.findField(name);
    return f ? f->asString() : std::string();
}

} // namespace

TXkchose::TXkchose(sql::Database& model, std::string xmbh, std::string xxdm)
    : qrecent(&model, "qrecent"), model_(model), xmbh_(std::move(xmbh)), xxdm_(std::move(xxdm)) {}

TDisciplineChoice TXkchose::choice() const {
    return {yjxkm, yjxkmc, ejxkm, ejxkmc, sqlb, sqlbm, lhxx, xkm};
}

// The catalogue is read first; if it fails, the list is not read again.
bool TXkchose::load() {
    try {
        fillcatalogue();
        openrecent();
    } catch (const std::exception& e) {
        ui::showException(e.what());
        return false;
    }
    return true;
}

void TXkchose::fillcatalogue() {
    catalogue_.clear();
    sql::Query cat(&model_, "qModel");
    cat.setSql("select distinct m.YJXKM,m.YJXKMC,m.YJXKMC0 from DM_XKML m  order by M.yjxkm");
    cat.open();
    for (cat.first(); !cat.eof(); cat.next())
        catalogue_.push_back(text(cat, "YJXKM") + "-" + text(cat, "YJXKMC"));
}

void TXkchose::openrecent() {
    rows_.clear();
    qrecent.close();
    // Newest first by rq, the text timestamp written by now().
    qrecent.setSql("select * from xt_recent\nwhere xmbh=:xmbh\n     AND    xxdm=:xxdm\n"
                   "order by rq desc");
    qrecent.setParam("xmbh", sql::Value{xmbh_});
    qrecent.setParam("xxdm", sql::Value{xxdm_});
    qrecent.open();
    for (qrecent.first(); !qrecent.eof(); qrecent.next()) {
        RecentRow r;
        r.sqlb = text(qrecent, "sqlb");
        r.xkm = text(qrecent, "xkm");
        r.xkmc = text(qrecent, "xkmc");
        r.rq = text(qrecent, "rq");
        r.lhxx = text(qrecent, "lhxx");
        r.yjxkm = text(qrecent, "yjxkm");
        r.yjxkmc = text(qrecent, "yjxkmc");
        r.ejxkm = text(qrecent, "ejxkm");
        r.ejxkmc = text(qrecent, "ejxkmc");
        r.sqlbm = text(qrecent, "sqlbm");
        rows_.push_back(std::move(r));
    }
}

bool TXkchose::chooseall(int catalogueindex, TXkKind kind) {
    if (catalogueindex < 0 || catalogueindex >= static_cast<int>(catalogue_.size())) {
        ui::port().inform("请选择一级学科代码");
        return false;
    }
    const std::string& entry = catalogue_[catalogueindex];
    // The entry was built as code + "-" + name in fillcatalogue and is taken apart here with
    // getleftstr and getrightstr.
    yjxkm = getleftstr(entry, "-");
    yjxkmc = getrightstr(entry, "-");
    // The second-level code "000000" marks a first-level application.
    ejxkm = "000000";
    ejxkmc.clear();
    xkjb = "一级学科";
    // The discipline fields above are already overwritten when a missing kind makes this return
    // false.
    if (kind == TXkKind::Doctoral) {
        sqlb = kDoctoral;
        sqlbm = "10";
    } else if (kind == TXkKind::Masters) {
        sqlb = kMasters;
        sqlbm = "20";
    } else {
        ui::port().inform("请选择申报授权类别!");
        return false;
    }
    lhxx.clear();
    xkm = yjxkm;
    xkmc = yjxkmc;
    // Deleting before inserting replaces any row with the same project, unit, discipline and kind
    // by a fresh one with the current time, so it shows on top. Both calls swallow database
    // errors, so true is returned even when the list was not written.
    deleterecent();
    insertrecent();
    return true;
}

bool TXkchose::chooserecent(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        ui::port().inform("请选择要申报的学科");
        return false;
    }
    // xkjb is not set from a row and keeps its earlier value.
    const RecentRow& r = rows_[row];
    yjxkm = r.yjxkm;
    ejxkm = r.ejxkm;
    yjxkmc = r.yjxkmc;
    ejxkmc = r.ejxkmc;
    sqlb = r.sqlb;
    sqlbm = r.sqlbm;
    lhxx = r.lhxx;
    xkm = r.xkm;
    xkmc = r.xkmc;
    // Matches on xkm and sqlbm; deleterecent matches on yjxkm, ejxkm and sqlbm instead.
    updaterecent();
    return true;
}

// The fixed-width, zero-padded "yyyy-MM-dd hh:mm:ss" sorts as text in time order, which the
// newest-first ordering of the list relies on.
std::string TXkchose::now() {
    return currenttime().toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

void TXkchose::insertrecent() {
    try {
        sql::Query ins(&model_);
        ins.setSql("insert into xt_recent (xmbh,xxdm,xkm,xkmc,yjxkm,yjxkmc,ejxkm,ejxkmc,sqlb,"
                   "sqlbm,rq,lhxx) values (:xmbh,:xxdm,:xkm,:xkmc,:yjxkm,:yjxkmc,:ejxkm,:ejxkmc,"
                   ":sqlb,:sqlbm,:rq,:lhxx)");
        ins.setParam("xmbh", sql::Value{xmbh_});
        ins.setParam("xxdm", sql::Value{xxdm_});
        // xkm and xkmc take the first-level code and name, matching xkm = yjxkm in chooseall.
        ins.setParam("xkm", sql::Value{yjxkm});
        ins.setParam("xkmc", sql::Value{yjxkmc});
        ins.setParam("yjxkm", sql::Value{yjxkm});
        ins.setParam("yjxkmc", sql::Value{yjxkmc});
        ins.setParam("ejxkm", sql::Value{ejxkm});
        ins.setParam("ejxkmc", sql::Value{ejxkmc});
        ins.setParam("sqlb", sql::Value{sqlb});
        ins.setParam("sqlbm", sql::Value{sqlbm});
        ins.setParam("rq", sql::Value{now()});
        // Rows inserted here always carry an empty joint applicant.
        ins.setParam("lhxx", sql::Value{std::string()});
        ins.execSql();
    } catch (const std::exception& e) {
        writelog(std::string("insertrecent: ") + e.what());
    }
}

void TXkchose::deleterecent() {
    try {
        sql::Query del(&model_);
        del.setSql("delete from xt_recent where xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and "
                   "ejxkm=:ejxkm and sqlbm=:sqlbm");
        del.setParam("xmbh", sql::Value{xmbh_});
        del.setParam("xxdm", sql::Value{xxdm_});
        del.setParam("yjxkm", sql::Value{yjxkm});
        del.setParam("ejxkm", sql::Value{ejxkm});
        del.setParam("sqlbm", sql::Value{sqlbm});
        del.execSql();
    } catch (const std::exception& e) {
        writelog(std::string("deleterecent: ") + e.what());
    }
}

void TXkchose::updaterecent() {
    try {
        sql::Query upd(&model_);
        upd.setSql("update xt_recent set rq=:rq,LHXX=:lhxx where xmbh=:xmbh and xxdm=:xxdm  "
                   "and xkm=:xkm and sqlbm=:sqlbm ");
        upd.setParam("rq", sql::Value{now()});
        upd.setParam("lhxx", sql::Value{lhxx});
        upd.setParam("xmbh", sql::Value{xmbh_});
        upd.setParam("xxdm", sql::Value{xxdm_});
        upd.setParam("xkm", sql::Value{xkm});
        upd.setParam("sqlbm", sql::Value{sqlbm});
        upd.execSql();
    } catch (const std::exception& e) {
        writelog(std::string("updaterecent: ") + e.what());
    }
}

// Seven fields are copied; xkm is not.
void copydisciplinechoice(const TDisciplineChoice& choice, TCurrentApplication& app) {
    app.yjxkm = choice.yjxkm;
    app.yjxkmc = choice.yjxkmc;
    app.ejxkm = choice.ejxkm;
    app.ejxkmc = choice.ejxkmc;
    app.sqlb = choice.sqlb;
    app.sqlbm = choice.sqlbm;
    app.lhxx = choice.lhxx;
}
