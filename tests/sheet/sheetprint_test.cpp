// Printing: the form's print command through the scripted port, and the preview window off
// screen (its pages are the PDF's pages; "另存为PDF" writes them).
#include "client/flows/sheet/sheetprint.h"
#include "client/gui/sheet/sheetpreview.h"
#include "readback.h"
#include "sheetdata.h"
#include "sheetfixture.h"

#include <gtest/gtest.h>

using namespace sheettest;

namespace {

// Fills a category "10" session with as little as a sheet needs (one direction, one row per list,
// 100-character narratives), so each printing test generates quickly.
std::unique_ptr<SheetSession> filled() {
    auto s = std::make_unique<SheetSession>("3", "10");
    sheetdata::Options o;
    o.directions = 1;
    o.rows = 1;
    o.narrativechars = 100;
    sheetdata::Filler f(s->work(), CurrentApplication.tablepre, s->key);
    f.fill(o);
    f.narratives(o, s->inst.dir("modeldb"), s->docdir(), s->stem());
    return s;
}

// The confirmation shown before generating; tests answer it Yes to go on or No to stop.
const char* kGoOn = "“预览打印简况表”可能需要1-3分钟";

} // namespace

TEST(SheetPrint, GeneratesStepsTheWaitPanelAndShows) {
    auto s = filled();
    s->port.answerMessage(kGoOn, ui::Yes);
    std::vector<std::string> shown;
    std::vector<int> modes;
    // The progress callback records only the mode of each call, and the viewer records the path it
    // is asked to open and reports success.
    const bool ok = sheet::printsheet(
        s->context(), [&](int mode, const std::string&, int, int, int) { modes.push_back(mode); },
        [&](const std::string& path) {
            shown.push_back(path);
            return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(s->port.finished()) << s->port.report();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], s->docdir() + s->base + ".docx");
    // More than ten progress calls, the first with mode 1 and the last with mode 0: the wait panel
    // is shown first, updated in between, and hidden last.
    ASSERT_GT(modes.size(), 10u);
    EXPECT_EQ(modes.front(), 1);
    EXPECT_EQ(modes.back(), 0); // hidden at the end
}

TEST(SheetPrint, RefusesAnOpenSheetAndStopsWhenNotConfirmed) {
    auto s = filled();
    int shown = 0;
    // The pre-increment makes the viewer always return true while counting how often it is
    // reached.
    auto viewer = [&](const std::string&) { return ++shown > 0; };
    // Declined: nothing is made.
    s->port.answerMessage(kGoOn, ui::No);
    EXPECT_FALSE(sheet::printsheet(s->context(), {}, viewer));
    // Answering No to the confirmation leaves no .docx behind.
    EXPECT_FALSE(fsx::exists(s->docdir() + s->base + ".docx"));
    // A sheet another program holds open (an office lock file beside it).
    testing_install::writeFile(s->docdir() + s->base + ".docx", "old");
    // An office lock file ".~lock.NAME#" beside the sheet is enough to refuse. Only the
    // close-first message is scripted, so the finished port shows this check comes before the
    // confirmation, and the "old" content shows the sheet is not rewritten.
    testing_install::writeFile(s->docdir() + ".~lock." + s->base + ".docx#", "x");
    s->port.answerMessage("请先关闭已经打开的简况表DOC文件！");
    EXPECT_FALSE(sheet::printsheet(s->context(), {}, viewer));
    EXPECT_TRUE(s->port.finished()) << s->port.report();
    EXPECT_EQ(testing_install::readFile(s->docdir() + s->base + ".docx"), "old");
    EXPECT_EQ(shown, 0);
}

TEST(SheetPrint, AnIncompleteSheetIsReportedThenShown) {
    auto s = filled();
    // Replacing the discipline narrative with bytes that are no document makes writing fail
    // partway; the error is reported, yet printsheet returns true and the viewer runs once.
    testing_install::writeFile(s->docdir() + narrative::filename(narrative::Kind::Discipline, s->stem()),
                               "damaged");
    s->port.answerMessage(kGoOn, ui::Yes);
    s->port.answerMessage("写入Word文件时出现异常");
    int shown = 0;
    EXPECT_TRUE(sheet::printsheet(s->context(), {}, [&](const std::string&) { return ++shown > 0; }));
    EXPECT_TRUE(s->port.finished()) << s->port.report();
    EXPECT_EQ(shown, 1);
}

TEST(SheetPreview, ShowsThePagesOfThePdfAndSavesThem) {
    auto s = filled();
    const auto r = sheet::generatesheet(sheet::sheetjob(s->context()));
    ASSERT_TRUE(r.ok()) << r.errortext;
    sheetgui::TfrmSheetPreview preview(r.files.docx);
    EXPECT_EQ(preview.pageCount(), r.pages);
    EXPECT_EQ(preview.pageCount(), pdfpages(r.files.pdf));
    // The proposal is the sheet's name in the user's folders, never the installation's; the
    // user hears where it went; a file is replaced only when agreed; the sheet itself never.
    const std::string target = s->inst.dir("backup") + "copy.pdf";
    // The save dialog is answered with the target, and the confirmation that follows must name
    // that path.
    s->port.answerSaveFile("另存为PDF", target).answerMessage("简况表已另存为：" + target);
    preview.btSavePdfClick();
    EXPECT_TRUE(s->port.finished()) << s->port.report();
    EXPECT_EQ(pdfpages(target), r.pages);
    const std::string proposed = s->port.shown()[0].text;
    // rfind with position 0 tests for a prefix: the proposed path must not start with the
    // installation root.
    EXPECT_EQ(proposed.rfind(s->inst.root(), 0), std::string::npos) << proposed;
    EXPECT_EQ(proposed.substr(proposed.rfind('/') + 1), getfilenamenoext(r.files.docx) + ".pdf");

    testing_install::writeFile(target, "mine");
    // Two clicks are scripted. In the first, replacing the existing target is declined, so "mine"
    // survives. In the second, the sheet's own .docx is chosen and replacing is agreed, but the
    // save is still refused.
    s->port.answerSaveFile("另存为PDF", target).answerMessage("文件已存在：" + target, ui::No);
    s->port.answerSaveFile("另存为PDF", r.files.docx)
        .answerMessage("文件已存在：", ui::Yes)
        .answerMessage("不能以PDF覆盖简况表文件本身");
    const std::string sheet = testing_install::readFile(r.files.docx);
    preview.btSavePdfClick();
    preview.btSavePdfClick();
    EXPECT_TRUE(s->port.finished()) << s->port.report();
    EXPECT_EQ(testing_install::readFile(target), "mine");
    EXPECT_EQ(testing_install::readFile(r.files.docx), sheet);
    // A file that is no sheet is reported, not shown.
    s->port.clear();
    testing_install::writeFile(s->docdir() + "broken.docx", "no zip");
    // After clear, accepting notices lets the unscripted error notice pass, so exactly one message
    // is recorded.
    s->port.setAcceptNotices(true);
    EXPECT_FALSE(sheetgui::openworddoc("broken.docx", s->docdir()));
    EXPECT_EQ(s->port.messages().size(), 1u);
}
