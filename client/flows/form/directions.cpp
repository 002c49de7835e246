/*
 * Keeps the research directions of one application and carries out the operations on directions
 * and on the persons under a direction: add, rename, delete, reorder and the leader tick.
 * Directions holds the loaded items and a selected index. Each direction operation writes the work
 * database first and only then replaces the items through setitems, so after a success the list
 * matches the stored rows. Deletions run every statement in one transaction over the person- and
 * direction-owned tables, then close the dependent queries bound to the removed numbers. Person
 * operations work on an open query whose cached edits savepersons posts and applies.
 */
#include "client/flows/form/directions.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "sql/database.h"
#include "sql/query.h"
#include "text/gbk.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace form {

namespace {

// Names without prefix; each is passed through ctx.table() before it is written into a statement.
const char* kDirectionTable = "XM_SH_XSDW_XKFX";
const char* kPersonTable = "XM_SH_XKFX_FXDTR";
const char* kAtLimit = "已填条目数已经达到本表限额，无法添加新的条目。";

// The statements below spell the key the way the direction operations always have.
const char* kKeyFilter =
    "xxdm=:xxdm and xmbh=:xmbh and yjxkm=:yjxkm and ejxkm=:ejxkm and sqlbm=:sqlbm";

// The five key values, the base to which each statement here adds fxnm, dtrnm or fxxh.
sql::Params keyparams(const AppContext& ctx) {
    sql::Params p;
    bindkey(p, ctx.key);
    return p;
}

// Posts an unfinished edit or insert so its values are in the cache before rows are counted,
// applied or scanned; other states are left alone.
void postpending(sql::Query& q) {
    if (q.state() == sql::Query::State::Edit || q.state() == sql::Query::State::Insert) q.post();
}

// The text as a column of `width` bytes would keep it: trimmed, cut at a character boundary.
std::string asstored(const std::string& typed, int width) {
    // A width of 0 or less only trims. Otherwise the text is cut in GBK bytes so a two-byte
    // character is never split, and the blanks the cut leaves at the end are removed.
    std::string t = text::trim(typed);
    if (width <= 0) return t;
    return text::trimRight(gbk::toUtf8(gbk::cutGbk(gbk::fromUtf8(t), static_cast<std::size_t>(width))));
}

// Declared width of the direction name column (0 when it cannot be read).
int namewidth(const AppContext& ctx) {
    try {
        sql::Query q(ctx.work);
        // where 1=2 returns no row; the statement is opened only to read the declared size of
        // xkfx.
        q.setSql("select xkfx from " + ctx.table(kDirectionTable) + " where 1=2");
        q.open();
        return q.field(0).size();
    } catch (const std::exception&) {
        return 0;
    }
}

bool samename(const Directions& dirs, const std::string& name) {
    return std::any_of(dirs.items().begin(), dirs.items().end(),
                       [&](const Direction& d) { return d.name == name; });
}

// A number held by a value of any kind; nothing for blank or non-numeric text.
std::optional<long long> numberof(const sql::Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // A double is truncated toward zero, e.g. 12.7 gives 12.
    if (auto* d = std::get_if<double>(&v)) return static_cast<long long>(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string t = text::trim(*s);
        if (t.empty()) return std::nullopt;
        // The leading number, as the text is read elsewhere ("12", "+12", "12.0").
        const char* from = t.data() + (t.front() == '+' ? 1 : 0);
        long long n = 0;
        if (std::from_chars(from, t.data() + t.size(), n).ec != std::errc()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

std::optional<long long> param(sql::Query& q, const char* name) {
    const sql::Value* v = q.params().find(name);
    // A query without that parameter yields nothing, so dropdependents never matches it on that
    // parameter.
    return v ? numberof(*v) : std::nullopt;
}

// Drops the cached changes of every query bound to the direction `fxnm` or to one of the
// persons `dtrnms`, and closes it.
void dropdependents(const std::vector<sql::Query*>& dependents, std::optional<long long> fxnm,
                    const std::set<long long>& dtrnms) {
    for (sql::Query* q : dependents) {
        if (!q) continue;
        auto f = param(*q, "fxnm");
        auto d = param(*q, "dtrnm");
        // With fxnm empty (a person deletion) only the dtrnm parameter can match.
        if ((fxnm && f && *f == *fxnm) || (d && dtrnms.count(*d))) {
            // The pending edit and the cached changes are both discarded, so the closed query
            // cannot later apply rows that were just deleted.
            q->cancel();
            q->cancelUpdates();
            q->close();
        }
    }
}

// Runs the statements in one transaction; each failure is logged with its own line. False
// (everything rolled back) when any failed.
struct Step {
    std::string sql;
    std::string logline;
};
// Every step is tried even after one fails, so each failing statement gets its own log line.
// Commit happens only when all succeeded; otherwise everything is rolled back.
bool runatomically(sql::Database& db, const std::vector<Step>& steps, const sql::Params& params) {
    bool ok = true;
    try {
        db.begin();
    } catch (const std::exception& e) {
        writelog(e.what());
        // If the transaction cannot begin, no statement runs.
        return false;
    }
    for (const Step& s : steps) {
        try {
            db.execute(s.sql, params);
        } catch (const std::exception& e) {
            writelog(s.logline);
            writelog(e.what());
            ok = false;
        }
    }
    try {
        if (ok) db.commit();
    } catch (const std::exception& e) {
        writelog(e.what());
        // A failed commit also falls through to the rollback below.
        ok = false;
    }
    if (!ok) {
        try {
            db.rollback();
        } catch (const std::exception& e) {
            writelog(e.what());
        }
    }
    return ok;
}

// The tables of that owner, in the order of the table-file list.
std::vector<std::string> tablesowned(Owner owner) {
    std::vector<std::string> names;
    for (const TableInfo& t : applicationtables())
        if (t.owner == owner) names.emplace_back(t.name);
    return names;
}

int findrow(sql::Query& q, const char* column, long long value) {
    // Rows count from 1 and the query is left on the match, or on the last row visited. 0 means no
    // row holds the value.
    for (int rec = 1; rec <= q.recordCount(); ++rec) {
        q.moveTo(rec);
        sql::Field* f = q.findField(column);
        if (f && f->asInteger() == value) return rec;
    }
    return 0;
}

} // namespace

// ---- Directions -------------------------------------------------------------------------

bool Directions::load(const AppContext& ctx) {
    // Emptied and unselected before reading, so a failed read leaves no direction and no
    // selection.
    items_.clear();
    selected_ = -1;
    try {
        sql::Query q(ctx.work, "qcomm");
        // Ordered by fxxh, the order savefxxh stores.
        q.setSql("select * from " + ctx.table(kDirectionTable) + " where " + keywhere() +
                 " order by fxxh");
        bindkey(q, ctx.key);
        q.open();
        for (q.first(); !q.eof(); q.next())
            items_.push_back({q.fieldByName("fxnm").asInteger(), q.fieldByName("xkfx").asString()});
    } catch (const std::exception& e) {
        writelog(std::string("读取学科方向错误") + e.what());
        items_.clear();
        return false;
    }
    // After a successful read that found any direction, the first one is selected.
    if (!items_.empty()) selected_ = 0;
    return true;
}

void Directions::select(int index) {
    // Any index outside 0..count()-1 clears the selection, e.g. select(count()) gives -1.
    selected_ = index >= 0 && index < count() ? index : -1;
}

std::optional<long long> Directions::selectedfxnm() const {
    if (selected_ < 0) return std::nullopt;
    return items_[static_cast<std::size_t>(selected_)].fxnm;
}

std::string Directions::selectedname() const {
    return selected_ < 0 ? std::string() : items_[static_cast<std::size_t>(selected_)].name;
}

int Directions::indexof(long long fxnm) const {
    for (int i = 0; i < count(); ++i)
        if (items_[static_cast<std::size_t>(i)].fxnm == fxnm) return i;
    return -1;
}

void Directions::setitems(std::vector<Direction> items, int selected) {
    items_ = std::move(items);
    select(selected);
}

// ---- direction operations -----------------------------------------------------------------

std::string directionnarrative(const AppContext& ctx, long long fxnm) {
    // Named by the narrative folder, the context's stem and fxnm. fxnm comes from getnextnumber
    // over the whole table, so two directions never share a file name.
    return ctx.narrativedir + ctx.narrativestem() + std::to_string(fxnm) + "_xkfxjj.docx";
}

std::string directiontemplate(const AppContext& ctx) {
    return ctx.modeldir + "xkfxjj.docx";
}

AddedDirection adddirection(const AppContext& ctx, Directions& dirs) {
    AddedDirection r;
    // The limit is the rule-table sum; with no rule row it is 0, so no direction may be added.
    if (dirs.count() >= getmaxrecords(ctx, kDirectionTable)) {
        ui::port().inform("学科方向已经达到允许的最大数量！");
        return r;
    }
    std::optional<std::string> typed = ui::port().getInputInfo("请输入学科方向");
    if (!typed) return r;
    // The name is cut as the column would keep it, so the duplicate check compares what will
    // actually be stored.
    const std::string name = asstored(*typed, namewidth(ctx));
    if (name.empty()) return r;
    if (samename(dirs, name)) {
        ui::port().inform("该学科方向已经存在!");
        return r;
    }
    std::string error;
    // fxnm is max+1 over the whole stored direction table, not just this application's rows.
    std::optional<long long> fxnm = getnextnumber(*ctx.work, "fxnm", ctx.table(kDirectionTable), &error);
    if (!fxnm) {
        writelog("获取新的学科方向内码错误" + error);
        ui::port().error("获取新的学科方向时出现异常!");
        r.outcome = Outcome::Failed;
        return r;
    }
    try {
        sql::Params p = keyparams(ctx);
        p.set("fxnm", sql::Value{static_cast<std::int64_t>(*fxnm)});
        // The new direction goes last: fxxh is count()+1, e.g. the fourth of three gets 4.
        p.set("fxxh", sql::Value{static_cast<std::int64_t>(dirs.count() + 1)});
        p.set("XKFX", sql::Value{name});
        ctx.work->execute("insert into " + ctx.table(kDirectionTable) +
                              " (xmbh,xxdm,sqlbm,yjxkm,ejxkm,fxnm,fxxh,XKFX)" +
                              "values (:xmbh,:xxdm,:sqlbm,:yjxkm,:ejxkm,:fxnm,:fxxh,:XKFX)",
                          p);
    } catch (const std::exception& e) {
        writelog(std::string("添加学科方向错误") + e.what());
        ui::port().error("添加学科方向时出现异常!");
        r.outcome = Outcome::Failed;
        return r;
    }
    std::vector<Direction> items = dirs.items();
    items.push_back({*fxnm, name});
    // Index count(), taken before the replace, selects the appended direction.
    dirs.setitems(std::move(items), dirs.count());
    r.outcome = Outcome::Done;

    const std::string target = directionnarrative(ctx, *fxnm);
    // The row is already stored, so a failed template copy only clears r.narrative and is logged;
    // the outcome stays Done.
    fsx::makeDirs(ctx.narrativedir);
    r.narrative = fsx::isRegularFile(directiontemplate(ctx)) &&
                  fsx::copyFile(fsx::resolvePath(directiontemplate(ctx)), target);
    if (!r.narrative) writelog("复制学科方向简介模板失败：" + directiontemplate(ctx) + " -> " + target);
    return r;
}

Outcome renamedirection(const AppContext& ctx, Directions& dirs) {
    if (dirs.selected() < 0) return Outcome::Nothing;
    std::optional<std::string> typed = ui::port().getInputInfo("请输入新的研究方向");
    if (!typed) return Outcome::Nothing;
    const std::string name = asstored(*typed, namewidth(ctx));
    // An empty or unchanged name is no change; a name another direction has is refused below.
    if (name.empty() || name == dirs.selectedname()) return Outcome::Nothing;
    if (samename(dirs, name)) {
        ui::port().inform("研究方向已经存在，不能重复!");
        return Outcome::Nothing;
    }
    try {
        sql::Params p = keyparams(ctx);
        p.set("xkfx", sql::Value{name});
        // selectedfxnm has a value here because selected() was checked non-negative above.
        p.set("fxnm", sql::Value{static_cast<std::int64_t>(*dirs.selectedfxnm())});
        ctx.work->execute("update " + ctx.table(kDirectionTable) + " set xkfx=:xkfx" + " where " +
                              kKeyFilter + " and fxnm=:fxnm",
                          p);
    } catch (const std::exception& e) {
        writelog("修改方向名称内码：" + name + "错误");
        writelog(e.what());
        ui::port().error("修改方向名称时出现异常!\r\n" + sql::userMessage(e.what()));
        return Outcome::Failed;
    }
    std::vector<Direction> items = dirs.items();
    items[static_cast<std::size_t>(dirs.selected())].name = name;
    dirs.setitems(std::move(items), dirs.selected());
    return Outcome::Done;
}

Outcome deletedirection(const AppContext& ctx, Directions& dirs,
                        const std::vector<sql::Query*>& dependents) {
    if (dirs.selected() < 0) return Outcome::Nothing;
    if (!ui::port().askYesNo("删除学科方向会同时删除该学科方向下的所有信息。是否删除？"))
        return Outcome::Nothing;
    const long long fxnm = *dirs.selectedfxnm();
    const std::string number = std::to_string(fxnm);
    sql::Params p = keyparams(ctx);
    p.set("fxnm", sql::Value{static_cast<std::int64_t>(fxnm)});

    // The persons of the direction: those stored, and those only in a dependent's cache.
    std::set<long long> persons;
    try {
        sql::Query q(ctx.work, "qcomm");
        q.setSql("select dtrnm from " + ctx.table(kPersonTable) + " where " + kKeyFilter +
                 " and fxnm=:fxnm");
        q.params() = p;
        q.open();
        for (q.first(); !q.eof(); q.next())
            persons.insert(q.field(0).asInteger());
    } catch (const std::exception& e) {
        writelog(e.what());
    }
    // Persons held only in a dependent query bound to this direction are collected too, so their
    // queries are closed after the delete.
    for (sql::Query* q : dependents) {
        if (!q || !q->isOpen() || param(*q, "fxnm") != fxnm || !q->findField("dtrnm")) continue;
        for (int rec = 1; rec <= q->recordCount(); ++rec) {
            q->moveTo(rec);
            persons.insert(q->fieldByName("dtrnm").asInteger());
        }
    }

    std::vector<Step> steps;
    // Person-owned rows are found through a subquery on the person table, so these steps come
    // before the direction-owned ones. The direction row itself is deleted last.
    for (const std::string& t : tablesowned(Owner::Person))
        steps.push_back({"delete from " + ctx.table(t) + " where " + kKeyFilter + " and dtrnm in" +
                             " (select dtrnm from " + ctx.table(kPersonTable) + " where " +
                             kKeyFilter + " and fxnm=:fxnm )",
                         "删除" + t + "内码：" + number + "错误"});
    for (const std::string& t : tablesowned(Owner::Direction))
        steps.push_back({"delete from " + ctx.table(t) + " where " + kKeyFilter + " and fxnm=:fxnm",
                         "删除" + t + "内码：" + number + "错误"});
    steps.push_back({"delete from " + ctx.table(kDirectionTable) + " where " + kKeyFilter +
                         " and fxnm=:fxnm",
                     std::string("删除") + kDirectionTable + "内码：" + number + "错误"});
    // All or nothing: on failure no stored row changes and the list keeps the direction.
    if (!runatomically(*ctx.work, steps, p)) {
        ui::port().error("删除学科方向时出现异常!");
        return Outcome::Failed;
    }

    // Dependents are closed only after the commit, so a failed delete leaves their cached edits
    // intact.
    dropdependents(dependents, fxnm, persons);
    const std::string narrative = fsx::resolvePath(directionnarrative(ctx, fxnm));
    // A narrative that cannot be removed is only logged; the deletion stays Done.
    if (fsx::exists(narrative) && !fsx::removeFile(narrative))
        writelog("删除学科方向简介失败：" + narrative);

    std::vector<Direction> items = dirs.items();
    const int at = dirs.selected();
    items.erase(items.begin() + at);
    // The selection keeps its index, or moves to the new last item when the last one was deleted.
    // For example, deleting index 2 of 3 selects 1, and deleting the only one selects none.
    const int next = items.empty() ? -1 : std::min(at, static_cast<int>(items.size()) - 1);
    dirs.setitems(std::move(items), next);
    return Outcome::Done;
}

// Only the in-memory order changes, and the selection follows the moved item. savefxxh writes the
// order.
Outcome movedirection(Directions& dirs, bool up) {
    const int at = dirs.selected();
    const int to = up ? at - 1 : at + 1;
    // Moving the first direction up or the last one down does nothing.
    if (at < 0 || to < 0 || to >= dirs.count()) return Outcome::Nothing;
    std::vector<Direction> items = dirs.items();
    std::swap(items[static_cast<std::size_t>(at)], items[static_cast<std::size_t>(to)]);
    dirs.setitems(std::move(items), to);
    return Outcome::Done;
}

// Writes fxxh 1..n in the list's current order in one transaction; any failure rolls all of them
// back.
bool savefxxh(const AppContext& ctx, const Directions& dirs) {
    if (dirs.count() == 0) return true;
    // The log line names the selected direction, which is not necessarily the one whose update
    // failed.
    const std::string logline = "保存方向顺序：" + dirs.selectedname() + "错误";
    try {
        ctx.work->begin();
        for (int i = 0; i < dirs.count(); ++i) {
            sql::Params p = keyparams(ctx);
            p.set("fxxh", sql::Value{static_cast<std::int64_t>(i + 1)});
            p.set("fxnm", sql::Value{static_cast<std::int64_t>(dirs.items()[static_cast<std::size_t>(i)].fxnm)});
            ctx.work->execute("update " + ctx.table(kDirectionTable) + " set fxxh=:fxxh" + " where " +
                                  kKeyFilter + " and fxnm=:fxnm",
                              p);
        }
        ctx.work->commit();
    } catch (const std::exception& e) {
        writelog(logline);
        writelog(e.what());
        try {
            ctx.work->rollback();
        } catch (const std::exception&) {
        }
        return false;
    }
    return true;
}

// ---- persons ------------------------------------------------------------------------------------

bool savepersons(sql::Query& persons) {
    // A closed query has nothing to save.
    if (!persons.isOpen()) return true;
    try {
        postpending(persons);
        persons.applyUpdates();
        // Reopening reloads the rows as the table now holds them.
        persons.open();
    } catch (const std::exception& e) {
        writelog(std::string("保存学术骨干错误") + e.what());
        ui::port().error(sql::userMessage(e.what()));
        return false;
    }
    return true;
}

PersonResult addperson(const AppContext& ctx, const Directions& dirs, sql::Query& persons,
                       const std::vector<int>& selected) {
    PersonResult r;
    std::optional<long long> fxnm = dirs.selectedfxnm();
    if (!fxnm || !persons.isOpen()) return r;
    try {
        // A failed post does not stop the add; the limit check below sees the query as it is left.
        postpending(persons);
    } catch (const std::exception&) {
    }
    const int max = getmaxrecords(ctx, kPersonTable);
    // With no rule row max is 0, so any list refuses a new person.
    if (persons.recordCount() >= max) {
        ui::port().inform(kAtLimit);
        return r;
    }
    std::string error;
    std::optional<long long> dtrnm = getnextnumber(*ctx.work, "DTRNM", ctx.table(kPersonTable), &error);
    if (!dtrnm) {
        writelog("获取新的学术骨干内码错误" + error);
        ui::port().error("添加学术骨干时出现异常!");
        r.outcome = Outcome::Failed;
        return r;
    }
    // A person still waiting in the cache holds a number the table does not know yet.
    for (int rec = 1; rec <= persons.recordCount(); ++rec) {
        persons.moveTo(rec);
        // e.g. a stored maximum of 7 gives 8, but an unsaved cached person with dtrnm 9 raises it
        // to 10.
        dtrnm = std::max(*dtrnm, persons.fieldByName("dtrnm").asInteger() + 1);
    }

    RowList list = rowlist(persons, *tableinfo(kPersonTable), ctx.key, fxnm);
    // insertrow takes the limit and the selected rows and reports whether a row was added and
    // where (added.focus).
    RowOpResult added = insertrow(list, max, selected, 0);
    if (!added.changed) return r;
    try {
        persons.moveTo(added.focus);
        persons.edit();
        persons.fieldByName("dtrnm").setAsInteger(*dtrnm);
        // A new person starts with the title "无".
        persons.fieldByName("zyjszw").setAsString("无");
        persons.post();
        // When no person of the list is marked leader, the last row is made leader, so the list
        // keeps one.
        bool leader = false;
        for (int rec = 1; rec <= persons.recordCount() && !leader; ++rec) {
            persons.moveTo(rec);
            leader = persons.fieldByName("sfdtr").asInteger() == 1;
        }
        if (!leader) {
            persons.moveTo(persons.recordCount());
            persons.edit();
            persons.fieldByName("sfdtr").setAsInteger(1);
            persons.post();
        }
    } catch (const std::exception& e) {
        writelog(std::string("添加学术骨干错误") + e.what());
        ui::port().error("添加学术骨干时出现异常!");
        r.outcome = Outcome::Failed;
        return r;
    }
    // On a failed save the focus still points at the inserted row.
    if (!savepersons(persons)) {
        r.outcome = Outcome::Failed;
        r.focus = added.focus;
        return r;
    }
    r.outcome = Outcome::Done;
    // The reopened query may order rows differently, so the new person is found again by its
    // dtrnm.
    r.focus = findrow(persons, "dtrnm", *dtrnm);
    if (r.focus) persons.moveTo(r.focus);
    return r;
}

PersonResult deleteperson(const AppContext& ctx, sql::Query& persons, int person,
                          const std::vector<sql::Query*>& dependents) {
    PersonResult r;
    if (!persons.isOpen() || person < 1 || person > persons.recordCount()) {
        ui::port().inform("请先选择需要删除的学术带头人！");
        return r;
    }
    persons.moveTo(person);
    const std::string name = persons.fieldByName("xm").asString();
    const long long dtrnm = persons.fieldByName("dtrnm").asInteger();
    const long long fxnm = persons.fieldByName("fxnm").asInteger();
    const long long xmxh = persons.fieldByName("xmxh").asInteger();
    if (!ui::port().askYesNo("删除该带头人将会删除该带头人的所有信息\r是否删除学术带头人:" + name))
        return r;
    // Edits of the other persons reach the table first, so reopening the list loses nothing.
    if (!savepersons(persons)) {
        r.outcome = Outcome::Failed;
        return r;
    }

    sql::Params p = keyparams(ctx);
    p.set("dtrnm", sql::Value{static_cast<std::int64_t>(dtrnm)});
    p.set("fxnm", sql::Value{static_cast<std::int64_t>(fxnm)});
    p.set("xmxh", sql::Value{static_cast<std::int64_t>(xmxh)});
    const std::string number = std::to_string(dtrnm);
    std::vector<Step> steps;
    for (const std::string& t : tablesowned(Owner::Person))
        steps.push_back({"delete from " + ctx.table(t) + " where " + kKeyFilter + " and dtrnm=:dtrnm",
                         "删除" + t + "内码：" + number + "错误"});
    steps.push_back({"delete from " + ctx.table(kPersonTable) + " where " + kKeyFilter +
                         " and fxnm=:fxnm and dtrnm=:dtrnm",
                     std::string("删除") + kPersonTable + "内码：" + number + "错误"});
    // Persons after the deleted one in this direction move up by one, keeping xmxh gapless:
    // deleting xmxh 2 of 1..4 leaves 1..3.
    steps.push_back({"update " + ctx.table(kPersonTable) + " set xmxh=xmxh-1 where " + kKeyFilter +
                         " and fxnm=:fxnm and xmxh>:xmxh",
                     std::string("调整") + kPersonTable + "序号：" + number + "错误"});
    if (!runatomically(*ctx.work, steps, p)) {
        ui::port().error("删除操作出现异常!");
        r.outcome = Outcome::Failed;
        return r;
    }
    // Only queries bound to this person are closed; no direction is matched.
    dropdependents(dependents, std::nullopt, {dtrnm});
    r.outcome = Outcome::Done;
    try {
        persons.open();
        // Focus goes to the person that took the deleted one's place. If the deleted person was
        // last, it goes to the new last row, or is 0 when the list is now empty.
        r.focus = findrow(persons, "xmxh", xmxh);
        if (!r.focus) r.focus = persons.recordCount();
        if (r.focus) persons.moveTo(r.focus);
    } catch (const std::exception& e) {
        writelog(e.what());
        ui::port().error(sql::userMessage(e.what()));
    }
    return r;
}

RowOpResult movepersons(const Directions& dirs, sql::Query& persons, const std::vector<int>& selected,
                        bool up) {
    // Without a selected direction nothing moves.
    if (!dirs.selectedfxnm()) return {};
    RowList list = rowlist(persons, *tableinfo(kPersonTable), AppKey{}, dirs.selectedfxnm());
    return moverows(list, selected, up);
}

// Ticking a person clears sfdtr on every other leader and returns their row numbers. Unticking
// changes nothing and only asks for a leader when none remains.
std::vector<int> tickleader(sql::Query& persons, int person, bool ticked) {
    std::vector<int> cleared;
    postpending(persons);
    bool anyleader = false;
    for (int rec = 1; rec <= persons.recordCount(); ++rec) {
        persons.moveTo(rec);
        const bool leader = persons.fieldByName("sfdtr").asInteger() == 1;
        if (ticked && rec != person && leader) {
            persons.edit();
            persons.fieldByName("sfdtr").setAsInteger(0);
            persons.post();
            cleared.push_back(rec);
        } else if (leader) {
            anyleader = true;
        }
    }
    // The cursor returns to the person's row after the scan.
    if (person >= 1 && person <= persons.recordCount()) persons.moveTo(person);
    if (!ticked && !anyleader) ui::port().inform("请选择当前学科方向的学术带头人!");
    return cleared;
}

} // namespace form
