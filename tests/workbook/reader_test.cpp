// The workbook reader on workbooks of every source: written by openpyxl in the test, made by
// hand for what openpyxl never writes, and saved by LibreOffice Calc (committed fixtures).
#include "books.h"

#include <cstdlib>

using books::book;
using books::dumpof;
using books::sharedstrings;
using books::styles;
using books::worksheet;
using books::zip;

namespace {

// Opens the workbook at `path` and dumps the named sheet with `dump`'s second argument set to
// true. A `workbook::Error` is caught and its message returned instead, so one string comparison
// checks either a dump or an error text. Exceptions of any other type still propagate and fail the
// test.
std::string dumpfile(const std::string& path, const std::string& sheet = "") {
    try {
        return workbook::dump(workbook::open(path)->sheet(sheet), true);
    } catch (const workbook::Error& e) {
        return e.what();
    }
}

// Each sheet name is followed by ";", so a book with sheets a and b gives "a;b;". A book with no
// sheets gives "".
std::string sheetsof(const std::string& path) {
    std::string out;
    const auto book = workbook::open(path);
    for (const std::string& n : book->sheetnames())
        out += n + ";";
    return out;
}

// Builds one inline-string cell. The text is inserted without escaping, so callers must pass text
// that is already valid XML.
std::string inl(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

} // namespace

// ---- workbooks written by openpyxl ----------------------------------------------------------

class OpenpyxlBooks : public ::testing::Test {
protected:
    // Runs the generator script once for the whole suite and writes every workbook into one
    // temporary directory. `made_` records only whether the command exited with status zero.
    static void SetUpTestSuite() {
        dir_ = new books::TempDir;
        const std::string cmd = std::string(RAVEL_PYTHON) + " " + RAVEL_SOURCE + "/make_books.py " + dir_->path;
        made_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() { delete dir_; }
    // Any non-zero exit of the generator skips each test rather than failing it, whatever the
    // actual cause.
    void SetUp() override {
        if (!made_) GTEST_SKIP() << "python3-openpyxl is not installed";
    }
    static books::TempDir* dir_;
    static bool made_;
};
// Stays null until `SetUpTestSuite`; `TearDownTestSuite` deletes it.
books::TempDir* OpenpyxlBooks::dir_ = nullptr;
bool OpenpyxlBooks::made_ = false;

// Each dump line is a row number followed by tab-separated cells, each tagged with its kind (s, n,
// d, b, f). Empty cells keep their tab, and rows with no cells (4, 6) are left out. Merged ranges
// follow as MERGE lines. "0012" stays a string, 0.3 stays a number despite its percent format, and
// the embedded line break appears escaped as \n.
TEST_F(OpenpyxlBooks, ValuesAreReadAsStoredNotAsShown) {
    // percent and thousands formats show other texts; the stored value is what counts
    EXPECT_EQ(dumpfile(dir_->file("kinds.xlsx")),
              "1\ts:序号\ts:名称\ts:时间\ts:经费\ts:是否\ts:说明\n"
              "2\tn:1\ts:北京大学\td:2007-05-01\tn:0.3\tb:TRUE\ts:0012\n"
              "3\tn:2\ts:  带空格  \td:2008-03-04 05:06:07\tn:1234567.5\tb:FALSE\tf:A2+1\n"
              "5\tn:4\t\td:1900-03-01\tn:100000000000000000000\t\ts:行\\n二\n"
              "7\t\t\t\t\t\t\tn:-0.000001\n"
              "8\ts:合并\n"
              "MERGE A8:A9\nMERGE B8:C8\n");
}

TEST_F(OpenpyxlBooks, SheetsInOrderWithoutChartSheetsAndByName) {
    // The chart sheet is not listed. Asking for it by name later yields the not-found message
    // through `dumpfile`'s catch.
    EXPECT_EQ(sheetsof(dir_->file("kinds.xlsx")), "清单;第二页;");
    EXPECT_EQ(dumpfile(dir_->file("kinds.xlsx"), "第二页"), "2\t\ts:第二\n");
    EXPECT_EQ(dumpfile(dir_->file("kinds.xlsx"), "图表"), "没有名为“图表”的工作表");
}

TEST_F(OpenpyxlBooks, DateSystemsAndIsoCells) {
    // mac1904.xlsx uses the 1904 date system, so its first serial starts from 1904-01-01. iso.xlsx
    // stores its dates as ISO text instead of serials.
    EXPECT_EQ(dumpfile(dir_->file("mac1904.xlsx")), "1\td:1904-01-01\td:2009-12-31\n");
    EXPECT_EQ(dumpfile(dir_->file("iso.xlsx")), "1\td:2009-05-01\td:2009-05-01 08:30:00\n");
}

// ---- workbooks made by hand -------------------------------------------------------------------

struct HandCase {
    // Attached to the failure message so a failing case can be identified.
    const char* name;
    // The package's parts, which `zip` turns into an archive.
    books::Parts parts;
    std::string expected;
};

TEST(HandMadeBooks, WhatOpenpyxlNeverWrites) {
    // Judging by the expected dump, a cell's s attribute picks the format id at that position in
    // this list. So s=1 is built-in 14, s=2 is the custom year-month code, s=3 is built-in 10 (a
    // number), s=4 is [h]:mm, s=5 is quoted text "Day", and s=6 is a colour code. The format codes
    // are XML attribute values, hence &quot;.
    const std::string datestyles = styles({0, 14, 164, 10, 165, 166, 167},
                                          {{"164", "yyyy&quot;年&quot;m&quot;月&quot;"},
                                           {"165", "[h]:mm"},
                                           {"166", "&quot;Day&quot; 0"},
                                           {"167", "[Red]0.0;[Blue]\\-0.0"}});
    std::vector<HandCase> cases;
    // A row without r takes the next row number and a cell without r takes the next column. The
    // empty `<row/>` is row 2 and is not dumped. The cell after C3 becomes D3, and r="7" jumps
    // ahead.
    cases.push_back({"rows and cells without r",
                     book(worksheet("<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
                                    "<row/><row><c r=\"C3\"><v>3</v></c><c><v>4</v></c></row>"
                                    "<row r=\"7\"><c r=\"B7\"><v>5</v></c></row>")),
                     "1\ts:a\tn:2\n3\t\t\tn:3\tn:4\n7\t\tn:5\n"});
    // Rich-text runs are concatenated while phonetic runs and phoneticPr are left out.
    // _x000D__x000A_ becomes CR LF, and _x005F_ stands for a literal underscore, so
    // "_x005F_x0041_" leaves "_x0041_". Two surrogate escapes combine into one emoji, and a
    // preserved single space is kept.
    cases.push_back(
        {"shared strings: runs joined, phonetic runs dropped, escapes decoded",
         book(worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                        "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"),
              sharedstrings({"<r><t>北京</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">大学 </t></r>"
                             "<rPh sb=\"0\" eb=\"2\"><t>ペキン</t></rPh><phoneticPr fontId=\"1\"/>",
                             "<t>a_x000D__x000A_b_x005F_x0041_</t>", "<t>_xD83D__xDE00_</t>",
                             "<t xml:space=\"preserve\"> </t>"})),
         "1\ts:北京大学 \ts:a\\r\\nb_x0041_\ts:😀\ts: \n"});
    // t="str" and t="e" show their cached values, and t="b" with 0 is FALSE. A formula without a
    // value dumps as f: followed by its text. A formula with a value shows the value (G1 gives
    // n:2), and a styled cell with no value is empty.
    cases.push_back(
        {"formula strings, errors, booleans, formulas without a value",
         book(worksheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
                        "<c r=\"B1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"C1\" t=\"b\"><v>0</v></c>"
                        "<c r=\"D1\"><f>A1+1</f></c><c r=\"E1\" s=\"1\"/>" +
                        inl("F1", "内联") + "<c r=\"G1\"><f>1+1</f><v>2</v></c></row>")),
         "1\ts:xy\te:#DIV/0!\tb:FALSE\tf:A1+1\t\ts:内联\tn:2\n"});
    // In the 1900 system serial 60 is the nonexistent 1900-02-29, between 59 (Feb 28) and 61 (Mar
    // 1). Serial 39448.5 is noon on 2008-01-01. Number, quoted-text and colour formats stay
    // numbers. The value 3000000 lies past the last representable date and stays a number. s=9
    // lies beyond the style list and gives a plain number.
    cases.push_back({"dates by built-in and custom formats, the 1900 system's false leap day",
                     book(worksheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>59</v></c><c r=\"B1\" s=\"1\"><v>60</v></c>"
                                    "<c r=\"C1\" s=\"1\"><v>61</v></c><c r=\"D1\" s=\"2\"><v>39448.5</v></c>"
                                    "<c r=\"E1\" s=\"3\"><v>0.125</v></c><c r=\"F1\" s=\"4\"><v>1.5</v></c>"
                                    "<c r=\"G1\" s=\"5\"><v>5</v></c><c r=\"H1\" s=\"6\"><v>7</v></c>"
                                    "<c r=\"I1\" s=\"1\"><v>3000000</v></c><c r=\"J1\" s=\"9\"><v>8</v></c></row>"),
                          "", datestyles),
                     "1\td:1900-02-28\td:1900-02-29\td:1900-03-01\td:2008-01-01 12:00:00\tn:0.125"
                     "\td:1900-01-01 12:00:00\tn:5\tn:7\tn:3000000\tn:8\n"});
    // date1904="1" makes serial 0 equal 1904-01-01. For ISO cells the Z suffix and the fractional
    // seconds do not appear in the dump.
    cases.push_back({"the 1904 system and ISO cells",
                     book(worksheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c>"
                                    "<c r=\"B1\" t=\"d\"><v>2009-05-01T00:00:00Z</v></c>"
                                    "<c r=\"C1\" t=\"d\"><v>2009-05-01T08:30:00.000</v></c></row>"),
                          "", styles({0, 14}), "<workbookPr date1904=\"1\"/>"),
                     "1\td:1904-01-01\td:2009-05-01\td:2009-05-01 08:30:00\n"});
    // Values are rounded to 15 significant digits and printed without an exponent. So
    // 0.30000000000000004 becomes 0.3, 1E-7 becomes 0.0000001, and the 18-digit integer becomes
    // 123456789012346000. Also -0 prints as 0, whitespace around 42 is ignored, and 2.5e3 prints
    // as 2500.
    cases.push_back({"numbers: 15 significant digits, no exponent",
                     book(worksheet("<row r=\"1\"><c r=\"A1\"><v>0.30000000000000004</v></c><c r=\"B1\"><v>1E-7</v></c>"
                                    "<c r=\"C1\"><v>-0</v></c><c r=\"D1\"><v>123456789012345678</v></c>"
                                    "<c r=\"E1\" t=\"n\"><v> 42 </v></c><c r=\"F1\"><v>2.5e3</v></c></row>")),
                     "1\tn:0.3\tn:0.0000001\tn:0\tn:123456789012346000\tn:42\tn:2500\n"});
    // B1:C1 is reported although no cell lies in it, while D4 and D4:D4 span one cell and are not
    // reported. The huge dimension does not add rows: only row 5 is dumped.
    cases.push_back({"merged ranges; a one-cell merge merges nothing; dimension sizes nothing",
                     book(worksheet("<row r=\"5\">" + inl("A5", "x") + "</row>",
                                    "<mergeCells><mergeCell ref=\"A5:A6\"/><mergeCell ref=\"B1:C1\"/>"
                                    "<mergeCell ref=\"D4\"/><mergeCell ref=\"D4:D4\"/></mergeCells>",
                                    "<dimension ref=\"A1:XFD1048576\"/>")),
                     "5\ts:x\nMERGE A5:A6\nMERGE B1:C1\n"});
    {
        // prefixed elements, an absolute relationship target and a workbook elsewhere
        books::Parts p = book("");
        *books::part(p, "_rels/.rels") = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                                     "package/2006/relationships\"><Relationship Id=\"a\" Type=\"") +
                                         books::kRels + "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
        // The default workbook parts are removed so that the only workbook is the one reached
        // through the absolute /book/main.xml target.
        books::drop(p, "xl/workbook.xml");
        books::drop(p, "xl/_rels/workbook.xml.rels");
        books::drop(p, "xl/worksheets/sheet1.xml");
        // The elements use the x: prefix and the relationship id uses rr:. The reader must
        // therefore match namespaces, not literal prefixes.
        p.emplace_back("book/main.xml", std::string("<x:workbook xmlns:x=\"") + books::kMain + "\" xmlns:rr=\"" +
                                            books::kRels + "\"><x:sheets><x:sheet name=\"表\" rr:id=\"s\"/>"
                                                           "</x:sheets></x:workbook>");
        // The target is relative to book/, with ./ and .. segments and %31 percent-encoding '1'.
        // It must resolve to book/data/s1.xml.
        p.emplace_back("book/_rels/main.xml.rels",
                       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                   "relationships\"><Relationship Id=\"s\" Type=\"") +
                           books::kRels + "/worksheet\" Target=\"./sheets/../data/s%31.xml\"/></Relationships>");
        p.emplace_back("book/data/s1.xml", std::string("<x:worksheet xmlns:x=\"") + books::kMain +
                                               "\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\">"
                                               "<x:is><x:t>p</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>");
        cases.push_back({"prefixed elements, absolute and relative targets", p, "2\t\ts:p\n"});
    }
    // Each case is zipped and dumped, and its name is printed beside any mismatch.
    for (const HandCase& c : cases)
        EXPECT_EQ(dumpof(zip(c.parts)), c.expected) << c.name;
}

// ---- LibreOffice Calc's files -------------------------------------------------------------------

TEST(CalcFixtures, XlsxAndXlsSavedByLibreOffice) {
    // Rows 1 to 3 read the same from both fixtures, so they are shared. Row 3 holds a date with a
    // time of day and a fraction stored as a number.
    const std::string header = "1\ts:序号\ts:专著名称或发明专利名称\ts:作者（*）\ts:出版或授权时间\t"
                               "s:出版单位及ISBN号或专利号\ts:册数\n"
                               "2\tn:1\ts:高维数据的统计推断\ts:王五(1)\td:2007-06-01\ts:科学出版社 ISBN 978-7-03\tn:1200\n"
                               "3\tn:2\ts:一种图像压缩方法\ts:赵六(2)\td:2008-11-30 14:05:00\ts:ZL200810012345.6\tn:0.125\n";
    // Only the .xlsx keeps the formula's error result, the boolean, the date in row 6 and the
    // A5:A6 merge.
    EXPECT_EQ(dumpfile(std::string(RAVEL_FIXTURES) + "/calc.xlsx"),
              header + "4\tn:3\ts:并行计算导论\ts:钱七\td:2009-12-31\ts:高等教育出版社\te:#DIV/0!\n"
                       "5\tn:4\ts:上册\tb:TRUE\n6\t\ts:下册\t\td:2007-06-02\nMERGE A5:A6\n");
    // libfreexl gives neither formula results nor booleans, and .xls keeps no merges we read
    EXPECT_EQ(dumpfile(std::string(RAVEL_FIXTURES) + "/calc.xls"),
              header + "4\tn:3\ts:并行计算导论\ts:钱七\td:2009-12-31\n5\tn:4\ts:上册\n6\t\ts:下册\n");
    // Both sheets of the .xls are listed in workbook order.
    EXPECT_EQ(sheetsof(std::string(RAVEL_FIXTURES) + "/calc.xls"), "专著;说明;");
    EXPECT_EQ(dumpfile(std::string(RAVEL_FIXTURES) + "/calc.xls", "说明"), "1\ts:第二张工作表\n");
}

TEST(CalcFixtures, ContentDecidesBetweenXlsxAndXls) {
    books::TempDir dir;
    // The extensions are swapped, so opening still succeeds only if the format is chosen from the
    // bytes. The upper-case .XLSX also shows that the extension check ignores case.
    books::writefile(dir.file("renamed.xls"), books::readfile(std::string(RAVEL_FIXTURES) + "/calc.xlsx"));
    books::writefile(dir.file("renamed.XLSX"), books::readfile(std::string(RAVEL_FIXTURES) + "/calc.xls"));
    EXPECT_EQ(sheetsof(dir.file("renamed.xls")), "专著;说明;");
    EXPECT_EQ(sheetsof(dir.file("renamed.XLSX")), "专著;说明;");
}

// ---- comma-separated text -----------------------------------------------------------------------

TEST(CsvBooks, EncodingsQuotingAndTheSheetName) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // CRLF-terminated line in GBK, whose second field is quoted because it contains a comma.
    const std::string gbk = "\xB1\xB1\xBE\xA9,\"\xB4\xF3,\xD1\xA7\"\r\n"; // 北京,"大,学"
    // Every CSV cell dumps as a string, even 1. The UTF-8 mark is dropped and doubled quotes
    // collapse to one. The blank line counts as row 3 without being dumped. A quoted field keeps
    // its CR LF across lines, and leading empty fields keep their tabs. A quote inside an unquoted
    // field is kept literally. Undecodable bytes and UTF-16 give the encoding message, and an open
    // quote at end of file gives the damaged-file message.
    const std::vector<Case> cases = {
        {"UTF-8 with its mark, RFC 4180 quoting",
         "\xEF\xBB\xBF序号,名称\r\n1,\"北京,\"\"大学\"\"\"\r\n\r\n3,\"两\r\n行\"\n,,末\n",
         "1\ts:序号\ts:名称\n2\ts:1\ts:北京,\"大学\"\n4\ts:3\ts:两\\r\\n行\n5\t\t\ts:末\n"},
        {"UTF-8 without its mark, no final line break, a stray quote kept", "a,b\"c\n\"x\"",
         "1\ts:a\ts:b\"c\n2\ts:x\n"},
        {"GBK", gbk, "1\ts:北京\ts:大,学\n"},
        {"neither UTF-8 nor GBK", "a,\xFF\xFE\n", "不能正确读取该文件：无法识别文件的文字编码"},
        {"UTF-16", std::string("\xFF\xFE" "a\0,\0", 6), "不能正确读取该文件：无法识别文件的文字编码"},
        {"an unterminated quote", "a,\"b\n", "不能正确读取该文件：文件已损坏"},
    };
    books::TempDir dir;
    for (const Case& c : cases) {
        // Each case overwrites the same file, whose extension is upper case.
        books::writefile(dir.file("列表.CSV"), c.bytes);
        EXPECT_EQ(dumpfile(dir.file("列表.CSV")), c.expected) << c.name;
    }
    // A CSV's only sheet is named after the file without its extension.
    books::writefile(dir.file("列表.csv"), "x\n");
    EXPECT_EQ(sheetsof(dir.file("列表.csv")), "列表;");
}

// ---- names and texts ----------------------------------------------------------------------------

TEST(WorkbookNames, OnlyXlsxXlsAndCsvAreWorkbooks) {
    // The extension check ignores letter case and accepts a directory part and a non-ASCII stem.
    for (const char* ok : {"a.xlsx", "A.XLSX", "b.xls", "c.Csv", "/d/文件.xls"})
        EXPECT_TRUE(workbook::isworkbookname(ok)) << ok;
    // The name must end in one of the three extensions, and a name that is only a dot and an
    // extension (".xls", "/d/.xls") is refused.
    for (const char* bad : {"a.xlsx.bak", "a.xlsm", "xls", ".xls", "/d/.xls", "a.XLS.txt", "a.txt"})
        EXPECT_FALSE(workbook::isworkbookname(bad)) << bad;
    // A name that is not a workbook name gives its message before the file is touched. A missing
    // .xlsx gives `kCannotOpen`.
    EXPECT_EQ(dumpfile("/nowhere/a.txt"), "请选择合法的excel文件");
    EXPECT_EQ(dumpfile("/nowhere/a.xlsx"), workbook::kCannotOpen);
}

TEST(CellTexts, ReferencesNumbersAndDates) {
    // Column numbers start at 1 and use letters with no zero digit, so 27 is AA and 16384 (XFD) is
    // the last column.
    EXPECT_EQ(workbook::columnname(1), "A");
    EXPECT_EQ(workbook::columnname(27), "AA");
    EXPECT_EQ(workbook::columnname(16384), "XFD");
    int row = 0, column = 0;
    bool big = false;
    // Lower-case letters are accepted.
    EXPECT_TRUE(workbook::parsecellref("xfd1048576", row, column));
    EXPECT_EQ(row, 1048576);
    EXPECT_EQ(column, 16384);
    // `big` is set when the reference is well formed but lies past column 16384 or row 1048576.
    EXPECT_FALSE(workbook::parsecellref("XFE1", row, column, &big));
    EXPECT_TRUE(big);
    EXPECT_FALSE(workbook::parsecellref("A1048577", row, column, &big));
    EXPECT_TRUE(big);
    // `big` is still true from the previous call here, so expecting false shows that malformed
    // references reset it.
    for (const char* bad : {"", "A", "1", "A0", "1A", "A1B", "A-1"}) {
        EXPECT_FALSE(workbook::parsecellref(bad, row, column, &big)) << bad;
        EXPECT_FALSE(big) << bad;
    }
    // 1/3 shows how rounding to 15 significant digits is applied.
    EXPECT_EQ(workbook::formatnumber(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(workbook::formatnumber(-1234.5), "-1234.5");
    std::string d;
    // 2958465 is 9999-12-31. The fraction .99999 of a day is 86399.1 seconds, which gives
    // 23:59:59. The serial 2958466 and negative serials cannot be converted and return false.
    EXPECT_TRUE(workbook::serialdate(2958465.99999, false, d));
    EXPECT_EQ(d, "9999-12-31 23:59:59");
    EXPECT_FALSE(workbook::serialdate(2958466, false, d));
    EXPECT_FALSE(workbook::serialdate(-1, false, d));
    // These count as date formats: date and time tokens, a locale prefix, quoted literal text next
    // to date tokens, and elapsed-time brackets.
    for (const char* date : {"yyyy-mm-dd", "m/d/yy", "[$-409]h:mm AM/PM", "yyyy\"年\"m\"月\"", "[ss]"})
        EXPECT_TRUE(workbook::isdateformat(date)) << date;
    // Letters inside quotes or colour brackets do not make a format a date, and neither do
    // exponents or @.
    for (const char* number : {"General", "0.00%", "#,##0", "\"Day\" 0", "[Red]0.0", "0.00E+00", "@", "0;\"-\"d"})
        EXPECT_FALSE(workbook::isdateformat(number)) << number;
}
