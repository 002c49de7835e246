// Page layout: page counts of our layout equal the pages of the PDF it writes, narratives
// fit or overflow their page, tables split at page ends, headers on every page.
#include "docfixture.h"

#include <gtest/gtest.h>

using namespace doctest;

namespace {

// A body of `paragraphs` paragraphs of `chars` characters each.
doc::Document longDocument(int paragraphs, int chars) {
    // A blank document starts with one paragraph, which is removed so only the generated ones
    // remain.
    auto d = doc::Document::blank();
    auto body = d.body();
    auto sect = body.child("w:sectPr");
    body.remove_child(body.child("w:p"));
    for (int i = 0; i < paragraphs; ++i) {
        // Each paragraph goes before w:sectPr, which stays the last child of the body.
        auto p = body.insert_child_before("w:p", sect);
        auto t = p.append_child("w:r").append_child("w:t");
        t.text().set(cjk(chars).c_str());
    }
    return d;
}

} // namespace

TEST(Layout, FontsOfTheMappingAreInstalled) {
    // The message names the install script to run when fonts are missing.
    EXPECT_TRUE(doc::missingFonts().empty()) << "run scripts/install-deps.sh";
    // In these four cases the second argument decides the face: true gives the CJK face and false
    // the serif one, even for a CJK name or an unknown one.
    EXPECT_EQ(doc::mapFontFamily("宋体", true), "AR PL UMing CN");
    EXPECT_EQ(doc::mapFontFamily("Times New Roman", false), "Liberation Serif");
    EXPECT_EQ(doc::mapFontFamily("SimSun", false), "Liberation Serif");
    EXPECT_EQ(doc::mapFontFamily("Unknown Face", true), "AR PL UMing CN");
}

TEST(Layout, EmptyTemplatesAreOnePage) {
    TempDir dir;
    // Each empty template must fit one page, have its table on page 1, and produce a one-page PDF.
    for (const char* name : {"xkjj", "xkfxjj", "bkpyjj"}) {
        auto d = doc::Document::open(templatePath(name));
        doc::Layout layout(d);
        EXPECT_EQ(layout.pageCount(), 1) << name;
        EXPECT_EQ(layout.pageOfTable(1), 1) << name;
        const std::string pdf = dir.file(std::string(name) + ".pdf");
        layout.writePdf(pdf);
        EXPECT_EQ(pdfPages(pdf), 1) << name;
    }
}

TEST(Layout, PageCountsEqualThePdfs) {
    TempDir dir;
    struct Case {
        const char* what;
        doc::Document doc;
    };
    // Three sizes are laid out and written to the same PDF path, each overwriting the last.
    Case cases[] = {
        {"one-page narrative", narrative("xkjj", cjk(900))},
        {"two-page narrative", narrative("xkjj", cjk(1400))},
        {"forty pages", longDocument(620, 120)},
    };
    for (auto& c : cases) {
        doc::Layout layout(c.doc);
        const std::string pdf = dir.file("out.pdf");
        layout.writePdf(pdf);
        EXPECT_EQ(pdfPages(pdf), layout.pageCount()) << c.what;
    }
    // 900 characters fit the narrative's page and 1400 overflow to a second; 620 paragraphs of 120
    // characters give at least 38 pages.
    EXPECT_EQ(doc::Layout(cases[0].doc).pageCount(), 1);
    EXPECT_EQ(doc::Layout(cases[1].doc).pageCount(), 2);
    EXPECT_GE(doc::Layout(cases[2].doc).pageCount(), 38);
}

TEST(Layout, PdfHoldsTheTextAndTheHeaderOnEveryPage) {
    TempDir dir;
    auto d = longDocument(60, 200);
    d.setHeaderText("打印时间：2024年01月02日 03:04:05 （草稿）");
    doc::Layout layout(d);
    ASSERT_GE(layout.pageCount(), 2);
    const std::string pdf = dir.file("h.pdf");
    layout.writePdf(pdf);
    int status = 0;
    // pdftotext writes to standard output; a non-zero status is taken as the tool being absent,
    // and the test is skipped.
    const std::string text = run("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "pdftotext missing";
    std::size_t count = 0;
    // Searching resumes just after each hit, so every occurrence of the marker in the header is
    // counted once.
    for (auto pos = text.find("草稿"); pos != std::string::npos; pos = text.find("草稿", pos + 1))
        ++count;
    // One header per page, so the marker count must equal the page count.
    EXPECT_EQ(count, static_cast<std::size_t>(layout.pageCount()));
    // substr counts bytes, so this checks a prefix of the generated text reaches the PDF.
    EXPECT_NE(text.find(cjk(200).substr(0, 30)), std::string::npos);
}

TEST(Layout, TablesSplitAtPageEndsAndTellTheirPages) {
    auto d = doc::Document::open(templatePath("xkfxjj"));
    auto t = d.table(1);
    // The comment on the second table's page below takes all 61 rows to be 20 pt tall, this row
    // and the 60 inserted below it.
    t.setRowHeight(1, 20, doc::HeightRule::Exact);
    for (int i = 0; i < 60; ++i) t.insertRowBelow(1);
    // A second table after the first.
    auto body = d.body();
    // Copies the table directly after itself, giving two tables with nothing between them.
    body.insert_copy_after(t.node(), t.node());
    doc::Layout layout(d);
    EXPECT_EQ(layout.pageOfTable(1), 1);
    EXPECT_EQ(layout.pageOfTable(2), 2); // 61 rows of 20 pt leave page 1 full
    EXPECT_GE(layout.pageCount(), 3);
    // A table number beyond the last gives page 0.
    EXPECT_EQ(layout.pageOfTable(3), 0);
    // The second table's last page still has room below it.
    EXPECT_GT(layout.freeSpaceAfterTable(2), 0);
}

TEST(Layout, RowsTallerThanAPageSplitAcrossPages) {
    // The narrative's own cell grows with its text and continues on the next pages.
    auto d = narrative("xkfxjj", cjk(3000));
    doc::Layout layout(d);
    // 3000 characters in this template's cell give exactly three pages.
    EXPECT_EQ(layout.pageCount(), 3);
}

TEST(Layout, PureChineseNarrativesPaginateAsLibreOfficeDoes) {
    int status = 0;
    // command -v only looks the program up, so the test skips without starting LibreOffice.
    doctest::run("command -v soffice >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    const int lengths[] = {600, 1030, 1500, 2600};
    std::string files; // one LibreOffice process converts them all
    for (int chars : lengths) {
        const std::string name = "n" + std::to_string(chars) + ".docx";
        narrative("xkjj", cjk(chars)).save(dir.file(name));
        files += " '" + name + "'";
    }
    // HOME points at the temp directory so the conversion uses a fresh profile there, and cd makes
    // each PDF land beside its input under the same base name.
    doctest::run("cd '" + dir.path() + "' && HOME='" + dir.path() +
                     "' soffice --headless --convert-to pdf" + files + " >/dev/null 2>&1",
                 &status);
    ASSERT_EQ(status, 0) << "LibreOffice could not convert";
    // Each fresh layout must have the page count of LibreOffice's PDF; the length is added to the
    // failure message to show which case differed.
    for (int chars : lengths)
        EXPECT_EQ(doc::Layout(narrative("xkjj", cjk(chars))).pageCount(),
                  pdfPages(dir.file("n" + std::to_string(chars) + ".pdf")))
            << chars;
}
