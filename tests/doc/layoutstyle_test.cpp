// What the templates' formats say, on our pages: bold from a paragraph style in a font without
// a bold face, and a merged cell aligned within all the rows it spans.
#include "docfixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace doctest;

namespace {

constexpr double kScale = 2; // pixels per point
const char* const kSheet = "一级学科博士点简况表";

QImage pageImage(const doc::Layout& layout, int page) {
    const doc::PageSetup setup = layout.pageSetup();
    QImage image(static_cast<int>(setup.width * kScale), static_cast<int>(setup.height * kScale),
                 QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(kScale / doc::Layout::unitsPerPoint, kScale / doc::Layout::unitsPerPoint);
    layout.paintPage(painter, page);
    painter.end();
    return image;
}

bool dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// Dark pixels between y0 and y1 (points) across the page.
int ink(const QImage& image, double y0, double y1) {
    int n = 0;
    for (int y = static_cast<int>(y0 * kScale); y < static_cast<int>(y1 * kScale); ++y)
        for (int x = 0; x < image.width(); ++x) n += dark(image, x, y);
    return n;
}

// Rows (points) dark across more than half of the text column: the tables' horizontal rules.
std::vector<double> rules(const QImage& image, double left, double right) {
    std::vector<double> out;
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = static_cast<int>(left * kScale); x < static_cast<int>(right * kScale); ++x)
            n += dark(image, x, y);
        const double at = y / kScale;
        if (n > (right - left) * kScale / 2 && (out.empty() || at - out.back() > 2)) out.push_back(at);
    }
    return out;
}

} // namespace

TEST(LayoutStyles, BoldOfAStyleInAFontWithoutABoldFace) {
    // The sheet's title is bold through its paragraph style; its runs name 宋体 (AR PL UMing,
    // which has no bold face).
    auto d = doc::Document::open(templatePath(kSheet));
    d.setBookmarkText("title", "申报博士学位授权");
    d.setFontAll("宋体");
    doc::Document plain = d;
    for (auto p : plain.body().children("w:p")) {
        if (std::string(p.child("w:pPr").child("w:pStyle").attribute("w:val").value()) != "Title") continue;
        for (auto r : p.children("w:r")) r.child("w:rPr").append_child("w:b").append_attribute("w:val") = "0";
    }
    const doc::Layout boldLayout(d), plainLayout(plain);
    // The cover above the first table: the two title lines.
    const int bold = ink(pageImage(boldLayout, 1), 0, 250);
    const int thin = ink(pageImage(plainLayout, 1), 0, 250);
    EXPECT_GT(bold, thin * 1.15) << bold << " against " << thin;
    // The text is in the PDF once, as text.
    TempDir dir;
    boldLayout.writePdf(dir.file("bold.pdf"));
    int status = 0;
    const std::string text = run("pdftotext -enc UTF-8 '" + dir.file("bold.pdf") + "' - 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "pdftotext missing";
    const auto first = text.find("申报博士学位授权");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("申报博士学位授权", first + 1), std::string::npos);
}

TEST(LayoutStyles, MergedCellsAlignWithinAllTheirRows) {
    // Header table 1: "学位授予单位" merged over three rows, centred vertically.
    const auto d = doc::Document::open(templatePath(kSheet));
    const doc::Layout layout(d);
    const QImage page = pageImage(layout, 1);
    const double left = layout.pageSetup().left;
    const auto found = rules(page, left, left + 451);
    ASSERT_GE(found.size(), 4u);
    const double top = found[0], bottom = found[3];
    EXPECT_NEAR(bottom - top, 3 * layout.rowHeight(1, 1), 2);
    // The label's ink inside the first column (110 pt wide), between the table's top and bottom.
    double first = 1e9, last = -1;
    for (int y = static_cast<int>((top + 1) * kScale); y < static_cast<int>((bottom - 1) * kScale); ++y)
        for (int x = static_cast<int>((left + 4) * kScale); x < static_cast<int>((left + 106) * kScale); ++x)
            if (dark(page, x, y)) {
                first = std::min(first, y / kScale);
                last = std::max(last, y / kScale);
            }
    ASSERT_GT(last, first);
    EXPECT_NEAR((first + last) / 2, (top + bottom) / 2, 2.0);
}
