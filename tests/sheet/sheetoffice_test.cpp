// The summary sheet in a word processor: LibreOffice lays out our .docx of every category, empty,
// typical and at every limit, on the pages of our PDF, and none of its pages holds only rows
// spilled from the page before. One LibreOffice process converts the three sheets of a category.
#include "client/flows/sheet/sheetgen.h"
#include "doc/docx.h"
#include "readback.h"
#include "sampleapp.h"
#include "sheetdata.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace sheettest;

namespace {

enum class Fill { Empty, Typical, Maximal };

const char* fillname(Fill f) {
    return f == Fill::Empty ? "empty" : f == Fill::Typical ? "typical" : "maximal";
}

// The first line of each page's body (the stamp of the page header left out), white space
// removed: pdftotext puts spaces between characters where the fonts' spacing suggests them.
std::vector<std::string> firstlines(const std::string& pdf) {
    const std::string text = run("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null");
    std::vector<std::string> out;
    std::string first;
    bool found = false;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\f') {
            if (!found && !line.empty() && line.find("打印时间") == std::string::npos) {
                first = line;
                found = true;
            }
            line.clear();
            if (c == '\f') { // the end of a page
                out.push_back(first);
                first.clear();
                found = false;
            }
        } else if (c != ' ' && c != '\t' && c != '\r') {
            line += c;
        }
    }
    return out;
}

// Pages of `theirs` that begin with what begins no page of `ours`: rows spilled from the page
// before (or a page holding nothing but the page header).
int spillpages(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    int n = 0;
    for (const auto& line : theirs)
        if (line.empty() || std::find(ours.begin(), ours.end(), line) == ours.end()) ++n;
    return n;
}

// The sheet of an application of the category filled to the level, copied into `dir` as
// NAME.docx and ours-NAME.pdf; its pages.
int makesheet(const std::string& sqlbm, Fill fill, const std::string& dir, const std::string& name) {
    SheetSession s("3", sqlbm);
    const bool second = sqlbm == "11" || sqlbm == "21";
    const bool doctoral = sqlbm == "10" || sqlbm == "11";
    if (fill == Fill::Typical) {
        sampleapp::Spec spec;
        spec.sqlbm = sqlbm;
        spec.ejxkm = second ? "081203" : "000000";
        spec.directions = second ? 3 : 4;
        sampleapp::fill(s.work(), CurrentApplication.tablepre, s.docdir(), spec);
        // Its narratives (directions 1 to n) about two thirds of their limits.
        using narrative::Kind;
        using sheetdata::Filler;
        const std::string model = s.inst.dir("modeldb"), docs = s.docdir();
        Filler::narrative(Kind::Discipline, model, docs + narrative::filename(Kind::Discipline, s.stem()), 700, 1);
        for (int d = 1; d <= spec.directions; ++d)
            Filler::narrative(Kind::Direction, model,
                              docs + narrative::filename(Kind::Direction, s.stem(), std::to_string(d)), 550, d);
        if (!doctoral)
            Filler::narrative(Kind::Undergraduate, model,
                              docs + narrative::filename(Kind::Undergraduate, s.stem()), 400, 9);
    } else if (fill == Fill::Maximal) {
        sheetdata::Options o;
        o.directions = second ? 4 : 6;
        o.rows = 20; // beyond every list's limit
        o.narrativechars = 1000;
        sheetdata::Filler f(s.work(), CurrentApplication.tablepre, s.key);
        f.fill(o);
        f.narratives(o, s.inst.dir("modeldb"), s.docdir(), s.stem());
    }
    const auto r = sheet::generatesheet(sheet::sheetjob(s.context()));
    EXPECT_TRUE(r.ok()) << r.errortext;
    std::filesystem::copy_file(r.files.docx, dir + name + ".docx");
    std::filesystem::copy_file(r.files.pdf, dir + "ours-" + name + ".pdf");
    return r.pages;
}

class SheetInOffice : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(SheetInOffice, PagesEqualOursWithoutSpilledRows) {
    if (!havetool("soffice")) GTEST_SKIP() << "LibreOffice missing";
    const std::string sqlbm = GetParam();
    testing_install::Installation scratch;
    const std::string dir = scratch.root() + "/office/";
    std::filesystem::create_directories(dir);
    std::map<Fill, int> ours;
    std::string files;
    for (Fill f : {Fill::Empty, Fill::Typical, Fill::Maximal}) {
        const std::string name = sqlbm + "-" + fillname(f);
        ours[f] = makesheet(sqlbm, f, dir, name);
        files += " '" + name + ".docx'";
    }
    int status = 0;
    run("cd '" + dir + "' && HOME='" + dir + "' soffice --headless --convert-to pdf" + files +
            " >/dev/null 2>&1",
        &status);
    ASSERT_EQ(status, 0) << "LibreOffice could not convert";
    for (Fill f : {Fill::Empty, Fill::Typical, Fill::Maximal}) {
        const std::string name = sqlbm + "-" + fillname(f);
        const int theirs = pdfpages(dir + name + ".pdf");
        ASSERT_GT(theirs, 0) << name;
        const auto ourlines = firstlines(dir + "ours-" + name + ".pdf");
        const auto theirlines = firstlines(dir + name + ".pdf");
        ASSERT_EQ(ourlines.size(), static_cast<std::size_t>(ours[f])) << name;
        ASSERT_EQ(theirlines.size(), static_cast<std::size_t>(theirs)) << name;
        const int spills = spillpages(ourlines, theirlines);
        // The figures of the README's table.
        std::printf("PAGINATION %s %s ours %d office %d spill %d\n", sqlbm.c_str(), fillname(f),
                    ours[f], theirs, spills);
        EXPECT_EQ(theirs, ours[f]) << name;
        EXPECT_EQ(spills, 0) << name;
        if (theirs == ours[f]) {
            for (int p = 0; p < theirs; ++p)
                EXPECT_EQ(theirlines[p], ourlines[p]) << name << " page " << p + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Categories, SheetInOffice, ::testing::Values("10", "20", "11", "21"));

// The fonts the sheet and the narratives name are drawn by every program on the machine with
// the fonts of our layout: fontconfig's choice for Chinese and for Latin text of each name.
TEST(SheetFonts, EveryProgramDrawsTheNamedFontsAsOurLayout) {
    if (!havetool("fc-match")) GTEST_SKIP() << "fontconfig missing";
    for (const char* name : {"宋体", "SimSun", "黑体", "SimHei", "仿宋_GB2312", "楷体_GB2312",
                             "Times New Roman", "Arial", "Courier New"})
        for (bool chinese : {true, false}) {
            const std::string lang = chinese ? "zh-cn" : "en";
            const std::string chosen =
                run("fc-match -f '%{family[0]}' '" + std::string(name) + ":lang=" + lang + "'");
            EXPECT_EQ(chosen, doc::mapFontFamily(name, chinese))
                << name << " for " << lang << ": run scripts/install-deps.sh";
        }
}
