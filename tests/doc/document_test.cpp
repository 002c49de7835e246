// Opening, editing in place and saving: what is not edited survives byte for byte, hostile
// files are refused with a message, writes are atomic.
#include "docfixture.h"

#include <gtest/gtest.h>

using namespace doctest;

namespace {

// The template with an extra part nobody here understands and a binary one.
std::string withForeignParts() {
    // Starts from the fixture template and adds two parts the document module has no use for, so
    // the survival test can check that parts it never reads come back unchanged after a save.
    auto pkg = doc::Package::read(templatePath("xkjj"));
    // The runs of extra spaces inside the element let a byte comparison catch any reformatting or
    // whitespace normalisation of XML that was never edited.
    pkg.setPart("customXml/item1.xml", "<?xml version='1.0'?>\n<x:data xmlns:x='urn:x'>  keep   me </x:data>");
    std::string binary;
    // Builds 4096 bytes from a fixed formula, so the part is not text and includes zero bytes (i =
    // 0 gives 0, i = 1 gives 7919 & 0xFF = 239); any text or encoding step on the way through
    // would change it.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    pkg.setPart("word/media/image1.bin", binary);
    // Returned as zip bytes so a test can load the same input both as a raw Package and as a
    // Document.
    return pkg.toBytes();
}

bool anyTempLeft(const std::string& dir) {
    // rfind with position 0 matches the prefix only at the start of the name, so this is a
    // starts-with test; the saved target and other entries are not counted.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".ravel-doc-", 0) == 0) return true;
    return false;
}

} // namespace

// Edits one cell and the proofing settings, saves, then compares the listed parts of the saved
// file with those of the input.
TEST(Document, UnknownAndUnchangedPartsSurviveByteForByte) {
    TempDir dir;
    // Both views below are built from these same bytes, so any difference in a part comes from the
    // save alone.
    const std::string original = withForeignParts();
    auto before = doc::Package::fromBytes(original);
    auto d = doc::Document::fromBytes(original);
    d.table(1).cell(2, 1).setText("本学科创建于1952年。");
    // Part of this test even though no settings part is in the list below, so the document has
    // more than one kind of pending edit when it is saved.
    d.setProofing(true, false);
    d.save(dir.file("out.docx"));
    // Read back as a raw package rather than a Document, so the comparison is of stored bytes, not
    // of a parsed view.
    auto after = doc::Package::read(dir.file("out.docx"));
    // Each listed part, the two foreign ones included, must be identical; the part name goes into
    // the failure message to show which one differed.
    for (const char* part : {"customXml/item1.xml", "word/media/image1.bin", "word/styles.xml",
                             "_rels/.rels", "docProps/core.xml"})
        EXPECT_EQ(*after.part(part), *before.part(part)) << part;
    // The main part must differ, which shows the cell edit was really written and the equalities
    // above are not vacuous.
    EXPECT_NE(*after.part("word/document.xml"), *before.part("word/document.xml"));
    // Reopening from disk checks that the text survives a full save and load.
    EXPECT_EQ(doc::Document::open(dir.file("out.docx")).table(1).cell(2, 1).text(),
              "本学科创建于1952年。");
}

// Every query below and a layout pass must leave the modified flag clear; only a real change may
// set it.
TEST(Document, ReadingCountingAndLayingOutChangeNothing) {
    auto d = doc::Document::fromBytes(withForeignParts());
    (void)d.text();
    (void)d.wordCount();
    (void)d.bookmarks();
    (void)d.protection();
    (void)d.headerText();
    // Building a layout counts as a read here, so it must not mark the document modified.
    doc::Layout layout(d);
    (void)d.toHtml();
    EXPECT_FALSE(d.modified());
    d.table(1).cell(1, 1).setText("学科简介");
    // The existing text of cell (1,1) is written back unchanged, so the flag must stay clear.
    EXPECT_FALSE(d.modified()) << "the same text written again is no change";
    d.table(1).cell(2, 1).setText("新");
    // A different text is a real change and sets the flag.
    EXPECT_TRUE(d.modified());
}

// Tables, rows and cells are counted from 1; out-of-range lookups give invalid handles rather than
// throwing.
TEST(Document, TablesRowsAndCells) {
    auto d = doc::Document::open(templatePath("xkjj"));
    auto t = d.table(1);
    ASSERT_TRUE(t.valid());
    // The template has a single table, so index 2 is out of range.
    EXPECT_FALSE(d.table(2).valid());
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.cellCount(1), 1);
    EXPECT_FALSE(t.cell(3, 1).valid());
    // Both "\n" and "\r\n" start a new paragraph; reading back joins paragraphs with "\n" alone,
    // so the "\r" does not return.
    t.cell(2, 1).setText("第一段\n第二段\r\n第三段");
    EXPECT_EQ(t.cell(2, 1).text(), "第一段\n第二段\n第三段");
    // Returns the 1-based index of the new row: inserting below row 2 of a 2-row table gives 3.
    EXPECT_EQ(t.insertRowBelow(2), 3);
    EXPECT_EQ(t.rowCount(), 3);
    // The inserted row starts empty, not with a copy of the text above it.
    EXPECT_EQ(t.cell(3, 1).text(), "");
    t.setRowHeight(3, 615, doc::HeightRule::Exact);
    // The rule is initialised before rowHeight fills it through the pointer, so the check below
    // reads a defined value.
    doc::HeightRule rule{};
    EXPECT_DOUBLE_EQ(t.rowHeight(3, &rule).value(), 615);
    EXPECT_EQ(rule, doc::HeightRule::Exact);
    // Deleting row 1 moves the others up; deleting row 9 of three rows returns false and changes
    // nothing.
    EXPECT_TRUE(t.deleteRow(1));
    EXPECT_FALSE(t.deleteRow(9));
    EXPECT_EQ(t.rowCount(), 2);
    // The former row 2, with the three paragraphs, is now row 1.
    EXPECT_EQ(t.cell(1, 1).text(), "第一段\n第二段\n第三段");
    t.cell(1, 1).setFontSize(9, 9);
    t.cell(1, 1).setBorders(doc::Cell::Top | doc::Cell::Bottom, false);
    // After the deletion row 2 is the row inserted earlier, so the editable region is expected to
    // be that inserted row's cell.
    EXPECT_EQ(d.editableRegion(), t.cell(2, 1).node());
    // The result is still a document other programs and we can read.
    auto again = doc::Document::fromBytes(d.toBytes());
    // Reparsing the serialised bytes shows the edits still give a loadable package with the row
    // count kept.
    EXPECT_EQ(again.table(1).rowCount(), 2);
}

TEST(Document, BookmarksHeaderSettingsAndVariables) {
    auto d = doc::Document::blank();
    // The bookmark is built by hand: a run before it, then the start marker, a second run, and the
    // end marker with the same id "0".
    auto p = d.body().child("w:p");
    auto r0 = p.append_child("w:r");
    r0.append_child("w:t").text().set("前");
    auto bs = p.append_child("w:bookmarkStart");
    bs.append_attribute("w:id") = "0";
    bs.append_attribute("w:name") = "OLE_LINK_3_1";
    auto r1 = p.append_child("w:r");
    r1.append_child("w:t").text().set("方向三");
    p.append_child("w:bookmarkEnd").append_attribute("w:id") = "0";
    EXPECT_EQ(d.bookmarks(), std::vector<std::string>{"OLE_LINK_3_1"});
    // Only text between the start and the end marker belongs to the bookmark, so the first run is
    // left out; an unknown name gives an empty optional.
    EXPECT_EQ(d.bookmarkText("OLE_LINK_3_1").value(), "方向三");
    EXPECT_FALSE(d.bookmarkText("title").has_value());
    EXPECT_TRUE(d.setBookmarkText("OLE_LINK_3_1", "申报博士学位授权"));
    EXPECT_EQ(d.bookmarkText("OLE_LINK_3_1").value(), "申报博士学位授权");
    // Removing the bookmark's text leaves only the run before it in the document text.
    EXPECT_TRUE(d.deleteBookmarkText("OLE_LINK_3_1"));
    EXPECT_EQ(d.text(), "前");
    // Setting text on a bookmark that does not exist returns false rather than creating one.
    EXPECT_FALSE(d.setBookmarkText("end", "x"));

    // A blank document has no header, read as an empty string.
    EXPECT_EQ(d.headerText(), "");
    d.setHeaderText("版本号：SH00012");
    d.setHeaderText("版本号：SH00013"); // replaced, not added
    // Checked on a reparsed copy, so the header must survive serialisation, not only exist in
    // memory.
    auto again = doc::Document::fromBytes(d.toBytes());
    EXPECT_EQ(again.headerText(), "版本号：SH00013");

    // As the checks show, the first flag is grammar and the second spelling.
    d.setProofing(true, false);
    EXPECT_TRUE(d.showsGrammar());
    EXPECT_FALSE(d.showsSpelling());
    d.setVariable("RavelDirectionLayout", "1");
    // Read back from a reparsed copy, so the variable is stored in the package; a name never set
    // gives an empty optional.
    EXPECT_EQ(doc::Document::fromBytes(d.toBytes()).variable("RavelDirectionLayout").value(), "1");
    EXPECT_FALSE(d.variable("other").has_value());
}

TEST(Document, ProtectionStoresAHashNeverThePassword) {
    const std::string password = "Secret密码42";
    auto d = doc::Document::open(templatePath("xkjj"));
    EXPECT_EQ(d.protection(), doc::Protection::None);
    d.protect(doc::Protection::ReadOnly, password, 1000);
    EXPECT_EQ(d.protection(), doc::Protection::ReadOnly);
    const std::string bytes = d.toBytes();
    auto pkg = doc::Package::fromBytes(bytes);
    // Every part of the serialised package is searched for the ASCII start of the password;
    // finding it in none shows it is not stored as written.
    for (const auto& name : pkg.names())
        EXPECT_EQ(pkg.part(name)->find("Secret"), std::string::npos) << name;
    auto again = doc::Document::fromBytes(bytes);
    EXPECT_EQ(again.protection(), doc::Protection::ReadOnly);
    EXPECT_TRUE(again.checkPassword(password));
    // Differs from the password only in the case of its first letter, so the check is
    // case-sensitive.
    EXPECT_FALSE(again.checkPassword("secret密码42"));
    // Protecting an already protected document with another mode replaces the mode.
    again.protect(doc::Protection::Forms, password, 1000);
    EXPECT_EQ(again.protection(), doc::Protection::Forms);
    again.unprotect();
    EXPECT_EQ(again.protection(), doc::Protection::None);
}

// Each malformed or oversized input must raise doc::Error with a non-empty message, and the file
// on disk must stay as it was.
TEST(Document, HostileFilesAreRefusedWithAMessage) {
    TempDir dir;
    const std::string good = doc::Package::read(templatePath("xkjj")).toBytes();
    // Each hostile package is the good one with a single part replaced or removed, so each case
    // breaks one thing.
    auto pkgWith = [&](const std::string& part, const std::string& data) {
        auto p = doc::Package::fromBytes(good);
        p.setPart(part, data);
        return p.toBytes();
    };
    auto pkgWithout = [&](const std::string& part) {
        auto p = doc::Package::fromBytes(good);
        p.remove(part);
        return p.toBytes();
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"plain text", "这不是文档"},
        {"truncated zip", good.substr(0, good.size() / 2)},
        {"no main document", pkgWithout("word/document.xml")},
        {"broken XML", pkgWith("word/document.xml", "<w:document><w:body><w:p>")},
        {"wrong root", pkgWith("word/document.xml", "<html><body/></html>")},
        {"a part above the limit", pkgWith("word/big.xml", std::string(3 << 20, 'a'))},
    };
    doc::ReadLimits limits;
    // 2 << 20 is 2097152 bytes, while the oversized case's part is 3 << 20 = 3145728 bytes, so
    // only that case exceeds the limit.
    limits.maxPartBytes = 2 << 20;
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.docx");
        writeFile(path, c.bytes);
        try {
            doc::Document::open(path, limits);
            // Reaching this line means the open succeeded, which is the failure.
            ADD_FAILURE() << c.what << " opened";
        } catch (const doc::Error& e) {
            EXPECT_FALSE(std::string(e.what()).empty()) << c.what;
        }
        // Compared after the attempt, so a refusal must not rewrite or truncate the input.
        EXPECT_EQ(readFile(path), c.bytes) << c.what << ": opening changed the file";
    }
    // Many tiny parts, and a total above the limit.
    limits = {};
    limits.maxParts = 20;
    auto many = doc::Package::fromBytes(good);
    // Thirty one-byte parts on top of the template's exceed a limit of 20 parts though the size is
    // tiny.
    for (int i = 0; i < 30; ++i) many.setPart("x/" + std::to_string(i), "x");
    EXPECT_THROW(doc::Document::fromBytes(many.toBytes(), limits), doc::Error);
    limits = {};
    // The added part alone is 2 MiB against a 1 MiB total.
    limits.maxTotalBytes = 1 << 20;
    EXPECT_THROW(doc::Document::fromBytes(pkgWith("a.bin", std::string(2 << 20, 'z')), limits),
                 doc::Error);
    // A file that does not exist raises the same error type.
    EXPECT_THROW(doc::Document::open(dir.file("missing.docx")), doc::Error);
}

TEST(Document, SavingIsAtomic) {
    TempDir dir;
    const std::string target = dir.file("XKJJ.DOCX");
    auto d = doc::Document::open(templatePath("xkjj"));
    d.save(target);
    const std::string before = readFile(target);
    // A save that cannot complete (the name is taken by a directory) leaves no trace.
    std::filesystem::create_directory(dir.file("blocked.docx"));
    d.table(1).cell(2, 1).setText("改");
    // The document is changed first, so the failing save has real content to write.
    EXPECT_THROW(d.save(dir.file("blocked.docx")), doc::Error);
    EXPECT_FALSE(anyTempLeft(dir.path()));
    // Saving under another letter case replaces the existing file, keeping its spelling.
    d.save(dir.file("xkjj.docx"));
    // On a case-sensitive file system a lower-case file would be a separate entry; its absence
    // shows the save matched the existing name regardless of case.
    EXPECT_FALSE(std::filesystem::exists(dir.file("xkjj.docx")));
    EXPECT_NE(readFile(target), before);
    EXPECT_FALSE(anyTempLeft(dir.path()));
}

TEST(Document, HtmlHoldsTextAndMergedCells) {
    auto d = doc::Document::open(templatePath("xkjj"));
    // The angle brackets must come out as entities in the HTML.
    d.table(1).cell(2, 1).setText("本学科<重点>");
    auto tc = d.table(1).cell(1, 1).node();
    auto tcPr = tc.child("w:tcPr");
    // A hand-added span of 2 on cell (1,1) must appear as colspan="2".
    tcPr.append_child("w:gridSpan").append_attribute("w:val") = "2";
    const std::string html = d.toHtml("学科简介");
    EXPECT_NE(html.find("本学科&lt;重点&gt;"), std::string::npos);
    EXPECT_NE(html.find("colspan=\"2\""), std::string::npos);
    EXPECT_NE(html.find("<title>学科简介</title>"), std::string::npos);
}
