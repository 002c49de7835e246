// The statement corpus: every form of statement the application runs, in the shapes the
// check engine, the summary-sheet sections, the unit aggregation and the session build them,
// against small tables of the right layouts.
#include "sql_fixture.h"

#include <optional>

using namespace sqltest;
using Strings = std::vector<std::string>;

namespace {

// Table files for one project and unit carry this prefix before their base name, and statements
// name those tables the same way. The two codes it holds are the same project and unit codes that
// key() writes into every row.
const std::string kPrefix = "SH2009_10001_";
// The five-column key condition that each statement adds. Every row that key() builds with its
// default arguments matches it. A row built with sqlbm "20" does not, which is how the fixture
// keeps a second category of rows outside the filtered counts.
const std::string kFilter =
    "(xmbh='SH2009' and yjxkm='0812' and ejxkm='000000' and sqlbm='10' and xxdm='10001')";
// The same key condition with every column qualified by the alias b1. The summary-sheet statements
// give their one table that alias.
const std::string kB1Filter = "(b1.xmbh='SH2009' and b1.yjxkm='0812' and b1.ejxkm='000000' and "
                              "b1.sqlbm='10' and b1.xxdm='10001')";

// Builds a field list whose first five fields are the key columns, followed by the caller's
// fields. The key order here (XMBH, XXDM, YJXKM, EJXKM, SQLBM) must match the order in which key()
// lays out the row values, or values land in the wrong columns.
std::vector<dbf::FieldSpec> keyed(std::vector<dbf::FieldSpec> rest) {
    std::vector<dbf::FieldSpec> f = {C("XMBH", 20), C("XXDM", 5), C("YJXKM", 4), C("EJXKM", 6),
                                     C("SQLBM", 2)};
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

// Builds a row whose first five values are the key columns, in the same order as keyed(), followed
// by the caller's values. With the defaults the row matches kFilter. Passing "20" for sqlbm gives
// a row that kFilter excludes but that statements without the filter, or with sqlbm='20', still
// see.
Row key(Row rest, const char* sqlbm = "10", const char* xxdm = "10001") {
    Row r = {std::string("SH2009"), std::string(xxdm), std::string("0812"), std::string("000000"),
             std::string(sqlbm)};
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

// Gives a literal the explicit type std::string, so that each braced row list holds text values
// rather than char pointers.
std::string s(const char* v) {
    return v;
}
// Gives a literal the explicit type std::int64_t, for the same reason: numeric cells in the row
// lists get one integer type.
std::int64_t n(long long v) {
    return v;
}

// Each test gets a fresh temporary directory holding every table the corpus reads or writes, and a
// database opened on that directory. Tests can therefore modify tables freely without affecting
// one another.
class Corpus : public ::testing::Test {
protected:
    TempDir dir;
    sql::Database db{"work"};

    // The rows are chosen so that each corpus statement has a known answer. Several tables contain
    // a row that fails a check, or that lies outside kFilter, so that both outcomes are exercised.
    void SetUp() override {
        const std::string& d = dir.path;
        const std::string& p = kPrefix;
        makeTable(d, p + "XM_SH_XSDW_XKFX.dbf", keyed({N("FXNM", 4), N("FXXH", 4), C("XKFX", 60)}),
                  {key({n(1), n(1), s("计算机体系结构")}), key({n(2), n(2), s("软件理论")})});
        // The third row, with dtrnm 3, has an empty XM. For fxnm=2 and sfdtr=1 this makes the
        // alltrim(XM)=='' check count exactly 1 of the 2 rows.
        makeTable(d, p + "XM_SH_XKFX_FXDTR.dbf",
                  keyed({N("FXNM", 4), N("DTRNM", 4), N("XMXH", 4), N("SFDTR", 1), C("XM", 60),
                         N("PYBSBY", 4), N("PYSSBY", 4)}),
                  {key({n(1), n(1), n(1), n(1), s("张三"), n(3), n(5)}),
                   key({n(1), n(2), n(2), n(0), s("李四"), n(0), n(0)}),
                   key({n(2), n(3), n(1), n(1), s(""), n(1), n(0)}),
                   key({n(2), n(4), n(2), n(1), s("赵六"), n(0), n(0)})});
        // There are no rows for dtrnm 4. Summing hxwbss and hxwsss for dtrnm 4 therefore returns
        // one row with two empty values ("|"). For dtrnm 1 the sums are 1+2=3 and 2+3=5.
        makeTable(d, p + "XM_SH_XKFX_DTRXS.dbf",
                  keyed({N("DTRNM", 4), C("SJ", 4), N("HXWBSS", 4), N("HXWSSS", 4)}),
                  {key({n(1), s("2008"), n(1), n(2)}), key({n(1), s("2009"), n(2), n(3)}),
                   key({n(3), s("2009"), n(2), n(0)})});
        // The second project has kssj 200913, which is later than jssj 200801, and whose month 13
        // does not appear in the year-month list. The date checks should flag only dtrnm 1. Its JF
        // of 8.0 is expected to read back as "8".
        makeTable(d, p + "XM_SH_XKFX_DTRKYXM.dbf",
                  keyed({N("DTRNM", 4), N("XH", 4), M("XMMC"), C("XMLY", 120), C("KSSJ", 10),
                         C("JSSJ", 10), C("QQSJ", 20), N("JF", 10, 2), C("BRCDRW", 60)}),
                  {key({n(1), n(1), s("高性能计算"), s("国家自然科学基金"), s("200601"),
                        s("200812"), s(""), 20.5, s("负责人")}),
                   key({n(1), n(2), s("编译优化"), s("863计划"), s("200913"), s("200801"), s(""),
                        8.0, s("骨干")})});
        // Two rows hold 二级学科博士点 and one holds 一级学科硕士点. The summary-sheet TOP 4 and TOP 1 queries
        // are checked against exactly these three rows.
        makeTable(d, p + "XM_SH_JBQK_XWD.dbf",
                  keyed({N("XH", 4), C("XWSQD", 20), C("XKZYMC", 100), C("PZSJ", 10), C("DTR1", 20),
                         C("DTR2", 20), C("DTR3", 20), C("DTR4", 20)}),
                  {key({n(1), s("二级学科博士点"), s("计算机应用技术"), s("200301"), s("张三"),
                        s(""), s(""), s("")}),
                   key({n(2), s("二级学科博士点"), s("计算机软件与理论"), s("199801"), s("李四"),
                        s(""), s(""), s("")}),
                   key({n(3), s("一级学科硕士点"), s("计算机科学与技术"), s("200001"), s(""), s(""),
                        s(""), s("")})});
        // The second meeting has zrs 10 below gwrs 12, so the zrs<gwrs check counts 1. No row has
        // zrs<=0, so that check counts 0.
        makeTable(d, p + "XM_SH_XSJL_XSHY.dbf",
                  keyed({N("XH", 4), C("HYMC", 100), C("JBSJ", 10), N("ZRS", 6), N("GWRS", 6)}),
                  {key({n(1), s("国际会议"), s("200705"), n(100), n(20)}),
                   key({n(2), s("小型研讨会"), s("200806"), n(10), n(12)})});
        // The first row has kyjf 100 below zxkyjf 150, so the kyjf<zxkyjf check counts 1. The
        // second row is in category "20" and is the only one with a joint-unit entry. It is what
        // the lhxx and lhxxdm queries find.
        makeTable(
            d, p + "xm_sh_dwxkhz.dbf",
            keyed({N("JSS", 4), N("BSS", 4), N("KYJF", 10, 2), N("ZXKYJF", 10, 2), C("LHXX", 200),
                   C("SQXXDM", 5), C("LHXXDM", 100)}),
            {key({n(12), n(30), 100.0, 150.0, s(""), s("10001"), s("")}),
             key({n(5), n(9), 50.0, 10.0, s("10003-清华大学"), s("10001"), s("10003")}, "20")});
        // The 省部级 row sums to 0+3+4+5+1=13, which is the first column the award-count section
        // expects.
        makeTable(d, p + "XM_SH_KXYJ_HJQK.dbf",
                  keyed({C("HJJB", 20), N("HJJBXH", 2), N("TDJ", 4), N("YDJ", 4), N("EDJ", 4),
                         N("SDJ", 4), N("QTJ", 4)}),
                  {key({s("国家级"), n(1), n(0), n(1), n(2), n(0), n(0)}),
                   key({s("省部级"), n(2), n(0), n(3), n(4), n(5), n(1)})});
        makeTable(d, p + "XM_SH_GZTJ_DGTSQK.dbf",
                  keyed({N("XH", 4), C("TSMC", 100), N("TSCS", 6), C("DGSJ", 20)}),
                  {key({n(1), s("计算机学报"), n(3), s("2009")})});
        // The category "20" row stores a blank memo of three spaces. The expected result reads it
        // back as an empty field.
        makeTable(d, p + "XM_SH_SHYJ.dbf", keyed({M("DWSHYJ")}),
                  {key({s("同意申报")}), key({s("   ")}, "20")});
        // This one-row table carries the prefix. The check engine's first statement deletes its
        // row by xkm and sqlbm.
        makeTable(d, p + "temp_checkdw.dbf",
                  {C("XKM", 6), C("XKMC", 60), C("SQLBM", 2), C("XMBH", 20), C("XXDM", 5),
                   C("SFTG", 10), N("XH", 6), C("SJXM", 60), C("JCXM", 254), C("SQLB", 20)},
                  {{s("0812"), s("计算机科学与技术"), s("10"), s("SH2009"), s("10001"), s("未通过"),
                    n(0), s(""), s("有错误"), s("一级博士")}});
        // Model and work tables without prefix.
        makeTable(d, "xm_sh_xt_zdys.dbf",
                  {C("YWBM", 40), C("ZWBM", 60), C("YWZDM", 20), C("ZWZDM", 60), C("LX", 10),
                   N("ISNULL", 1), N("CHECKTYPE", 2), C("MINZ", 20), C("MAXZ", 20), C("SQLBMS", 20),
                   N("ZDXH", 4), C("XSBM10", 60), C("XSBM11", 60), C("XSBM20", 60),
                   C("XSBM21", 60)},
                  {{s("XM_SH_XSJL_XSHY"), s("表Ⅶ-1"), s("HYMC"), s("会议名称"), s("CHAR"), n(0),
                    n(12), s(""), s(""), s("10,11,20,21"), n(1), s("Ⅶ-1 学术会议"), s("Ⅶ-1"),
                    s("Ⅶ-1"), s("Ⅶ-1")},
                   {s("XM_SH_XSJL_XSHY"), s("表Ⅶ-1"), s("JBSJ"), s("举办时间"), s("CHAR"), n(1),
                    n(1), s("200501"), s("200912"), s("10,11,20,21"), n(2), s("Ⅶ-1 学术会议"),
                    s(""), s(""), s("")},
                   {s("XM_SH_XSJL_XSHY"), s("表Ⅶ-1"), s("ZRS"), s("参加人数"), s("NUMBER"), n(1),
                    n(11), s("0"), s(""), s("10,20"), n(3), s("Ⅶ-1 学术会议"), s(""), s(""), s("")},
                   {s("XM_SH_XKFX_FXDTR"), s("Ⅲ-2 方向 人员"), s("XM"), s("姓名"), s("CHAR"), n(0),
                    n(12), s(""), s(""), s("10,11,20,21"), n(1), s("Ⅳ-1-1 方向 学术带头人"), s(""),
                    s(""), s("")},
                   {s("XM_SH_XKFX_DTRKYXM"), s("Ⅳ-1-2 方向 项目"), s("XMMC"), s("项目名称"),
                    s("MEMO"), n(0), n(20), s(""), s(""), s("10,11,20,21"), n(1),
                    s("Ⅳ-1-2 方向 项目"), s(""), s(""), s("")},
                   {s("XM_SH_XKFX_DTRKYXM"), s("Ⅳ-1-2 方向 项目"), s("KSSJ"), s("开始"), s("CHAR"),
                    n(1), n(5), s(""), s(""), s("10,11,20,21"), n(2), s("Ⅳ-1-2 方向 项目"), s(""),
                    s(""), s("")}});
        // Two category "10" rows with jlxzfs=1 (zxjls 0 and 4, zdjls 10 and 6) are summed per
        // table. One jlxzfs=2 row grouped by DTRNM is summed separately.
        makeTable(d, "xm_sh_xt_shjls.dbf",
                  {C("SQLBM", 2), C("YWBM", 40), C("ZWBM", 60), N("JLXZFS", 1), C("JLLB", 20),
                   C("JLLBZD", 20), C("JLLBXH", 10), C("JLLBXHZD", 20), C("JLXHZD", 20),
                   N("ZXJLS", 4), N("ZDJLS", 4)},
                  {{s("10"), s("XM_SH_XSJL_XSHY"), s("表Ⅶ-1"), n(1), s(""), s(""), s(""), s(""),
                    s("XH"), n(0), n(10)},
                   {s("10"), s("XM_SH_XSDW_XKFX"), s("学科方向"), n(1), s(""), s(""), s(""), s(""),
                    s("FXXH"), n(4), n(6)},
                   {s("10"), s("XM_SH_XKFX_DTRKYXM"), s("Ⅳ-1-2 方向 项目"), n(2), s(""), s(""),
                    s("DTRNM"), s(""), s(""), n(0), n(1)}});
        // Starts empty. The check-engine test inserts one failure row, updates it and then counts
        // it.
        makeTable(d, "temp_check.dbf",
                  {N("XH", 6), C("SFTG", 10), C("CWLX", 10), C("JCXM", 254), C("YJXKM", 4),
                   C("EJXKM", 6), C("SQLBM", 2), C("SQLB", 20)});
        // Left empty here. The check-engine test fills it with the years 2005 to 2009.
        makeTable(d, "temp_checky.dbf", {C("YEARS", 4)});
        // Months are padded to two characters ("01" to "12"), so that a year plus a month gives a
        // six-character yyyymm value comparable with the date fields.
        std::vector<Row> months;
        for (int m = 1; m <= 12; ++m)
            months.push_back({std::string(m < 10 ? "0" : "") + std::to_string(m)});
        makeTable(d, "temp_checkm.dbf", {C("MONTHS", 2)}, months);
        // Both rows share yjxkm 0812. A join or a distinct over the first-level columns therefore
        // yields a single row.
        makeTable(d, "DM_XKML.DBF",
                  {C("YJXKM", 4), C("YJXKMC", 60), C("EJXKM", 6), C("EJXKMC", 60), C("XKMLM", 2),
                   C("XKMLMC", 20), C("YJXKMC0", 60), C("EJXKMC0", 60)},
                  {{s("0812"), s("计算机科学与技术"), s("081201"), s("计算机系统结构"), s("08"),
                    s("工学"), s(""), s("")},
                   {s("0812"), s("计算机科学与技术"), s("081202"), s("计算机软件与理论"), s("08"),
                    s("工学"), s(""), s("")}});
        makeTable(d, "XX_DW.DBF", {C("XXDM", 5), C("XXMC", 60)},
                  {{s("10001"), s("北京大学")}, {s("10003"), s("清华大学")}});
        // Only SH2009 has kgzt '1', so the session's open-project queries return only that
        // project.
        makeTable(
            d, "XM_GG_BH.DBF", {C("XMBH", 20), C("XMMC", 60), C("XMLBM", 2), C("KGZT", 1)},
            {{s("SH2009"), s("审核"), s("SH"), s("1")}, {s("DQ2008"), s("点"), s("DQ"), s("0")}});
        makeTable(d, "XM_GG_LB.DBF", {C("XMLBM", 2), C("XMLB", 40)},
                  {{s("SH"), s("学位授权审核")}, {s("DQ"), s("学位点定期评估")}});
        makeTable(d, "xm_sh_xt_zsdw.dbf", {C("ZSDWDM", 5), C("ZSDWMC", 60)},
                  {{s("10001"), s("北京大学")}});
        // XSSX is text, so "10" would sort before "2". The session query orders by VAL(xssx) and
        // expects 一等 (2) before 二等 (10).
        makeTable(d, "DM_BZJCDM.DBF", {C("DMLM", 20), C("DM", 3), C("DMMC", 60), C("XSSX", 4)},
                  {{s("DM_HJDJ"), s("2"), s("二等"), s("10")},
                   {s("DM_HJDJ"), s("1"), s("一等"), s("2")}});
        makeTable(d, "xt_bbh.dbf", {C("PRGTYPE", 10), N("VERSIONNUM", 8, 2)},
                  {{s("xk"), 1.4}, {s("dw"), 1.2}});
        // The column order here is the order that select * from temp_xkshdr returns in the
        // aggregation test.
        makeTable(d, "temp_xkshdr.dbf",
                  {C("STATE", 10), C("XKLB", 10), C("XKM", 6), C("XKMC", 60), C("BZ", 254),
                   C("SQLBM", 2), C("SQLB", 20), C("LHXX", 200), C("XXDM", 5), N("XH", 4),
                   C("DWSH", 20)});
        // RQ is a date-time field. The recent-use queries write it from a text parameter and
        // expect it back as "2009-06-01 08:00:00".
        makeTable(d, "xt_recent.dbf",
                  {C("XMBH", 20),
                   C("XXDM", 5),
                   C("XKM", 6),
                   C("XKMC", 60),
                   C("YJXKM", 4),
                   C("YJXKMC", 60),
                   C("EJXKM", 6),
                   C("EJXKMC", 60),
                   C("SQLB", 20),
                   C("SQLBM", 2),
                   {"RQ", dbf::FieldType::DateTime, 8, 0},
                   C("LHXX", 5)});
        // Opening comes after every table file has been written, so that all of them are present
        // in the directory when the database opens it.
        db.open(d);
        db.execute("set null off");
    }

    // Returns each result row as one string with its fields joined by '|', as the expected values
    // show. An empty field stays as an empty slot between the separators.
    Strings run(const std::string& text, const sql::Params& params = {}) {
        return rowsOf(db, text, params);
    }
};

// One corpus statement together with its expected rows, in the order the statement returns them.
struct Case {
    std::string sql;
    std::optional<Strings> rows; // nullopt: must run, result not checked here
};

// The cases run in sequence on one connection. Later cases depend on earlier ones: the insert into
// temp_check must precede the update and the two counts that read it back.
TEST_F(Corpus, CheckEngineStatements) {
    const std::string& p = kPrefix;
    const std::string& f = kFilter;
    // Cross-joining five years with twelve months gives the 60 values 200501 to 200912. The NOT IN
    // conditions use them to reject a date with an impossible month or an out-of-range year.
    const std::string ym = "select trim(years) +trim(months)  from temp_checky y,temp_checkm m";
    // Clearing the table first means the year list holds exactly the five years inserted below,
    // whatever the fixture left in it.
    db.execute("delete from temp_checky");
    for (int y = 2005; y <= 2009; ++y) {
        sql::Params yp;
        yp.set("years", std::to_string(y));
        db.execute("insert into temp_checky (years) values (:years)", yp);
    }
    const Case cases[] = {
        {"delete from " + p + "temp_checkdw where xkm='0812' and sqlbm='10'", std::nullopt},
        {" delete from  temp_check", std::nullopt},
        {"select distinct XSbm10,ywbm from xm_sh_xt_zdys where SQLBMS LIKE '%10%' AND YWBM NOT "
         "LIKE 'XM_SH_XKFX%'",
         Strings{"Ⅶ-1 学术会议|XM_SH_XSJL_XSHY"}},
        {"select count(*) from " + p + "XM_SH_XSJL_XSHY where " + f, Strings{"2"}},
        {"select fxnm,fxxh,xkfx from " + p + "XM_SH_XSDW_XKFX where " + f,
         Strings{"1|1|计算机体系结构", "2|2|软件理论"}},
        {"select count(*) from " + p + "XM_SH_XKFX_DTRKYXM where " + f +
             " and dtrnm in (select dtrnm from " + p + "xm_sh_xkfx_fxdtr where " + f +
             " and fxnm=1 and sfdtr=1)",
         Strings{"2"}},
        {"select xm,dtrnm,pybsby as bs,pyssby as ss from " + p +
             "XM_SH_XKFX_FXDTR where sfdtr=1 and " + f + " order by dtrnm",
         Strings{"张三|1|3|5", "|3|1|0", "赵六|4|0|0"}},
        {"select sum(hxwbss) as bs,sum(hxwsss) as ss from " + p +
             "XM_SH_XKFX_DTRXS where dtrnm=1 and " + f,
         Strings{"3|5"}},
        {"select sum(hxwbss) as bs,sum(hxwsss) as ss from " + p +
             "XM_SH_XKFX_DTRXS where dtrnm=4 and " + f,
         Strings{"|"}},
        {"select * from xm_sh_xt_zdys where  SQLBMS LIKE '%10%' AND CHECKTYPE=11 AND YWBM NOT "
         "LIKE 'XM_SH_XKFX%' order by ywbm,zdxh",
         std::nullopt},
        {"select count(*) from " + p + "XM_SH_XSJL_XSHY where " + f + " and ZRS<=0", Strings{"0"}},
        {"select count(*) from " + p + "XM_SH_XSJL_XSHY where " + f + " and zrs<gwrs ",
         Strings{"1"}},
        {"select count(*) from " + p + "xm_sh_dwxkhz where " + f + " and kyjf<zxkyjf ",
         Strings{"1"}},
        {"select FXNM ,XKFX from " + p + "XM_SH_XSDW_XKFX  where " + f, std::nullopt},
        {"select count(*) from " + p + "xm_sh_xkfx_fxdtr where " + f + " and fxnm=2 and sfdtr=1",
         Strings{"2"}},
        {"select distinct ywbm,XSBM10 from xm_sh_xt_zdys where SQLBMS LIKE '%10%' AND "
         "checktype=20 and ywbm not in (select ywbm from xm_sh_xt_zdys where lx='MEMO') ",
         Strings{}},
        {"select distinct ywbm,XSBM10 from xm_sh_xt_zdys where SQLBMS LIKE '%10%' AND "
         "checktype=20 and ywbm  in (select ywbm from xm_sh_xt_zdys where lx='MEMO') ",
         Strings{"XM_SH_XKFX_DTRKYXM|Ⅳ-1-2 方向 项目"}},
        {"select distinct ywzdm from xm_sh_xt_zdys where  SQLBMS LIKE '%10%' AND "
         "ywbm='XM_SH_XSJL_XSHY'  and lx<>'MEMO' and YWZDM NOT IN "
         "('XMBH','YJXKM','EJXKM','SQLBM','XXDM','XH') order by 1",
         Strings{"HYMC", "JBSJ", "ZRS"}},
        {"select count(*),DTRNM from " + p + "XM_SH_XKFX_DTRKYXM WHERE " + f +
             " GROUP BY DTRNM,XMLY HAVING COUNT(*)>1",
         Strings{}},
        {"SELECT distinct FXNM FROM " + p +
             "XM_SH_XKFX_FXDTR where dtrnm in (1,4) and sfdtr=1 and " + f + " order by fxnm",
         Strings{"1", "2"}},
        {"select * from xm_sh_xt_zdys where  SQLBMS LIKE '%10%' AND isnull=0 and UPPER(lx) like "
         "'%CHAR%' AND YWBM NOT LIKE 'XM_SH_XKFX%' order by ywbm,zdxh",
         std::nullopt},
        {"select count(*) from " + p + "XM_SH_XKFX_FXDTR where " + f +
             " and (ALLtrim(XM)=='' or XM is null) and sfdtr=1 and fxnm=2",
         Strings{"1"}},
        {"select sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls where "
         "sqlbm='10'  and jlxzfs=1 group by zwbm,ywbm order by ywbm",
         Strings{"4|6|学科方向|XM_SH_XSDW_XKFX", "0|10|表Ⅶ-1|XM_SH_XSJL_XSHY"}},
        {"select sum(zxjls) as zxjls,sum(zdjls) as zdjls,zwbm,ywbm from xm_sh_xt_shjls where "
         "sqlbm='10'  and jlxzfs=2 and jllbxh='DTRNM'  group by ywbm,zwbm",
         Strings{"0|1|Ⅳ-1-2 方向 项目|XM_SH_XKFX_DTRKYXM"}},
        {"select count(*) ,DTRNM from " + p + "XM_SH_XKFX_DTRKYXM where " + f + " GROUP by DTRNM ",
         Strings{"2|1"}},
        {"select xm from " + p + "XM_SH_XKFX_FXDTR where " + f + " and DTRNM=1", Strings{"张三"}},
        {"select count(*) c from " + p + "XM_SH_XSJL_XSHY where " + f + " and JBSJ not in (" + ym +
             ") and (not alltrim(JBSJ)=='')",
         Strings{"0"}},
        {"select distinct DTRNM from " + p + "XM_SH_XKFX_DTRKYXM where " + f +
             " and (not alltrim(kssj)=='') and (not alltrim(jssj)=='') and (kssj > jssj  or "
             "(kssj not in (" +
             ym + ") ) or (jssj not in (" + ym + ") ))",
         Strings{"1"}},
        {"select count(*) from " + p + "XM_SH_XKFX_DTRKYXM where " + f +
             " and (not alltrim(kssj)=='') and (not alltrim(jssj)=='') and (kssj > jssj or kssj "
             ">'200912' or jssj<'200501' or (kssj not in (" +
             ym + ")))",
         Strings{"1"}},
        {"select count(*) from " + p + "XM_SH_XKFX_DTRKYXM where " + f +
             " and (left(alltrim(KSSJ),6)>'201001' or right(alltrim(JSSJ),6) <'200501')",
         Strings{"0"}},
        {"select count(*) from temp_check where sftg='未通过' and jcxm='x' and yjxkm='0812' and "
         "ejxkm='000000' and sqlbm='10' and cwlx='错误'",
         Strings{"0"}},
        {"insert into temp_check (sftg,xh,jcxm,yjxkm,ejxkm,sqlbm,cwlx) values "
         "('未通过',1,'表Ⅶ-1中 "
         "“参加人员总人数”应大于“国（境）外参加人员数”','0812','000000','10','错误')",
         std::nullopt},
        {"update temp_check set sqlb='一级博士' where sqlbm='10'", std::nullopt},
        {"select count(*) from temp_check where sftg='未通过'", Strings{"1"}},
        {"select xh,sqlb from temp_check", Strings{"1|一级博士"}},
        {"SELECT FXNM FROM " + p +
             "XM_SH_XSDW_XKFX where SQLBM='10' AND yjxkm='0812' and "
             "ejxkm='000000' and xmbh='SH2009' and xxdm='10001'",
         Strings{"1", "2"}},
    };
    // Only text that begins with "select" or "SELECT" at its first character goes through run().
    // Everything else, including " delete from  temp_check" with its leading space, is executed as
    // a statement.
    for (const auto& c : cases) {
        // Labels every failure inside this iteration with the statement text.
        SCOPED_TRACE(c.sql);
        if (c.sql.rfind("select", 0) == 0 || c.sql.rfind("SELECT", 0) == 0) {
            Strings got = run(c.sql);
            if (c.rows) {
                EXPECT_EQ(got, *c.rows);
            }
        } else {
            EXPECT_NO_THROW(db.execute(c.sql));
        }
    }
}

// The summary-sheet statements repeat a column as its own alias and put TOP n after it, and they
// use the b1-qualified filter. TOP 1 keeps only the first row of the stated ORDER BY.
TEST_F(Corpus, SummarySheetSections) {
    const std::string& p = kPrefix;
    const std::string& f = kB1Filter;
    const Case cases[] = {
        {"select distinct XKZYMC,PZSJ PZSJ TOP 4 from " + p +
             "XM_SH_JBQK_XWD b1  where  "
             "XWSQD='二级学科博士点' and " +
             f + " ORDER BY XKZYMC,xh ",
         Strings{"计算机软件与理论|199801", "计算机应用技术|200301"}},
        {"select distinct XKZYMC,PZSJ PZSJ TOP 1 from " + p +
             "XM_SH_JBQK_XWD b1  where   "
             "XWSQD='一级学科硕士点' and " +
             f + " ORDER BY xh ",
         Strings{"计算机科学与技术|200001"}},
        {"select XKZYMC,PZSJ, DTR1,DTR2,DTR3,DTR4 DTR4 TOP 1 from " + p +
             "XM_SH_JBQK_XWD b1 "
             "where   XWSQD='二级学科博士点' and " +
             f + " ORDER BY XKZYMC,xh ",
         Strings{"计算机软件与理论|199801|李四|||"}},
        {"select XMMC,XMLY,alltrim(KSSJ)+'-'+alltrim(JSSJ),JF,BRCDRW BRCDRW top 5 from " + p +
             "XM_SH_XKFX_DTRKYXM b1 where " + f + " and DTRNM=1 ORDER BY XH",
         Strings{"高性能计算|国家自然科学基金|200601-200812|20.5|负责人",
                 "编译优化|863计划|200913-200801|8|骨干"}},
        {"select (TDJ+YDJ+EDJ+SDJ+QTJ),TDJ,YDJ,EDJ,SDJ,QTJ from " + p +
             "XM_SH_KXYJ_HJQK b1 where HJJB='省部级' AND " + f,
         Strings{"13|0|3|4|5|1"}},
        {"select TRIM(TSMC)+' '+ALLTRIM(STR(TSCS))+' '+TRIM(DGSJ) STR from " + p +
             "XM_SH_GZTJ_DGTSQK b1 where " + f + " ORDER BY XH",
         Strings{"计算机学报 3 2009"}},
        {"select HYMC,JBSJ,ZRS,GWRS gwrs top 1 from " + p + "XM_SH_XSJL_XSHY b1 where " + f +
             " ORDER BY XH",
         Strings{"国际会议|200705|100|20"}},
    };
    // Every case here is a select, so every one goes through run(). Only cases with rows are
    // compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Strings got = run(c.sql);
        if (c.rows) {
            EXPECT_EQ(got, *c.rows);
        }
    }
}

// Follows the unit import from start to finish. Rows read from the joined summary table are copied
// into temp_xkshDR by parameter, and their review state is then changed twice before being read
// back.
TEST_F(Corpus, UnitAggregationAndSession) {
    const std::string& p = kPrefix;
    // inittemptable: head + prefix + "xm_sh_dwxkhz as yxk," + join + tail, rows into temp_xkshDR.
    std::string sel =
        " select distinct '已导入','一级学科',yxk.yjxkm,yjxkmc,'',sqlbm,'一级学科博士点',"
        "lhxx,xxdm from " +
        p +
        "xm_sh_dwxkhz as yxk, DM_XKML xk where yxk.yjxkm=xk.yjxkm and "
        "yxk.ejxkm='000000' and sqlbm='10'  order by yxk.yjxkm";
    // The join matches one dwxkhz row, because the other is in category "20", to two DM_XKML rows.
    // None of the selected columns differ between those two rows, so distinct leaves one row.
    sql::Query q(&db);
    q.setSql(sel);
    q.open();
    // ASSERT rather than EXPECT: the loop below reads fields by position and needs that one row to
    // exist.
    ASSERT_EQ(q.recordCount(), 1);
    // The select list and the names array are in the same order, so field i feeds the parameter of
    // the same column. Reordering either one would put values in the wrong columns.
    sql::Params ins;
    const char* names[] = {"state", "xklb", "xkm", "xkmc", "bz", "sqlbm", "sqlb", "lhxx", "xxdm"};
    for (int i = 0; i < 9; ++i)
        ins.set(names[i], q.field(i).value());
    // xh is the only inserted value that does not come from the select.
    ins.set("xh", std::int64_t{1});
    db.execute("insert into temp_xkshDR(state,xklb,xkm,xkmc,bz,sqlbm,sqlb,lhxx,xxdm,xh) values "
               "(:state,:xklb,:xkm,:xkmc,:bz,:sqlbm,:sqlb,:lhxx,:xxdm,:xh)",
               ins);
    // Marks every row as unreviewed. The keyed update below must then flip the one imported row,
    // and the later count of '未%' values proves that it did.
    db.execute("update temp_xkshDR set dwsh='未填写审核意见'");
    // Both SHYJ rows belong to SH2009, so both come back, ordered by sqlbm. The category "20" row
    // shows its blank memo as an empty field.
    sql::Params sh;
    sh.set("xmbh", std::string("SH2009"));
    EXPECT_EQ(run("select yjxkm,ejxkm,xxdm,sqlbm,dwshyj,xmbh from " + p +
                      "XM_SH_SHYJ where xmbh=:xmbh order by sqlbm",
                  sh),
              (Strings{"0812|000000|10001|10|同意申报|SH2009", "0812|000000|10001|20||SH2009"}));
    // These parameter values match the imported row's xxdm, xkm and sqlbm, so the update changes
    // that row.
    sql::Params up;
    up.set("xxdm", std::string("10001"));
    up.set("xkm", std::string("0812"));
    up.set("sqlbm", std::string("10"));
    db.execute("update temp_xkshDR set dwsh='已填写审核意见' where xxdm=:xxdm and xkm=:xkm and "
               "sqlbm=:sqlbm ",
               up);
    EXPECT_EQ(
        run(" select distinct xk.* from  temp_xkshdr xk  "),
        Strings{
            "已导入|一级学科|0812|计算机科学与技术||10|一级学科博士点||10001|1|已填写审核意见"});
    EXPECT_EQ(run("select count(*) from temp_xkshDR where dwsh like '未%'"), Strings{"0"});
    EXPECT_EQ(run("select count(*) from temp_xkshDR where xkm like '11%'"), Strings{"0"});
    // Excludes blank or null lhxx. Only the category "20" row has a joint-unit entry, so only it
    // is returned.
    EXPECT_EQ(run("select distinct lhxx,xxdm,sqlbm from  " + p +
                  "xm_sh_dwxkhz where not (trim(lhxx)=='' or lhxx is null)"),
              Strings{"10003-清华大学|10001|20"});
    // These values describe the second dwxkhz row: category "20", applying unit 10001, joint unit
    // 10003. The count must therefore be 1.
    sql::Params cnt;
    for (auto [k, v] : {std::pair{"yjxkm", "0812"},
                        {"xxdm", "10001"},
                        {"ejxkm", "000000"},
                        {"sqxxdm", "10001"},
                        {"lhxxdm", "10003"},
                        {"sqlbm", "20"}})
        cnt.set(k, std::string(v));
    EXPECT_EQ(run("select count(*) from " + p + "xm_sh_dwxkhz " +
                      "where yjxkm=:yjxkm and xxdm=:xxdm and ejxkm=:ejxkm and sqxxdm=:sqxxdm and "
                      "lhxxdm=:lhxxdm" +
                      " and sqlbm=:sqlbm ",
                  cnt),
              Strings{"1"});
    // Session: projects, unit names, discipline names, code classes, versions.
    EXPECT_EQ(run("select distinct xmbh,xmlb from xm_gg_bh bh,xm_gg_lb lb where "
                  "bh.xmlbm=lb.xmlbm and kgzt='1'"),
              Strings{"SH2009|学位授权审核"});
    EXPECT_EQ(run("select distinct xmbh,xmlb,lb.xmlbm from xm_gg_bh bh,xm_gg_lb lb where "
                  "bh.xmlbm=lb.xmlbm and kgzt='1'"),
              Strings{"SH2009|学位授权审核|SH"});
    // The + between the two text fields joins them, giving the code, a hyphen and the name.
    EXPECT_EQ(run("select xxdm,xxdm+'-'+xxmc as xxmc from XX_DW where xxdm='10003'"),
              Strings{"10003|10003-清华大学"});
    EXPECT_EQ(run("select count(*) from xm_sh_xt_zsdw where zsdwdm='10001'"), Strings{"1"});
    // The alias v is defined in the select list and used in ORDER BY. The line break and extra
    // spaces inside the text must not affect parsing.
    EXPECT_EQ(run("select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_HJDJ'\n  order by  v"),
              (Strings{"1|一等|2", "2|二等|10"}));
    EXPECT_EQ(run("select versionnum from xt_bbh where prgtype='dw'"), Strings{"1.2"});
    sql::Params xk;
    xk.set("xkm", std::string("081202"));
    // Both halves return the same name for 081202, and the union removes the duplicate, leaving
    // one row.
    EXPECT_EQ(run("select distinct ejxkmc as xkmc from dm_xkml where ejxkm=:xkm union select "
                  "distinct ejxkmc as xkmc from dm_xkml where ejxkm=:xkm and yjxkm='0812'",
                  xk),
              Strings{"计算机软件与理论"});
    // The two DM_XKML rows agree on all three selected columns, so distinct yields one row.
    // YJXKMC0 is empty in both.
    EXPECT_EQ(run("select distinct m.YJXKM,m.YJXKMC,m.YJXKMC0 from DM_XKML m  order by M.yjxkm"),
              Strings{"0812|计算机科学与技术|"});
    // xt_recent: delete, insert with a date-time, update, ordered by last use.
    sql::Params r;
    // One parameter set serves the delete, the insert and the update below. Statements that use
    // fewer names ignore the rest.
    for (auto [k, v] : {std::pair{"xmbh", "SH2009"},
                        {"xxdm", "10001"},
                        {"xkm", "0812"},
                        {"xkmc", "计算机科学与技术"},
                        {"yjxkm", "0812"},
                        {"yjxkmc", "计算机科学与技术"},
                        {"ejxkm", "000000"},
                        {"ejxkmc", ""},
                        {"sqlb", "一级学科博士点"},
                        {"sqlbm", "10"},
                        {"rq", "2009-05-12 10:11:12"},
                        {"lhxx", ""}})
        r.set(k, std::string(v));
    // Deleting by key before inserting means the table keeps at most one row per project, unit,
    // discipline and category. Here the table starts empty, so nothing is deleted.
    db.execute("delete from xt_recent where xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and "
               "ejxkm=:ejxkm and sqlbm=:sqlbm",
               r);
    db.execute("insert into xt_recent (xmbh,xxdm,xkm,xkmc,yjxkm,yjxkmc,ejxkm,ejxkmc,sqlb,sqlbm,"
               "rq,lhxx) values (:xmbh,:xxdm,:xkm,:xkmc,:yjxkm,:yjxkmc,:ejxkm,:ejxkmc,:sqlb,"
               ":sqlbm,:rq,:lhxx)",
               r);
    // A later time than the one inserted. The final query must show this value, which proves that
    // the update reached the row.
    r.set("rq", std::string("2009-06-01 08:00:00"));
    db.execute("update xt_recent set rq=:rq,LHXX=:lhxx where xmbh=:xmbh and xxdm=:xxdm  and "
               "xkm=:xkm and sqlbm=:sqlbm ",
               r);
    // The expected row has an empty ejxkmc and an empty lhxx at the end. The rq value comes back
    // in the same text form it was written in.
    EXPECT_EQ(
        run("select * from xt_recent\nwhere xmbh=:xmbh\n     AND    xxdm=:xxdm\norder by rq "
            "desc",
            r),
        Strings{"SH2009|10001|0812|计算机科学与技术|0812|计算机科学与技术|000000||一级学科博士点|"
                "10|2009-06-01 08:00:00|"});
}

} // namespace
