// pelcheck run as a program on work folders built from the model: its output, exit status,
// the unit record and the saved workbook (read back with openpyxl).
#include "checkfixture.h"

#include "fs/filenames.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

using namespace checktest;

namespace {

struct Outcome {
    // status stays -1 when the program did not exit normally; out and err hold its whole stdout
    // and stderr.
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string shellQuote(const std::string& s) {
    // Each embedded ' becomes '\'' so the shell sees one word, e.g. a'b becomes 'a'\''b'.
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

Outcome run(const std::vector<std::string>& args) {
    TempDir tmp;
    std::string cmd = shellQuote(RAVEL_PELCHECK);
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    // Output goes to files in a temporary folder, read back before the folder is removed at
    // return.
    cmd += " >" + tmp.path + "/out 2>" + tmp.path + "/err";
    int rc = std::system(cmd.c_str());
    Outcome r;
    // WEXITSTATUS applies only after a normal exit; a run ended by a signal reports -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(tmp.path + "/out");
    r.err = slurp(tmp.path + "/err");
    return r;
}

std::vector<std::string> args(const App& app, std::vector<std::string> more = {}) {
    // The full argument set for the app's key in flag/value pairs; tests below replace values by
    // flag name or by position.
    std::vector<std::string> a = {"--model", modeldir(), "--work", app.work, "--xmbh",
                                  app.spec.xmbh, "--xxdm", app.spec.xxdm, "--yjxkm",
                                  app.spec.yjxkm, "--ejxkm", app.spec.ejxkm, "--sqlbm",
                                  app.spec.sqlbm};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Printed first on every run, so a clean application's output is exactly this line.
const std::string kHeader = "XH\tSFTG\tCWLX\tJCXM\tYJXKM\tEJXKM\tSQLBM\tSQLB\n";

TEST(Pelcheck, ACleanApplicationPasses) {
    App app;
    Outcome r = run(args(app));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHeader);
    // A passing run still leaves temp_check.dbf in the work folder.
    EXPECT_TRUE(fsx::isRegularFile(app.work + "temp_check.dbf"));
}

TEST(Pelcheck, FindingsArePrintedInTheirOrderAndSaved) {
    App app;
    // Four edits give three findings: jss=11 the warning, the tab and the extra leader flag one
    // error on the same direction, and the empty mc the third.
    app.execp("update :pxm_sh_dwxkhz set jss=11");
    app.execp("update :pXM_SH_XSDW_XKFX set xkfx='a\tb' where fxnm=2");
    app.execp("update :pXM_SH_XKFX_FXDTR set sfdtr=1 where dtrnm=5");
    app.execp("update :pXM_SH_JBQK_ZDXK set mc=''");
    const std::string xlsx = app.work + "findings.xlsx";
    Outcome r = run(args(app, {"--xlsx", xlsx}));
    EXPECT_EQ(r.status, 1) << r.err;
    // The tab inside the direction name is printed as backslash-t, keeping each line to eight
    // tab-separated columns.
    EXPECT_EQ(r.out, kHeader +
                         "1\t待确认\t警告\t学科汇总表中在编人员中教授数小于申报授权的最低要求！"
                         "\t0812\t000000\t10\t一级博士\n"
                         "2\t未通过\t错误\t学科方向：a\\tb;学术带头人指定过多"
                         "\t0812\t000000\t10\t一级博士\n"
                         "3\t未通过\t错误\t表Ⅰ-2本一级学科点现有重点学科情况重点学科名称不允许为空"
                         "\t0812\t000000\t10\t一级博士\n");
    // Read back by another implementation: five columns, every cell text.
    std::string script = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows():
    print("|".join(c.data_type + ":" + str(c.value) for c in row))
)";
    std::ofstream(app.work + "read.py") << script;
    std::string cmd = std::string(RAVEL_SYSTEM_PYTHON) + " " + shellQuote(app.work + "read.py") +
                      " " + shellQuote(xlsx) + " > " + shellQuote(app.work + "read.out");
    // A missing or failing Python interpreter stops the test here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string got = slurp(app.work + "read.out");
    EXPECT_EQ(got.substr(0, got.find('\n')),
              "s:序号|s:学科码|s:申报授权类别|s:检查结果类型|s:检查结果描述");
    EXPECT_NE(got.find("s:1|s:0812|s:一级博士|s:警告|s:学科汇总表中"), std::string::npos) << got;
    // Four lines: the header row and one per finding.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 4);
}

TEST(Pelcheck, WhatCannotBeCheckedExitsWithTwo) {
    App app;
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Replaces the value that follows the named flag; a flag that is not present leaves the list
    // as it was.
    auto with = [&](const std::string& name, const std::string& value) {
        auto a = args(app);
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == name) a[i + 1] = value;
        return a;
    };
    // Each case breaks one input: a missing --work, an unaccepted --sqlbm value, a key with a path
    // separator, a missing folder and an unknown flag.
    const Case cases[] = {
        {{"--model", modeldir()}, "--work is missing"},
        {with("--sqlbm", "30"), "--sqlbm"},
        {with("--xmbh", "../x"), "letters and digits"},
        {with("--work", app.work + "nowhere"), "no work folder"},
        {args(app, {"--bogus"}), "unknown argument"},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.reason;
        // Exit 2 must come with the reason on stderr and nothing on stdout, not even the header.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Pelcheck, AMissingTableIsAFailedCheck) {
    App app;
    // The work database is closed before its table file is deleted.
    app.db.close();
    fsx::removeFile(fsx::resolvePath(app.work + app.prefix + "XM_SH_RCPY_ZYKC.dbf"));
    Outcome r = run(args(app));
    EXPECT_EQ(r.status, 1);
    // A missing table is not an argument error: it becomes a failed finding with exit 1, and the
    // table name goes to stderr.
    EXPECT_NE(r.out.find("未通过\t错误\t检查时出现异常，详见日志"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("XM_SH_RCPY_ZYKC"), std::string::npos) << r.err;
}

TEST(Pelcheck, UnitTablesAndTheMinimumRequirements) {
    TempDir dir;
    const std::string w = dir.path + "/";
    // Unit mode: one table set under a prefix with no discipline or category in it, shared by two
    // applications.
    const std::string prefix = "SH2009_10001_";
    fs::create_directories(w + "doc");
    sampleapp::copytables(modeldir(), w, prefix);
    // a keeps the Spec defaults; b is the 0812 application in category 20.
    sampleapp::Spec a, b;
    b.yjxkm = "0812";
    b.sqlbm = "20";
    {
        // Scoped so that this connection is closed before pelcheck opens the folder.
        sql::Database db;
        db.open(w);
        db.execute("set null off");
        sampleapp::fill(db, prefix, w + "doc", a);
        sampleapp::fill(db, prefix, w + "doc", b);
        // Only the category-10 application gets the empty mc; jss=1 is too few for both.
        db.execute("update " + prefix + "XM_SH_JBQK_ZDXK set mc='' where sqlbm='10'");
        db.execute("update " + prefix + "xm_sh_dwxkhz set jss=1");
    }
    // unit[13] is the --sqlbm value and is changed below; --unit ends the list so --zdyq can be
    // appended and later popped.
    std::vector<std::string> unit = {"--model", modeldir(), "--work", w, "--xmbh", "SH2009",
                                     "--xxdm", "10001", "--yjxkm", "0812", "--ejxkm", "000000",
                                     "--sqlbm", "10", "--unit"};
    Outcome r = run(unit);
    EXPECT_EQ(r.status, 1) << r.err;
    auto unitRows = [&] {
        sql::Database db;
        db.open(w);
        sql::Query q(&db);
        // Read from the unit-prefixed temp_checkdw rather than the work folder's temp_check.
        q.setSql("select xkm,xkmc,sqlbm,sftg,jcxm,sqlb from " + prefix + "temp_checkdw");
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next())
            out.push_back(q.field(0).asString() + "|" + q.field(1).asString() + "|" +
                          q.field(2).asString() + "|" + q.field(3).asString() + "|" +
                          q.field(4).asString() + "|" + q.field(5).asString());
        return out;
    };
    // Only the category-10 application fails, so the record lists one row.
    EXPECT_EQ(unitRows(),
              std::vector<std::string>{"0812|计算机科学与技术|10|未通过|有错误|一级学科博士点"});

    // The minimum requirements alone: a fresh temp_check with warnings only.
    unit.push_back("--zdyq");
    r = run(unit);
    EXPECT_EQ(r.status, 1) << r.err;
    // With --zdyq only the professor count is checked, so the mc error disappears and the warning
    // alone remains.
    EXPECT_EQ(r.out, kHeader + "1\t待确认\t警告\t学科汇总表中在编人员中教授数小于申报授权的"
                               "最低要求！\t0812\t000000\t10\t一级博士\n");
    // The category-20 application of the same unit: its own requirements (4 professors).
    unit[13] = "20";
    r = run(unit);
    EXPECT_EQ(r.out, kHeader + "1\t待确认\t警告\t学科汇总表中在编人员中教授数小于申报授权的"
                               "最低要求！\t0812\t000000\t20\t一级硕士\n");

    // Repaired, the full check passes and the discipline's row is gone.
    {
        sql::Database db;
        db.open(w);
        db.execute("update " + prefix + "XM_SH_JBQK_ZDXK set mc='重点学科'");
        db.execute("update " + prefix + "xm_sh_dwxkhz set jss=20");
    }
    // Drops --zdyq and returns to category 10 for the full check.
    unit.pop_back();
    unit[13] = "10";
    r = run(unit);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A passing check removes the application's row from temp_checkdw.
    EXPECT_TRUE(unitRows().empty());
}

} // namespace
