// peldoc counts and prints as the programs do.
#include "../doc/docfixture.h"
#include "../doc/hostiledocs.h"
#include "client/flows/narrative/narrative.h"

#include <gtest/gtest.h>

#ifdef RAVEL_PELDOC
// Runs the peldoc tool as a child process. Exit status 0 means it succeeded, 3 means it is over
// the limit, 1 means the file cannot be read, and 2 means an unknown command.
TEST(Peldoc, CountsAndWritesThePdf) {
    doctest::TempDir dir;
    const std::string peldoc = RAVEL_PELDOC;
    auto ok = doctest::narrative("xkjj", doctest::cjk(100));
    ok.save(dir.file("p_xkjj.docx"));
    auto longer = doctest::narrative("xkfxjj", doctest::cjk(840));
    longer.save(dir.file("p_3_XKFXJJ.docx"));
    int status = 0;
    std::string out = doctest::run(peldoc + " count " + dir.file("p_xkjj.docx"), &status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // "words 104": the 100 characters plus four words from the document's heading.
    EXPECT_EQ(out, "words 104\npages 1\nlimit ok\n");
    out = doctest::run(peldoc + " count " + dir.file("p_3_XKFXJJ.docx"), &status);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // The upper-case "XKFXJJ" name is still read as a direction file with an 800 limit. 840 words
    // are over 830, so the exit status is 3.
    EXPECT_EQ(out, "words 840\npages 1\n超出了字数的限制，请把字数限制在800字以内！\n");
    out = doctest::run(peldoc + " pdf " + dir.file("p_xkjj.docx") + " " + dir.file("o.pdf"),
                       &status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "pages 1\n");
    EXPECT_EQ(doctest::pdfPages(dir.file("o.pdf")), 1);
    doctest::writeFile(dir.file("bad.docx"), "not a document");
    // The error text on stderr is discarded; only the exit status is checked.
    doctest::run(peldoc + " count " + dir.file("bad.docx") + " 2>/dev/null", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    doctest::run(peldoc + " frobnicate 2>/dev/null", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
#endif

#ifdef RAVEL_PELDOC
// A document that cannot be laid out: exit 1 with the reason, and the PDF target untouched.
TEST(Peldoc, RefusesWhatCannotBeLaidOut) {
    using namespace hostile;
    doctest::TempDir dir;
    const std::string peldoc = RAVEL_PELDOC;
    const std::pair<std::string, std::string> cases[] = {
        {docx(para("x"), section("INF", "16838")), doc::kBadPage},
        {docx(times("<w:p/>", 200000)), doc::kTooComplex},
        {docx(nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 6343, "<w:p/>")), "文档的嵌套层次过深"},
    };
    for (const auto& [bytes, message] : cases) {
        doctest::writeFile(dir.file("h_xkjj.docx"), bytes);
        // The PDF target is pre-filled with "old" to show that a refused document leaves it
        // untouched.
        doctest::writeFile(dir.file("o.pdf"), "old");
        for (const std::string& command : {" count " + dir.file("h_xkjj.docx"),
                                          " pdf " + dir.file("h_xkjj.docx") + " " + dir.file("o.pdf")}) {
            int status = 0;
            // Redirections apply left to right. Stderr goes to the captured pipe first, then
            // stdout goes to /dev/null, so only the error text is returned.
            const std::string err = doctest::run(peldoc + command + " 2>&1 >/dev/null", &status);
            EXPECT_EQ(WEXITSTATUS(status), 1) << command;
            EXPECT_NE(err.find(message), std::string::npos) << err;
        }
        EXPECT_EQ(doctest::readFile(dir.file("o.pdf")), "old");
    }
}
#endif
