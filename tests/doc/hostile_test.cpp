// Hostile documents: each is refused with its message or laid out, quickly, in bounded memory
// and without a signal. Every case runs in a process of its own (one test each), so the peak
// memory reported is the case's own.
#include "hostiledocs.h"
#include "docfixture.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <ctime>
#include <functional>

using namespace hostile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlower = 4; // sanitized builds run slower and keep freed memory a while
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSlower = 4;
#else
constexpr double kSlower = 1;
#endif
#else
constexpr double kSlower = 1;
#endif

enum class Outcome { Refused, LaidOut };

struct Case {
    const char* name;
    std::function<std::string()> make;
    Outcome outcome;
    const char* message = ""; // part of the refusal
    int minPages = 1, maxPages = 1;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const char* kNested = "嵌套层次过深";

std::string bigGrid() {
    return "<w:tbl><w:tblGrid>" + times(R"(<w:gridCol w:w="100"/>)", 100000) + "</w:tblGrid><w:tr>" +
           times("<w:tc><w:p/></w:tc>", 10000) + "</w:tr></w:tbl>";
}

std::string mergedRows() {
    const std::string first = times(R"(<w:tc><w:tcPr><w:vMerge w:val="restart"/></w:tcPr><w:p/></w:tc>)", 200);
    const std::string next = times(R"(<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>)", 200);
    return "<w:tbl><w:tblGrid>" + times(R"(<w:gridCol w:w="100"/>)", 63) + "</w:tblGrid><w:tr>" + first +
           "</w:tr>" + times("<w:tr>" + next + "</w:tr>", 199) + "</w:tbl>";
}

std::string hugeValues() {
    const std::string big = "1e300";
    return R"(<w:p><w:pPr><w:spacing w:before=")" + big + R"(" w:after=")" + big + R"(" w:line=")" + big +
           R"(" w:lineRule="auto"/><w:ind w:left="-)" + big + R"(" w:right=")" + big + R"(" w:firstLine=")" +
           big + R"("/></w:pPr><w:r><w:rPr><w:sz w:val=")" + big + R"("/></w:rPr><w:t>x</w:t></w:r></w:p>)" +
           R"(<w:tbl><w:tblPr><w:tblInd w:w="-)" + big + R"("/><w:tblBorders><w:top w:val="single" w:sz=")" + big +
           R"("/></w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=")" + big +
           R"("/></w:tblGrid><w:tr><w:trPr><w:trHeight w:val=")" + big +
           R"(" w:hRule="exact"/></w:trPr><w:tc><w:tcPr><w:tcMar><w:left w:w=")" + big +
           R"("/></w:tcMar></w:tcPr><w:p/></w:tc></w:tr></w:tbl>)";
}

const Case kCases[] = {
    // nesting: refused as the part is read, before anything walks the tree
    {"TablesNested6343Deep",
     [] { return docx(nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 6343, "<w:p/>")); },
     Outcome::Refused, kNested},
    {"HyperlinksNested100000Deep",
     [] { return docx("<w:p>" + nest("<w:hyperlink>", "</w:hyperlink>", 100000, "<w:r><w:t>x</w:t></w:r>") + "</w:p>"); },
     Outcome::Refused, kNested},
    {"ContentControlsNested50000Deep",
     [] { return docx(nest("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", 50000, "<w:p/>")); },
     Outcome::Refused, kNested},
    {"RunsInSmartTagsAndInsertions100000Deep",
     [] { return docx("<w:p>" + nest("<w:smartTag><w:ins>", "</w:ins></w:smartTag>", 50000, "<w:r><w:t>x</w:t></w:r>") + "</w:p>"); },
     Outcome::Refused, kNested},
    {"CustomXmlBlocksNested50000Deep",
     [] { return docx(nest("<w:customXml>", "</w:customXml>", 50000, "<w:p/>")); },
     Outcome::Refused, kNested},
    {"TablesNested40Deep",
     [] { return docx(nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 40, "<w:p/>") + "<w:p/>"); },
     Outcome::Refused, doc::kTooComplex},
    // a page header that cannot be read is left out, as a broken one always was
    {"PageHeaderNested100000Deep",
     [] { return docx(para("x"), kSect, "<w:p>" + nest("<w:hyperlink>", "</w:hyperlink>", 100000, "") + "</w:p>"); },
     Outcome::LaidOut},

    // counts from the file, capped before anything is sized from them
    {"CellSpanning300MillionColumns",
     [] { return docx(R"(<w:tbl><w:tblGrid><w:gridCol w:w="1000"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:gridSpan w:val="300000000"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl><w:p/>)"); },
     Outcome::LaidOut},
    {"GridBeforeAndSpansAtIntMax",
     [] {
         return docx(R"(<w:tbl><w:tblGrid><w:gridCol w:w="1000"/></w:tblGrid><w:tr><w:trPr><w:gridBefore w:val="2147483647"/><w:gridAfter w:val="2147483647"/></w:trPr>)" +
                     times(R"(<w:tc><w:tcPr><w:gridSpan w:val="2147483647"/><w:vMerge w:val="restart"/></w:tcPr><w:p/></w:tc>)", 3) +
                     R"(</w:tr><w:tr><w:trPr><w:gridBefore w:val="-2147483648"/></w:trPr>)" +
                     times(R"(<w:tc><w:tcPr><w:gridSpan w:val="99999999999999999999"/><w:vMerge/></w:tcPr><w:p/></w:tc>)", 3) +
                     "</w:tr></w:tbl><w:p/>");
     },
     Outcome::LaidOut},
    {"HundredThousandGridColumnsTenThousandCells", [] { return docx(bigGrid() + "<w:p/>"); },
     Outcome::LaidOut, "", 1, 1},
    {"TwoHundredRowsMergedInTwoHundredCells", [] { return docx(mergedRows() + "<w:p/>"); },
     Outcome::LaidOut, "", 1, 20},
    {"LengthsAndSizesFarBeyondTheFormat", [] { return docx(hugeValues() + "<w:p/>"); },
     Outcome::LaidOut, "", 1, 10},

    // the layout's bounds as a whole
    {"TwoHundredThousandParagraphs", [] { return docx(times("<w:p/>", 200000)); },
     Outcome::Refused, doc::kTooComplex},
    {"ParagraphOfThreeHundredThousandRuns",
     [] { return docx("<w:p>" + times("<w:r><w:t>x</w:t></w:r>", 300000) + "</w:p>"); },
     Outcome::Refused, doc::kTooComplex},
    {"MoreTextThanALayoutTakes",
     [] { return docx(times(para(std::string(100000, 'a') + " "), 12)); },
     Outcome::Refused, doc::kTooComplex},
    {"FiveThousandPageBreaks",
     [] { return docx("<w:p>" + times(R"(<w:r><w:br w:type="page"/><w:t>x</w:t></w:r>)", 5000) + "</w:p>"); },
     Outcome::Refused, doc::kTooComplex},
    {"LongPageHeaderOnNineHundredPages",
     [] {
         return docx("<w:p>" + times(R"(<w:r><w:br w:type="page"/></w:r>)", 900) + "</w:p>", kSect,
                     times(para("h"), 3000));
     },
     Outcome::Refused, doc::kTooComplex},

    // words longer than any line: broken at the page or cell width in linear time
    {"WordOf200000Letters", [] { return docx(para(std::string(200000, 'a'))); },
     Outcome::LaidOut, "", 30, 50},
    {"WordOf50000LettersInANarrowCell", [] { return docx(cell(para(std::string(50000, 'b')), 600) + "<w:p/>"); },
     Outcome::LaidOut, "", 100, 400},
    {"HundredThousandFullWidthCommas", [] { return docx(para(times("，", 100000))); },
     Outcome::LaidOut, "", 30, 60},

    // pages without room: refused, so no broken PDF can be written from them
    {"PageWidthInf", [] { return docx(para("x"), section("INF", "16838")); },
     Outcome::Refused, doc::kBadPage},
    {"PageHeightNaN", [] { return docx(para("x"), section("11906", "NaN")); },
     Outcome::Refused, doc::kBadPage},
    {"PageWidthNotANumber", [] { return docx(para("x"), section("wide", "16838")); },
     Outcome::Refused, doc::kBadPage},
    {"PageOf10To300Twips", [] { return docx(para("x"), section("11906", "1e300")); },
     Outcome::Refused, doc::kBadPage},
    {"NegativePageWidth", [] { return docx(para("x"), section("-11906", "16838")); },
     Outcome::Refused, doc::kBadPage},
    {"MarginsWiderThanThePage", [] { return docx(para("x"), section("11906", "16838", "6000", "6000")); },
     Outcome::Refused, doc::kBadPage},
    {"NegativeLeftMargin", [] { return docx(para("x"), section("11906", "16838", "-1800")); },
     Outcome::Refused, doc::kBadPage},

    // a part that would take ten times its size once parsed
    {"MainPartOf17MiB", [] { return docx(times("<w:p/>", (17 << 20) / 6)); },
     Outcome::Refused, "过大"},
};

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

class Hostile : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(Hostile, RefusedWithItsMessageOrLaidOutInBoundedTimeAndMemory) {
    const Case& c = GetParam();
    const std::string bytes = c.make();
    const std::clock_t start = std::clock();
    const doc::Verdict v = doc::verifyDocument(bytes);
    const double verifyCpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    // What else the programs do with a document that opens: its HTML (the summary sheet's
    // twin) and its text in an editor; neither may crash, either may refuse.
    try {
        const auto d = doc::Document::fromBytes(bytes);
        try {
            (void)d.toHtml();
        } catch (const doc::Error&) {
        }
        QTextDocument text;
        d.regionToTextDocument(d.editableRegion(), text);
        (void)d.headerText();
    } catch (const doc::Error&) {
    }
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    RecordProperty("verify_cpu_seconds", std::to_string(verifyCpu));
    RecordProperty("cpu_seconds", std::to_string(cpu));
    RecordProperty("peak_kib", std::to_string(peakKiB()));
    std::printf("%s: verified in %.3f s of CPU (%.3f s with HTML and editor), peak %ld KiB: %s\n",
                c.name, verifyCpu, cpu, peakKiB(),
                v.ok() ? ("pages " + std::to_string(v.pages)).c_str() : v.error.c_str());

    if (c.outcome == Outcome::Refused) {
        EXPECT_FALSE(v.ok());
        EXPECT_NE(v.error.find(c.message), std::string::npos) << v.error;
    } else {
        EXPECT_TRUE(v.ok()) << v.error;
        EXPECT_GE(v.pages, c.minPages);
        EXPECT_LE(v.pages, c.maxPages);
    }
    // Bounds against a return of what these documents once cost (14 s, 4 GiB), not timings.
    EXPECT_LT(cpu, 5 * kSlower);
    EXPECT_LT(peakKiB(), long(768 * 1024 * kSlower));
}

INSTANTIATE_TEST_SUITE_P(Documents, Hostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Overlong words are broken where the line is full, and nowhere else.
TEST(HostileLayout, OverlongWordsFillTheirLinesAndShortTextIsUntouched) {
    auto d = doc::Document::fromBytes(docx(para(std::string(20000, 'm'))));
    const doc::Layout long1(d);
    auto d2 = doc::Document::fromBytes(docx(para(std::string(40000, 'm'))));
    const doc::Layout long2(d2);
    // Twice the letters fill twice the pages (one page may be partly filled).
    EXPECT_NEAR(long2.pageCount(), 2 * long1.pageCount(), 1);
    // A text whose words all fit keeps the layout it had: one narrative page of words.
    auto words = doc::Document::fromBytes(docx(para(times("word ", 700))));
    EXPECT_EQ(doc::Layout(words).pageCount(), 1);
}

// The PDF of a document with sizes far beyond the format is whole, as poppler reads it.
TEST(HostileLayout, PdfOfExtremeSizesIsValid) {
    doctest::TempDir dir;
    auto d = doc::Document::fromBytes(docx(hugeValues() + para(std::string(20000, 'z'))));
    const doc::Layout layout(d);
    layout.writePdf(dir.file("x.pdf"));
    EXPECT_EQ(doctest::pdfPages(dir.file("x.pdf")), layout.pageCount());
}

// The check for documents from outside: counts for a good one, the message for a bad one.
TEST(HostileLayout, VerifyGivesCountsOrTheMessage) {
    const auto good = doc::verifyDocument(docx(para("词语 words")));
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.words, 3);
    EXPECT_EQ(good.pages, 1);
    const auto notZip = doc::verifyDocument("not a zip");
    EXPECT_FALSE(notZip.ok());
    EXPECT_EQ(notZip.pages, 0);
    doctest::TempDir dir;
    doctest::writeFile(dir.file("bad.docx"), docx(para("x"), section("INF", "1")));
    const auto bad = doc::verifyDocumentFile(dir.file("bad.docx"));
    EXPECT_EQ(bad.error, doc::kBadPage);
}
