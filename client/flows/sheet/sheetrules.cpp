/*
 * Holds the rules shared by the sheet code: template titles and file names, the SQL filter of one
 * application's rows, row limits read from the xm_sh_xt_shjls rule table, code-to-name conversion
 * of written values, the page-header stamp and the order of joint units. Every lookup closes the
 * query it is given before and after use, so one query object can serve the calls in turn.
 * Database failures are logged and turned into a fallback (a default limit, the raw value, no
 * version) rather than thrown.
 */
#include "client/flows/sheet/sheetrules.h"

#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/textutil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace sheet {

// ---- templates and files --------------------------------------------------------------------

std::string templatetitle(std::string_view sqlbm, bool joint) {
    std::string title;
    // An unknown category gives an empty title, without the joint suffix.
    if (sqlbm == "10") title = "一级学科博士点简况表";
    else if (sqlbm == "11") title = "二级学科博士点简况表";
    else if (sqlbm == "20") title = "一级学科硕士点简况表";
    else if (sqlbm == "21") title = "二级学科硕士点简况表";
    else return {};
    return joint ? title + "_联合" : title;
}

const std::vector<std::string>& sheetcategories() {
    static const std::vector<std::string> all = {"10", "11", "20", "21"};
    return all;
}

std::string sheetxkm(std::string_view sqlbm, const std::string& yjxkm, const std::string& ejxkm) {
    // The first-level categories "10" and "20" are keyed by yjxkm, and the others by ejxkm.
    return (sqlbm == "10" || sqlbm == "20") ? yjxkm : ejxkm;
}

std::string sheetbase(const std::string& xmbh, const std::string& xxdm, const std::string& yjxkm,
                      const std::string& ejxkm, const std::string& sqlbm) {
    // For example, xmbh "P", xxdm "U", sqlbm "21" and ejxkm "E" give "P_U_E_21".
    return xmbh + "_" + xxdm + "_" + sheetxkm(sqlbm, yjxkm, ejxkm) + "_" + sqlbm;
}

SheetFiles sheetfiles(const std::string& docdir, const std::string& base) {
    // All three files share the base name and folder; the HTML extension is upper case.
    return {docdir + base + ".docx", docdir + base + ".HTM", docdir + base + ".pdf"};
}

std::string sectionfilter(const std::string& xmbh, const std::string& yjxkm,
                          const std::string& ejxkm, const std::string& sqlbm,
                          const std::string& xxdm) {
    // The filter refers to alias b1, so the statement it is added to must name its table b1.
    return "(b1.xmbh=" + sql::quote(xmbh) + " and b1.yjxkm=" + sql::quote(yjxkm) +
           " and b1.ejxkm=" + sql::quote(ejxkm) + " and b1.sqlbm=" + sql::quote(sqlbm) +
           " and b1.xxdm=" + sql::quote(xxdm) + ")";
}

// ---- rule-table lookups ---------------------------------------------------------------------

namespace {

// zdjls of the rules selected by the statement; nothing when it fails or yields no row.
std::optional<long long> rulevalue(sql::Query& model, const std::string& statement,
                                   std::initializer_list<std::pair<const char*, std::string>> params) {
    try {
        model.close();
        model.setSql(statement);
        for (const auto& [name, value] : params) model.setParam(name, sql::Value{value});
        model.open();
        std::optional<long long> v;
        if (!model.isEmpty() && model.fieldCount() > 0 && !model.field(0).isNull())
            v = model.field(0).asInteger();
        model.close();
        return v;
    } catch (const std::exception& e) {
        writelog("sheet rule " + statement + ": " + e.what());
        model.close();
        return std::nullopt;
    }
}

} // namespace

int getmaxrows(sql::Query& model, std::string_view table, std::string_view sqlbm,
               std::string_view jllb) {
    // The limit sums zdjls over every record kind unless a non-blank jllb narrows it to one kind.
    std::string statement =
        "select sum(zdjls) from xm_sh_xt_shjls where ywbm=:tablename and sqlbm=:sqlbm ";
    const std::string kind = text::trim(jllb);
    if (!kind.empty()) statement += " and jllb=:jllb";
    try {
        model.close();
        model.setSql(statement);
        // The rule table stores table names in upper case, so the name is upper-cased before
        // matching.
        model.setParam("tablename", sql::Value{text::upper(table)});
        model.setParam("sqlbm", sql::Value{std::string(sqlbm)});
        if (!kind.empty()) model.setParam("jllb", sql::Value{kind});
        model.open();
        if (model.isEmpty() || model.fieldCount() == 0) {
            model.close();
            // 50 rows is the fallback when no row comes back or the query fails.
            return 50;
        }
        const long long n = model.field(0).asInteger();
        model.close();
        // A negative sum is clamped to 0.
        return static_cast<int>(std::max(0LL, n));
    } catch (const std::exception& e) {
        writelog("getmaxrows " + std::string(table) + ": " + e.what());
        model.close();
        return 50;
    }
}

int getdirectionrows(sql::Query& model, std::string_view sqlbm) {
    auto v = rulevalue(model,
                       "select zdjls from xm_sh_xt_shjls where ywbm=:tablename and sqlbm=:sqlbm ",
                       {{"tablename", "XM_SH_XSDW_XKFX"}, {"sqlbm", std::string(sqlbm)}});
    // When there is no rule there are 6 direction slots.
    return v ? static_cast<int>(*v) : 6;
}

int getpersonrows(sql::Query& model, std::string_view sqlbm) {
    // The person rule is keyed by the directions table as its jllb and falls back to 4 rows.
    auto v = rulevalue(model,
                       "select zdjls from xm_sh_xt_shjls where ywbm='XM_SH_XKFX_FXDTR' and "
                       "sqlbm=:sqlbm and jllb=:tablename",
                       {{"tablename", "XM_SH_XSDW_XKFX"}, {"sqlbm", std::string(sqlbm)}});
    return v ? static_cast<int>(*v) : 4;
}

int getfxdtrrows(sql::Query& model, std::string_view table, std::string_view sqlbm) {
    const std::string name = text::upper(table);
    auto directions =
        rulevalue(model, "select zdjls from xm_sh_xt_shjls where ywbm=:tablename and sqlbm=:sqlbm ",
                  {{"tablename", name}, {"sqlbm", std::string(sqlbm)}});
    auto persons = rulevalue(model,
                             "select zdjls from xm_sh_xt_shjls where ywbm='XM_SH_XKFX_FXDTR' and "
                             "sqlbm=:sqlbm and jllb=:tablename",
                             {{"tablename", name}, {"sqlbm", std::string(sqlbm)}});
    // The direction count times the persons per direction. With neither rule present that is 6 × 4
    // = 24.
    return static_cast<int>((directions ? *directions : 6) * (persons ? *persons : 4));
}

// ---- written values -------------------------------------------------------------------------

std::string codetoname(sql::Query& model, std::string_view field, const std::string& value) {
    // Only fields with a code class in exportcodemap are looked up in DM_BZJCDM. A code with no
    // entry there, or a failed query, writes the raw value.
    const std::string codeclass = Tdbmodule::lookup(dm().exportcodemap, std::string(field));
    if (!codeclass.empty()) {
        try {
            model.close();
            model.setSql("SELECT DMMC FROM DM_BZJCDM WHERE DMLM=:table AND DM=:code");
            model.setParam("table", sql::Value{codeclass});
            model.setParam("code", sql::Value{value});
            model.open();
            std::string name = model.isEmpty() ? value : model.field(0).asString();
            model.close();
            return name;
        } catch (const std::exception& e) {
            writelog("codetoname " + std::string(field) + ": " + e.what());
            model.close();
            return value;
        }
    }
    const std::string lower = text::lower(field);
    // Unmapped xkzymc and mc values pass through getrightorall with "-"; all other fields are
    // written unchanged.
    if (lower == "xkzymc" || lower == "mc") return getrightorall(value, "-");
    return value;
}

// ---- the stamp --------------------------------------------------------------------------------

std::string drafttext(const QDateTime& now) {
    return "打印时间：" +
           now.toString(QStringLiteral("yyyy年MM月dd日 hh:mm:ss")).toStdString() + " （草稿）";
}

std::string versiontext(long long bbh) {
    char buf[32];
    // %.5lld pads to at least five digits, so 42 becomes "SH00042".
    std::snprintf(buf, sizeof buf, "SH%.5lld", bbh);
    return std::string("版本号：") + buf;
}

std::optional<long long> unitversion(sql::Query& down, const std::string& xmbh,
                                     const std::string& dwdm) {
    // The table is named by the project and the unit of the login; anything else than a plain
    // name cannot be a table of ours.
    if (!sql::isplainname(xmbh) || !sql::isplainname(dwdm)) return std::nullopt;
    try {
        down.close();
        // The table name is built from xmbh and dwdm, which is why both must pass the plain-name
        // check above.
        down.setSql("select bbh,xlh from " + xmbh + "_" + dwdm +
                    "_xm_gg_bbh where xmbh=:xmbh and XXDM=:dwdm");
        down.setParam("xmbh", sql::Value{xmbh});
        down.setParam("dwdm", sql::Value{dwdm});
        down.open();
        std::string bbh = down.isEmpty() ? std::string() : text::trim(down.field(0).asString());
        down.close();
        long long n = 0;
        const auto [end, ec] = std::from_chars(bbh.data(), bbh.data() + bbh.size(), n);
        // bbh must be a whole non-negative integer. An empty value or "12a" gives no version, and
        // the caller then falls back to the draft stamp.
        if (bbh.empty() || ec != std::errc() || end != bbh.data() + bbh.size() || n < 0)
            return std::nullopt;
        return n;
    } catch (const std::exception& e) {
        writelog("unitversion: " + std::string(e.what()));
        down.close();
        return std::nullopt;
    }
}

std::string jkbheadertext(sql::Query& model, sql::Query& down, const TLoginSession& session,
                          const TCurrentApplication& app, const QDateTime& now) {
    std::string xkmlmc, xkmlm;
    try {
        // When getxkml gives xkmlm "11" the header is empty. A failure here is logged, and the
        // version or draft stamp follows.
        if (getxkml(model, "1", app.yjxkm, xkmlmc, xkmlm) && text::trim(xkmlm) == "11") return {};
    } catch (const std::exception& e) {
        writelog("jkbheadertext: " + std::string(e.what()));
        model.close();
    }
    // Unit users with a readable version get the version stamp; everyone else gets the draft stamp
    // with the time.
    if (session.isunituser()) {
        if (auto v = unitversion(down, session.xmbh, session.xxdm)) return versiontext(*v);
    }
    return drafttext(now);
}

// ---- header tables ----------------------------------------------------------------------------

std::string covertitle(std::string_view sqlbm, bool selfreviewing) {
    if (sqlbm == "10") return selfreviewing ? "自行审核博士学位授权" : "申报博士学位授权";
    if (sqlbm == "20") return selfreviewing ? "自行审核硕士学位授权" : "申报硕士学位授权";
    // Only "10" and "20" have a cover title.
    return {};
}

JointUnits jointunits(const std::string& lhxx, const std::string& loginxxdm,
                      const std::string& loginxxmc) {
    std::vector<std::string> units;
    // lhxx is a comma list of "code-name" items. Blank items are dropped, and the login unit is
    // added before sorting.
    for (const auto& piece : splitstr(lhxx, ",")) {
        std::string item = text::trim(piece);
        if (!item.empty()) units.push_back(item);
    }
    units.push_back(loginxxdm + "-" + loginxxmc);
    std::sort(units.begin(), units.end());
    auto lead = std::find_if(units.begin(), units.end(), [](const std::string& u) {
        return isuniversitycode(text::trim(getleftstr(u, "-")));
    });
    // The lead is the first unit in sort order whose code passes isuniversitycode, or else simply
    // the first unit.
    if (lead == units.end()) lead = units.begin();
    JointUnits j;
    j.leadcode = text::trim(getleftstr(*lead, "-"));
    j.leadname = text::trim(getrightstr(*lead, "-"));
    // The lead is read before it is erased. The remaining units stay in sorted order as the
    // partners.
    units.erase(lead);
    j.others = std::move(units);
    return j;
}

} // namespace sheet
