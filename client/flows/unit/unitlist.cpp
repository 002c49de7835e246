/*
 * Builds the unit window's two lists from the summary table xm_sh_dwxkhz. readsummary reads and
 * trims the project's rows, keeping only the four known categories. makerow names each row through
 * the model database, and writelist replaces a temp table's contents, numbering rows from 1.
 * inittemptable adds each row's review-opinion state from XM_SH_SHYJ. inittemptable1 collapses
 * joint applications into one row per group and flags members whose package is absent. The
 * remaining functions turn a selected row into the current application and handle the unit's local
 * and center version numbers.
 */
#include "client/flows/unit/unitlist.h"

#include "client/flows/session/centerreply.h"
#include "common/packages.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "common/unitchanges.h"
#include "fs/filenames.h"
#include "http/http.h"
#include "sql/query.h"
#include "ui/port.h"
#include "sql/quote.h"
#include "text/textutil.h"

#include <QUrl>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace unit {

namespace {

// One application row of the unit's summary table.
struct SummaryRow {
    std::string xxdm, yjxkm, ejxkm, sqlbm, lhxx, sqxxdm, lhxxdm;
    // First-level categories are keyed by yjxkm, all others by ejxkm. The review-opinion lookup in
    // inittemptable picks its column the same way.
    std::string xkm() const { return firstlevel(sqlbm) ? yjxkm : ejxkm; }
};

// Gives the position of a category in list order, so "11" gives 2. Any other code gives 4, which
// readsummary uses to drop the row and rowless would sort last.
int categoryorder(const std::string& sqlbm) {
    static const char* const order[] = {"10", "20", "11", "21"};
    for (int i = 0; i < 4; ++i)
        if (sqlbm == order[i]) return i;
    return 4;
}

std::vector<SummaryRow> readsummary(const UnitContext& ctx) {
    sql::Query q(&ctx.work());
    q.setSql("select xxdm,yjxkm,ejxkm,sqlbm,lhxx,sqxxdm,lhxxdm from " +
             ctx.table("xm_sh_dwxkhz") + " where xmbh=:xmbh");
    q.setParam("xmbh", sql::Value{ctx.login.xmbh});
    q.open();
    std::vector<SummaryRow> rows;
    for (q.first(); !q.eof(); q.next()) {
        SummaryRow r;
        r.xxdm = text::trim(q.field(0).asString());
        r.yjxkm = text::trim(q.field(1).asString());
        r.ejxkm = text::trim(q.field(2).asString());
        r.sqlbm = text::trim(q.field(3).asString());
        r.lhxx = text::trim(q.field(4).asString());
        r.sqxxdm = text::trim(q.field(5).asString());
        r.lhxxdm = text::trim(q.field(6).asString());
        // Rows with a category outside 10, 20, 11 and 21 never reach either list.
        if (categoryorder(r.sqlbm) < 4) rows.push_back(std::move(r));
    }
    return rows;
}

// The partner codes of a list "c1,c2,..." as a set (blanks and empty items dropped).
std::set<std::string> codeset(const std::string& list) {
    // Both lists compare partners as sets, so " B, ,A,B" and "A,B" are the same group; order,
    // blanks and repeats do not matter.
    std::set<std::string> out;
    for (const auto& item : splitstr(list, ","))
        if (auto c = text::trim(item); !c.empty()) out.insert(c);
    return out;
}

// The discipline's name: the catalogue's, or the unit's own second-level one (DM_ZSXKML).
std::string disciplinename(const UnitContext& ctx, const std::string& sqlbm,
                           const std::string& code, const std::string& xxdm) {
    std::string name;
    try {
        sql::Query q(&ctx.model());
        // Looks up the name with the row's own school first. When that fails and the school is not
        // the login's, it retries with the login school. A lookup exception is only logged, so the
        // name can come back empty.
        if (!getxkmc(q, firstlevel(sqlbm) ? "1" : "2", code, xxdm, name) && xxdm != ctx.login.xxdm)
            getxkmc(q, firstlevel(sqlbm) ? "1" : "2", code, ctx.login.xxdm, name);
    } catch (const std::exception& e) {
        writelog("getxkmc " + code + ": " + e.what());
    }
    return name;
}

std::string schoolname(const UnitContext& ctx, const std::string& xxdm) {
    sql::Query q(&ctx.model());
    return getxxmc(q, xxdm);
}

UnitRow makerow(const UnitContext& ctx, const SummaryRow& s) {
    UnitRow r;
    // Every row starts as imported. inittemptable1 may later mark a joint row not imported, and it
    // replaces lhxx and xxdm for joint rows.
    r.state = kImported;
    r.xklb = categorylevel(s.sqlbm);
    r.xkm = s.xkm();
    r.xkmc = disciplinename(ctx, s.sqlbm, r.xkm, s.xxdm);
    r.sqlbm = s.sqlbm;
    r.sqlb = categoryname(s.sqlbm);
    r.lhxx = s.lhxx;
    r.xxdm = s.xxdm;
    return r;
}

bool rowless(const UnitRow& a, const UnitRow& b) {
    // Orders by category position, then discipline code, then school code, all compared as
    // strings.
    return std::make_tuple(categoryorder(a.sqlbm), a.xkm, a.xxdm) <
           std::make_tuple(categoryorder(b.sqlbm), b.xkm, b.xxdm);
}

void writelist(const UnitContext& ctx, const std::string& table, std::vector<UnitRow>& rows) {
    sql::Database& db = ctx.work();
    // Each call replaces the table's whole contents. The table name is joined into the SQL; here
    // it is only one of the two fixed temp names.
    db.execute("delete from " + table);
    int xh = 0;
    for (UnitRow& r : rows) {
        // xh is numbered in the vector's current order and written back into the caller's rows, so
        // the returned rows carry the same numbers as the table.
        r.xh = ++xh;
        sql::Params p;
        p.set("state", sql::Value{r.state});
        p.set("xklb", sql::Value{r.xklb});
        p.set("xkm", sql::Value{r.xkm});
        p.set("xkmc", sql::Value{r.xkmc});
        p.set("bz", sql::Value{r.bz});
        p.set("sqlbm", sql::Value{r.sqlbm});
        p.set("sqlb", sql::Value{r.sqlb});
        p.set("lhxx", sql::Value{r.lhxx});
        p.set("xxdm", sql::Value{r.xxdm});
        p.set("xh", sql::Value{std::int64_t{r.xh}});
        p.set("dwsh", sql::Value{r.dwsh});
        db.execute("insert into " + table +
                       "(state,xklb,xkm,xkmc,bz,sqlbm,sqlb,lhxx,xxdm,xh,dwsh) values (:state,:xklb,"
                       ":xkm,:xkmc,:bz,:sqlbm,:sqlb,:lhxx,:xxdm,:xh,:dwsh)",
                   p);
    }
}

} // namespace

std::vector<UnitRow> inittemptable(const UnitContext& ctx) {
    std::vector<UnitRow> rows;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    // Rows sharing category, discipline code and school keep only the first summary row. The
    // stable sort then keeps summary order among rows with equal keys.
    for (const SummaryRow& s : readsummary(ctx))
        if (seen.insert({s.sqlbm, s.xkm(), s.xxdm}).second) rows.push_back(makerow(ctx, s));
    std::stable_sort(rows.begin(), rows.end(), rowless);

    // The review opinions.
    std::set<std::tuple<std::string, std::string, std::string>> filled;
    {
        sql::Query q(&ctx.work());
        q.setSql("select yjxkm,ejxkm,xxdm,sqlbm,dwshyj from " + ctx.table("XM_SH_SHYJ") +
                 " where xmbh=:xmbh");
        q.setParam("xmbh", sql::Value{ctx.login.xmbh});
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // A null or blank opinion counts as not filled.
            if (q.field(4).isNull() || text::trim(q.field(4).asString()).empty()) continue;
            const std::string sqlbm = text::trim(q.field(3).asString());
            const std::string xkm = text::trim(q.field(firstlevel(sqlbm) ? 0 : 1).asString());
            // The key is (school, code, category), the same order used by the lookup below, though
            // not the order of `seen`.
            filled.insert({text::trim(q.field(2).asString()), xkm, sqlbm});
        }
    }
    for (UnitRow& r : rows)
        r.dwsh = filled.count({r.xxdm, r.xkm, r.sqlbm}) ? kOpinionFilled : kOpinionMissing;
    writelist(ctx, "temp_xkshdr", rows);
    return rows;
}

std::vector<UnitRow> inittemptable1(const UnitContext& ctx) {
    const std::vector<SummaryRow> summary = readsummary(ctx);
    std::vector<UnitRow> single, joint;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    // A joint application is one group: its applying school, discipline, category and the
    // set of its partners, whichever member's package it came with.
    std::set<std::tuple<std::string, std::string, std::string, std::set<std::string>>> groups;
    for (const SummaryRow& s : summary) {
        // A row with an empty lhxx is a single application and is deduplicated exactly as in
        // inittemptable.
        if (s.lhxx.empty()) {
            if (seen.insert({s.sqlbm, s.xkm(), s.xxdm}).second) single.push_back(makerow(ctx, s));
            continue;
        }
        const std::set<std::string> partners = codeset(s.lhxxdm);
        // Another member's package of a joint application already listed adds no second row.
        if (!groups.insert({s.sqlbm, s.xkm(), s.sqxxdm, partners}).second) continue;
        UnitRow r = makerow(ctx, s);
        r.lhxx = s.lhxxdm;
        // A joint row shows the partner list and the applying school rather than the school whose
        // package supplied it.
        r.xxdm = s.sqxxdm;
        // Every member school: the applying one first, then the partners in list order.
        std::vector<std::string> members{s.sqxxdm};
        // With sqxxdm "A" and lhxxdm "B, A,C,B", members become A, B, C.
        for (const auto& item : splitstr(s.lhxxdm, ","))
            if (auto c = text::trim(item); !c.empty() && c != s.sqxxdm &&
                std::find(members.begin(), members.end(), c) == members.end())
                members.push_back(c);
        bool missing = false;
        std::string bz;
        for (const std::string& c : members) {
            const bool found = std::any_of(summary.begin(), summary.end(), [&](const SummaryRow& o) {
                // A member counts as present only when the summary holds its own row for exactly
                // this application, with the same applying school and the same partner set.
                return o.xxdm == c && o.sqlbm == s.sqlbm && o.yjxkm == s.yjxkm &&
                       o.ejxkm == s.ejxkm && o.sqxxdm == s.sqxxdm && codeset(o.lhxxdm) == partners;
            });
            if (!bz.empty()) bz += ";\r\n";
            // Builds, for example, "A-nameA;\r\nB-nameB(未填报)" when B's package is absent.
            bz += c + "-" + schoolname(ctx, c) + (found ? "" : "(未填报)");
            missing = missing || !found;
        }
        r.bz = bz;
        if (missing) r.state = kNotImported;
        joint.push_back(std::move(r));
    }
    // Single applications come first, then joint ones, each group sorted on its own. The dwsh
    // field is left empty in this list.
    std::stable_sort(single.begin(), single.end(), rowless);
    std::stable_sort(joint.begin(), joint.end(), rowless);
    std::vector<UnitRow> rows = std::move(single);
    rows.insert(rows.end(), joint.begin(), joint.end());
    writelist(ctx, "temp_xkshdr1", rows);
    return rows;
}

std::vector<UnitRow> readlist(const UnitContext& ctx, const std::string& table) {
    sql::Query q(&ctx.work());
    q.setSql("select xh,state,xklb,xkm,xkmc,bz,sqlbm,sqlb,lhxx,xxdm,dwsh from " + table +
             " order by xh");
    q.open();
    std::vector<UnitRow> rows;
    for (q.first(); !q.eof(); q.next()) {
        UnitRow r;
        r.xh = static_cast<int>(q.field(0).asInteger());
        std::string* fields[] = {&r.state, &r.xklb, &r.xkm, &r.xkmc, &r.bz, &r.sqlbm,
                                 &r.sqlb,  &r.lhxx, &r.xxdm, &r.dwsh};
        // Columns 1 to 10 of the select match the field pointers in order; column 0 is xh.
        for (int i = 0; i < 10; ++i)
            *fields[i] = text::trim(q.field(i + 1).asString());
        rows.push_back(std::move(r));
    }
    return rows;
}

RowKey rowkey(const UnitContext& ctx, const UnitRow& row) {
    // The row's single discipline code and category are handed to DisciplinePackageName::key, with
    // the last field empty. The first- and second-level codes are taken from that key.
    const PackageKey k = DisciplinePackageName{ctx.login.xmbh, row.xxdm, row.xkm, row.sqlbm, {}}.key();
    return {k.xmbh, k.xxdm, k.yjxkm, k.ejxkm, k.sqlbm};
}

TCurrentApplication rowapplication(const UnitContext& ctx, const UnitRow& row) {
    const RowKey k = rowkey(ctx, row);
    TCurrentApplication a;
    a.xklb = row.xklb;
    a.xxdm = row.xxdm;
    a.xxmc = schoolname(ctx, row.xxdm);
    a.sqlbm = row.sqlbm;
    a.sqlb = row.sqlb;
    a.yjxkm = k.yjxkm;
    a.ejxkm = k.ejxkm;
    if (firstlevel(row.sqlbm)) {
        a.yjxkmc = row.xkmc;
    } else {
        // Passing "10" makes disciplinename look up the first-level name for a second-level row.
        a.yjxkmc = disciplinename(ctx, "10", a.yjxkm, row.xxdm);
        a.ejxkmc = row.xkmc;
    }
    a.lhxx = row.lhxx;
    a.tablepre = a.maketablepre(ctx.login.xmbh);
    return a;
}

std::string statustext(const UnitContext& ctx, const UnitRow& row) {
    std::string s = "申报授权类别：" + row.sqlb + "；   " + "学科：" + row.xkm + "  " + row.xkmc;
    // The school is named only when the row belongs to a school other than the login's.
    if (row.xxdm != ctx.login.xxdm) s += "；   学校：" + row.xxdm + " " + schoolname(ctx, row.xxdm);
    return s;
}

bool delbbh(const UnitContext& ctx, std::string* error) {
    const std::string table = ctx.versiontable();
    // The version table's name is joined into the SQL. A name failing isplainname returns false
    // without setting `error`.
    if (!sql::isplainname(table)) return false;
    // When the table's .dbf file is absent from downdir there is nothing to delete, which counts
    // as success.
    if (!fsx::exists(ctx.downdir + table + ".dbf")) return true;
    try {
        sql::Params p;
        p.set("xmbh", sql::Value{ctx.login.xmbh});
        p.set("dwdm", sql::Value{ctx.login.xxdm});
        ctx.down().execute("delete from " + table + " where xmbh=:xmbh and XXDM=:dwdm", p);
        return true;
    } catch (const std::exception& e) {
        writelog(table + ": " + e.what());
        if (error) *error = e.what();
        return false;
    }
}

int getbbhfromStream(const std::string& body) {
    std::size_t start = 0;
    // Splits the body at '\n'; the `<=` also visits a last line without a newline, and start
    // becomes size + 1 after it. Only the first line holding "BBH" decides: "BBH=[ 12 ]" gives 12,
    // while "BBH[]" or "BBH=[1a]" gives -1.
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        if (line.find("BBH") != std::string::npos) {
            const auto open = line.find('['), close = line.find(']');
            if (open == std::string::npos || close == std::string::npos || close < open) return -1;
            const std::string digits = text::trim(line.substr(open + 1, close - open - 1));
            // At most 9 digits always fit in an int, so stoi cannot overflow.
            if (digits.empty() || digits.size() > 9 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return -1;
            return std::stoi(digits);
        }
        start = end + 1;
    }
    return -1;
}

int getcurrbbh(const UnitContext& ctx) {
    using namespace std::chrono_literals;
    const std::string base = centerbaseurl(ctx.dm->centerhost, ctx.dm->centerport);
    // The configured website, when set, is preferred over the host, but only in the error message.
    const std::string host =
        ctx.dm->centerwebsite.empty() ? ctx.dm->centerhost : ctx.dm->centerwebsite;
    const http::Response first = http::get(base + "/quenly/getVersion.action", 20s);
    if (!first.error.empty() || first.status == 0) {
        writelog("getcurrbbh: " + first.error);
        ctx.session->lasterrortext =
            "网络连接错误，不能提交，请检查您的计算机是否可以正常访问中心服务器(" + host + ")!";
        return -1;
    }
    std::vector<std::string> headers;
    // Only the part of the first reply's Set-Cookie before the first ";" is sent back, so the
    // second request carries that cookie.
    const std::string cookie = getleftstr(first.header("Set-Cookie"), ";");
    if (!text::trim(cookie).empty()) headers.push_back("Cookie: " + text::trim(cookie));
    auto enc = [](const std::string& v) {
        return QUrl::toPercentEncoding(QString::fromStdString(v)).toStdString();
    };
    const http::Response r =
        http::get(base + "/quenly/getVersionByXmbhXxdm.action?xmbh=" + enc(ctx.login.xmbh) +
                      "&xxdm=" + enc(ctx.login.xxdm),
                  20s, headers, 1u << 20);
    // A failure of this second request returns -1 without setting lasterrortext.
    if (!r.error.empty() || r.status != 200) return -1;
    return getbbhfromStream(r.body);
}

void recordchange(const UnitContext& ctx, const TCurrentApplication& app) {
    sql::Query q(&ctx.model());
    recordunitchange(q, ctx.login.xmbh, app);
}

} // namespace unit
