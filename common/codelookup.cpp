/*
 * Looks up unit names, discipline names and discipline categories through a caller's query object,
 * and classifies unit codes by numeric range. Each lookup reads only the first row. getxxmc
 * swallows failures and falls back to the code, while the discipline lookups let database errors
 * reach the caller.
 */
#include "common/codelookup.h"

#include "common/log.h"
#include "sql/query.h"
#include "sql/quote.h"

#include <charconv>
#include <system_error>

namespace {

bool isFirstLevel(const std::string& level) {
    return level == "一级学科" || level == "1";
}

// Accepts one optional leading "+" and requires from_chars to consume the whole text, so " 10001"
// and "10001x" are rejected.
bool toInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

} // namespace

std::string getxxmc(sql::Query& q, const std::string& xxdm) {
    try {
        q.close();
        q.setSql("select xxmc  from XX_DW where xxdm=:xxdm");
        q.setParam("xxdm", sql::Value{xxdm});
        q.open();
        std::string name;
        bool found = !q.isEmpty();
        if (found) name = q.fieldByName("xxmc").asString();
        q.close();
        // A missing row yields the code itself, so callers always have a text to show.
        return found ? name : xxdm;
    } catch (...) {
        logfailure("getxxmc " + xxdm);
        return xxdm;
    }
}

bool getxkmc(sql::Query& q, const std::string& level, const std::string& code,
             const std::string& xxdm, std::string& name) {
    q.close();
    if (isFirstLevel(level)) {
        q.setSql("select distinct yjxkmc As xkmc from dm_xkml where yjxkm=:xkm");
    } else {
        // Unit-specific discipline codes live in dm_zsxkml. The unit code is quoted into the SQL
        // text, while the discipline code stays a bound parameter.
        q.setSql("select distinct ejxkmc as xkmc from dm_xkml where ejxkm=:xkm union select "
                 "distinct ejxkmc as xkmc from dm_zsxkml where ejxkm=:xkm and XXDM=" +
                 sql::quote(xxdm));
    }
    q.setParam("xkm", sql::Value{code});
    q.open();
    bool found = !q.isEmpty();
    name = found ? q.fieldByName("xkmc").asString() : std::string();
    q.close();
    return found;
}

bool getxkml(sql::Query& q, const std::string& level, const std::string& code, std::string& xkmlmc,
             std::string& xkmlm) {
    q.close();
    if (isFirstLevel(level))
        q.setSql("select distinct xkmlm,xkmlmc from dm_xkml where yjxkm=:xkm");
    else
        q.setSql("select distinct xkmlm,xkmlmc from dm_xkml where ejxkm=:xkm");
    q.setParam("xkm", sql::Value{code});
    q.open();
    bool found = !q.isEmpty();
    xkmlmc = found ? q.fieldByName("xkmlmc").asString() : std::string();
    xkmlm = found ? q.fieldByName("xkmlm").asString() : std::string();
    q.close();
    return found;
}

bool isuniversitycode(const std::string& code) {
    long long v = 0;
    // For example, "10001" and "+89650" are university codes; "20000" and "" are not.
    if (!toInt(code, v)) return false;
    return (v >= 10001 && v <= 19999) || v == 80000 || (v >= 89600 && v <= 89699) ||
           (v >= 90001 && v <= 90999);
}
