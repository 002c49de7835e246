/*
 * Drives one application form over the database: the constructor makes one cached, live query per
 * form query plus the lookup queries, and one GridModel per grid whose drop-down items come from
 * lists held here. bttbClick and openapplication prepare the table files, and FormShow1 then runs
 * queryinit. queryinit gives every query its SQL and key, opens group 1, and then opens the
 * direction lists (openyjfx) and the leader lists (opendsxx) once a direction and a leader are
 * known. Edits arrive through setfield, the row-bar and person operations, and each raises the
 * shared modified_ flag. btSaveClick posts and purges the rows, applies group 1 in order, then the
 * direction, leader and summary data, and reports the captions of the tables it could not write;
 * ctx_, dirs_, dtrnm_ and current_ are the state all these steps share.
 */
#include "client/flows/form/formflow.h"

#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "common/unitchanges.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <algorithm>
#include <stdexcept>

namespace form {

namespace {

// The SQL of every form query: queryinit replaces :tablename with the table prefix plus the
// query's table, adds a fxnm condition for group 2 and a dtrnm condition for group 3, and bindkey
// fills the remaining key parameters.
const char* const kGroup1Sql = "select * from :tablename where XMBH=:XMBH and xxdm=:xxdm and "
                               "YJXKM=:YJXKM and EJXKM=:EJXKM AND SQLBM=:SQLBM";
// Shown by pagechanged when page index 3 is entered while the open form has no direction.
const char* const kNoDirection =
    "当前没有填写任何的学科方向，请在\"Ⅲ-2\"中填写学科方向！";
// Shown by preparetableset when the missing table files cannot be copied.
const char* const kPreparationFailed =
    "创建学科数据表时出现异常，请检查数据目录是否存在并可写入！";

// The single-row tables: opening the form keeps exactly one row of each.
const char* const kSingleRows[] = {"qXSDW_XWJG", "QGZTJ_TSZL", "qGZTJ_ZYSYS", "Qdwxkhz"};
// The leader's lists, in their group order.
const char* const kLeaderLists[] = {"qXKFX_DTRCG", "qXKFX_DTRKC", "qXKFX_DTRKYXM", "qXKFX_DTRXS"};

// A lookup query and its fixed SQL; opencodelists closes and reruns each one on every open.
struct CodeListDesc {
    const char* component;
    const char* sql;
};
// The four DM_BZJCDM lists select the display order as a number v so they sort by it. Of the two
// pzsj lists only qpzsj is read into approvaltimes.
const CodeListDesc kCodeLists[] = {
    {"qzyjszw", "select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_ZYJSZW'  order by  v"},
    {"qhjdj", "select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_HJDJ'  order by  v"},
    {"qxmly", "select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_XMLY'  order by  v"},
    {"qzjcw", "select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_ZJLB'  order by  v"},
    {"qpzsj", "select distinct pzsj from gg_kyjc_pzsj where lb='学位点' order by pzsj"},
    {"qpzsjzd", "select distinct pzsj from gg_kyjc_pzsj where lb='国家重点学科' order by pzsj"},
};

// Puts a record still in edit or insert state into the cache, so applyUpdates and any row scan
// include it; in browse state it does nothing.
void postpending(sql::Query& q) {
    if (q.state() == sql::Query::State::Edit || q.state() == sql::Query::State::Insert) q.post();
}

// A missing column reads as an empty string, so callers treat "no such field" like a blank value.
std::string fieldstring(sql::Query& q, const char* field) {
    sql::Field* f = q.findField(field);
    return f ? text::trim(f->asString()) : std::string();
}

} // namespace

// Private state of the flow. The models are created with the flow as their parent; the maps only
// point at them.
struct FormFlow::Impl {
    std::map<std::string, std::unique_ptr<sql::Query>> queries; // by upper-case name
    std::map<std::string, GridModel*> models;                   // by upper-case view
    // Filled only for the four code classes in opencodelists; other classes keep the default items
    // of their column.
    std::map<std::string, std::vector<std::string>> codelists;  // code class -> names
    CodeNames titles;
    std::vector<std::string> approvaltimes;
    std::string firstlevel;
    std::vector<std::string> secondlevel;
    // Filled from qcomm1 for the category on each open; updateowners uses 50 for a table that has
    // no entry.
    std::map<std::string, int> maxrecords; // table (upper) -> limit
    std::optional<Date> today;

    // The query is owned by the map under its upper-case name, so adding the same name again in
    // any case replaces the earlier query.
    sql::Query& add(const std::string& name) {
        auto q = std::make_unique<sql::Query>(nullptr, name);
        sql::Query& ref = *q;
        queries[text::upper(name)] = std::move(q);
        return ref;
    }
};

// Form queries and QDTR use cached updates, so edits stay local until applyUpdates. The code lists
// and qcomm1 use DbModel and qbbh uses dbdown, while qcomm and qcomm2 get their database later, in
// updatemodel and queryinit.
FormFlow::FormFlow(Tdbmodule& dm, const TLoginSession& login, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()), dm_(dm), ctx_(makecontext(dm, login, {})) {
    for (const QueryDesc& qd : formqueries()) {
        sql::Query& q = d->add(qd.component);
        q.setCachedUpdates(true);
        q.setRequestLive(true);
    }
    sql::Query& qdtr = d->add("QDTR");
    qdtr.setCachedUpdates(true);
    qdtr.setRequestLive(true);
    for (const CodeListDesc& c : kCodeLists)
        d->add(c.component).setDatabase(&dm_.DbModel);
    d->add("qcomm");
    d->add("qcomm2");
    d->add("qcomm1").setDatabase(&dm_.DbModel);
    d->add("qbbh").setDatabase(&dm_.dbdown);

    // The item-source lambda below reads layout_, so a layout must exist before the models do;
    // FormShow1 replaces it with the layout of the application's category.
    layout_ = getlayout("10");
    for (const GridDesc& g : formgrids()) {
        auto* m = new GridModel(g, this);
        d->models[text::upper(g.view)] = m;
        m->setcodenames(&d->titles);
        // Called by a model for each cell. It starts from fixeditems and then replaces the items
        // for approval times and discipline names. For example, xkzymc in a row whose xwsqd starts
        // with 一级 gets a closed combo holding only the first-level name, and a kind containing 硕士点
        // or 博士点 gets an open combo of second-level names.
        m->setitemsource([this](const ColumnDesc& c, const RowValues& row) {
            ItemList l = fixeditems(c, d->codelists, d->titles, layout_);
            if (c.source == ItemSource::ApprovalTimes) {
                l.items = d->approvaltimes;
            } else if (c.source == ItemSource::DisciplineNames) {
                // Resets the list to no combo, the column's freetext and no items, so a discipline
                // column with no matching kind below shows no list at all.
                l = {false, c.freetext, {}};
                if (text::iequals(c.field, "xkzymc")) {
                    const std::string kind = row("xwsqd");
                    if (kind.rfind("一级", 0) == 0) {
                        l.combo = true;
                        l.freetext = false;
                        if (!d->firstlevel.empty()) l.items = {d->firstlevel};
                    } else if (kind.find("硕士点") != std::string::npos ||
                               kind.find("博士点") != std::string::npos) {
                        l.combo = true;
                        l.freetext = true;
                        l.items = d->secondlevel;
                    }
                } else if (row("jb") == "国家级") {
                    l.combo = true;
                    l.freetext = true;
                    if (!d->firstlevel.empty()) l.items.push_back(d->firstlevel);
                    l.items.insert(l.items.end(), d->secondlevel.begin(), d->secondlevel.end());
                }
            }
            return l;
        });
        // A change in any grid marks the whole form modified.
        connect(m, &GridModel::modified, this, [this] { setmodified(true); });
    }
    // Ticking or clearing sfdtr in the person grid hands that record and the new on/off state to
    // tickleader.
    if (GridModel* persons = model("cgXKFX_FXDTRv"))
        persons->setrowhook([this](int recno, const std::string& field, const std::string& value) {
            if (text::iequals(field, "sfdtr"))
                tickleader(query("qxkfx_fxdtr"), recno, value == "1");
        });
}

FormFlow::~FormFlow() = default;

// Unlike model, an unknown name throws out_of_range, so a misspelt component fails at once instead
// of yielding a query.
sql::Query& FormFlow::query(std::string_view component) {
    auto it = d->queries.find(text::upper(component));
    if (it == d->queries.end()) throw std::out_of_range("no query " + std::string(component));
    return *it->second;
}

// nullptr for a view that has no grid.
GridModel* FormFlow::model(std::string_view view) const {
    auto it = d->models.find(text::upper(view));
    return it == d->models.end() ? nullptr : it->second;
}

// The queries of one group, in formqueries order; for group 1 that is also the order of saving.
std::vector<sql::Query*> FormFlow::group(int number) {
    std::vector<sql::Query*> v;
    for (const QueryDesc& qd : formqueries())
        if (qd.group == number) v.push_back(&query(qd.component));
    return v;
}

// Emits only on a real change, so repeated edits signal once.
void FormFlow::setmodified(bool on) {
    if (modified_ == on) return;
    modified_ = on;
    emit modifiedchanged(on);
}

bool FormFlow::unitmode() const {
    return ctx_.unitmode();
}

// makecontext rebuilds the whole context from the login already held and the new application.
void FormFlow::setapplication(const TCurrentApplication& app) {
    ctx_ = makecontext(dm_, ctx_.login, app);
}

// Every model receives the same date; nullopt is passed on too.
void FormFlow::settoday(std::optional<Date> today) {
    d->today = today;
    for (auto& [view, m] : d->models)
        m->settoday(today);
}

// Categories "10" and "20" show the first-level code and name, and the others the second-level
// ones; for example sqlbm "11" shows ejxkm and ejxkmc. The joint-unit part appears only when lhxx
// is set.
std::string FormFlow::statustext() const {
    const TCurrentApplication& a = ctx_.app;
    const bool first = a.sqlbm == "10" || a.sqlbm == "20";
    std::string s = "申报授权类别：" + a.sqlb + "；   " + "学科：" + (first ? a.yjxkm : a.ejxkm) +
                    "  " + (first ? a.yjxkmc : a.ejxkmc);
    if (!a.lhxx.empty()) s += "；联合申请单位:" + a.lhxx;
    return s;
}

// Falls back to the bare table name when qcomm1 finds no caption.
std::string FormFlow::tablecaption(const std::string& table) {
    std::string caption = gettablecaption(query("qcomm1"), table);
    return caption.empty() ? table : caption;
}

// ---- opening --------------------------------------------------------------------------------

FormFlow::Choice FormFlow::bttbClick(const Chooser& choose) {
    // Because && short-circuits, answering No goes on and drops the edits. Answering Yes goes on
    // only if the save succeeds.
    if (modified_ && ui::port().askYesNo("是否保存已修改信息?") &&
        !btSaveClick(SaveFrom::Prompt))
        return Choice::Kept; // what could not be stored stays in the form
    TCurrentApplication chosen = ctx_.app;
    // A cancelled choice keeps an open form; with nothing open, Terminate tells the caller there
    // is nothing to show.
    if (!choose || !choose(chosen)) return open_ ? Choice::Kept : Choice::Terminate;
    // Kept so that a failed open restores the previous application's context.
    const AppContext previous = ctx_;
    setapplication(chosen);
    if (!openapplication()) {
        ctx_ = previous;
        return Choice::Failed;
    }
    return Choice::Opened;
}

bool FormFlow::openapplication() {
    // Only a discipline user prepares and refreshes the table files; the other users go straight
    // to binding.
    if (ctx_.login.isdisciplineuser()) {
        if (!preparetableset()) return false;
        if (!updatemodel()) return false;
    }
    FormShow1();
    return true;
}

// Returns true at once when every table file exists. Otherwise it copies the missing files from
// the model directory, and on success passes them to createnewrec with the key and prefix.
bool FormFlow::preparetableset() {
    const std::string& dir = ctx_.workdir;
    const std::string& pre = ctx_.tablepre;
    std::vector<std::string> missing;
    if (dm_.checktablefiles(pre, dir, missing)) return true;
    if (!copytablefiles(pre, ctx_.modeldir, dir, missing)) {
        writelog("复制学科数据表失败：" + pre);
        deleteexistingfiles(pre, dir, missing); // no half-made set is left behind
        ui::port().error(kPreparationFailed);
        return false;
    }
    dm_.createnewrec(missing, ctx_.key, pre);
    return true;
}

// Only queries whose database is dbxkwork at this moment join the set. qcomm is passed both as the
// probe and as the last query. Any exception is logged and shown, and returning false stops
// openapplication.
bool FormFlow::updatemodel() {
    Tdbmodule::TTableSet set;
    set.db = &dm_.dbxkwork;
    set.dir = ctx_.workdir;
    set.pre = ctx_.tablepre;
    set.xmbh = ctx_.login.xmbh;
    set.main = &dm_.qxkwork;
    for (auto& [name, q] : d->queries)
        if (q->database() == &dm_.dbxkwork) set.others.push_back(q.get());
    sql::Query& probe = query("qcomm");
    sql::Query& source = query("qcomm2");
    probe.setDatabase(&dm_.dbxkwork);
    source.setDatabase(&dm_.dbxkwork);
    try {
        return dm_.refreshstalelayout(set, probe, source, probe, false);
    } catch (const std::exception& e) {
        writelog("updatemodel " + set.pre + ": " + e.what());
        ui::showException(e.what());
        return false;
    }
}

// The flag is cleared both before and after queryinit, so any flag raised while loading (single
// rows, supervision rows, model signals) does not count as a user edit. The layout reaches the
// models before any query is bound.
void FormFlow::FormShow1() {
    setmodified(false);
    layout_ = getlayout(ctx_.app.sqlbm);
    for (auto& [view, m] : d->models)
        m->setlayout(layout_);
    queryinit();
    // page_ starts at 0 so that a later pagechanged to index 3 counts as entering it.
    open_ = true;
    page_ = 0;
    setmodified(false);
    emit bound();
}

// Every list is cleared first, so a lookup that fails to open (logged and skipped) leaves an empty
// list instead of the previous application's items.
void FormFlow::opencodelists() {
    d->codelists.clear();
    d->titles.clear();
    d->approvaltimes.clear();
    // Only these four components fill codelists. DM_ZYJSZW also fills titles, mapping each code to
    // its name.
    const std::pair<const char*, const char*> classes[] = {
        {"qzyjszw", "DM_ZYJSZW"}, {"qhjdj", "DM_HJDJ"}, {"qxmly", "DM_XMLY"}, {"qzjcw", "DM_ZJLB"}};
    for (const CodeListDesc& c : kCodeLists) {
        sql::Query& q = query(c.component);
        try {
            q.close();
            q.setSql(c.sql);
            q.open();
        } catch (const std::exception& e) {
            writelog(std::string(c.component) + " " + e.what());
            continue;
        }
        for (const auto& [component, codeclass] : classes) {
            if (!text::iequals(component, c.component)) continue;
            auto& names = d->codelists[codeclass];
            for (q.first(); !q.eof(); q.next()) {
                names.push_back(fieldstring(q, "DMMC"));
                if (std::string(codeclass) == "DM_ZYJSZW")
                    d->titles[fieldstring(q, "DM")] = fieldstring(q, "DMMC");
            }
        }
        if (text::iequals(c.component, "qpzsj"))
            for (q.first(); !q.eof(); q.next())
                d->approvaltimes.push_back(fieldstring(q, "pzsj"));
    }
    sql::Query& model = query("qcomm1");
    d->firstlevel = firstlevelitem(model, ctx_.app.yjxkm);
    d->secondlevel = secondlevelitems(model, ctx_.app.yjxkm);
}

// The order matters: the code lists load before the models bind, and every query gets its SQL and
// key before openyjfx and opendsxx, which only set fxnm and dtrnm and open. maxrecords is filled
// before bindmodels runs updateowners.
void FormFlow::queryinit() {
    // 1.
    opencodelists();
    // 2.
    emit progress(1, "正在打开数据文件......", 50);
    emit progress(2, "打开数据文件......", 0);
    // 3.
    sql::Database& db = *ctx_.work;
    // Form queries, QDTR, qcomm and qcomm2 move to the application's work database; the code lists
    // and qcomm1 stay on DbModel.
    for (const QueryDesc& qd : formqueries())
        query(qd.component).setDatabase(&db);
    for (const char* name : {"QDTR", "qcomm", "qcomm2"})
        query(name).setDatabase(&db);
    const AppKey& key = ctx_.key;
    const std::string& pre = ctx_.tablepre;
    // 4, 5.
    emit progress(2, "", 0);
    // Counts only the group 1 queries tried, so the number in the error message is the query's
    // index within group 1, starting at 0.
    int position = 0;
    for (const QueryDesc& qd : formqueries()) {
        sql::Query& q = query(qd.component);
        q.close();
        std::string sql = replacestr(kGroup1Sql, ":tablename", pre + qd.table);
        // The group 2 and 3 queries get their SQL and key here but stay closed, because fxnm and
        // dtrnm are not known yet.
        if (qd.group == 2) sql += " and fxnm=:fxnm";
        if (qd.group == 3) sql += " and dtrnm=:dtrnm";
        q.setSql(sql);
        // Clearing the parameters drops any fxnm or dtrnm left over from the previous application
        // before bindkey sets the key.
        q.params().clear();
        bindkey(q, key);
        if (qd.group != 1) continue;
        // A failed open is logged and reported but does not stop the loop. The query stays closed,
        // and the later steps skip closed queries.
        try {
            q.open();
        } catch (const std::exception& e) {
            writelog(qd.component + ": " + e.what());
            ui::port().error("数据库表打开时出现异常" + std::to_string(position));
        }
        ++position;
    }
    // QDTR reads the rows of the selected direction that have sfDTR=1, the leader; openyjfx sets
    // fxnm and opens it.
    sql::Query& qdtr = query("QDTR");
    qdtr.close();
    qdtr.setSql("select * from " + pre + "XM_SH_XKFX_FXDTR where XMBH=:XMBH" +
                " and xxdm=:xxdm and YJXKM=:YJXKM and EJXKM=:EJXKM AND SQLBM=:SQLBM" +
                "  and fxnm=:fxnm AND sfDTR=1 ");
    qdtr.params().clear();
    bindkey(qdtr, key);
    // The limits are rebuilt on every open, since they depend on the category (key.sqlbm).
    d->maxrecords.clear();
    {
        sql::Query& rules = query("qcomm1");
        for (const TableInfo& t : applicationtables())
            d->maxrecords[text::upper(t.name)] = getmaxrecords(rules, t.name, key.sqlbm);
    }
    emit progress(2, "", 0);
    // 6, 7.
    const AppContext& ctx = ctx_;
    // For each direction whose narrative file exists, onnarrativeupgrade receives the resolved
    // path; nothing happens when no callback is set.
    dirs_.load(ctx);
    for (const Direction& dir : dirs_.items()) {
        const std::string file = directionnarrative(ctx, dir.fxnm);
        if (!onnarrativeupgrade || !fsx::exists(fsx::resolvePath(file))) continue;
        logevent("更新学科方向简介");
        onnarrativeupgrade(fsx::resolvePath(file));
    }
    // The old leader is dropped before the direction lists reopen, so no leader list is opened
    // with the previous application's dtrnm.
    dtrnm_.reset();
    openyjfx();
    opendsxx();
    bindmodels();
    emit directionschanged();
    // 8.
    fixsinglerows();
    // 9.
    emit fieldsreloaded();
    emit progress(0, "", 0);
}

// Forces each single-row table to exactly one row. An empty table gets a new row stamped with the
// key, and extra rows are deleted from the end, so 3 rows keep the first. The result is applied
// and reread. A failure is logged and its cached updates are cancelled; closed tables and tables
// that already hold one row are skipped.
void FormFlow::fixsinglerows() {
    const AppKey& key = ctx_.key;
    for (const char* name : kSingleRows) {
        sql::Query& q = query(name);
        if (!q.isOpen() || q.recordCount() == 1) continue;
        try {
            if (q.isEmpty()) {
                q.append();
                stampkey(q, key);
                q.post();
            }
            while (q.recordCount() > 1) {
                q.last();
                q.deleteRecord();
            }
            q.applyUpdates();
            reopen(q);
        } catch (const std::exception& e) {
            writelog(std::string(name) + ": " + e.what());
            q.cancelUpdates();
        }
    }
}

// Each model whose table has TableInfo gets its row list for the current key, selected direction
// and leader, plus its record limit and the first-level name. This runs after every change of
// direction or leader so the lists follow.
void FormFlow::updateowners() {
    const AppKey& key = ctx_.key;
    for (auto& [view, m] : d->models) {
        const TableInfo* t = tableinfo(m->desc().table);
        if (!t) continue;
        m->setlist(rowlist(query(m->desc().query), *t, key, dirs_.selectedfxnm(), dtrnm_));
        auto it = d->maxrecords.find(text::upper(t->name));
        m->setmaxrecords(it == d->maxrecords.end() ? 50 : it->second);
        m->setfirstlevel(d->firstlevel);
    }
}

// The row lists are set before the queries are attached.
void FormFlow::bindmodels() {
    updateowners();
    for (auto& [view, m] : d->models)
        m->setquery(&query(m->desc().query));
}

// Rereads the query from the database and tells every model bound to it to refresh.
void FormFlow::reopen(sql::Query& q) {
    q.close();
    q.open();
    for (auto& [view, m] : d->models)
        if (m->query() == &q) m->reopened();
}

// With no direction selected, the three direction lists and QDTR stay closed. A failed open sets
// the result to false but the remaining queries are still tried.
bool FormFlow::openyjfx() {
    sql::Query& persons = query("qxkfx_fxdtr");
    std::vector<sql::Query*> direction = {&persons, &query("QXKFX_FBLW"), &query("QXKFX_KYXM")};
    const std::optional<long long> fxnm = dirs_.selectedfxnm();
    bool ok = true;
    for (sql::Query* q : direction) {
        q->close();
        if (!fxnm) continue;
        q->setParam("fxnm", sql::Value{static_cast<std::int64_t>(*fxnm)});
        try {
            q->open();
        } catch (const std::exception& e) {
            writelog(q->name() + ": " + e.what());
            ok = false;
        }
    }
    sql::Query& qdtr = query("QDTR");
    qdtr.close();
    if (fxnm) {
        qdtr.setParam("fxnm", sql::Value{static_cast<std::int64_t>(*fxnm)});
        try {
            qdtr.open();
        } catch (const std::exception& e) {
            writelog(std::string("QDTR: ") + e.what());
            ok = false;
        }
    }
    updateowners();
    // Only the models of the three direction lists refresh; QDTR has no grid here, and opendsxx
    // reads it next.
    for (sql::Query* q : direction)
        for (auto& [view, m] : d->models)
            if (m->query() == q) m->reopened();
    return ok;
}

// The leader is the first QDTR row's dtrnm. Without one, dtrnm_ stays empty and the four leader
// lists stay closed.
void FormFlow::opendsxx() {
    sql::Query& qdtr = query("QDTR");
    dtrnm_.reset();
    if (qdtr.isOpen() && !qdtr.isEmpty()) {
        qdtr.first();
        dtrnm_ = qdtr.fieldByName("dtrnm").asInteger();
    }
    for (const char* name : kLeaderLists) {
        sql::Query& q = query(name);
        q.close();
        if (!dtrnm_) continue;
        q.setParam("dtrnm", sql::Value{static_cast<std::int64_t>(*dtrnm_)});
        try {
            q.open();
        } catch (const std::exception& e) {
            writelog(std::string(name) + ": " + e.what());
        }
    }
    sql::Query& years = query("qXKFX_DTRXS");
    if (dtrnm_ && years.isOpen() && years.isEmpty()) {
        // A leader without supervision rows gets one per year of the statistical window.
        Date start{}, end{};
        // The years come from parsing the window's start and end strings, and 2005 and 2009 stand
        // only when parsing fails; a 2005 to 2009 window appends five rows. The appended rows stay
        // in the cache until btSaveDSClick applies them.
        int first = 2005, last = 2009;
        if (getdatefromstr("200501", start)) first = static_cast<int>(start.year());
        if (getdatefromstr("200912", end)) last = static_cast<int>(end.year());
        const AppKey& key = ctx_.key;
        try {
            for (int year = first; year <= last; ++year) {
                years.append();
                stampkey(years, key);
                years.fieldByName("dtrnm").setAsInteger(*dtrnm_);
                years.fieldByName("SJ").setAsString(std::to_string(year));
                years.post();
            }
        } catch (const std::exception& e) {
            writelog(std::string("qXKFX_DTRXS: ") + e.what());
        }
    }
    // Lists are refreshed after the leader is known so rowlist filters on the new dtrnm_.
    updateowners();
    for (const char* name : kLeaderLists)
        for (auto& [view, m] : d->models)
            if (m->query() == &query(name)) m->reopened();
    emit leaderchanged();
}

// ---- pages ----------------------------------------------------------------------------------

void FormFlow::pagechanged(int page, std::string_view, std::string_view view) {
    // "Entering" is decided before page_ is overwritten, so the no-direction message appears once
    // per visit to page index 3, not on every call. current_ follows the page's view, and the
    // signal fires only when the model really changes.
    GridModel* m = view.empty() ? nullptr : model(view);
    const bool entering4 = page == 3 && page_ != 3;
    page_ = page;
    if (m != current_) {
        current_ = m;
        emit currentlistchanged();
    }
    if (entering4 && open_ && dirs_.count() == 0) ui::port().inform(kNoDirection);
}

std::string FormFlow::currentview() const {
    return current_ ? current_->desc().view : std::string();
}

// ---- directions -----------------------------------------------------------------------------

bool FormFlow::applyquery(sql::Query& q, const std::string& table,
                          std::vector<std::string>* failed, bool showerror) {
    // A closed query counts as saved. When applyUpdates throws, the cached rows remain, the error
    // is logged and, if asked, shown, and the table's caption is added to failed.
    if (!q.isOpen()) return true;
    try {
        postpending(q);
        q.applyUpdates();
    } catch (const std::exception& e) {
        writelog(table + " " + e.what());
        if (showerror) ui::port().error(sql::userMessage(e.what()));
        if (failed) failed->push_back(tablecaption(table));
        return false;
    }
    return true;
}

// Saves the persons and the leader data, then both direction lists, trying each even after a
// failure. With no failed list errors show at once; with a list they are collected for the save
// report.
bool FormFlow::storedirection(std::vector<std::string>* failed) {
    bool ok = btSaveDSClick(failed);
    for (const char* name : {"QXKFX_FBLW", "QXKFX_KYXM"}) {
        sql::Query& q = query(name);
        if (!applyquery(q, findquery(name)->table, failed, !failed)) ok = false;
    }
    return ok;
}

bool FormFlow::selectdirection(int index) {
    if (index < 0 || index >= dirs_.count()) return false;
    // Choosing the same, already open direction does nothing. Switching first stores the current
    // direction and refuses to switch if that fails, so reopening cannot drop its unsaved rows.
    if (index == dirs_.selected() && query("qxkfx_fxdtr").isOpen()) return true;
    if (dirs_.selected() >= 0 && !storedirection(nullptr)) return false;
    dirs_.select(index);
    openyjfx();
    opendsxx();
    emit directionschanged();
    return true;
}

// Group 2, group 3 and QDTR: every query filtered by direction, handed to deletedirection.
std::vector<sql::Query*> FormFlow::directiondependents() {
    std::vector<sql::Query*> v = group(2);
    for (sql::Query* q : group(3))
        v.push_back(q);
    v.push_back(&query("QDTR"));
    return v;
}

void FormFlow::adddirection() {
    // Stores the current direction before adding; the new one, taken as the last index, becomes
    // selected.
    if (dirs_.selected() >= 0 && !storedirection(nullptr)) return;
    const AddedDirection r = form::adddirection(ctx_, dirs_);
    if (r.outcome != Outcome::Done) return;
    setmodified(true);
    dirs_.select(dirs_.count() - 1);
    openyjfx();
    opendsxx();
    emit directionschanged();
}

void FormFlow::renamedirection() {
    if (form::renamedirection(ctx_, dirs_) != Outcome::Done) return;
    setmodified(true);
    emit directionschanged();
}

void FormFlow::deletedirection() {
    if (dirs_.selected() < 0) return;
    // After a deletion the lists reopen for whatever selection dirs_ now holds, possibly none.
    if (form::deletedirection(ctx_, dirs_, directiondependents()) != Outcome::Done) return;
    setmodified(true);
    openyjfx();
    opendsxx();
    emit directionschanged();
}

void FormFlow::movedirection(bool up) {
    if (form::movedirection(dirs_, up) != Outcome::Done) return;
    setmodified(true);
    emit directionschanged();
}

// Converts view rows to record numbers, dropping any row whose recno is 0; a null model gives an
// empty list.
std::vector<int> FormFlow::recnos(GridModel* m, const std::vector<int>& rows) const {
    std::vector<int> v;
    if (!m) return v;
    for (int r : rows)
        if (int rec = m->recno(r)) v.push_back(rec);
    return v;
}

// Maps record numbers back to view rows. The focus is set only when r.focus is nonzero, and
// selected records with no row (negative) are dropped.
GridFocus FormFlow::focusof(GridModel* m, const RowOpResult& r) const {
    GridFocus f;
    f.changed = r.changed;
    if (!m) return f;
    if (r.focus) f.focus = m->row(r.focus);
    for (int rec : r.selected)
        if (int row = m->row(rec); row >= 0) f.selected.push_back(row);
    return f;
}

GridFocus FormFlow::addperson(const std::vector<int>& selectedrows) {
    GridModel* m = model("cgXKFX_FXDTRv");
    const PersonResult r =
        form::addperson(ctx_, dirs_, query("qxkfx_fxdtr"), recnos(m, selectedrows));
    GridFocus f;
    // Nothing leaves the grid untouched. Other outcomes refresh it, but only Done marks the form
    // modified.
    if (r.outcome == Outcome::Nothing) return f;
    m->reopened();
    if (r.outcome == Outcome::Done) {
        f.changed = true;
        setmodified(true);
        // The first person of a direction becomes its leader.
        sql::Query& qdtr = query("QDTR");
        // QDTR is reread only when it holds no pending updates, so an unsaved leader edit is not
        // thrown away.
        if (qdtr.isOpen() && !qdtr.updatesPending()) {
            qdtr.close();
            qdtr.open();
            opendsxx();
        }
    }
    // The new focus row is also the only selected row; -1 when there is none.
    f.focus = r.focus ? m->row(r.focus) : -1;
    if (f.focus >= 0) f.selected = {f.focus};
    return f;
}

GridFocus FormFlow::deleteperson(int row) {
    GridModel* m = model("cgXKFX_FXDTRv");
    std::vector<sql::Query*> dependents = group(3);
    // Group 3 holds the leader's lists, passed as the queries that depend on the person. A null
    // model gives record 0.
    const PersonResult r =
        form::deleteperson(ctx_, query("qxkfx_fxdtr"), m ? m->recno(row) : 0, dependents);
    GridFocus f;
    if (r.outcome != Outcome::Done) return f;
    m->reopened();
    f.changed = true;
    setmodified(true);
    sql::Query& qdtr = query("QDTR");
    if (qdtr.isOpen()) {
        // The deleted person may have been the leader, so QDTR's cached edits are discarded and
        // reread, and opendsxx then picks the leader again.
        qdtr.cancelUpdates();
        qdtr.close();
        qdtr.open();
    }
    opendsxx();
    f.focus = r.focus ? m->row(r.focus) : -1;
    return f;
}

GridFocus FormFlow::movepersons(const std::vector<int>& selectedrows, bool up) {
    GridModel* m = model("cgXKFX_FXDTRv");
    const RowOpResult r = form::movepersons(dirs_, query("qxkfx_fxdtr"), recnos(m, selectedrows), up);
    if (r.changed) {
        m->reload();
        setmodified(true);
    }
    return focusof(m, r);
}

// ---- row bar ----------------------------------------------------------------------------------

GridFocus FormFlow::insertrow(const std::vector<int>& selectedrows, int currentrow) {
    GridModel* m = current_;
    // Row-bar operations need a current grid whose query accepts changes. A negative limit is
    // passed as 0.
    if (!m || !m->query() || !m->query()->canModify()) return {};
    const RowOpResult r = form::insertrow(m->list(), std::max(m->maxrecords(), 0),
                                          recnos(m, selectedrows), m->recno(currentrow));
    if (!r.changed) return {};
    m->reload();
    // When placeafter is set, the model is told where the new row must appear.
    if (r.placeafter) m->rowplaced(r.focus, r.placeafter);
    setmodified(true);
    return focusof(m, r);
}

GridFocus FormFlow::deleterows(const std::vector<int>& selectedrows) {
    GridModel* m = current_;
    if (!m || !m->query() || !m->query()->canModify()) return {};
    const std::vector<int> recs = recnos(m, selectedrows);
    const RowOpResult r = form::deleterows(m->list(), recs);
    if (!r.changed) return {};
    // Numbered lists are reloaded because deleting renumbers the rows; other lists drop the
    // removed rows in place.
    if (m->list().numbered)
        m->reload();
    else
        m->rowsremoved(recs);
    setmodified(true);
    return focusof(m, r);
}

GridFocus FormFlow::moverows(const std::vector<int>& selectedrows, bool up) {
    GridModel* m = current_;
    if (!m || !m->query() || !m->query()->canModify()) return {};
    const RowOpResult r = form::moverows(m->list(), recnos(m, selectedrows), up);
    if (r.changed) {
        m->reload();
        setmodified(true);
    }
    GridFocus f = focusof(m, r);
    // When nothing moved, the caller's selection is returned unchanged.
    if (!r.changed) f.selected = selectedrows;
    return f;
}

// ---- edit boxes ---------------------------------------------------------------------------------

std::string FormFlow::fieldtext(std::string_view component, std::string_view field) {
    // An empty string for a closed or empty query or an unknown field. In browse state the cursor
    // goes to the single row; during an edit it stays on the record being edited.
    sql::Query& q = query(component);
    if (!q.isOpen() || q.isEmpty()) return {};
    if (q.state() == sql::Query::State::Browse) q.first();
    sql::Field* f = q.findField(std::string(field));
    if (!f) return {};
    // Numbers go through displaynumber so that setfield compares against the text the box shows.
    if (f->dataType() == sql::FieldType::Integer || f->dataType() == sql::FieldType::Float)
        return displaynumber(f->value());
    return f->asString();
}

Verdict FormFlow::setfield(std::string_view component, std::string_view field,
                           const std::string& value) {
    sql::Query& q = query(component);
    // An empty verdict refuses the edit when the query is closed, empty or read-only, or the field
    // is unknown.
    if (!q.isOpen() || q.isEmpty() || !q.canModify()) return {false, "", ""};
    sql::Field* f = q.findField(std::string(field));
    if (!f) return {false, "", ""};
    // QGZTJ_TSZL's boxes pass checklibrarybox before the common edit-box check.
    if (text::iequals(component, "QGZTJ_TSZL")) {
        const Verdict library = checklibrarybox(field, value);
        if (!library.ok) return library;
    }
    Verdict v = checkcommitted(KeyFilter::EditBox, columnspec(*f), value);
    if (!v.ok) return v;
    // An unchanged value returns the verdict without editing, so the form is not marked modified.
    if (fieldtext(component, field) == text::trim(v.value)) return v;
    try {
        q.first();
        q.edit();
        sql::Field& target = q.fieldByName(std::string(field));
        const std::string t = text::trim(v.value);
        // For numeric columns blank text stores null and other text is converted, so "  12 "
        // stores 12. A value that does not convert throws; the edit is cancelled and the message
        // returned. Text is trimmed on the right only.
        switch (target.dataType()) {
        case sql::FieldType::Integer:
            if (t.empty())
                target.clear();
            else
                target.setAsInteger(std::stoll(t));
            break;
        case sql::FieldType::Float:
            if (t.empty())
                target.clear();
            else
                target.setAsFloat(std::stod(t));
            break;
        default:
            target.setAsString(text::trimRight(v.value));
        }
        q.post();
    } catch (const std::exception& e) {
        q.cancel();
        writelog(std::string(component) + "." + std::string(field) + ": " + e.what());
        return {false, sql::userMessage(e.what()), ""};
    }
    setmodified(true);
    return v;
}

// ---- save ---------------------------------------------------------------------------------------

bool FormFlow::btSaveDSClick(std::vector<std::string>* failed) {
    sql::Query& persons = query("qxkfx_fxdtr");
    // With no person list there is no leader data either, so there is nothing to store.
    if (!persons.isOpen() || persons.isEmpty()) return true;
    bool ok = true;
    // The person list and the leader shown on Ⅳ-1-2.
    if (!applyquery(persons, "XM_SH_XKFX_FXDTR", failed, !failed)) {
        ok = false;
    } else {
        reopen(persons);
    }
    sql::Query& qdtr = query("QDTR");
    if (!applyquery(qdtr, "XM_SH_XKFX_FXDTR", failed, !failed)) {
        ok = false;
    } else if (qdtr.isOpen()) {
        qdtr.close();
        qdtr.open();
    }
    // The leader's lists: results, current projects and courses lose their empty rows; the
    // supervision rows take 0 for every empty count.
    const std::pair<const char*, const char*> lists[] = {
        {"qXKFX_DTRCG", "XM_SH_XKFX_DTRCG"},
        {"qXKFX_DTRKYXM", "XM_SH_XKFX_DTRKYXM"},
        {"qXKFX_DTRKC", "XM_SH_XKFX_DTRKC"},
    };
    for (const auto& [name, table] : lists) {
        sql::Query& q = query(name);
        if (!q.isOpen()) continue;
        // Empty rows are purged before applying so they are never written; each list is reread
        // only after a successful apply.
        purgeemptyrows(q, dm_.emptyrowkeys);
        if (applyquery(q, table, failed, !failed))
            reopen(q);
        else
            ok = false;
    }
    sql::Query& years = query("qXKFX_DTRXS");
    if (years.isOpen()) {
        try {
            postpending(years);
            // Every row's empty counts become 0 before applying. A failure while filling is
            // logged, and the apply is still attempted.
            for (int rec = 1; rec <= years.recordCount(); ++rec) {
                years.moveTo(rec);
                for (const char* count : {"ZSBSS", "ZSSSS", "HXWBSS", "HXWSSS"}) {
                    sql::Field* f = years.findField(count);
                    if (f && (f->isNull() || text::trim(f->asString()).empty())) {
                        years.edit();
                        years.fieldByName(count).setAsInteger(0);
                    }
                }
                postpending(years);
            }
        } catch (const std::exception& e) {
            writelog(std::string("qXKFX_DTRXS: ") + e.what());
        }
        if (applyquery(years, "XM_SH_XKFX_DTRXS", failed, !failed))
            reopen(years);
        else
            ok = false;
    }
    // Emitted even after a failure, so the leader views show whatever the queries now hold.
    emit leaderchanged();
    return ok;
}

void FormFlow::fillsummary(std::vector<std::string>& failed) {
    sql::Query& summary = query("Qdwxkhz");
    // Writes five totals into the one summary row and applies it. It never shows a dialog itself;
    // failures add the table's caption to failed.
    if (!summary.isOpen() || summary.isEmpty()) return;
    // The total of the one row whose `column` holds `wanted`; a table without that row gives 0
    // (a master's application has no doctorate rows).
    auto rowtotal = [&](const char* name, Calc calc, const char* column,
                        const char* wanted) -> std::string {
        sql::Query& q = query(name);
        if (!q.isOpen()) return "0";
        for (int rec = 1; rec <= q.recordCount(); ++rec) {
            q.moveTo(rec);
            // The first row whose column equals the wanted text, in any case, gives the total.
            if (text::iequals(fieldstring(q, column), wanted)) return calculate(calc, rowof(q));
        }
        return "0";
    };
    // Staff total of the 教授 row, and year totals of the SSSY and BSSY rows of QRCPY_XSS.
    const std::string jss = rowtotal("qXSDW_NLJG", Calc::StaffTotal, "zyjszw", "教授");
    const std::string sssxws = rowtotal("QRCPY_XSS", Calc::YearTotal, "lb", "SSSY");
    const std::string sbbxws = rowtotal("QRCPY_XSS", Calc::YearTotal, "lb", "BSSY");
    std::string bss = "0";
    if (sql::Query& q = query("qXSDW_XWJG"); q.isOpen() && !q.isEmpty()) {
        q.first();
        bss = displaynumber(q.fieldByName("BSXWS").value());
        // An empty display of BSXWS counts as 0.
        if (bss.empty()) bss = "0";
    }
    double awards = 0;
    if (sql::Query& q = query("QKXYJ_HJQK"); q.isOpen()) {
        for (int rec = 1; rec <= q.recordCount(); ++rec) {
            q.moveTo(rec);
            // Rows with hjjbxh 4 are left out. The "0" prefix turns an empty total into 0 (""
            // gives "0", "7" gives "07", which is 7). The sum is truncated to an integer when
            // stored, so 2.5 plus 1 stores 3.
            if (q.fieldByName("hjjbxh").asInteger() == 4) continue;
            awards += std::stod("0" + calculate(Calc::AwardTotal, rowof(q)));
        }
    }
    try {
        summary.first();
        summary.edit();
        summary.fieldByName("jss").setAsInteger(std::stoll("0" + jss));
        summary.fieldByName("bss").setAsInteger(std::stoll(bss));
        summary.fieldByName("sbkyjls").setAsInteger(static_cast<long long>(awards));
        summary.fieldByName("sssxws").setAsInteger(std::stoll("0" + sssxws));
        summary.fieldByName("sbbxws").setAsInteger(std::stoll("0" + sbbxws));
        summary.post();
    } catch (const std::exception& e) {
        summary.cancel();
        writelog(std::string("Qdwxkhz: ") + e.what());
        failed.push_back(tablecaption("XM_SH_DWXKHZ"));
        return;
    }
    if (applyquery(summary, "XM_SH_DWXKHZ", &failed, false)) reopen(summary);
}

bool FormFlow::btSaveClick(SaveFrom from) {
    // 1.
    if (current_ && current_->query() && current_->query()->isOpen() && current_->list().numbered &&
        text::iequals(current_->list().ordercolumn, "xh")) {
        try {
            if (rearrangexh(*current_->query(), "xh")) {
                current_->reload();
                setmodified(true);
            }
        } catch (const std::exception& e) {
            writelog(std::string("rearrangexh: ") + e.what());
        }
    }
    // 2.
    if (!modified_ || !open_) return true;
    // 3. The summary sheet is made again at the next print.
    const bool unit = unitmode();
    {
        std::string pre = ctx_.narrativestem();
        // The narrative stem loses one trailing underscore; for a stem "abc_" the files abc.docx
        // and abc.doc in narrativedir are removed if they exist.
        if (!pre.empty() && pre.back() == '_') pre.pop_back();
        for (const char* ext : {".docx", ".doc"})
            if (auto found = fsx::resolve(ctx_.narrativedir, pre + ext))
                fsx::removeFile(ctx_.narrativedir + *found);
    }
    // 4. A unit user's change: the unit's version stops standing for its data, and the unit
    //    window makes this application's sheet again.
    if (unit) {
        const std::string table = ctx_.login.xmbh + "_" + ctx_.login.xxdm + "_xm_gg_bbh";
        // The table name is made from login values, so it goes into the SQL only when isplainname
        // accepts it. A failed delete is only logged.
        if (sql::isplainname(table)) {
            try {
                sql::Query& q = query("qbbh");
                q.close();
                q.setSql("delete from " + table + " where xmbh=:xmbh and XXDM=:dwdm");
                q.params().clear();
                q.setParam("xmbh", sql::Value{ctx_.login.xmbh});
                q.setParam("dwdm", sql::Value{ctx_.login.xxdm});
                q.execSql();
            } catch (const std::exception& e) {
                writelog(table + ": " + e.what());
            }
        }
        recordunitchange(query("qcomm1"), ctx_.login.xmbh, ctx_.app);
    }
    std::vector<std::string> failed;
    // 5.
    for (const QueryDesc& qd : formqueries()) {
        // The summary is skipped here; fillsummary writes it after the other tables are saved.
        if (text::iequals(qd.component, "Qdwxkhz")) continue;
        sql::Query& q = query(qd.component);
        if (!q.isOpen()) continue;
        try {
            postpending(q);
            purgeemptyrows(q, dm_.emptyrowkeys);
        } catch (const std::exception& e) {
            writelog(qd.component + ": " + e.what());
        }
    }
    // 6. A table that cannot be written keeps its cached rows, so nothing typed is lost.
    for (const QueryDesc& qd : formqueries()) {
        if (qd.group != 1) continue;
        sql::Query& q = query(qd.component);
        if (!q.isOpen()) continue;
        // Group 1 is applied in formqueries order; only a table that was written is reread.
        if (applyquery(q, qd.table, &failed, false)) reopen(q);
    }
    // 7.
    if (!storedirection(&failed)) writelog("保存学科方向信息未完成");
    // The order of the directions is saved separately; a failure reports the caption of
    // XM_SH_XSDW_XKFX.
    if (!savefxxh(ctx_, dirs_)) failed.push_back(tablecaption("XM_SH_XSDW_XKFX"));
    // 8.
    fillsummary(failed);
    // Every grid reloads, even after failures, so the grids match their queries after the applies
    // and rereads.
    for (auto& [view, m] : d->models)
        m->reload();
    emit fieldsreloaded();
    // 9, 10.
    if (!failed.empty()) {
        std::string text = "下列填报条目未保存成功，请填写后重新保存：";
        for (const std::string& caption : failed)
            text += "\r\n" + caption;
        ui::port().warn(text);
        return false;
    }
    // Only the button shows a success message; prompts and the check save quietly.
    if (from == SaveFrom::Button) ui::port().inform("保存成功！");
    // The flag is cleared only when every table was saved.
    setmodified(false);
    // 11.
    if (unit && from != SaveFrom::Check && oncheck) oncheck();
    return true;
}

// ---- leaving --------------------------------------------------------------------------------

bool FormFlow::btExitClick() {
    // Outside unit mode, Cancel or a failed save keeps the form open, and No leaves without
    // saving. An unmodified form still asks for confirmation.
    if (!unitmode()) {
        if (modified_) {
            const ui::Button b = ui::port().message("退出系统前是否要保存已修改信息？", "提示",
                                                    ui::Icon::Question, ui::Yes | ui::No | ui::Cancel);
            if (b == ui::Cancel) return false;
            if (b == ui::Yes && !btSaveClick(SaveFrom::Prompt)) return false;
            return true;
        }
        return ui::port().askYesNo("是否要退出系统？");
    }
    // In unit mode no confirmation is asked; the user is offered a save only when something
    // changed, and onunitrefresh runs before returning.
    if (modified_) {
        const ui::Button b = ui::port().message("返回前是否要保存信息？", "提示", ui::Icon::Question,
                                                ui::Yes | ui::No | ui::Cancel);
        if (b == ui::Cancel) return false;
        if (b == ui::Yes && !btSaveClick(SaveFrom::Prompt)) return false;
    }
    if (onunitrefresh) onunitrefresh();
    return true;
}

bool FormFlow::closequery() {
    // Unit mode closes without asking. Otherwise the window closes only after confirmation and a
    // successful save; btSaveClick returns true when nothing was modified.
    if (unitmode()) return true;
    if (!ui::port().askYesNo("是否要退出系统？")) return false;
    return btSaveClick(SaveFrom::Prompt);
}

} // namespace form
