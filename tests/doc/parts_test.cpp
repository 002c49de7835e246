// Filling one document from parts of others: a cell taking the content of another document with
// its formats, tables and bookmarked texts deleted, and the layout of a part of a body (the
// page each row starts on, where a table ends, cells whose text does not fit their row).
#include "docfixture.h"

#include <gtest/gtest.h>

using namespace doctest;

namespace {

// A document of `tables` one-column tables, each after a heading that starts a new page, each
// with `rows` rows of `chars` characters.
doc::Document pagedTables(int tables, int rows, int chars) {
    std::string body;
    for (int t = 1; t <= tables; ++t) {
        body += "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:bookmarkStart w:id=\"" + std::to_string(t) +
                "\" w:name=\"head" + std::to_string(t) + "\"/><w:r><w:t>表" + std::to_string(t) +
                "</w:t></w:r><w:bookmarkEnd w:id=\"" + std::to_string(t) + "\"/></w:p>";
        body += "<w:tbl><w:tblPr><w:tblW w:w=\"9000\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>"
                "<w:tblGrid><w:gridCol w:w=\"9000\"/></w:tblGrid>";
        for (int r = 0; r < rows; ++r)
            body += "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"9000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" +
                    cjk(chars) + "</w:t></w:r></w:p></w:tc></w:tr>";
        body += "</w:tbl>";
    }
    auto d = doc::Document::blank();
    auto b = d.body();
    auto sect = b.child("w:sectPr");
    b.remove_child(b.child("w:p"));
    pugi::xml_document frag;
    const std::string xml = "<x xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
                            body + "<w:p/></x>";
    EXPECT_TRUE(frag.load_string(xml.c_str()));
    for (auto c : frag.first_child().children()) b.insert_copy_before(c, sect);
    return d;
}

} // namespace

TEST(Parts, CellTakesTheContentOfAnotherDocumentWithItsFormats) {
    // The narrative's text is styled (宋体 12 pt, exact 20 pt lines, first-line indent) by its
    // style sheet; in the cell of a blank document those formats become direct.
    auto source = narrative("xkjj", "第一段\n第二段");
    auto p = doc::Cell(source.editableRegion()).node().child("w:p");
    auto bs = p.prepend_child("w:bookmarkStart");
    bs.append_attribute("w:id") = "9";
    bs.append_attribute("w:name") = "mark";
    p.append_child("w:bookmarkEnd").append_attribute("w:id") = "9";
    auto link = p.append_child("w:hyperlink");
    link.append_attribute("r:id") = "rId99";
    link.append_child("w:r").append_child("w:t").text().set("链接");
    p.append_child("w:r").append_child("w:drawing");

    auto target = doc::Document::blank();
    auto body = target.body();
    pugi::xml_document frag;
    ASSERT_TRUE(frag.load_string(
        "<w:tbl xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:tblGrid>"
        "<w:gridCol w:w=\"9000\"/></w:tblGrid><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"));
    body.insert_copy_before(frag.first_child(), body.child("w:sectPr"));
    doc::Cell cell = target.table(1).cell(1, 1);
    cell.setContent(source, source.editableRegion());
    EXPECT_EQ(cell.text(), "第一段链接\n第二段");
    const auto tc = cell.node();
    EXPECT_FALSE(tc.find_node([](pugi::xml_node n) {
        const std::string name = n.name();
        return name == "w:bookmarkStart" || name == "w:hyperlink" || name == "w:drawing" ||
               name == "w:pStyle" || n.attribute("r:id");
    }));
    auto pPr = tc.child("w:p").child("w:pPr");
    EXPECT_STREQ(pPr.child("w:spacing").attribute("w:line").value(), "400");
    EXPECT_STREQ(pPr.child("w:spacing").attribute("w:lineRule").value(), "exact");
    EXPECT_STREQ(pPr.child("w:ind").attribute("w:firstLine").value(), "480");
    auto rPr = tc.child("w:p").child("w:r").child("w:rPr");
    EXPECT_STREQ(rPr.child("w:sz").attribute("w:val").value(), "24");
    EXPECT_STREQ(rPr.child("w:rFonts").attribute("w:eastAsia").value(), "宋体");
    // The result is a valid document another program reads.
    TempDir dir;
    target.save(dir.file("t.docx"));
    EXPECT_EQ(doc::Document::open(dir.file("t.docx")).table(1).cell(1, 1).text(), "第一段链接\n第二段");
    // Emptying: a cell always keeps a paragraph.
    cell.setContent(source, pugi::xml_node());
    EXPECT_TRUE(tc.child("w:p"));
}

TEST(Parts, TablesAndBookmarkedParagraphsDeleted) {
    auto d = pagedTables(3, 2, 5);
    ASSERT_EQ(d.tableCount(), 3);
    EXPECT_TRUE(d.deleteTable(2));
    EXPECT_FALSE(d.deleteTable(3));
    EXPECT_EQ(d.tableCount(), 2);
    // A paragraph whose whole text the bookmark holds goes with its mark (and its page break).
    EXPECT_TRUE(d.deleteBookmarkRange("head2"));
    EXPECT_FALSE(d.hasBookmark("head2"));
    EXPECT_EQ(d.text().find("表2"), std::string::npos);
    EXPECT_NE(d.text().find("表3"), std::string::npos);
    EXPECT_FALSE(d.deleteBookmarkRange("head2"));
    EXPECT_EQ(doc::Layout(d).pageCount(), 2);
    // Text around a bookmark in the same paragraph stays.
    auto p = d.body().find_child([](pugi::xml_node n) { return std::string(n.name()) == "w:p"; });
    p.append_child("w:r").append_child("w:t").text().set("尾");
    EXPECT_TRUE(d.deleteBookmarkRange("head1"));
    EXPECT_NE(d.text().find("尾"), std::string::npos);
}

TEST(Parts, LayoutOfAPartOfTheBody) {
    // Three tables, each starting a page; the second runs over two pages.
    auto d = pagedTables(3, 3, 10);
    auto t2 = d.table(2);
    for (int i = 0; i < 60; ++i) t2.insertRowBelow(1);
    const doc::Layout whole(d);
    ASSERT_EQ(whole.pageCount(), 4);
    EXPECT_EQ(whole.endPageOfTable(2), 3);
    EXPECT_EQ(whole.pageOfRow(2, 1), 2);
    EXPECT_EQ(whole.pageOfRow(2, 63), 3);
    EXPECT_EQ(whole.pageOfRow(2, 64), 0);
    // The second table alone: the same two pages, numbered from 1.
    const doc::Layout part(d, doc::LayoutRange{1, 2});
    EXPECT_EQ(part.pageCount(), 2);
    EXPECT_EQ(part.pageOfTable(2), 1);
    EXPECT_EQ(part.endPageOfTable(2), 2);
    EXPECT_EQ(part.pageOfTable(1), 0);
    EXPECT_EQ(part.pageOfTable(3), 0);
    int first = 0;
    for (int r = 1; r <= 63; ++r)
        if (part.pageOfRow(2, r) == 2 && !first) first = r;
    EXPECT_EQ(first, [&] {
        for (int r = 1; r <= 63; ++r)
            if (whole.pageOfRow(2, r) == 3) return r;
        return 0;
    }());
    EXPECT_NEAR(part.freeSpaceAfterTable(2), whole.freeSpaceAfterTable(2), 0.01);
    // A row of exact height too low for its text.
    EXPECT_FALSE(part.clipped(2, 1, 1));
    d.table(2).setRowHeight(1, 8, doc::HeightRule::Exact);
    d.table(2).cell(1, 1).setText(cjk(300));
    const doc::Layout clipped(d, doc::LayoutRange{1, 2});
    EXPECT_TRUE(clipped.clipped(2, 1, 1));
    EXPECT_FALSE(clipped.clipped(2, 2, 1));
}
