// The check engine on a realistic application: a clean application passes, each seeded fault
// gives exactly its finding, and a check that cannot look at everything never passes.
#include "checkfixture.h"

#include "fs/filenames.h"

#include <functional>

using namespace checktest;

namespace {

using Lines = std::vector<std::string>;

// Appends a newline after every entry, so an empty list gives an empty string; used only to make
// failure output readable.
std::string joined(const Lines& v) {
    std::string s;
    for (const auto& l : v)
        s += l + "\n";
    return s;
}

// Person numbers of the sample application: direction f has its leader (dtrnm 3f-2, named
// "教师" + dtrnm) and two backbone members.
TEST(CheckEngine, CleanApplicationsOfEveryCategoryPass) {
    // Each category code builds its own application: "11" and "21" also get the second-level code
    // 081202, and the direction count follows the code, e.g. "21" gives 2, "11" gives 3, "10" and
    // "20" give 4.
    for (const char* cat : {"10", "20", "11", "21"}) {
        sampleapp::Spec spec;
        spec.sqlbm = cat;
        if (spec.sqlbm == "11" || spec.sqlbm == "21") spec.ejxkm = "081202";
        spec.directions = spec.sqlbm == "21" ? 2 : (spec.sqlbm == "11" ? 3 : 4);
        App app(spec);
        // A pass is checked four ways, so a true result that still left findings, engine errors or
        // a fatal message in the state would fail the test.
        EXPECT_TRUE(app.check()) << cat << "\n" << joined(lines(app.findings())) << joined(app.log);
        EXPECT_TRUE(app.findings().empty());
        EXPECT_FALSE(app.state.errors);
        EXPECT_TRUE(app.state.fatal.empty());
    }
}

// One seeded case: the name labels failure output, seed changes a fresh App before the check runs,
// and expected is the exact ordered list of finding lines, where an empty list means the check
// must pass.
struct Fault {
    const char* name;
    std::function<void(App&)> seed;
    Lines expected; // "xh level message", level E (未通过/错误) or W (待确认/警告)
};

// The statements are captured by value, so the returned seed stays usable after the argument
// vector is gone; they run through execp in the order given.
std::function<void(App&)> sqls(std::vector<std::string> statements) {
    return [statements](App& a) {
        for (const auto& s : statements)
            a.execp(s);
    };
}

// The five quoted values fill the first five columns (xmbh, xxdm, yjxkm, ejxkm, sqlbm) named in
// each insert below, so inserted rows carry the same key as the sample application.
const char* const kKey = "'SH2009','10001','0812','000000','10'";

TEST(CheckEngine, EachSeededFaultGivesExactlyItsFinding) {
    // Shared tail of the date messages; each date case builds its expected line as the table title
    // followed by this text.
    const std::string dated = "起止日期格式错误或者不在统计范围内";
    // Most faults come in pairs that straddle a bound, one value that must be reported and its
    // neighbour that must not, so an off-by-one in either direction shows up.
    const std::vector<Fault> faults = {
        // minimum requirements
        {"type 9 below", sqls({"update :pxm_sh_dwxkhz set jss=11"}),
         {"1 W 学科汇总表中在编人员中教授数小于申报授权的最低要求！"}},
        {"type 9 equal passes", sqls({"update :pxm_sh_dwxkhz set jss=12"}), {}},
        {"type 10 all equal", sqls({"update :pxm_sh_dwxkhz set zxkyjf=800, sbkyjls=4"}),
         {"1 W 学科汇总表中纵向科研经费或省部级以上科研奖励数小于申报授权的最低要求！"}},
        {"type 10 one above", sqls({"update :pxm_sh_dwxkhz set zxkyjf=800, sbkyjls=5"}), {}},
        // empty tables
        {"empty plain table", sqls({"delete from :pXM_SH_JBQK_ZDSYS"}),
         {"1 W 表Ⅰ-3与本一级学科点相关的现有国家(部、省)重点实验室没有任何信息"}},
        {"empty direction table", sqls({"delete from :pXM_SH_XKFX_FBLW where fxnm=2"}),
         {"1 W 表Ⅳ-2-3本学科方向发表论文情况没有任何信息"}},
        {"empty leader table", sqls({"delete from :pXM_SH_XKFX_DTRKC where dtrnm=7"}),
         {"1 W 表Ⅳ-3-2学术带头人主讲课程情况没有任何信息"}},
        {"leader's graduates", sqls({"update :pXM_SH_XKFX_FXDTR set pybsby=11 where dtrnm=1"}),
         {"1 W 学术带头人“教师1” 近五年培养获博士学位总人数与该带头人简况表中“指导研究生情况”不一致"}},
        // lower bounds: equal is reported, greater is not
        {"type 11 equal", sqls({"update :pXM_SH_RCPY_ZYKC set xs=0 where xh=2"}),
         {"1 W 表Ⅵ-3本一级学科点博士研究生主要课程设置学时应大于0"}},
        {"type 11 greater", sqls({"update :pXM_SH_RCPY_ZYKC set xs=1 where xh=2"}), {}},
        {"type 11 direction", sqls({"update :pXM_SH_XKFX_KYXM set jf=0 where fxnm=3 and xh=1"}),
         {"1 W 表Ⅳ-3-4本学科方向承担的主要科研项目经费（万元）应大于0"}},
        {"type 11 leader", sqls({"update :pXM_SH_XKFX_DTRKYXM set jf=0 where dtrnm=4"}),
         {"1 W 表Ⅳ-2-2学术带头人目前承担的主要项目经费（万元）应大于0"}},
        // narratives: one message for several missing direction files, numbers run on
        {"missing narratives",
         [](App& a) {
             for (const std::string n : {"1_XKFXJJ.docx", "3_xkfxjj.DOCX", "xkjj.docx"})
                 fsx::removeFile(fsx::resolvePath(a.doc + a.prefix + n));
         },
         {"1 E 缺少学科方向简介文件", "3 E 缺少学科简介文件"}},
        // fixed comparisons
        {"conference", sqls({"update :pXM_SH_XSJL_XSHY set gwrs=201 where xh=1"}),
         {"1 E 表Ⅶ-1中 “参加人员总人数”应大于“国（境）外参加人员数”"}},
        {"conference equal", sqls({"update :pXM_SH_XSJL_XSHY set gwrs=200 where xh=1"}), {}},
        {"funds", sqls({"update :pxm_sh_dwxkhz set kyjf=1600, zxkyjf=1700"}),
         {"1 E 学科汇总表中“科研经费”应大于等于“纵向科研经费”"}},
        {"funds equal", sqls({"update :pxm_sh_dwxkhz set kyjf=1600, zxkyjf=1600"}), {}},
        {"two leaders", sqls({"update :pXM_SH_XKFX_FXDTR set sfdtr=1 where dtrnm=5"}),
         {"1 E 学科方向：研究方向2;学术带头人指定过多"}},
        // repeated rows
        {"repeated rows",
         sqls({"update :pXM_SH_RCPY_ZYKC set kcmc='研究生课程0', xm='教师1' where xh=2"}),
         {"1 E 表Ⅵ-3本一级学科点博士研究生主要课程设置有重复信息"}},
        {"repeated rows of a leader",
         sqls({"update :pXM_SH_XKFX_DTRKC set kcmc='课程4-0', skdx='博士生' where dtrnm=4"}),
         {"1 E 表Ⅳ-2-2学术带头人主讲课程情况有重复信息"}},
        {"repeated rows with memos",
         sqls({"update :pXM_SH_XKFX_FBLW set lwmc='同一篇论文', fbsj='200601', fbms='软件学报' "
               "where fxnm=1 and xh<3"}),
         {"1 E 表Ⅳ-1-3本学科方向发表论文情况有重复信息"}},
        {"memos differing after 300 characters",
         [](App& a) {
             // Builds 300 identical characters; each "甲" counts as one character even though it
             // takes several bytes in UTF-8.
             std::string same;
             for (int i = 0; i < 300; ++i)
                 same += "甲";
             // k is both the suffix and the row selector, so row 1 ends in "1" and row 2 in "2";
             // the rows differ only at the 301st character, and the empty expectation means the
             // duplicate test must compare past that point.
             for (const char* k : {"1", "2"})
                 a.execp("update :pXM_SH_XKFX_FBLW set lwmc='" + same + k +
                         "', fbsj='200601', fbms='软件学报' where fxnm=1 and xh=" + k);
         },
         {}},
        {"repeated rows of no direction",
         sqls({std::string("insert into :pXM_SH_XKFX_FBLW (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm,xh,"
                           "lwmc,zz,fbsj,fbms) values (") +
                   kKey + ",99,1,'孤立论文','某人','200601','某刊')",
               std::string("insert into :pXM_SH_XKFX_FBLW (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm,xh,"
                           "lwmc,zz,fbsj,fbms) values (") +
                   kKey + ",99,2,'孤立论文','某人','200601','某刊')"}),
         {"1 E 表Ⅳ-1-3本学科方向发表论文情况有重复信息"}},
        // mandatory texts
        {"mandatory text", sqls({"update :pXM_SH_JBQK_ZDXK set mc=''"}),
         {"1 E 表Ⅰ-2本一级学科点现有重点学科情况重点学科名称不允许为空"}},
        {"mandatory text of a backbone member",
         sqls({"update :pXM_SH_XKFX_FXDTR set xb='' where dtrnm=5"}),
         {"1 E Ⅲ-2-1学科方向的学术带头人及主要学术骨干，方向\"研究方向2\"中的学术骨干的性别不允许为空"}},
        {"leaders-only text left blank by a backbone member",
         sqls({"update :pXM_SH_XKFX_FXDTR set gzdw='' where dtrnm=5"}), {}},
        {"leaders-only text left blank by a leader",
         sqls({"update :pXM_SH_XKFX_FXDTR set gzdw='' where dtrnm=4"}),
         {"1 E Ⅲ-2-2学科方向的学术带头人及主要学术骨干工作单位（至院、系、所）不允许为空"}},
        {"mandatory text of a leader table",
         sqls({"update :pXM_SH_XKFX_DTRKC set kcmc='' where dtrnm=10 and xh=1"}),
         {"1 E 表Ⅳ-4-2学术带头人主讲课程情况课程名称不允许为空"}},
        // row limits
        {"too many rows",
         sqls({std::string("insert into :pXM_SH_XSDW_NLJG (xmbh,xxdm,yjxkm,ejxkm,sqlbm,zyjszw) "
                           "values (") +
               kKey + ",'其他')"}),
         {"1 E 表Ⅲ-1现有在编人员结构记录过多，实际为4项;应小于3项"}},
        {"too few rows", sqls({"delete from :pXM_SH_RCPY_XSS where lb='BSSY'"}),
         {"1 E 表Ⅵ-1研究生招生与授予学位人数记录过少，实际为3项;应大于4项"}},
        {"too many rows in a direction",
         [](App& a) {
             // Adds rows 4 to 11, eight in all, to direction 1; the expected "实际为11项" means the
             // direction already held 3 rows, and 3 + 8 = 11 exceeds the limit of 10.
             for (int k = 4; k <= 11; ++k)
                 a.execp(std::string("insert into :pXM_SH_XKFX_FBLW (xmbh,xxdm,yjxkm,ejxkm,sqlbm,"
                                     "fxnm,xh,lwmc,zz,fbsj,fbms) values (") +
                         kKey + ",1," + std::to_string(k) + ",'论文" + std::to_string(k) +
                         "','某人','200601','某刊')");
         },
         {"1 E 学科方向：研究方向1;表Ⅳ-1-3本学科方向发表论文情况记录过多，实际为11项;应小于10项"}},
        {"too many rows of a person",
         sqls({std::string("insert into :pXM_SH_XKFX_DTRXS (xmbh,xxdm,yjxkm,ejxkm,sqlbm,dtrnm,sj) "
                           "values (") +
               kKey + ",1,'2004')"}),
         {"1 E 学术骨干：教师1;学术带头人指导研究生情况记录过多，实际为6项;应小于5项"}},
        // dates (type 1 with the years 2005-2009)
        {"month 13", sqls({"update :pXM_SH_GZTJ_DGDZQK set dgsj='200513'"}),
         {"1 E 表Ⅷ-2订购主要数字资源" + dated}},
        {"month after the years", sqls({"update :pXM_SH_GZTJ_DGDZQK set dgsj='201001'"}),
         {"1 E 表Ⅷ-2订购主要数字资源" + dated}},
        {"last month of the years", sqls({"update :pXM_SH_GZTJ_DGDZQK set dgsj='200912'"}), {}},
        {"blank month", sqls({"update :pXM_SH_GZTJ_DGDZQK set dgsj=''"}), {}},
        {"backbone member's birth month",
         sqls({"update :pXM_SH_XKFX_FXDTR set csny='199513' where dtrnm=5"}),
         {"1 E Ⅲ-2-2学科方向的学术带头人及主要学术骨干" + dated}},
        {"month of a row of no person",
         sqls({std::string("insert into :pXM_SH_XKFX_DTRCG (xmbh,xxdm,yjxkm,ejxkm,sqlbm,dtrnm,xh,"
                           "cgmc,sj,zwcx) values (") +
               kKey + ",99,1,'孤立成果','201001','1/1')"}),
         {"1 E 表Ⅳ-1-2学术带头人具有代表性的成果" + dated}},
        // start and end (type 5) and within the statistics period (type 3)
        {"start after end",
         sqls({"update :pXM_SH_XKFX_DTRKYXM set kssj='201012', jssj='200801' where dtrnm=1 and "
               "xh=1"}),
         {"1 E 表Ⅳ-1-2学术带头人目前承担的主要项目" + dated}},
        {"period 200412-200501",
         sqls({"update :pXM_SH_XKFX_KYXM set kssj='200412', jssj='200501' where fxnm=2"}), {}},
        {"period 200412-200412",
         sqls({"update :pXM_SH_XKFX_KYXM set kssj='200412', jssj='200412' where fxnm=2"}),
         {"1 E 表Ⅳ-2-4本学科方向承担的主要科研项目" + dated}},
        {"period starting 201001",
         sqls({"update :pXM_SH_XKFX_KYXM set kssj='201001', jssj='201002' where fxnm=2"}),
         {"1 E 表Ⅳ-2-4本学科方向承担的主要科研项目" + dated}},
        // periods (type 2)
        {"period text starting 201001", sqls({"update :pXM_SH_XSJL_JLXM set qzsj='201001-201012'"}),
         {}},
        {"period text starting 201002", sqls({"update :pXM_SH_XSJL_JLXM set qzsj='201002-201012'"}),
         {"1 E 表Ⅶ-3承担的国际交流合作项目起止时间" + dated}},
        {"period text ending 200412", sqls({"update :pXM_SH_XSJL_JLXM set qzsj='200401-200412'"}),
         {"1 E 表Ⅶ-3承担的国际交流合作项目起止时间" + dated}},
        {"blank optional period", sqls({"update :pXM_SH_XSJL_JLXM set qzsj=''"}), {}},
    };
    // Each case gets a new App, so no seed leaks into the next case.
    for (const auto& f : faults) {
        App app;
        f.seed(app);
        // Warnings count as failure too: "type 9 below" expects only a W line, and the check must
        // then return false.
        bool passed = app.check();
        Lines got = lines(app.findings());
        EXPECT_EQ(got, f.expected) << f.name << "\n" << joined(app.log);
        EXPECT_EQ(passed, f.expected.empty()) << f.name;
        // Findings are not engine errors, so even a failing case must leave state.errors false.
        EXPECT_FALSE(app.state.errors) << f.name << "\n" << joined(app.log);
    }
}

TEST(CheckEngine, FindingsRecordWhereTheyWereMade) {
    App app;
    // Three independent faults: a zero hour count in a plain table, a blank sex field for a
    // backbone member, and duplicate papers in direction 3.
    app.execp("update :pXM_SH_RCPY_ZYKC set xs=0 where xh=2");
    app.execp("update :pXM_SH_XKFX_FXDTR set xb='' where dtrnm=5");
    app.execp("update :pXM_SH_XKFX_FBLW set lwmc='同一篇论文', fbsj='200601', fbms='软件学报' "
              "where fxnm=3 and xh>1");
    app.check();
    auto fs = app.findings();
    // The findings come back in this order: the plain table, then the direction table, then the
    // person table.
    ASSERT_EQ(fs.size(), 3u) << joined(lines(fs));
    // Compares only the five location members given in the braced expectations below.
    auto same = [](const check::Location& a, const check::Location& b) {
        return a.table == b.table && a.field == b.field && a.fxnm == b.fxnm &&
               a.dtrnm == b.dtrnm && a.row == b.row;
    };
    // A plain-table finding carries its field and row (xh 2) but zero for direction and person.
    EXPECT_TRUE(same(fs[0].at, {"XM_SH_RCPY_ZYKC", "XS", 0, 0, 2}));
    // The duplicate finding names no field; rows xh>1 of direction 3 were made identical, and the
    // row recorded is 2, the lowest of them.
    EXPECT_TRUE(same(fs[1].at, {"XM_SH_XKFX_FBLW", "", 3, 0, 2}));
    // dtrnm 5 is a backbone member of direction 2: with the leader of direction f at 3f-2,
    // direction 2's leader is 4 and 5 follows, so both fxnm 2 and dtrnm 5 are recorded.
    EXPECT_TRUE(same(fs[2].at, {"XM_SH_XKFX_FXDTR", "XB", 2, 5, 0}));
}

TEST(CheckEngine, ADisciplineWithoutDirectionsStillChecksItsPlainTables) {
    sampleapp::Spec spec;
    spec.directions = 0;
    App app(spec);
    // With no directions the run still goes through the plain tables and yields exactly two
    // findings: the empty direction table (warning 1) and the row count of 0 (error 2).
    EXPECT_FALSE(app.check());
    EXPECT_EQ(lines(app.findings()),
              (Lines{"1 W 表Ⅲ-2本一级学科点的学科方向没有任何信息",
                     "2 E 表Ⅲ-2学科方向记录过少，实际为0项;应大于4项"}));
}

TEST(CheckEngine, QuotesInNamesArriveIntact) {
    App app;
    // A doubled single quote inside SQL stores one quote, so the direction name holds both a
    // single and a double quote.
    app.execp("update :pXM_SH_XSDW_XKFX set xkfx='方向''甲\"乙' where fxnm=2");
    // Making member 5 a leader gives direction 2 two leaders, so its name appears in an error.
    app.execp("update :pXM_SH_XKFX_FXDTR set sfdtr=1 where dtrnm=5");
    // The doctoral graduate count 3 no longer matches the leader's record, so the leader's name
    // appears in a warning.
    app.execp("update :pXM_SH_XKFX_FXDTR set xm='O''Brien \"张\"', pybsby=3 where dtrnm=1");
    EXPECT_FALSE(app.check());
    // The expected lines hold the names exactly as stored, with no doubling or escaping of either
    // quote.
    EXPECT_EQ(lines(app.findings()),
              (Lines{"1 W 学术带头人“O'Brien \"张\"” "
                     "近五年培养获博士学位总人数与该带头人简况表中“指导研究生情况”不一致",
                     "2 E 学科方向：方向'甲\"乙;学术带头人指定过多"}));
}

// Rows of the other applications of a unit table set are never looked at.
TEST(CheckEngine, UnitTablesCheckOnlyTheirOwnApplication) {
    TempDir dir;
    const std::string w = dir.path + "/";
    const std::string prefix = "SH2009_10001_";
    fs::create_directories(w + "doc");
    // The tables are copied under the unit prefix, and all three applications below are written
    // into the same prefixed tables.
    sampleapp::copytables(modeldir(), w, prefix);
    std::string reason;
    ASSERT_TRUE(check::preparecheckwork(modeldir(), w, prefix, true, true, reason)) << reason;
    sql::Database db;
    db.open(w);
    db.execute("set null off");
    // a is the sample as is; b is another discipline (0835) with seven directions, and c shares
    // a's discipline under category 20 with six directions.
    sampleapp::Spec a, b, c;
    b.yjxkm = "0835";
    b.directions = 7; // too many, and more faults below
    c.sqlbm = "20";   // same discipline, another category
    c.directions = 6;
    for (const auto& s : {a, b, c})
        sampleapp::fill(db, prefix, w + "doc", s);
    // Duplicate course rows are made only in b's discipline.
    db.execute("update " + prefix + "XM_SH_RCPY_ZYKC set kcmc='x', xm='y' where yjxkm='0835'");
    // The faulty summary values are written only for category 20, that is, for c.
    db.execute("update " + prefix + "xm_sh_dwxkhz set jss=0, kyjf=1 where sqlbm='20'");
    // A failure row left over for a's own discipline and key; a passing run must remove it.
    db.execute("insert into " + prefix +
               "temp_checkdw (xkm,sqlbm,xmbh,xxdm,sftg,jcxm) values "
               "('0812','10','SH2009','10001','未通过','有错误')");
    // A joint partner's failure of the same discipline, imported into this unit.
    db.execute("insert into " + prefix +
               "temp_checkdw (xkm,sqlbm,xmbh,xxdm,sftg,jcxm) values "
               "('0812','10','SH2009','10002','未通过','有错误')");

    sql::Database model;
    model.open(modeldir());
    check::CheckSetup s;
    s.model = &model;
    s.work = &db;
    s.key = {a.xmbh, a.xxdm, a.yjxkm, a.ejxkm, a.sqlbm};
    s.prefix = prefix;
    s.docdir = w + "doc";
    s.unitmode = true;
    check::CheckEngine engine(s);
    // a passes although b and c in the same tables carry faults, so rows of other keys never reach
    // a's findings.
    EXPECT_TRUE(engine.checkxkxx()) << joined(lines(readFindings(w)));
    // The discipline's row of failed checks is gone with the run; the partner's stays.
    sql::Query q(&db);
    q.setSql("select xxdm from " + prefix + "temp_checkdw");
    q.open();
    // Only the partner's row (xxdm 10002) survives, since it carries another school code than the
    // key checked.
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field(0).asString(), "10002");

    // The faulty application next to it is found faulty on its own.
    s.key.yjxkm = "0835";
    check::CheckEngine other(s);
    EXPECT_FALSE(other.checkxkxx());
    // b gets exactly its two faults: the duplicate courses and seven directions against a limit of
    // 6.
    EXPECT_EQ(lines(readFindings(w)),
              (Lines{"1 E 表Ⅵ-3本一级学科点博士研究生主要课程设置有重复信息",
                     "2 E 表Ⅲ-2学科方向记录过多，实际为7项;应小于6项"}));
}

TEST(CheckEngine, AMissingTableFileFailsTheRun) {
    App app;
    // The database is closed before the table file is removed and reopened afterwards, so the run
    // meets a missing file rather than an open handle.
    app.db.close();
    ASSERT_TRUE(fsx::removeFile(fsx::resolvePath(app.work + app.prefix + "XM_SH_GZTJ_TSZL.dbf")));
    app.open();
    EXPECT_FALSE(app.check());
    Lines got = lines(app.findings());
    ASSERT_FALSE(got.empty());
    // The running number varies, so the line is compared from its first space on; the run must end
    // with the exception finding.
    EXPECT_EQ(got.back().substr(got.back().find(' ')), " E 检查时出现异常，详见日志");
    EXPECT_TRUE(app.state.errors);
    // The log must name the missing table so the cause can be found.
    EXPECT_TRUE(app.logged("XM_SH_GZTJ_TSZL")) << joined(app.log);
}

TEST(CheckEngine, RunEndingErrorsFailInsteadOfEscaping) {
    App app;
    app.db.close();
    // The direction table is removed this time; the run must still end in a failed check with the
    // exception finding instead of letting the error out of check().
    ASSERT_TRUE(fsx::removeFile(fsx::resolvePath(app.work + app.prefix + "XM_SH_XSDW_XKFX.dbf")));
    app.open();
    EXPECT_FALSE(app.check());
    Lines got = lines(app.findings());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().substr(got.back().find(' ')), " E 检查时出现异常，详见日志");
}

// Rules naming something that is not a plain column of the table are refused, never pasted.
TEST(CheckEngine, BrokenRulesAreLoggedAndFailTheRun) {
    struct Case {
        const char* name;
        const char* row; // values after YWBM for the columns below
        const char* logged;
    };
    // Each row fills ywbm, ywzdm, checktype and minz; every case uses check type 11, the lower
    // bound seen earlier, and spoils either the table, the field or the bound.
    const Case cases[] = {
        {"field with SQL", "'XM_SH_RCPY_ZYKC','XS<0 or 1=1','11','0'", "XS<0 or 1=1"},
        {"unknown field", "'XM_SH_RCPY_ZYKC','NOSUCH','11','0'", "NOSUCH"},
        {"bound that is no number", "'XM_SH_RCPY_ZYKC','XS','11','0 or 1=1'", "0 or 1=1"},
        {"table with SQL", "'XM_SH_RCPY_ZYKC where 1=1 --','XS','11','0'", "where 1=1"},
    };
    for (const auto& c : cases) {
        // The rule is added to a copy of the model, so the shared model directory stays unchanged
        // for other tests.
        TempDir model;
        copyTree(modeldir(), model.path);
        {
            // The inner block ends m's lifetime before the App reopens the copied model.
            sql::Database m;
            m.open(model.path);
            m.execute("set null off");
            m.execute(std::string("insert into xm_sh_xt_zdys (ywbm,ywzdm,checktype,minz,xsbm10,"
                                  "zwzdm,sqlbms,lx,isnull) values (") +
                      c.row + ",'表','字段','10,20','NUMERIC',1)");
        }
        App app;
        app.model.close();
        app.model.open(model.path);
        EXPECT_FALSE(app.check()) << c.name;
        // The broken rule gives no ordinary finding, only the single exception line, and the
        // offending text must appear in the log.
        EXPECT_EQ(lines(app.findings()), (Lines{"1 E 检查时出现异常，详见日志"})) << c.name;
        EXPECT_TRUE(app.logged(c.logged)) << c.name << "\n" << joined(app.log);
    }
}

TEST(CheckEngine, AKeyThatCannotBeCheckedIsRefused) {
    // Each change makes the key or prefix unusable: category 30, a school code with a quote, and a
    // prefix with a space; each must be refused with a fatal message and no pass.
    for (auto change : std::vector<std::function<void(check::CheckSetup&)>>{
             [](check::CheckSetup& s) { s.key.sqlbm = "30"; },
             [](check::CheckSetup& s) { s.key.xxdm = "1'0"; },
             [](check::CheckSetup& s) { s.prefix = "a b"; },
         }) {
        App app;
        auto s = app.setup();
        change(s);
        check::CheckEngine engine(s);
        EXPECT_FALSE(engine.checkxkxx());
        EXPECT_FALSE(engine.state().fatal.empty());
    }
    // No temp_check to write findings into.
    App app;
    app.db.close();
    // Without temp_check there is nowhere to write findings, so the fatal message must name that
    // table.
    fsx::removeFile(fsx::resolvePath(app.work + "temp_check.dbf"));
    app.open();
    EXPECT_FALSE(app.check());
    EXPECT_NE(app.state.fatal.find("temp_check"), std::string::npos);
}

TEST(CheckEngine, MinimumRequirementsShareOneRunningNumberAcrossDisciplines) {
    App app;
    app.execp("update :pxm_sh_dwxkhz set jss=0, bss=0");
    app.exec("delete from temp_check");
    // One counter is passed to both runs and keeps running across them.
    int xh = 1;
    check::CheckEngine first(app.setup());
    EXPECT_FALSE(first.checkxkzdyq(xh));
    check::CheckEngine again(app.setup()); // the same discipline: same messages, stored once
    EXPECT_FALSE(again.checkxkzdyq(xh));
    // Each run gives two warnings (professors and doctors both 0), so xh goes 1 → 3 → 5, yet the
    // second run's identical messages are stored only once.
    EXPECT_EQ(xh, 5);
    EXPECT_EQ(lines(app.findings()),
              (Lines{"1 W 学科汇总表中在编人员中教授数小于申报授权的最低要求！",
                     "2 W 学科汇总表中在编人员中博士数小于申报授权的最低要求！"}));
}

// ---- the shared routines ------------------------------------------------------------------

TEST(CheckRoutines, Addcheckresult_StoresAMessageOncePerDiscipline) {
    App app;
    app.exec("delete from temp_check");
    check::CheckKey k = app.key();
    // Six calls leave four rows: call 2 repeats call 1's text and level for the same key and is
    // dropped; call 3 differs in level and is kept; call 4 has another sqlbm and is kept.
    check::addcheckresult(app.db, k, 1, "甲", check::Level::Error, {"XM_SH_XKJJ"});
    check::addcheckresult(app.db, k, 2, "甲", check::Level::Error);
    check::addcheckresult(app.db, k, 3, "甲", check::Level::Warning);
    k.sqlbm = "20";
    check::addcheckresult(app.db, k, 4, "甲", check::Level::Error);
    // The 300-character texts differ only after the 254th character, so once cut to the column
    // they are equal and call 6 is dropped.
    std::string longText(300, 'x');
    check::addcheckresult(app.db, k, 5, longText + "1", check::Level::Error);
    check::addcheckresult(app.db, k, 6, longText + "2", check::Level::Error);
    auto fs = app.findings();
    ASSERT_EQ(fs.size(), 4u);
    EXPECT_EQ(fs[0].at.table, "XM_SH_XKJJ");
    // fs[1] is call 3, the warning, whose status and type read 待确认 and 警告.
    EXPECT_EQ(fs[1].sftg + fs[1].cwlx, "待确认警告");
    EXPECT_EQ(fs[2].xh, 4);
    EXPECT_EQ(fs[3].jcxm, std::string(254, 'x')); // cut to the column, then found again
}

TEST(CheckRoutines, SetchecksqlbInitcheckyearsGetdoclistGetxkmlm) {
    App app;
    check::CheckKey k = app.key();
    app.exec("delete from temp_check");
    // One finding for each category code, so setchecksqlb can be seen naming every code.
    for (const char* code : {"10", "11", "20", "21"}) {
        k.sqlbm = code;
        check::addcheckresult(app.db, k, 1, "x", check::Level::Error);
    }
    sql::Query q(&app.db);
    check::setchecksqlb(q);
    Lines names;
    for (const auto& f : app.findings())
        names.push_back(f.sqlb);
    // Code order 10, 11, 20, 21 maps to 一级博士, 二级博士, 一级硕士, 二级硕士.
    EXPECT_EQ(names, (Lines{"一级博士", "二级博士", "一级硕士", "二级硕士"}));

    check::initcheckyears(2005, 2007, q);
    // The count of 0 after this call shows that it also removed the three years written just
    // before it.
    check::initcheckyears(2009, 2008, q); // nothing when the last year is smaller
    q.setSql("select count(*) from temp_checky");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 0);
    check::initcheckyears(2005, 2007, q);
    q.setSql("select years from temp_checky order by years");
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.field(0).asString(), "2005");

    // Four numbered direction files in direction order, then the discipline file with an
    // upper-case extension, all under the prefix.
    EXPECT_EQ(check::getdoclist(app.key(), app.prefix, q),
              (Lines{app.prefix + "1_XKFXJJ.docx", app.prefix + "2_XKFXJJ.docx",
                     app.prefix + "3_XKFXJJ.docx", app.prefix + "4_XKFXJJ.docx",
                     app.prefix + "XKJJ.DOCX"}));

    sql::Query mq(&app.model);
    std::string name, xkmlm;
    // The level is accepted both as "1" and as "一级学科"; a second-level code such as 100706 is
    // resolved too, and an unknown code returns false.
    EXPECT_TRUE(check::getxkmlm(mq, "1", "0402", name, xkmlm)); // reviewed under 07
    EXPECT_EQ(xkmlm, "07");
    EXPECT_TRUE(check::getxkmlm(mq, "一级学科", "0812", name, xkmlm));
    EXPECT_EQ(xkmlm, "08");
    EXPECT_EQ(name, "工学");
    EXPECT_TRUE(check::getxkmlm(mq, "2", "100706", name, xkmlm));
    EXPECT_EQ(xkmlm, "07");
    EXPECT_FALSE(check::getxkmlm(mq, "1", "9999", name, xkmlm));
}

TEST(CheckRoutines, UnitRecordKeepsOneRowPerFailedDiscipline) {
    App app;
    std::string reason;
    ASSERT_TRUE(check::preparecheckwork(modeldir(), app.work, "SH2009_10001_", true, false, reason));
    // Counts only rows with exactly these status, discipline and category values.
    auto count = [&] {
        sql::Query q(&app.db);
        q.setSql("select count(*) from SH2009_10001_temp_checkdw where jcxm='有错误' and "
                 "sftg='未通过' and xkm='0812' and sqlb='一级学科博士点'");
        q.open();
        return q.field(0).asInteger();
    };
    app.exec("delete from temp_check");
    check::addcheckresult(app.db, app.key(), 1, "错", check::Level::Error);
    // Two calls for the same failed discipline still leave one row.
    check::recordunitcheckstate(app.db, "SH2009_10001_", app.key(), "计算机科学与技术",
                                "一级学科博士点");
    check::recordunitcheckstate(app.db, "SH2009_10001_", app.key(), "计算机科学与技术",
                                "一级学科博士点");
    EXPECT_EQ(count(), 1);
    // Warnings only: the discipline's row goes.
    app.exec("delete from temp_check");
    check::addcheckresult(app.db, app.key(), 1, "警", check::Level::Warning);
    check::recordunitcheckstate(app.db, "SH2009_10001_", app.key(), "计算机科学与技术",
                                "一级学科博士点");
    // With only warnings in temp_check, the discipline's row is removed rather than kept.
    EXPECT_EQ(count(), 0);
}

} // namespace
