// Printing from the unit window: the stored sheet reused with the stamp of now, a changed
// application's sheet made again; the overview reports laid out on pages and read back from
// their PDF with pdftotext.
#include "client/flows/unit/overviewreport.h"
#include "client/flows/unit/unitprint.h"
#include "common/unitchanges.h"
#include "doc/docx.h"
#include "unitfixture.h"

using namespace unittest;

namespace {

const QDateTime kNow(QDate(2009, 5, 12), QTime(14, 3, 7));
const char* kDraft = "打印时间：2009年05月12日 14:03:07 （草稿）";

std::string pagetext(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    return sheettest::run("pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + pdf + "' - 2>/dev/null");
}

int pages(const std::string& pdf) {
    const std::string info = sheettest::run("pdfinfo '" + pdf + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

} // namespace

TEST(UnitPrint, StoredSheetReusedWithTheStampOfNowChangedOneMadeAgain) {
    UnitBench b;
    const AppContext ctx = unit::rowcontext(b.ctx, ownrow());
    std::vector<std::string> viewed;
    auto viewer = [&](const std::string& p) {
        viewed.push_back(p);
        return true;
    };
    // No sheet yet: made after the question, as a draft (no version), after the warning.
    b.s->port.answerMessage(unit::kDraftWarning);
    b.s->port.answerMessage("“预览打印简况表”可能需要1-3分钟", ui::Yes);
    unit::PrintedSheet made = unit::brPrintClick(ctx, {}, viewer, kNow);
    ASSERT_TRUE(made.shown) << b.s->port.report();
    EXPECT_FALSE(made.reused);
    EXPECT_EQ(made.stamp, kDraft);
    EXPECT_EQ(doc::Document::open(b.sheet()).headerText(), kDraft);

    // A version arrives: the stored sheet is shown with it, without a question or a warning.
    b.setversion(7);
    b.s->port.clear();
    unit::PrintedSheet reused = unit::brPrintClick(ctx, {}, viewer, kNow);
    EXPECT_TRUE(reused.reused);
    EXPECT_TRUE(b.s->port.messages().empty()) << b.s->port.report();
    EXPECT_EQ(doc::Document::open(b.sheet()).headerText(), "版本号：SH00007");

    // The version is gone again (a change elsewhere): never a sheet stamped with a version
    // after the draft warning.
    b.setversion(std::nullopt);
    b.s->port.clear();
    b.s->port.answerMessage(unit::kDraftWarning);
    reused = unit::brPrintClick(ctx, {}, viewer, kNow);
    EXPECT_TRUE(reused.reused);
    EXPECT_EQ(doc::Document::open(b.sheet()).headerText(), kDraft);

    // A change of the application: made again, the change log cleared.
    {
        sql::Query q(&b.s->module.DbModel, "q");
        ASSERT_TRUE(recordunitchange(q, "SH2009", ctx.app));
    }
    b.s->port.clear();
    b.s->port.answerMessage(unit::kDraftWarning);
    b.s->port.answerMessage("“预览打印简况表”可能需要1-3分钟", ui::No);
    EXPECT_FALSE(unit::brPrintClick(ctx, {}, viewer, kNow).shown); // declined: nothing
    b.s->port.answerMessage(unit::kDraftWarning);
    b.s->port.answerMessage("“预览打印简况表”可能需要1-3分钟", ui::Yes);
    made = unit::brPrintClick(ctx, {}, viewer, kNow);
    EXPECT_TRUE(made.shown);
    EXPECT_FALSE(made.reused);
    EXPECT_TRUE(b.s->port.finished()) << b.s->port.report();
    sql::Query q(&b.s->module.DbModel, "q");
    EXPECT_FALSE(hasunitchange(q, ctx.key));
    EXPECT_EQ(viewed.size(), 4u);
}

TEST(UnitOverviewReport, PagesStampFooterAndColumnsReadBack) {
    if (!sheettest::havetool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
    UnitBench b;
    b.s->exec("delete from SH2009_10001_xm_sh_dwxkhz");
    // 80 doctoral rows, enough for three pages, and 3 master's rows.
    for (int i = 0; i < 80; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%04d", 101 + i);
        b.summary("10001", code, "10", i);
    }
    for (const char* code : {"0812", "0701", "0202"}) b.summary("10001", code, "20", 3);
    b.setversion(7);
    std::vector<std::string> written;
    const auto shown = unit::BitBtn1Click(
        b.s->module.dbdwwork, b.s->module.DbModel, &b.s->module.dbdown, LoginSession, {},
        [&](const unit::ReportLayout& layout) {
            const std::string pdf = b.s->inst.dir("backup") + std::to_string(written.size()) + ".pdf";
            std::string error;
            ASSERT_TRUE(unit::writereportpdf(layout, pdf, &error)) << error;
            EXPECT_EQ(pages(pdf), layout.pageCount());
            written.push_back(pdf);
        },
        kNow);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(shown[0].title, "申报博士学位授权一级学科点汇总表");
    EXPECT_EQ(shown[1].title, "申报硕士学位授权一级学科点汇总表");
    EXPECT_EQ(shown[0].rows.size(), 80u);

    const int doctoral = pages(written[0]);
    ASSERT_GE(doctoral, 3);
    for (int p = 1; p <= doctoral; ++p) {
        const std::string text = pagetext(written[0], p);
        SCOPED_TRACE(p);
        EXPECT_NE(text.find("版本号：SH00007"), std::string::npos) << text;
        EXPECT_NE(text.find("第" + std::to_string(p) + "页"), std::string::npos) << text;
        EXPECT_NE(text.find("教授数"), std::string::npos); // headings on every page
    }
    const std::string first = pagetext(written[0], 1);
    EXPECT_NE(first.find("申报博士学位授权一级学科点汇总表"), std::string::npos) << first;
    EXPECT_NE(first.find("10001"), std::string::npos);
    EXPECT_NE(first.find("北京大学"), std::string::npos);
    EXPECT_NE(first.find("研奖励"), std::string::npos);
    EXPECT_NE(first.find("授博士"), std::string::npos);
    EXPECT_NE(sheettest::pdftext(written[0]).find("授博士学位数：本学科五年内授予博士学位人数。"),
              std::string::npos);

    const std::string master = sheettest::pdftext(written[1]);
    EXPECT_NE(master.find("申报硕士学位授权一级学科点汇总表"), std::string::npos) << master;
    EXPECT_NE(master.find("计算机科学与技术"), std::string::npos) << master; // names by yjxkm
    for (const char* absent : {"授博士", "研奖励", "省部级以上奖励数"})
        EXPECT_EQ(master.find(absent), std::string::npos) << absent;
    for (const char* present : {"授硕士", "纵向科", "（万元）", "第1页", "版本号：SH00007"})
        EXPECT_NE(master.find(present), std::string::npos) << present;
}

TEST(UnitOverviewReport, TitleByReviewAndEmptyReportsNotShown) {
    UnitBench b;
    LoginSession.iszsdw = true;
    int shown = 0;
    auto count = [&](const unit::ReportLayout&) { ++shown; };
    // Only the doctoral row of the fixture: the master's report is not shown; no version.
    b.s->port.answerMessage(unit::kDraftWarning);
    auto reports = unit::BitBtn1Click(b.s->module.dbdwwork, b.s->module.DbModel,
                                      &b.s->module.dbdown, LoginSession, {}, count, kNow);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(reports[0].title, "自行审核博士学位授权一级学科点汇总表");
    EXPECT_EQ(reports[0].stamp, kDraft);
    b.s->exec("delete from SH2009_10001_xm_sh_dwxkhz");
    reports = unit::BitBtn1Click(b.s->module.dbdwwork, b.s->module.DbModel, &b.s->module.dbdown,
                                 LoginSession, {}, count, kNow);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(shown, 1);
}
