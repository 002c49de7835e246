// What the results window shows and how it saves, without the window: the findings read back,
// the colours by level, and the workbook written whole or not at all.
#include "checkfixture.h"

#include "client/flows/check/checkresult.h"
#include "ui/scriptedport.h"

#include <fstream>
#include <sstream>

using namespace checktest;

namespace {

std::string slurp(const std::string& path) {
    // Reads the whole file unchanged in binary mode.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<check::CheckResultRow> sampleRows() {
    check::CheckResultRow a;
    a.xh = 1;
    a.cwlx = "警告";
    a.yjxkm = "0812";
    a.sqlb = "一级博士";
    a.jcxm = "000000";
    // b starts as a copy of a, so both share yjxkm and sqlb; its jcxm carries a quote, a double
    // quote and a semicolon that must reach the cell unchanged.
    check::CheckResultRow b = a;
    b.xh = 3;
    b.cwlx = "错误";
    b.jcxm = "学科方向：方向'甲\"乙;学术带头人指定过多";
    return {a, b};
}

// The cells of the first sheet, "type:value" joined by "|", one line per row (openpyxl).
std::string readBack(const std::string& xlsx, const std::string& scratch) {
    // The script prints each cell as data_type:value, so a cell stored as a number would show n:
    // where the tests expect s:.
    std::ofstream(scratch + "/read.py") << R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows():
    print("|".join(c.data_type + ":" + str(c.value) for c in row))
)";
    std::string cmd = std::string(RAVEL_SYSTEM_PYTHON) + " '" + scratch + "/read.py' '" + xlsx +
                      "' > '" + scratch + "/read.out'";
    // A failing reader returns a marker string, so the comparison fails with a visible value
    // instead of stale output.
    if (std::system(cmd.c_str()) != 0) return "(unreadable)";
    return slurp(scratch + "/read.out");
}

TEST(CheckResults, FindingsAreReadWithTheirPlaces) {
    App app;
    // Row 2's xs of 0 and an empty mc are the two seeded faults; the first becomes the warning
    // with its table and row, the second the failed error.
    app.execp("update :pXM_SH_RCPY_ZYKC set xs=0 where xh=2");
    app.execp("update :pXM_SH_JBQK_ZDXK set mc=''");
    app.check();
    auto rows = check::readcheckresults(app.db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].xh, 1);
    EXPECT_EQ(rows[0].cwlx, "警告");
    EXPECT_EQ(rows[0].where.table, "XM_SH_RCPY_ZYKC");
    EXPECT_EQ(rows[0].where.row, 2);
    EXPECT_EQ(rows[1].sftg, "未通过");
    // Cells are looked up by column name, given here as XH and as yjxkm.
    EXPECT_EQ(check::checkresultcell(rows[1], "XH"), "2");
    EXPECT_EQ(check::checkresultcell(rows[1], "yjxkm"), "0812");
}

TEST(CheckResults, ColoursFollowTheResultType) {
    EXPECT_EQ(check::checkresultcolour("警告"), (check::Rgb{0, 128, 128}));
    EXPECT_EQ(check::checkresultcolour("错误"), (check::Rgb{255, 0, 0}));
    // Any other type, the empty one included, is black.
    EXPECT_EQ(check::checkresultcolour(""), (check::Rgb{0, 0, 0}));
}

TEST(CheckResults, CountsByLevel) {
    auto finding = [](const char* cwlx) {
        check::CheckResultRow r;
        r.cwlx = cwlx;
        return r;
    };
    EXPECT_EQ(check::checkresultcounts({}), "错误 0 项，警告 0 项");
    // Of the six findings one has no level and is counted in neither total.
    EXPECT_EQ(check::checkresultcounts({finding("错误"), finding("警告"), finding("错误"),
                                        finding(""), finding("错误"), finding("警告")}),
              "错误 3 项，警告 2 项");
}

TEST(CheckResults, SavingWritesEveryCellAsText) {
    TempDir dir;
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    // The folder is answered with a trailing slash while the expected message has a single slash
    // before the file name.
    port.answerFolder("选择保存错误信息文件的目录", dir.path + "/")
        .answerMessage("错误信息保存成功，保存位置及名称为" + dir.path + "/错误信息.xlsx!");
    // An older file of that name is replaced whole.
    std::ofstream(dir.path + "/错误信息.xlsx") << "old";
    // The file written over holds old text, so a readable workbook shows it was replaced whole.
    EXPECT_TRUE(check::savecheckresults(sampleRows()));
    EXPECT_TRUE(port.finished()) << port.report();
    // Every cell is text (s:), the number and code columns included.
    EXPECT_EQ(readBack(dir.path + "/错误信息.xlsx", dir.path),
              "s:序号|s:学科码|s:申报授权类别|s:检查结果类型|s:检查结果描述\n"
              "s:1|s:0812|s:一级博士|s:警告|s:000000\n"
              "s:3|s:0812|s:一级博士|s:错误|s:学科方向：方向'甲\"乙;学术带头人指定过多\n");
    // Nothing but the workbook is left in the folder.
    int files = 0;
    // Counts names containing 错误信息, so a leftover temporary beside the workbook would push the
    // count past one.
    for (const auto& e : fs::directory_iterator(dir.path))
        files += e.path().filename().string().find("错误信息") != std::string::npos;
    EXPECT_EQ(files, 1);
}

TEST(CheckResults, AnEmptyResultSavesTheHeaderRow) {
    TempDir dir;
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    // Notices are accepted without a scripted answer, so the save's own message needs none.
    port.setAcceptNotices(true);
    // The target is given directly, so no folder question is asked.
    EXPECT_TRUE(check::savecheckresultsto({}, dir.path + "/错误信息.xlsx"));
    EXPECT_EQ(readBack(dir.path + "/错误信息.xlsx", dir.path),
              "s:序号|s:学科码|s:申报授权类别|s:检查结果类型|s:检查结果描述\n");
}

TEST(CheckResults, NoFolderChosenSavesNothing) {
    ui::ScriptedPort port;
    ui::ScopedPort scope(port);
    // An empty folder answer cancels: false and no workbook.
    port.answerFolder("选择保存错误信息文件的目录", "");
    EXPECT_FALSE(check::savecheckresults(sampleRows()));
    EXPECT_TRUE(port.finished()) << port.report();
}

TEST(CheckResults, AFileInUseOrAFailedWriteLeavesWhatIsThere) {
    TempDir dir;
    const std::string target = dir.path + "/错误信息.xlsx";
    std::ofstream(target) << "kept";
    {
        // Open in an office program: its lock file lies beside it.
        std::ofstream(dir.path + "/.~lock.错误信息.xlsx#") << "someone";
        ui::ScriptedPort port;
        ui::ScopedPort scope(port);
        port.answerMessage("模版文件已经打开，请先关闭已打开的模版文件！");
        // With the lock file present the save returns false, and the target still holds its kept
        // text.
        EXPECT_FALSE(check::savecheckresultsto(sampleRows(), target));
        EXPECT_TRUE(port.finished()) << port.report();
        EXPECT_EQ(slurp(target), "kept");
        // The lock is removed so the second case fails for its own reason.
        fs::remove(dir.path + "/.~lock.错误信息.xlsx#");
    }
    {
        // A target that cannot be replaced: the failure message, no half-written file.
        const std::string blocked = dir.path + "/sub/错误信息.xlsx";
        // The target path is a non-empty directory, so no file can replace it.
        fs::create_directories(blocked + "/inside");
        ui::ScriptedPort port;
        ui::ScopedPort scope(port);
        port.answerMessage("操作Excel文件时出现异常。可能是该文件已被其它程序打开或出现了系统错误!");
        EXPECT_FALSE(check::savecheckresultsto(sampleRows(), blocked));
        EXPECT_TRUE(port.finished()) << port.report();
        EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
        // sub holds only that directory afterwards: nothing was left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path + "/sub"), {}), 1);
    }
}

} // namespace
