// pelunit zdyq, opinion, print, submit and report run as a program on an imported application.
#include "runcommand.h"
#include "unitfixture.h"

using namespace unit_testing;

namespace {

class PelunitSubmit : public UnitFixture {
protected:
    Outcome run(const std::string& command, const std::vector<std::string>& args = {}) {
        std::string cmd = std::string(RAVEL_PELUNIT) + " " + command + " '" + inst.root() +
                          "' 'SH2009;1;10001'";
        for (const auto& a : args) cmd += " '" + a + "'";
        return runcommand(cmd, inst.root() + "/pelunit.err");
    }
};

TEST_F(PelunitSubmit, OpinionPrintReportAndSubmitFromTheCommandLine) {
    ASSERT_EQ(run("import", {package(spec("10001", "10", "0101"))}).status, 0);

    Outcome r = run("opinion", {"10", "0101", "--text", "同意申报。"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "CHANGED\n1\n");
    EXPECT_EQ(run("opinion", {"10", "0101", "--text", "同意申报。"}).out, "CHANGED\n0\n");
    EXPECT_EQ(run("opinion", {"10", "0101", "--show"}).out, "DWSHYJ\n同意申报。\n");
    r = run("opinion", {"10", "0101", "--text", " \n "});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("MSG 请填写审批意见！"), std::string::npos) << r.err;
    EXPECT_EQ(run("opinion", {"10", "0101"}).status, 2); // one of --text, --file, --show

    // The sheet is made once (a draft), then shown again as it is.
    r = run("print", {"10", "0101"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string sheet = ctx.docdir + "SH2009_10001_0101_10.docx";
    EXPECT_EQ(r.out.rfind("SHEET\tREUSED\tSTAMP\n" + sheet + "\t0\t打印时间：", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("ASK “预览打印简况表”可能需要1-3分钟"), std::string::npos) << r.err;
    r = run("print", {"10", "0101"});
    EXPECT_EQ(r.out.rfind("SHEET\tREUSED\tSTAMP\n" + sheet + "\t1\t", 0), 0u) << r.out;

    r = run("zdyq");
    EXPECT_EQ(r.out.rfind("XH\tSFTG\tCWLX\tJCXM\tYJXKM\tEJXKM\tSQLBM\tSQLB\n", 0), 0u) << r.out;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;

    // 10001 reviews its own applications (xm_sh_xt_zsdw): its titles say so.
    r = run("report", {inst.root() + "/reports"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string bs = inst.root() + "/reports/SH2009_10001_bs.pdf";
    EXPECT_EQ(r.out, "REPORT\tFILE\tROWS\tPAGES\n自行审核博士学位授权一级学科点汇总表\t" + bs + "\t1\t1\n");
    EXPECT_TRUE(fs::exists(bs));
    EXPECT_FALSE(fs::exists(inst.root() + "/reports/SH2009_10001_ss.pdf")); // no master's rows

    // No center to give a version number: refused before anything is built.
    r = run("submit");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("MSG 不能获得最新的版本号"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(inst.dir("zipfile") + "SH2009_10001.zip"));
}

} // namespace
