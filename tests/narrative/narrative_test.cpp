// Narrative files, limits, the edit session, editing in place and the direction upgrade.
#include "common/installation.h"
#include "../doc/docfixture.h"
#include "../doc/hostiledocs.h"
#include "client/flows/narrative/wordedit.h"
#include "ui/scriptedport.h"

#include <QTextCursor>

#include <gtest/gtest.h>

using namespace narrative;
using doctest::cjk;
using doctest::readFile;

namespace {

// The same installation and scripted port as the GUI tests, without a db module, because no window
// is built.
struct Fixture {
    testing_install::Installation inst;
    ui::ScriptedPort port;
    ui::ScopedPort scoped{port};
    std::string docdir = inst.dir("xkworkdb/doc");
    std::string modeldir = RAVEL_MODELDB + std::string("/");

    // A narrative file of the kind whose own text is `text`.
    std::string make(Kind kind, const std::string& text, const std::string& name = {}) {
        // With no name given, the file name comes from `filename` with a fixed prefix, so each
        // kind gets its usual file name.
        const std::string file = name.empty() ? filename(kind, "2009_10001_0101_10_", "3") : name;
        // The last five characters (".docx") are cut from the template's name to get its stem, for
        // example "xkjj.docx" becomes "xkjj".
        auto d = doctest::narrative(templatename(kind).substr(0, templatename(kind).size() - 5), text);
        d.save(docdir + file);
        return docdir + file;
    }
};

// The template's own words, such as its heading, count toward the limit. Tests subtract them to
// place the total exactly.
int templateWords(Kind kind) {
    return doc::Document::open(RAVEL_MODELDB + std::string("/") + templatename(kind)).wordCount();
}

} // namespace

TEST(Narrative, NamesLimitsAndCaptions) {
    EXPECT_EQ(filename(Kind::Discipline, "2009_10001_0101_10_"), "2009_10001_0101_10_xkjj.docx");
    EXPECT_EQ(filename(Kind::Direction, "p_", "12"), "p_12_xkfxjj.docx");
    EXPECT_EQ(filename(Kind::Undergraduate, "p_"), "p_bkpyjj.docx");
    struct Case {
        const char* name;
        int limit;
        Kind kind;
    } cases[] = {
        {"p_xkjj.docx", 1000, Kind::Discipline},   {"P_XKJJ.DOC", 1000, Kind::Discipline},
        {"p_3_xkfxjj.docx", 800, Kind::Direction}, {"P_3_XKFXJJ.DOC", 800, Kind::Direction},
        {"p_bkpyjj.docx", 600, Kind::Undergraduate}, {"other.docx", 600, Kind::Undergraduate},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordlimit(c.name), c.limit) << c.name;
        EXPECT_EQ(kindof(c.name), c.kind) << c.name;
    }
    EXPECT_EQ(buttoncaption(Kind::Discipline), "填写学科简介");
    EXPECT_EQ(savecaption(Kind::Direction), "保存学科方向简介");
    EXPECT_EQ(savecaption(Kind::Undergraduate), "保存本科特点");
}

TEST(Narrative, MissingFilesComeFromTheirTemplates) {
    Fixture f;
    EXPECT_TRUE(ensurefile(Kind::Discipline, f.docdir, "p_xkjj.docx", f.modeldir));
    // A missing file is a byte-for-byte copy of its template.
    EXPECT_EQ(readFile(f.docdir + "p_xkjj.docx"), readFile(f.modeldir + "xkjj.docx"));
    // An existing file (in any letter case) is kept.
    doctest::writeFile(f.docdir + "P_BKPYJJ.DOCX", "mine");
    // Asked for the lower-case name, `ensurefile` finds the upper-case file and keeps its content
    // "mine".
    EXPECT_TRUE(ensurefile(Kind::Undergraduate, f.docdir, "p_bkpyjj.docx", f.modeldir));
    EXPECT_EQ(readFile(f.docdir + "P_BKPYJJ.DOCX"), "mine");
    // Without a template nothing is there to load.
    EXPECT_FALSE(ensurefile(Kind::Direction, f.docdir, "p_1_xkfxjj.docx", f.inst.dir("pic")));
    EXPECT_FALSE(std::filesystem::exists(f.docdir + "p_1_xkfxjj.docx"));
}

TEST(Narrative, LimitPlusThirtyWordsIsAcceptedOneMoreIsRefused) {
    for (Kind kind : {Kind::Discipline, Kind::Direction, Kind::Undergraduate}) {
        Fixture f;
        const std::string path = f.make(kind, "");
        const int limit = wordlimit(path);
        // Own text sized so that the total is exactly the limit plus the tolerance. For
        // Undergraduate, with its 9-word heading, 600 + 30 − 9 gives 621 characters.
        const int own = limit + kWordTolerance - templateWords(kind);
        WordEditSession s(path);
        ASSERT_TRUE(s.open());
        QTextCursor(&s.text()).insertText(QString::fromStdString(cjk(own)));
        // The tolerance is 30: a total of limit + 30 is still accepted.
        EXPECT_EQ(s.counts().words, limit + 30);
        EXPECT_EQ(s.counts().pages, 1);
        EXPECT_EQ(s.save(), WordEditSession::SaveResult::Saved) << path << f.port.report();
        EXPECT_TRUE(s.saved());
        EXPECT_EQ(doc::Document::open(path).wordCount(), limit + 30);

        QTextCursor c(&s.text());
        c.movePosition(QTextCursor::End);
        // One more character makes limit + 31, which is refused. The message names the limit
        // itself, not limit + 30.
        c.insertText(QStringLiteral("字"));
        // Read before saving so that the comparison proves a refused save writes nothing.
        const std::string before = readFile(path);
        EXPECT_EQ(s.save(), WordEditSession::SaveResult::Refused);
        EXPECT_EQ(f.port.messages(),
                  std::vector<std::string>{"超出了字数的限制，请把字数限制在" +
                                           std::to_string(limit) + "字以内！"});
        EXPECT_EQ(readFile(path), before) << "a refused text is not written";
    }
}

TEST(Narrative, MoreThanOnePageIsRefusedAndCountsMatchThePdf) {
    Fixture f;
    doctest::TempDir tmp;
    std::string shortLines;
    for (int i = 0; i < 36; ++i) shortLines += (i ? "\n" : "") + cjk(3);
    std::string fewLines;
    for (int i = 0; i < 20; ++i) fewLines += (i ? "\n" : "") + cjk(3);
    const std::string twoPages = f.make(Kind::Discipline, shortLines, "a_xkjj.docx");
    const std::string onePage = f.make(Kind::Discipline, fewLines, "b_xkjj.docx");
    for (const auto& [path, pages] : {std::pair{twoPages, 2}, std::pair{onePage, 1}}) {
        WordEditSession s(path);
        ASSERT_TRUE(s.open());
        const Counts c = s.counts();
        EXPECT_EQ(c.pages, pages) << path;
        // The layout of the session's current document, written as a PDF, has as many pages as the
        // session counted.
        doc::Layout(s.current()).writePdf(tmp.file("n.pdf"));
        EXPECT_EQ(doctest::pdfPages(tmp.file("n.pdf")), c.pages) << path;
    }
    WordEditSession s(twoPages);
    ASSERT_TRUE(s.open());
    // Two pages are refused with the one-page message alone, not with a word-count message.
    EXPECT_EQ(s.save(), WordEditSession::SaveResult::Refused);
    EXPECT_EQ(f.port.messages(), std::vector<std::string>{"请把内容限制在一页范围内！"});
}

// A narrative that cannot be laid out opens with the reason as its counts; saving refuses
// with it and writes nothing. One that cannot even be read is not opened, and says why.
TEST(Narrative, HostileDocumentsAreRefusedWithTheirMessage) {
    using namespace hostile;
    // An outer table with a grid column, so that the nested tables of the first case sit inside a
    // cell.
    const std::string inCell = "<w:tbl><w:tblGrid><w:gridCol w:w=\"8000\"/></w:tblGrid><w:tr><w:tc>";
    struct Case {
        const char* file;
        std::string bytes;
        std::string message;
        bool opens;
    } cases[] = {
        {"nested_xkjj.docx", docx(inCell + nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 40, "<w:p/>") + "<w:p/></w:tc></w:tr></w:tbl>"),
         doc::kTooComplex, true},
        {"page_xkjj.docx", docx(para("x"), section("INF", "16838")), doc::kBadPage, true},
        {"deep_xkjj.docx", docx(nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 6343, "<w:p/>")),
         "文档的嵌套层次过深", false},
    };
    // A fresh fixture for each case, so the port's messages belong to this case only.
    for (const auto& c : cases) {
        Fixture f;
        const std::string path = f.docdir + c.file;
        doctest::writeFile(path, c.bytes);
        WordEditSession s(path);
        if (!c.opens) {
            EXPECT_FALSE(s.open()) << c.file;
            ASSERT_EQ(f.port.messages().size(), 1u);
            // The one message shown contains `openerror` applied to the reason.
            EXPECT_NE(f.port.messages()[0].find(openerror(c.message)), std::string::npos) << f.port.messages()[0];
            continue;
        }
        ASSERT_TRUE(s.open()) << c.file;
        EXPECT_EQ(s.counts().error, c.message) << c.file;
        // The layout error is the only refusal: there is no word-count or page message beside it.
        EXPECT_EQ(refusals(s.counts(), s.limit()), std::vector<std::string>{c.message});
        // One character is inserted so the save is not skipped as Unchanged and really reaches the
        // refusal.
        QTextCursor(&s.text()).insertText(QStringLiteral("改"));
        EXPECT_EQ(s.save(), WordEditSession::SaveResult::Refused) << c.file;
        EXPECT_EQ(f.port.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(readFile(path), c.bytes);
    }
}

// A word longer than any line is shown wrapped anywhere (wrapping it at word boundaries takes
// time quadratic in its length); ordinary text keeps word wrapping.
TEST(Narrative, OverlongWordsAreEditedWrappedAnywhere) {
    Fixture f;
    // 100000 letters form a single word with no break point.
    WordEditSession longWord(f.make(Kind::Discipline, std::string(100000, 'a'), "a_xkjj.docx"));
    ASSERT_TRUE(longWord.open());
    EXPECT_EQ(longWord.text().defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);
    // However long, the run counts as one word on top of the template's words.
    EXPECT_EQ(longWord.counts().words, templateWords(Kind::Discipline) + 1);
    WordEditSession words(f.make(Kind::Discipline, "ordinary words " + cjk(500), "b_xkjj.docx"));
    ASSERT_TRUE(words.open());
    EXPECT_EQ(words.text().defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST(Narrative, AnUnchangedDocumentIsNotWritten) {
    Fixture f;
    const std::string path = f.make(Kind::Discipline, "本学科历史悠久。");
    const auto stamp = std::filesystem::last_write_time(path);
    const std::string before = readFile(path);
    WordEditSession s(path);
    ASSERT_TRUE(s.open());
    EXPECT_FALSE(s.modified());
    // With no change, nothing is saved: `saved()` stays false, and the bytes and write time are
    // kept.
    EXPECT_EQ(s.save(), WordEditSession::SaveResult::Unchanged);
    EXPECT_TRUE(s.closerequested()); // no question without changes
    EXPECT_FALSE(s.saved());
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
    // A missing file: nothing to edit, the window closes at once.
    WordEditSession missing(f.docdir + "none_xkjj.docx");
    // A missing file fails to open and shows no message, so the window can close at once.
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(f.port.shown().empty());
}

TEST(Narrative, ClosingWithChangesAsks) {
    Fixture f;
    const std::string path = f.make(Kind::Direction, "原文");
    const std::string before = readFile(path);
    // The text is inserted at the start of the document, which is why the saved text reads "新原文".
    auto edit = [](WordEditSession& s) { QTextCursor(&s.text()).insertText(QStringLiteral("新")); };

    WordEditSession cancel(path);
    ASSERT_TRUE(cancel.open());
    edit(cancel);
    // Cancel keeps the window open and the session still modified.
    f.port.answerMessage("是否要保存简介的修改？", ui::Cancel);
    EXPECT_FALSE(cancel.closerequested());
    EXPECT_TRUE(cancel.modified());

    WordEditSession no(path);
    ASSERT_TRUE(no.open());
    edit(no);
    f.port.answerMessage("是否要保存简介的修改？", ui::No);
    EXPECT_TRUE(no.closerequested());
    EXPECT_EQ(readFile(path), before);

    WordEditSession yes(path);
    ASSERT_TRUE(yes.open());
    edit(yes);
    // Yes saves. Direction narratives keep their text in cell (1,1) of a one-row table.
    f.port.answerMessage("是否要保存简介的修改？", ui::Yes);
    EXPECT_TRUE(yes.closerequested());
    EXPECT_TRUE(yes.saved());
    EXPECT_EQ(doc::Document::open(path).table(1).cell(1, 1).text(), "新原文");

    // Yes with a refused text keeps the window.
    WordEditSession tooLong(path);
    ASSERT_TRUE(tooLong.open());
    QTextCursor(&tooLong.text()).insertText(QString::fromStdString(cjk(900)));
    // Two answers are queued in order: the close question first, then the word-limit refusal that
    // follows the Yes.
    f.port.answerMessage("是否要保存简介的修改？", ui::Yes).answerMessage("超出了字数的限制");
    EXPECT_FALSE(tooLong.closerequested());
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST(Narrative, EditsKeepTheTemplateAndTheFormats) {
    Fixture f;
    const std::string path = f.make(Kind::Discipline, "第一段\n第二段");
    WordEditSession s(path);
    ASSERT_TRUE(s.open());
    // Paragraphs read into the editor as lines separated by "\n".
    EXPECT_EQ(s.text().toPlainText().toStdString(), "第一段\n第二段");
    QTextCursor c(&s.text());
    c.movePosition(QTextCursor::NextBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Only the second paragraph is made bold. The checks below find `w:b` on it and not on the
    // first.
    c.mergeCharFormat(bold);
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    // A tab must survive the save as a tab in the cell's text.
    c.insertText(QStringLiteral("第三段\twith tab"));
    ASSERT_EQ(s.save(), WordEditSession::SaveResult::Saved);
    auto d = doc::Document::open(path);
    // The heading cell of the template is left untouched by the save.
    EXPECT_EQ(d.table(1).cell(1, 1).text(), "学科简介");
    EXPECT_EQ(d.table(1).cell(2, 1).text(), "第一段\n第二段\n第三段\twith tab");
    auto paragraphs = d.editableRegion().children("w:p");
    auto p = paragraphs.begin();
    EXPECT_FALSE(p->child("w:r").child("w:rPr").child("w:b"));
    ++p;
    EXPECT_TRUE(p->child("w:r").child("w:rPr").child("w:b"));
    ++p; // a new paragraph takes the paragraph style of the one it was split from
    EXPECT_STREQ(p->child("w:pPr").child("w:pStyle").attribute("w:val").value(), "Body");
}

TEST(Narrative, InPlaceEditingHoldsTheLimitsToo) {
    Fixture f;
    const std::string path = f.make(Kind::Undergraduate, "");
    InPlaceEdit edit(Kind::Undergraduate, path);
    EXPECT_EQ(edit.caption(), "填写本科特点");
    ASSERT_TRUE(edit.begin());
    EXPECT_EQ(edit.caption(), "保存本科特点");
    QTextCursor(&edit.session()->text()).insertText(QString::fromStdString(cjk(700)));
    // Preset to true so that the refused `finish` is seen to set it to false.
    bool changed = true;
    EXPECT_FALSE(edit.finish(changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(f.port.sawMessage("超出了字数的限制，请把字数限制在600字以内！"));
    EXPECT_EQ(edit.caption(), "保存本科特点");
    QTextCursor c(&edit.session()->text());
    // The whole text is replaced with a short one, which fits the limit.
    c.select(QTextCursor::Document);
    c.insertText(QStringLiteral("本科教学质量优良。"));
    EXPECT_TRUE(edit.finish(changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(edit.caption(), "填写本科特点");
    EXPECT_EQ(doc::Document::open(path).table(1).cell(2, 1).text(), "本科教学质量优良。");
}

TEST(Narrative, DirectionUpgradeRunsOncePerFile) {
    Fixture f;
    // An old direction narrative: a heading row above the text, no layout marker.
    auto old = doc::Document::open(f.modeldir + "xkjj.docx");
    // An old-style direction file is built from the discipline template. Its two-row table has its
    // text in row 2.
    old.table(1).cell(2, 1).setText("方向特色");
    const std::string path = f.docdir + "p_7_xkfxjj.docx";
    old.save(path);
    // The upgrade keeps the text in a single row and protects the document for forms with the
    // given password.
    EXPECT_EQ(upgradedirectiondoc(path, "pw"), UpgradeResult::Upgraded);
    auto d = doc::Document::open(path);
    EXPECT_EQ(d.table(1).rowCount(), 1);
    EXPECT_EQ(d.table(1).cell(1, 1).text(), "方向特色");
    EXPECT_EQ(d.protection(), doc::Protection::Forms);
    EXPECT_TRUE(d.checkPassword("pw"));
    // Again (the form binds the application again): nothing changes, even with rows added.
    EXPECT_EQ(upgradedirectiondoc(path, "pw"), UpgradeResult::Untouched);
    auto grown = doc::Document::open(path);
    grown.table(1).insertRowBelow(1);
    grown.save(path);
    EXPECT_EQ(upgradedirectiondoc(path, "pw"), UpgradeResult::Untouched);
    EXPECT_EQ(doc::Document::open(path).table(1).rowCount(), 2);

    // A one-row document without the marker is left as it is.
    auto single = doc::Document::open(f.modeldir + "xkfxjj.docx");
    single.settings().remove_child("w:docVars");
    ASSERT_FALSE(single.variable(kDirectionLayoutVariable));
    const std::string singlePath = f.docdir + "p_8_xkfxjj.docx";
    single.save(singlePath);
    const std::string singleBytes = readFile(singlePath);
    EXPECT_EQ(upgradedirectiondoc(singlePath, "pw"), UpgradeResult::Untouched);
    EXPECT_EQ(upgradedirectiondoc(singlePath, "pw"), UpgradeResult::Untouched);
    // A one-row document without the marker keeps its bytes across two calls.
    EXPECT_EQ(readFile(singlePath), singleBytes);

    // In use by another program: skipped.
    old.save(path);
    {
        // The lock lasts only for this block. While it is held, the upgrade reports InUse.
        FileInUseLock lock(path);
        EXPECT_EQ(upgradedirectiondoc(path, "pw"), UpgradeResult::InUse);
    }
    // A broken file: the message of the upgrade, and the others still run.
    doctest::writeFile(f.docdir + "p_9_xkfxjj.docx", "broken");
    // A single message is expected, for the broken file "9". The file "7" is still upgraded
    // afterwards, back to one row.
    f.port.answerMessage("写入Word文件时出现异常，原因如下：");
    upgradedirectiondocs(f.docdir, "p_", {"9", "7"}, "pw");
    EXPECT_EQ(doc::Document::open(path).table(1).rowCount(), 1);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}
