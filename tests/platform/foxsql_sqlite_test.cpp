// Every statement form the application builds must translate into SQL that SQLite prepares,
// and the rewrites that change meaning (+, TOP, UNION members, COLLATE) must give the rows
// FoxPro would.
#include "sql/foxsql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// fox_add as the database defines it: numbers add, anything else joins as text.
void foxAdd(sqlite3_context* ctx, int, sqlite3_value** v) {
    // NULL in either argument gives NULL. Two numbers add as int64 when both are integers and as
    // doubles otherwise. Any other pair joins the text SQLite gives each value, so 'x' + 2 gives
    // x2.
    const int a = sqlite3_value_type(v[0]), b = sqlite3_value_type(v[1]);
    if (a == SQLITE_NULL || b == SQLITE_NULL) return sqlite3_result_null(ctx);
    if ((a == SQLITE_INTEGER || a == SQLITE_FLOAT) && (b == SQLITE_INTEGER || b == SQLITE_FLOAT)) {
        if (a == SQLITE_INTEGER && b == SQLITE_INTEGER)
            return sqlite3_result_int64(ctx, sqlite3_value_int64(v[0]) + sqlite3_value_int64(v[1]));
        return sqlite3_result_double(ctx, sqlite3_value_double(v[0]) + sqlite3_value_double(v[1]));
    }
    std::string s = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
    s += reinterpret_cast<const char*>(sqlite3_value_text(v[1]));
    // SQLITE_TRANSIENT makes SQLite copy the text before s is destroyed.
    sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Stand-in for the FoxPro functions: returns its first argument.
void firstArg(sqlite3_context* ctx, int argc, sqlite3_value** v) {
    // Registered with arity -1, so it accepts any argument count; with none it yields NULL.
    // Passing the first argument through keeps results predictable: trim(years)+trim(months)
    // becomes years joined with months.
    if (argc == 0) return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, v[0]);
}

// Compares raw bytes over the shorter length, then puts the shorter string first. For ab against
// abc memcmp gives 0, and 2 - 3 = -1.
int byteCompare(void*, int na, const void* a, int nb, const void* b) {
    const int r = std::memcmp(a, b, static_cast<std::size_t>(std::min(na, nb)));
    return r != 0 ? r : na - nb;
}

struct Db {
    // Each Db is a separate in-memory database. It registers the functions and the GBK collation
    // that translated SQL calls, since without them prepare fails.
    Db() {
        sqlite3_open(":memory:", &db);
        // fox_add is registered for exactly two arguments, the form the translation of + produces.
        sqlite3_create_function(db, "fox_add", 2, SQLITE_UTF8, nullptr, foxAdd, nullptr, nullptr);
        for (const char* f : {"alltrim", "trim", "ltrim", "left", "right", "substr", "val", "str",
                              "upper", "lower", "len", "iif", "nvl", "empty"})
            sqlite3_create_function(db, f, -1, SQLITE_UTF8, nullptr, firstArg, nullptr, nullptr);
        sqlite3_create_collation(db, "GBK", SQLITE_UTF8, nullptr, byteCompare);
    }
    ~Db() { sqlite3_close(db); }
    // Copying is deleted because the destructor closes db, and two copies would close it twice.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Failures become nonfatal test failures carrying the statement and SQLite's message, and the
    // message buffer is freed.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "");
            sqlite3_free(err);
        }
    }

    // Rows of a translated select, each row's columns joined with "|".
    std::vector<std::string> rows(const std::string& fox) {
        // The argument is FoxPro text and is translated first. A prepare failure is reported and
        // returns no rows.
        const std::string sql = foxsql::translate(fox).sql;
        sqlite3_stmt* st = nullptr;
        std::vector<std::string> out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) row += '|';
                const unsigned char* t = sqlite3_column_text(st, i);
                // NULL columns print as NULL so they differ from empty text.
                row += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

    // Public so a test can register its own collation on it or prepare statements directly.
    sqlite3* db = nullptr;
};

using Rows = std::vector<std::string>;

TEST(FoxsqlResults, PlusJoinsTextsAndAddsNumbers) {
    Db d;
    d.exec("create table t (a text, b text, n int, m int, k int)");
    d.exec("insert into t values ('x', 'y', 2, 3, 4)");
    // With n=2, m=3, k=4: n+m*k = 14 and (n+m)*k = 20 show precedence survives the rewrite of +.
    // n-m+k = 3 and -n+m = 1 check mixed signs, and text plus text joins to x-y.
    EXPECT_EQ(d.rows("select a+'-'+b, n+m*k, n-m+k, (n+m)*k, -n+m from t"),
              (Rows{"x-y|14|3|20|1"}));
    // == is FoxPro's exact equality; the count of 1 shows both the joined text and the numeric sum
    // compare as expected.
    EXPECT_EQ(d.rows("select count(*) from t where a+b=='xy' and n+1=3"), (Rows{"1"}));
}

TEST(FoxsqlResults, TopLimitsAfterOrdering) {
    Db d;
    d.exec("create table x (k text, xh int)");
    d.exec("insert into x values ('c', 1), ('a', 2), ('b', 3), ('a', 1)");
    // TOP follows the column list, here after a repeated column name. The limit applies after
    // ORDER BY, so the first 3 of a|1, a|2, b|3, c|1 come back.
    EXPECT_EQ(d.rows("select k, xh xh TOP 3 from x b1 where 1=1 ORDER BY k,xh"),
              (Rows{"a|1", "a|2", "b|3"}));
    // The highest xh is 3, in row b.
    EXPECT_EQ(d.rows("select top 1 k from x order by xh desc"), (Rows{"b"}));
    // ORDER BY by position: xh descending, then k.
    EXPECT_EQ(d.rows("select k, xh top 2 from x order by 2 desc, 1"), (Rows{"b|3", "a|2"}));
    // each member keeps its own limit; the union then orders all rows
    EXPECT_EQ(d.rows("select k top 1 from x where xh=1 union select k from x where xh=3 "
                     "order by 1"),
              (Rows{"b", "c"}));
    // The second member has no ORDER BY of its own, so its TOP 2 takes the first two rows scanned,
    // c and a. The union then adds b and sorts all three.
    EXPECT_EQ(d.rows("select k from x where xh=3 union all select k top 2 from x order by k"),
              (Rows{"a", "b", "c"}));
}

TEST(FoxsqlResults, ComparisonsAndOrderUseGbkCollation) {
    Db d;
    int used = 0;
    // Registering GBK again replaces the constructor's collation with one that counts its calls. A
    // nonzero count proves the translated comparison or ORDER BY uses COLLATE GBK. The lambda
    // captures nothing, so it converts to the plain function pointer SQLite takes.
    sqlite3_create_collation(d.db, "GBK", SQLITE_UTF8, &used,
                             [](void* p, int na, const void* a, int nb, const void* b) {
                                 ++*static_cast<int*>(p);
                                 return byteCompare(nullptr, na, a, nb, b);
                             });
    d.exec("create table t (s text)");
    d.exec("insert into t values ('b'), ('a'), ('c')");
    // Byte order over a, b, c gives c then b after the s>'a' filter.
    EXPECT_EQ(d.rows("select s from t where s>'a' order by s desc"), (Rows{"c", "b"}));
    EXPECT_GT(used, 0);
}

TEST(FoxsqlResults, RowidColumnOnLiveSelect) {
    Db d;
    d.exec("create table T1 (a text)");
    d.exec("insert into T1 values ('p'), ('q')");
    // The option passed as {true} appends the rowid as a __recno column. T1 has one column, so
    // __recno is column 1, and q was inserted second, so its rowid is 2.
    const auto t = foxsql::translate("select * from T1 b1 where a='q'", {true});
    ASSERT_TRUE(t.rowidAppended);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(d.db, t.sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(sqlite3_column_name(st, 1), "__recno");
    EXPECT_EQ(sqlite3_column_int(st, 1), 2);
    sqlite3_finalize(st);
}

// ---- corpus ------------------------------------------------------------------------------

// Prepares a translated statement, creating on the way every table and column it names, so
// only a real syntax or function problem fails.
void expectPrepares(Db& d, const std::string& fox) {
    foxsql::Translation t;
    // A translation error is reported with the FoxPro text and ends the check.
    try {
        t = foxsql::translate(fox);
    } catch (const foxsql::Error& e) {
        ADD_FAILURE() << fox << "\n  " << e.what();
        return;
    }
    // Set statements yield no SQL to prepare.
    if (t.kind == foxsql::Kind::Set) return;
    // These match SQLite's messages for a missing table, a missing column in a query and a missing
    // column in an INSERT. The first group of noColumn is an optional qualifier.
    static const std::regex noTable("no such table: (\\S+)");
    static const std::regex noColumn("no such column: (?:(\\S+)\\.)?(\\S+)");
    static const std::regex noNamed("table (\\S+) has no column named (\\S+)");
    // Names are double-quoted because many begin with digits, such as the prefixed table names
    // from kValues, which SQLite would not take bare.
    auto quoted = [](const std::string& n) { return "\"" + n + "\""; };
    // Each failed prepare adds one missing table or column and retries. 60 rounds bound the loop
    // for statements naming many columns, and running out is a failure too.
    for (int attempt = 0; attempt < 60; ++attempt) {
        sqlite3_stmt* st = nullptr;
        // A statement that prepares is finalized without being run; only preparation is checked.
        if (sqlite3_prepare_v2(d.db, t.sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_finalize(st);
            return;
        }
        // The message is copied now, since the exec calls below replace the connection's error
        // state.
        const std::string err = sqlite3_errmsg(d.db);
        std::smatch m;
        if (std::regex_search(err, m, noTable)) {
            // A new table gets one dummy column because SQLite needs at least one; the statement's
            // own columns come in later rounds.
            d.exec("create table " + quoted(m[1]) + " (placeholder__)");
        } else if (std::regex_search(err, m, noNamed)) {
            d.exec("alter table " + quoted(m[1]) + " add column " + quoted(m[2]));
        } else if (std::regex_search(err, m, noColumn) && !t.tables.empty()) {
            // a qualified column goes to the table its alias names, any other to the first
            // table that lacks it
            std::vector<std::string> order = t.tables;
            if (m[1].matched) {
                for (const auto& candidate : t.tables) {
                    // The table name becomes a pattern in which each non-word character is a
                    // wildcard. An optional quote, an optional AS and the alias as a whole word
                    // follow, case-insensitive. A table aliased that way in the SQL, or named like
                    // the qualifier itself, moves to the front of the order.
                    const std::regex aliased(std::regex_replace(candidate, std::regex("\\W"), ".") +
                                                 "\"?( AS)? " + std::string(m[1]) + "\\b",
                                             std::regex::icase);
                    if (std::regex_search(t.sql, aliased) || candidate == std::string(m[1]))
                        order.insert(order.begin(), candidate);
                }
            }
            bool added = false;
            // ALTER fails on a table that already has the column, so the loop moves on; the first
            // table that accepts it ends the search.
            for (const auto& table : order) {
                const std::string alter =
                    "alter table " + quoted(table) + " add column " + quoted(m[2]);
                // No error pointer is passed, because a failure here is expected and only means
                // trying the next table.
                if (sqlite3_exec(d.db, alter.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
                    added = true;
                    break;
                }
            }
            // No table could take the column, so the statement is reported with its translation
            // and SQLite's message.
            if (!added) {
                ADD_FAILURE() << fox << "\n  -> " << t.sql << "\n  " << err;
                return;
            }
        } else {
            // Any other error, such as an unknown function or bad syntax, is a real failure.
            ADD_FAILURE() << fox << "\n  -> " << t.sql << "\n  " << err;
            return;
        }
    }
    ADD_FAILURE() << "could not prepare " << t.sql;
}

// Replaces every occurrence of each key, in the order of the list. Searching resumes after the
// inserted value, so that value is never scanned again for the same key.
std::string fill(std::string s, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values)
        for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at))
            s.replace(at, key.size(), value), at += value.size();
    return s;
}

// Values for the corpus placeholders. {prefix} and {p} give the same table-name prefix and {dw} a
// shorter one. {filter} and {f} give the same condition, unqualified and qualified by the alias b1
// that the summary-sheet statements use.
const std::vector<std::pair<std::string, std::string>> kValues = {
    {"{prefix}", "2010_10001_0812_10_"},
    {"{p}", "2010_10001_0812_10_"},
    {"{dw}", "2010_10001_"},
    {"{filter}", "(xmbh='2010' and yjxkm='0812' and ejxkm='000000' and sqlbm='10' and "
                 "xxdm='10001')"},
    {"{f}", "(b1.xmbh='2010' and b1.yjxkm='0812' and b1.ejxkm='000000' and b1.sqlbm='10' "
            "and b1.xxdm='10001')"},
    {"{sqlbm}", "10"},
    {"{ywbm}", "XM_SH_KXYJ_HJQD"},
    {"{ywzdm}", "HJSJ"},
    {"{minz}", "0"},
    {"{fxnm}", "3"},
    {"{dtrnm}", "12"},
    {"{n}", "5"},
    {"{list}", "1,2,3"},
    {"{fields}", "CGMC,HJSJ,DTRNM"},
    {"{xkmlm}", "08"},
};

// Statements in the shapes the application builds them.
const char* const kCorpus[] = {
    // base routines, login, recent list
    "set null off",
    "select xxmc  from XX_DW where xxdm=:xxdm",
    "select distinct yjxkmc As xkmc from dm_xkml where yjxkm=:xkm",
    "select distinct ejxkmc as xkmc from dm_xkml where ejxkm=:xkm union select distinct ejxkmc "
    "as xkmc from dm_zsxkml where ejxkm=:xkm and XXDM='10001'",
    "select distinct xkmlm,xkmlmc from dm_xkml where yjxkm=:xkm",
    "select mc from {prefix}XM_SH_JBQK_ZDXK where 1=2",
    "select * from xm_sh_xt_shjls where sqlbm=:sqlbm  and jlxzfs=1 and ywbm=:ywbm order by "
    "jllbxh",
    "insert into {prefix}XM_SH_XSDW_XKFX (xmbh,xxdm,sqlbm,yjxkm,ejxkm,fxnm,fxxh,XKFX)values "
    "(:xmbh,:xxdm,:sqlbm,:yjxkm,:ejxkm,:fxnm,:fxxh,:XKFX)",
    "select versionnum from xt_bbh where prgtype='PELRUN'",
    "select count(*) from xm_sh_xt_zsdw where zsdwdm='10001'",
    "select distinct xmbh,xmlb from xm_gg_bh bh,xm_gg_lb lb where bh.xmlbm=lb.xmlbm and "
    "kgzt='1'",
    "select distinct xmbh,xmlb,lb.xmlbm from xm_gg_bh bh,xm_gg_lb lb where bh.xmlbm=lb.xmlbm "
    "and kgzt='1'",
    "select * from xt_recent\r\nwhere xmbh=:xmbh\r\n     AND    xxdm=:xxdm\r\norder by rq desc",
    "insert into xt_recent (xmbh,xxdm,xkm,xkmc,yjxkm,yjxkmc,ejxkm,ejxkmc,sqlb,sqlbm,rq,lhxx) "
    "values (:xmbh,:xxdm,:xkm,:xkmc,:yjxkm,:yjxkmc,:ejxkm,:ejxkmc,:sqlb,:sqlbm,:rq,:lhxx)",
    "delete from xt_recent where xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and ejxkm=:ejxkm "
    "and sqlbm=:sqlbm",
    "update xt_recent set rq=:rq,LHXX=:lhxx where xmbh=:xmbh and xxdm=:xxdm  and xkm=:xkm and "
    "sqlbm=:sqlbm ",
    "select distinct m.YJXKM,m.YJXKMC,m.YJXKMC0 from DM_XKML m  order by M.yjxkm",
    "select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_HJDJ'\r\n  order by  v",
    "SELECT DM FROM DM_BZJCDM WHERE DMLM=:table AND DMMC=:VALUE",
    "select sum(zdjls) from xm_sh_xt_shjls where ywbm=:tablename and sqlbm=:sqlbm",
    "select distinct zwbm from xm_sh_xt_zdys where ywbm=:tablename",
    "select max(fxnm) from {prefix}XM_SH_XSDW_XKFX",
    "select * from {prefix}XM_SH_JBQK_XWD where XMBH=:XMBH and xxdm=:xxdm and YJXKM=:YJXKM and "
    "EJXKM=:EJXKM AND SQLBM=:SQLBM",
    "select * from {prefix}XM_SH_XKFX_FXDTR where XMBH=:XMBH and xxdm=:xxdm and YJXKM=:YJXKM and "
    "EJXKM=:EJXKM AND SQLBM=:SQLBM  and fxnm=:fxnm AND sfDTR=1 ",
    "select distinct yjxkm+'-'+yjxkmc as yjxkmc from dm_xkml where yjxkm=:yjxkm",
    "select distinct ejxkm+'-'+ejxkmc c from dm_xkml where yjxkm=:yjxkm order by c",
    "select * from new2010_10001_0812_10_XM_SH_JBQK_XWD",
    "select * from {prefix}XM_SH_JBQK_XWD where  xmbh='2010'",
    // check engine
    "select count(*) from temp_check where sftg=:sftg and jcxm=:jcxm and yjxkm=:yjxkm and "
    "ejxkm=:ejxkm and sqlbm=:sqlbm and cwlx=:cwlx",
    "insert into temp_check (sftg,xh,jcxm,yjxkm,ejxkm,sqlbm,cwlx) values "
    "(:sftg,:xh,:jcxm,:yjxkm,:ejxkm,:sqlbm,:cwlx)",
    "delete from temp_checky",
    "insert into temp_checky (years) values (:years)",
    "SELECT FXNM FROM {prefix}XM_SH_XSDW_XKFX where SQLBM=:SQLBM AND yjxkm=:yjxkm and "
    "ejxkm=:ejxkm and xmbh=:xmbh and xxdm=:xxdm",
    "update temp_check set sqlb='一级博士' where sqlbm='10'",
    "select distinct xkmlm from xm_sh_xt_tsxk where yjxkm=:xkm",
    "delete from {dw}temp_checkdw where xkm=:xkm and sqlbm=:sqlbm",
    " delete from  temp_check",
    "select distinct XSbm{sqlbm},ywbm from xm_sh_xt_zdys where SQLBMS LIKE '%{sqlbm}%' AND YWBM "
    "NOT LIKE 'XM_SH_XKFX%'",
    "select count(*) from {prefix}{ywbm} where {filter}",
    "select fxnm,fxxh,xkfx from {prefix}XM_SH_XSDW_XKFX where {filter}",
    "select distinct XSbm{sqlbm},ywbm from xm_sh_xt_zdys where SQLBMS LIKE '%{sqlbm}%' AND YWBM  "
    "LIKE 'XM_SH_XKFX%' and YWBM not LIKE 'XM_SH_XKFX_DTR%'",
    "select count(*) from {prefix}{ywbm} where {filter} and fxnm={fxnm}",
    "select count(*) from {prefix}{ywbm} where {filter} and dtrnm in (select dtrnm from "
    "{prefix}xm_sh_xkfx_fxdtr where {filter} and fxnm={fxnm} and sfdtr=1)",
    "select xm,dtrnm,pybsby as bs,pyssby as ss from {prefix}XM_SH_XKFX_FXDTR where sfdtr=1 and "
    "{filter}",
    "select sum(hxwbss) as bs,sum(hxwsss) as ss from {prefix}XM_SH_XKFX_DTRXS where "
    "dtrnm={dtrnm} and {filter}",
    "select * from xm_sh_xt_zdys where  SQLBMS LIKE '%{sqlbm}%' AND CHECKTYPE=11 AND YWBM NOT "
    "LIKE 'XM_SH_XKFX%' order by ywbm,zdxh",
    "select count(*) from {prefix}{ywbm} where {filter} and {ywzdm}<={minz}",
    "select count(*) from {prefix}XM_SH_XSJL_XSHY where {filter} and zrs<gwrs ",
    "select count(*) from {prefix}xm_sh_dwxkhz where {filter} and kyjf<zxkyjf ",
    "select FXNM ,XKFX from {prefix}XM_SH_XSDW_XKFX  where {filter}",
    "select count(*) from {prefix}xm_sh_xkfx_fxdtr where {filter} and fxnm={fxnm} and sfdtr=1",
    "select distinct ywbm,XSBM{sqlbm} from xm_sh_xt_zdys where SQLBMS LIKE '%{sqlbm}%' AND "
    "checktype=20 and ywbm not in (select ywbm from xm_sh_xt_zdys where lx='MEMO') ",
    "select distinct ywzdm from xm_sh_xt_zdys where  SQLBMS LIKE '%{sqlbm}%' AND "
    "ywbm='{ywbm}'  and lx<>'MEMO' and YWZDM NOT IN "
    "('XMBH','YJXKM','EJXKM','SQLBM','XXDM','XH')",
    "select count(*),DTRNM from {prefix}{ywbm} WHERE {filter} GROUP BY {fields} HAVING "
    "COUNT(*)>1",
    "SELECT distinct FXNM FROM {prefix}XM_SH_XKFX_FXDTR where dtrnm in ({list}) and sfdtr=1 and "
    "{filter}",
    "select count(*),FXNM from {prefix}{ywbm} WHERE {filter} GROUP BY {fields} HAVING "
    "COUNT(*)>1",
    "select distinct ywbm,XSBM{sqlbm} from xm_sh_xt_zdys where SQLBMS LIKE '%{sqlbm}%' AND "
    "checktype=20 and ywbm  in (select ywbm from xm_sh_xt_zdys where lx='MEMO') ",
    "delete from TEMP_{ywbm} ",
    "select * from {prefix}{ywbm}",
    "select * from TEMP_{ywbm}",
    "select * from xm_sh_xt_zdys where  SQLBMS LIKE '%{sqlbm}%' AND isnull=0 and UPPER(lx) like "
    "'%CHAR%' AND YWBM NOT LIKE 'XM_SH_XKFX%' order by ywbm,zdxh",
    "select count(*) from {prefix}{ywbm} where {filter} and (ALLtrim({ywzdm})=='' or {ywzdm} is "
    "null)",
    "select count(*) from {prefix}XM_SH_XKFX_FXDTR where {filter} and (ALLtrim({ywzdm})=='' or "
    "{ywzdm} is null) and sfdtr=1 and fxnm={fxnm}",
    "select sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls where "
    "sqlbm='{sqlbm}'  and jlxzfs=1 group by zwbm,ywbm",
    "select sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls where "
    "sqlbm='{sqlbm}'  and jlxzfs=2 and jllbxh='FXNM'  group by zwbm,ywbm",
    "select count(*) ,fXNM from {prefix}{ywbm} where {filter} GROUP BY FXNM ",
    "select XKFX,FXXH from {prefix}XM_SH_XSDW_XKFX where {filter} and fxnm={fxnm}",
    "select  sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls where "
    "sqlbm='{sqlbm}' and jlxzfs=2 and jllbxh='DTRNM' group by ywbm,zwbm",
    "select count(*) ,DTRNM from {prefix}{ywbm} where {filter} GROUP by DTRNM ",
    "select xm from {prefix}XM_SH_XKFX_FXDTR where {filter} and DTRNM={dtrnm}",
    "select * from xm_sh_xt_zdys where  SQLBMS LIKE '%{sqlbm}%' AND checktype=1  order by "
    "ywbm,zdxh",
    "select count(*) c from {prefix}{ywbm} where {filter} and {ywzdm} not in (select "
    "trim(years) +trim(months)  from temp_checky y,temp_checkm m) and (not "
    "alltrim({ywzdm})=='')",
    "select distinct FXNM from {prefix}{ywbm} where {filter} and {ywzdm} not in (select "
    "trim(years) +trim(months)  from temp_checky y,temp_checkm m) and (not "
    "alltrim({ywzdm})=='')",
    "select distinct ywbm,xsbm{sqlbm} from xm_sh_xt_zdys where  SQLBMS LIKE '%{sqlbm}%' AND "
    "checktype=5  order by ywbm",
    "select count(*) c from {prefix}{ywbm} where {filter} and (not alltrim(kssj)=='') and (not "
    "alltrim(jssj)=='') and (kssj > jssj  or (kssj not in (select trim(years) +trim(months)  "
    "from temp_checky y,temp_checkm m) ) or (jssj not in (select trim(years) +trim(months)  "
    "from temp_checky y,temp_checkm m) ))",
    "select count(*) from {prefix}{ywbm} where {filter} and (left(alltrim({ywzdm}),6)>'201001' "
    "or right(alltrim({ywzdm}),6) <'200501')",
    "select distinct ywzdm,zwzdm,ywbm  from xm_sh_xt_zdys where SQLBMS LIKE '%{sqlbm}%' AND "
    "checktype=10",
    "select KYJF from {prefix}xm_sh_dwxkhz where {filter}",
    "select KYJF from xm_sh_xt_zdyq where xkmlm='{xkmlm}' and  sqlbm='{sqlbm}'",
    // summary sheet
    "select distinct XKZYMC,PZSJ PZSJ TOP 4 from {p}XM_SH_JBQK_XWD b1  where  "
    "XWSQD='二级学科博士点' and {f} ORDER BY XKZYMC,xh ",
    "select distinct XKZYMC,PZSJ PZSJ TOP 1 from {p}XM_SH_JBQK_XWD b1  where   "
    "XWSQD='一级学科硕士点' and {f} ORDER BY xh ",
    "select XKZYMC,PZSJ, DTR1,DTR2,DTR3,DTR4 DTR4 TOP 4 from {p}XM_SH_JBQK_XWD b1 where   "
    "XWSQD='二级学科博士点' and {f} ORDER BY XKZYMC,xh ",
    "select XKZYMC,PZSJ , DTR1,DTR2,DTR3,DTR4 DTR4 TOP 6 from {p}XM_SH_JBQK_XWD b1 where   "
    "XWSQD='二级学科硕士点' and {f} ORDER BY XKZYMC,xh ",
    "select XKZYMC,PZSJ PZSJ TOP {n} from {p}XM_SH_JBQK_XWD b1 where  XWSQD='二级学科博士点' and "
    "{f} ORDER BY XKZYMC,xh ",
    "select MC,PZBM,PZSJ pzsj top {n} from {p}XM_SH_JBQK_ZDXK b1 where JB='国家级' and {f} order "
    "by mc,PZSJ",
    "select MC,PZBM,PZSJ pzsj top {n} from {p}XM_SH_JBQK_ZDSYS b1 where {f} order by mc,PZSJ",
    "select (JSZS1+JSZS2+JSZS3+JSZS4+JSZS5),JSZS1,JSZS2,JSZS3,JSZS4,JSZS5 from "
    "{p}XM_SH_XSDW_NLJG b1 where ZYJSZW='教授' and {f}",
    "select BSXWS,SSXWS from {p}XM_SH_XSDW_XWJG b1 where {f}",
    "select FXNM,XKFX from {p}XM_SH_XSDW_XKFX b1 where {f} ORDER BY fxxh",
    "select xm,csny,hbsny,trim(zyjszw) as zyjszw ,trim(zjcw) as zjcw,pybsby,pyzxbs,pyssby,pyzxss "
    "from {p}XM_SH_XKFX_FXDTR b1 where {f} and fxnm={fxnm} order by xmxh",
    "select xm,csny,hbsny,hbsny,trim(zyjszw) as zyjszw ,trim(zjcw) as zjcw,pyssby,pyzxss from "
    "{p}XM_SH_XKFX_FXDTR b1 where {f} and fxnm={fxnm} order by xmxh",
    "select DTRNM,xm,xb,csny,zyjszw,zjcw,hbsny,gzdw,xlms from {p}XM_SH_XKFX_FXDTR b1 where {f} "
    "and fxnm={fxnm} and sfdtr=1 order by xmxh",
    "select CGMC,CGMS,SJ,zwcx zwcx top {n} from {p}XM_SH_XKFX_DTRCG b1 where {f} and "
    "DTRNM={dtrnm} ORDER BY XH",
    "select XMMC,XMLY,alltrim(KSSJ)+'-'+alltrim(JSSJ),JF,BRCDRW BRCDRW top {n} from "
    "{p}XM_SH_XKFX_DTRKYXM b1 where {f} and DTRNM={dtrnm} ORDER BY XH",
    "select ZSBSS,ZSSSS,HXWBSS,HXWSSS from {p}XM_SH_XKFX_DTRXS b1 where  {f} and DTRNM={dtrnm} "
    "ORDER BY SJ",
    "select SJ,KCMC,XS,SKDX SKDX top {n} from {p}XM_SH_XKFX_DTRKC b1 where {f} and "
    "DTRNM={dtrnm} ORDER BY XH",
    "select xh,LWMC,ZZ,FBSJ,FBMS  FBMS top {n} from {p}XM_SH_XKFX_FBLW b1 where {f} and "
    "fxnm={fxnm} ORDER BY XH",
    "select xh,XMMC,XMLY,alltrim(KSSJ)+'-'+alltrim(JSSJ),alltrim(CDR),JF jf  top {n} from "
    "{p}XM_SH_XKFX_KYXM b1 where {f} and fxnm={fxnm} ORDER BY XH",
    "select xh,MC,TRIM(ZZ),SJ,MS ms top {n} from {p}XM_SH_KXYJ_ZZZL b1 where {f} ORDER BY xh",
    "select (TDJ+YDJ+EDJ+SDJ+QTJ),TDJ,YDJ,EDJ,SDJ,QTJ from {p}XM_SH_KXYJ_HJQK b1 where "
    "HJJB='国家级' AND {f}",
    "select xh,CGMC,TRIM(WCR),ALLTRIM(HJMC)+';'+ALLTRIM(hjdj)+';',ALLTRIM(zsh)+';'+ALLTRIM(hjsj) "
    "as hjmc top {n} from {p}XM_SH_KXYJ_HJQD b1 where {f} ORDER BY XH",
    "select (ND1+ND2+ND3+ND4+ND5),ND1,ND2,ND3,ND4,ND5 from {p}XM_SH_RCPY_XSS b1 where {f} ORDER "
    "BY LBXH",
    "select xh,CGMC,TRIM(HJR),ALLTRIM(HJMC)+';'+ALLTRIM(hjdj),';'+ALLTRIM(zsh)+';'+ALLTRIM(hjsj) "
    "as hjms top {n} from {p}XM_SH_RCPY_JXCG b1 where {f} ORDER BY XH",
    "select BKZYMC,ZXBKSS,ND1,ND2,ND3,ND4,ND5 from {p}XM_SH_RCPY_BKSPY b1 where {f} ORDER BY XH",
    "select KCMC,XM,ZYJSZW AS ZYJSZWM,SZDW,XS,BZ bz top {n} from {p}XM_SH_RCPY_ZYKC b1 where {f} "
    "ORDER BY XH",
    "select xh,xm,CGMC,CGMS,SJ sj  top {n} from {p}XM_SH_RCPY_XSDBCG b1 where {f} ORDER BY XH",
    "select HYMC,JBSJ,ZRS,GWRS gwrs top {n} from {p}XM_SH_XSJL_XSHY b1 where {f} ORDER BY XH",
    "select XM,DXHYMC,SJ,NR nr top {n} from {p}XM_SH_XSJL_JXBG b1 where {f} ORDER BY XH",
    "select XMMC,alltrim(KSSJ)+'-'+alltrim(JSSJ),HZDX hzdx top {n} from {p}XM_SH_XSJL_JLXM b1 "
    "where {f} ORDER BY XH",
    "select RYPB,SBTS,SBZZ from {p}XM_SH_GZTJ_ZYSYS b1 where {f}",
    "select SYSMC,SBMS,RYPB,SBTS,SBZZ SBZZ top {n} from {p}XM_SH_GZTJ_YQSB B1 where {f} ORDER BY "
    "XH",
    "select GCZL,ZWCS,WWCS,ZWQK,WWQK,SJK,ZWDZTS,WWDZTS,ZWDZQK,WWDZQK from {p}XM_SH_GZTJ_TSZL b1 "
    "where {f}",
    "select TRIM(TSMC)+' '+ALLTRIM(STR(TSCS))+' '+TRIM(DGSJ) STR from {p}XM_SH_GZTJ_DGTSQK b1 "
    "where {f}",
    "select TRIM(DGSJ)+' '+' '+TRIM(ZLMC) from {p}XM_SH_GZTJ_DGDZQK b1 where {f}",
    "select dwshyj from {p}XM_SH_shyj b1 where {f}",
    // unit aggregation
    "select xxdm,xxdm+'-'+xxmc as xxmc from XX_DW",
    "delete from temp_xkshdr",
    " select distinct '已导入','一级学科',yxk.yjxkm,yjxkmc,'',sqlbm,'一级学科博士点',lhxx,xxdm "
    "from {dw}xm_sh_dwxkhz as yxk, DM_XKML xk where yxk.yjxkm=xk.yjxkm and "
    "yxk.ejxkm='000000' and sqlbm='10'  order by yxk.yjxkm",
    " select distinct '已导入','二级学科',yxk.ejxkm,ejxkmc,'',sqlbm,'二级学科硕士点',lhxx,xxdm "
    "from {dw}xm_sh_dwxkhz as yxk, DM_XKML xk where yxk.ejxkm=xk.ejxkm and "
    "yxk.ejxkm<>'000000' and sqlbm='21'   order by yxk.ejxkm",
    " select distinct '已导入','一级学科',yxk.yjxkm,yjxkmc,'',sqlbm,'一级学科博士点',lhxxdm,sqxxdm "
    "from {dw}xm_sh_dwxkhz as yxk, DM_XKML xk where yxk.yjxkm=xk.yjxkm and "
    "yxk.ejxkm='000000' and sqlbm='10' and (not (trim(lhxx)=='' or lhxx is null))  order by "
    "yxk.yjxkm",
    "insert into temp_xkshDR(state,xklb,xkm,xkmc,bz,sqlbm,sqlb,lhxx,xxdm,xh) values "
    "(:state,:xklb,:xkm,:xkmc,:bz,:sqlbm,:sqlb,:lhxx,:xxdm,:xh)",
    "update temp_xkshDR set dwsh='未填写审核意见'",
    "select yjxkm,ejxkm,xxdm,sqlbm,dwshyj,xmbh from {dw}XM_SH_SHYJ where xmbh=:xmbh",
    "update temp_xkshDR set dwsh='已填写审核意见' where xxdm=:xxdm and xkm=:xkm and sqlbm=:sqlbm ",
    " select distinct xk.* from  temp_xkshdr xk  ",
    "select distinct lhxx,xxdm,xkm,sqlbm from  temp_xkshDR1 where not (trim(lhxx)=='' or lhxx is "
    "null)",
    "select count(*) from {dw}xm_sh_dwxkhz where yjxkm=:yjxkm and xxdm=:xxdm and ejxkm=:ejxkm "
    "and sqxxdm=:sqxxdm and lhxxdm=:lhxxdm and sqlbm=:sqlbm ",
    "update temp_xkshDR1 set bz=:bz where xkm=:xkm and xxdm=:xxdm and lhxx=:lhxx and "
    "sqlbm=:sqlbm ",
    "update temp_xkshDR1 set state='未导入' where bz like '%(未填报)%'",
    "select count(*) from {dw}xm_sh_dwxkhz where SQLBM=:SQLBM AND yjxkm=:yjxkm and "
    "ejxkm=:ejxkm and xmbh=:xmbh and xxdm=:xxdm",
    "delete from 2010_10001_xm_gg_bbh where xmbh=:xmbh and XXDM=:dwdm",
    "select count(*) from 2010_10002_xm_sh_dwxkhz where SQLBM=:SQLBM AND yjxkm=:yjxkm and "
    "ejxkm=:ejxkm and xmbh=:xmbh and sqxxdm=:xxdm and lhxxdm like :lhxxdm",
    "delete from {dw}XM_SH_JBQK_XWD where XMBH=:XMBH and xxdm=:xxdm and YJXKM=:YJXKM and "
    "ejxkm=:ejxkm and sqlbm=:sqlbm",
    "delete from {dw}XM_SH_XKFX_DTRCG where dtrnm in (select dtrnm from {dw}xm_sh_xkfx_fxdtr "
    "where sfdtr<>1 and (xmbh='2010' and yjxkm='0812' and ejxkm='000000' and sqlbm='10' and "
    "xxdm='10001')) and (xmbh='2010' and yjxkm='0812' and ejxkm='000000' and sqlbm='10' and "
    "xxdm='10001')",
    "select bbh,xlh from 2010_10001_xm_gg_bbh where xmbh=:xmbh and XXDM=:dwdm",
    " select distinct xk.* from {dw}xm_sh_dwxkhz xk  where sqlbm='10' order by yjxkm ",
    "select count(*) from temp_xkshDR1 where state='未导入'",
    "select count(*) from temp_xkshDR where xkm like '11%'",
    " select xkm,xkmc,sqlb,xxdm from {dw}temp_checkdw where sftg='未通过'  and xmbh=:xmbh  ",
    "select * from xx_dw1",
};

TEST(FoxsqlCorpus, EveryStatementPrepares) {
    // One Db serves the whole corpus, so tables and columns added for one statement stay for the
    // next, which then adds only what is still missing. Each statement has its placeholders filled
    // before translation.
    Db d;
    for (const char* fox : kCorpus)
        expectPrepares(d, fill(fox, kValues));
}

} // namespace
