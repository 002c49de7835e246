// Documents written here open in python-docx with their text, tables, bookmarks and
// protection; documents written by python-docx open here.
#include "docfixture.h"

#include <gtest/gtest.h>

using namespace doctest;

namespace {

// Writes the script to the temp directory and runs it with the configured interpreter; stderr is
// merged into the output so a traceback shows in assertion messages, and status receives the exit
// status.
std::string python(const TempDir& dir, const std::string& script, int* status) {
    const std::string file = dir.file("script.py");
    writeFile(file, script);
    // The path is wrapped in single quotes for the shell, so it must not contain one itself.
    return run(std::string(RAVEL_SYSTEM_PYTHON) + " '" + file + "' 2>&1", status);
}

} // namespace

TEST(Interop, PythonDocxReadsOurDocuments) {
    if (!havePython()) GTEST_SKIP() << "python3-docx missing";
    TempDir dir;
    // The tab and the newline in the text are printed by the script as <TAB> and | so a whole cell
    // fits on one output line.
    auto d = narrative("xkjj", "本学科创建于1952年，\t设有3个方向。\n第二段");
    auto p = d.table(1).cell(1, 1).node().child("w:p");
    // Prepended so the start marker precedes the paragraph's content and the end marker follows
    // it.
    auto bs = p.prepend_child("w:bookmarkStart");
    bs.append_attribute("w:id") = "7";
    bs.append_attribute("w:name") = "title";
    p.append_child("w:bookmarkEnd").append_attribute("w:id") = "7";
    // The new row gets index 3, and the next line fills its single cell.
    d.table(1).insertRowBelow(2);
    d.table(1).cell(3, 1).setText("附加行");
    d.setHeaderText("版本号：SH00007");
    d.protect(doc::Protection::ReadOnly, "pw", 1000);
    d.save(dir.file("ours.docx"));
    int status = 0;
    const std::string out = python(dir, R"(
import docx
d = docx.Document(')" + dir.file("ours.docx") + R"(')
t = d.tables[0]
print('rows', len(t.rows))
for r in t.rows:
    print('cell', r.cells[0].text.replace('\t', '<TAB>').replace('\n', '|'))
ns = {'w': 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'}
print('bookmarks', ','.join(d.element.body.xpath('.//w:bookmarkStart/@w:name')))
print('protection', ','.join(d.settings.element.xpath('w:documentProtection/@w:edit')))
print('header', d.sections[0].header.paragraphs[0].text)
)", &status);
    // The exit status is checked first, with the output attached, so a Python failure is shown
    // instead of a chain of missing lines.
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("rows 3"), std::string::npos) << out;
    EXPECT_NE(out.find("cell 学科简介"), std::string::npos) << out;
    EXPECT_NE(out.find("cell 本学科创建于1952年，<TAB>设有3个方向。|第二段"), std::string::npos) << out;
    EXPECT_NE(out.find("cell 附加行"), std::string::npos) << out;
    EXPECT_NE(out.find("bookmarks title"), std::string::npos) << out;
    EXPECT_NE(out.find("protection readOnly"), std::string::npos) << out;
    EXPECT_NE(out.find("header 版本号：SH00007"), std::string::npos) << out;
}

TEST(Interop, WeReadPythonDocxDocuments) {
    if (!havePython()) GTEST_SKIP() << "python3-docx missing";
    TempDir dir;
    int status = 0;
    const std::string out = python(dir, R"(
import docx
from docx.shared import Pt
d = docx.Document()
d.add_paragraph('第一段 first paragraph')
p = d.add_paragraph()
r = p.add_run('加粗')
r.bold = True
r.font.size = Pt(14)
t = d.add_table(rows=2, cols=3)
t.style = 'Table Grid'
t.cell(0, 0).merge(t.cell(0, 1))
t.cell(0, 0).text = '合并'
t.cell(0, 2).text = 'C'
t.cell(1, 0).text = 'x'
t.cell(1, 2).text = 'z'
for i in range(120):
    d.add_paragraph('长文本' * 40)
d.save(')" + dir.file("theirs.docx") + R"(')
)", &status);
    ASSERT_EQ(status, 0) << out;
    auto d = doc::Document::open(dir.file("theirs.docx"));
    const std::string text = d.text();
    // rfind at position 0 equal to 0 means the text starts with the two paragraphs, joined by
    // "\n".
    EXPECT_EQ(text.rfind("第一段 first paragraph\n加粗\n", 0), 0u) << text.substr(0, 80);
    ASSERT_EQ(d.tableCount(), 1);
    auto t = d.table(1);
    EXPECT_EQ(t.rowCount(), 2);
    // The script merged its cells (0,0) and (0,1), so row 1 holds two cells across three grid
    // columns.
    EXPECT_EQ(t.cellCount(1), 2); // the merged cell is one cell
    EXPECT_EQ(t.cell(1, 1).gridSpan(), 2);
    EXPECT_EQ(t.cell(1, 1).text(), "合并");
    // Row 2 has no merge, so cell 3 is the script's cell (1, 2).
    EXPECT_EQ(t.cell(2, 3).text(), "z");
    // Worked sum: the first paragraph counts 3 + 2, the bold run 2, the table's four cells 2 + 1 +
    // 1 + 1, and 120 paragraphs of 120 characters each 120, so each of these characters counts as
    // a word.
    EXPECT_EQ(d.wordCount(), 5 + 2 + 5 + 120 * 120);
    doc::Layout layout(d);
    EXPECT_GT(layout.pageCount(), 3);
    layout.writePdf(dir.file("theirs.pdf"));
    // The PDF written from the layout must have exactly the page count the layout reports.
    EXPECT_EQ(pdfPages(dir.file("theirs.pdf")), layout.pageCount());
    // Edited here and read back there.
    t.cell(2, 1).setText("改过");
    // Overwrites the file the script wrote, so the script below reads the edited version.
    d.save(dir.file("theirs.docx"));
    const std::string back = python(dir, R"(
import docx
d = docx.Document(')" + dir.file("theirs.docx") + R"(')
print(d.tables[0].cell(1, 0).text, d.paragraphs[1].runs[0].bold)
)", &status);
    // The script's cell(1, 0) counts from 0 and is this test's cell (2, 1); the bold flag on
    // paragraph 1's run must survive the save, printing "改过 True".
    EXPECT_EQ(status, 0) << back;
    EXPECT_NE(back.find("改过 True"), std::string::npos) << back;
}
