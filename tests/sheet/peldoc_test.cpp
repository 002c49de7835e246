// peldoc sheet and peldoc restamp on an installation: the files they print, their exit status
// and their reasons.
#include "readback.h"
#include "sheetdata.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

using namespace sheettest;

namespace {

// Runs the binary at RAVEL_PELDOC through the shell with stderr merged into stdout, so the text
// holds both the printed paths and any reason. status receives pclose's raw wait status.
std::string peldoc(const std::string& args, int* status) {
    return run(std::string("'") + RAVEL_PELDOC + "' " + args + " 2>&1", status);
}

// Turns that raw status into the exit code, or -1 when the process did not end through a normal
// exit, such as when it was killed by a signal.
int exitcode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

// The ini gives the center section a docpassword before any sheet is made. The data is kept small:
// 2 directions, 2 rows and 100-character narratives. The key 'SH2009;0;10001' is quoted as one
// shell word because of its semicolons.
TEST(Peldoc, SheetAndRestampOfAnApplication) {
    SheetSession s("3", "10");
    testing_install::writeFile(s.inst.root() + "/ravelmark.ini", "[center]\ndocpassword=K731586209dmqh\n");
    sheetdata::Options o;
    o.directions = 2;
    o.rows = 2;
    o.narrativechars = 100;
    sheetdata::Filler(s.work(), CurrentApplication.tablepre, s.key).fill(o);
    const std::string root = "'" + s.inst.root() + "'";
    int status = 0;
    std::string out = peldoc("sheet " + root + " 'SH2009;0;10001' 10 0812 000000", &status);
    ASSERT_EQ(exitcode(status), 0) << out;
    const std::string docx = s.docdir() + s.base + ".docx";
    // On success the docx, HTM and pdf paths are printed in that order, each on its own line.
    EXPECT_NE(out.find(docx + "\n" + s.docdir() + s.base + ".HTM\n" + s.docdir() + s.base + ".pdf\n"),
              std::string::npos)
        << out;
    const auto d = readdocx(docx, s.inst.root() + "/");
    EXPECT_NE(d.header.find("（草稿）"), std::string::npos);
    EXPECT_EQ(d.protection, "readOnly");
    EXPECT_GT(pdfpages(s.docdir() + s.base + ".pdf"), 10);
    // The unit user's stamp: the version of the unit's version table.
    const std::string bbh = s.inst.dir("downloaddb") + "SH2009_10001_xm_gg_bbh.dbf";
    fsx::copyFile(fsx::resolvePath(s.inst.dir("modeldb") + "xm_gg_bbh.dbf"), bbh);
    // The unit's copy of the model version table gets one row for the project and unit, with bbh
    // '3'.
    s.module.dbdown.execute("insert into SH2009_10001_xm_gg_bbh (xmbh,xxdm,bbh) values ('SH2009','10001','3')");
    // The unit has no table set yet: the unit user's sheet cannot be made.
    out = peldoc("sheet " + root + " 'SH2009;1;10001' 10 0812 000000", &status);
    // The same key with its middle field set to 1 instead of 0 fails with exit code 1.
    EXPECT_EQ(exitcode(status), 1);
    EXPECT_NE(out.find("tables are missing"), std::string::npos) << out;
    // Restamping the discipline's sheet as the discipline user: a new draft time.
    out = peldoc("restamp " + root + " 'SH2009;0;10001' 10 0812 000000", &status);
    EXPECT_EQ(exitcode(status), 0) << out;
    EXPECT_NE(readdocx(docx, s.inst.root() + "/").header.find("（草稿）"), std::string::npos);
}

// Each case pairs the arguments with an exit code and a substring of the output. One case lacks
// the last argument and expects 2 with "usage"; every other case expects 1. The restamp case runs
// before any sheet exists in this session. SCOPED_TRACE labels each failure with its arguments.
TEST(Peldoc, ReasonsForWhatItCannotDo) {
    SheetSession s("3", "10");
    const std::string root = "'" + s.inst.root() + "'";
    struct Case {
        std::string args;
        int code;
        const char* reason;
    } cases[] = {
        {"sheet " + root + " 'SH2009;0;10001' 10 0812", 2, "usage"},
        {"sheet /nonexistent 'SH2009;0;10001' 10 0812 000000", 1, "no installation"},
        {"sheet " + root + " 'SH2009;5;10001' 10 0812 000000", 1, "INDEX 0"},
        {"sheet " + root + " 'SH2009;0;10001' 30 0812 000000", 1, "unknown category"},
        {"sheet " + root + " 'XX1999;0;10001' 10 0812 000000", 1, "not started"},
        {"sheet " + root + " 'SH2009;0;99999' 10 0812 000000", 1, "not listed"},
        {"restamp " + root + " 'SH2009;0;10001' 10 0812 000000", 1, "no sheet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        int status = 0;
        const std::string out = peldoc(c.args, &status);
        EXPECT_EQ(exitcode(status), c.code) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}
