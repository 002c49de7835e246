// The edit window and the narrative box off screen, driven through the scripted port.
#include "common/installation.h"
#include "common/udbmodel.h"
#include "../doc/docfixture.h"
#include "../doc/hostiledocs.h"
#include "client/gui/narrative/docpreview.h"
#include "client/gui/narrative/narrativebox.h"
#include "client/gui/narrative/narrativeview.h"
#include "client/gui/narrative/ufrmWordEdit.h"
#include "ui/scriptedport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test builds its own fixture. The constructor installs the db module before any window
// exists. The destructor body runs before the members are destroyed, so the module is still alive
// when it is reset to nullptr.
struct GuiFixture {
    GuiFixture() { setdbmodule(&module); }
    ~GuiFixture() { setdbmodule(nullptr); }
    Tdbmodule module; // the windows take their skin from it
    testing_install::Installation inst;
    ui::ScriptedPort port;
    // Declared after `port`, so it is destroyed before the port it holds. For the fixture's
    // lifetime, messages go to the scripted port.
    ui::ScopedPort scoped{port};
    // Members initialize in declaration order, so `inst` is already built when `docdir` asks it
    // for a directory.
    std::string docdir = inst.dir("xkworkdb/doc");
    // The trailing slash lets template names be appended directly, as in `modeldir + "xkjj.docx"`.
    std::string modeldir = RAVEL_MODELDB + std::string("/");
};

} // namespace

TEST(WordEditWindow, ShowsLiveCountsAndRefusesAboveTheLimit) {
    GuiFixture f;
    // Creates the narrative from its template in `modeldir` when it is missing, so the window has
    // a file to open.
    ASSERT_TRUE(narrative::ensurefile(narrative::Kind::Undergraduate, f.docdir, "p_bkpyjj.docx",
                                      f.modeldir));
    TfrmWordEdit w(f.docdir + "p_bkpyjj.docx");
    ASSERT_TRUE(w.FormShow());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("文件编辑"));
    EXPECT_FALSE(w.btinvisbleok->isVisible());
    QTest::keyClicks(w.editor(), "Good teaching");
    // Refreshes the label from the editor's current text before the label is read.
    w.updateCounts();
    // The words shown: the template's heading (9 words) is counted for the limit, not here.
    EXPECT_TRUE(w.lbCounts->text().contains(QStringLiteral("字数：2（限600字）")))
        << w.lbCounts->text().toStdString();
    EXPECT_TRUE(w.lbCounts->text().contains(QStringLiteral("页数：1")));

    // 640 characters plus the 2 typed words and the 9 heading words make 651. That is above the
    // 600 limit plus its 30-word tolerance, so the save below must refuse.
    w.editor()->textCursor().insertText(QString::fromStdString(doctest::cjk(640)));
    // The answer is queued before the click because the refusal message is shown during the click.
    // `finished()` then checks that it was consumed.
    f.port.answerMessage("超出了字数的限制，请把字数限制在600字以内！");
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    EXPECT_FALSE(w.saved());
    EXPECT_TRUE(f.port.finished()) << f.port.report();

    // "关闭" with changes asks; "否" closes without writing.
    const std::string before = doctest::readFile(f.docdir + "p_bkpyjj.docx");
    // Queued before closing, because the close asks its question while `trigger()` runs.
    f.port.answerMessage("是否要保存简介的修改？", ui::No);
    // Shown again so that the close can be observed through `isVisible()`.
    w.show();
    w.actClose->trigger();
    EXPECT_FALSE(w.isVisible());
    // A byte comparison proves that the "No" answer wrote nothing.
    EXPECT_EQ(doctest::readFile(f.docdir + "p_bkpyjj.docx"), before);
    EXPECT_TRUE(f.port.finished()) << f.port.report();
}

TEST(WordEditWindow, PastesPlainTextWithoutTouchingTheClipboard) {
    GuiFixture f;
    ASSERT_TRUE(narrative::ensurefile(narrative::Kind::Discipline, f.docdir, "p_xkjj.docx",
                                      f.modeldir));
    // A value the user already had on the clipboard. Pasting rich data into the editor must leave
    // it as it was.
    QApplication::clipboard()->setText(QStringLiteral("用户的剪贴板"));
    TfrmWordEdit w(f.docdir + "p_xkjj.docx");
    ASSERT_TRUE(w.FormShow());
    QMimeData rich;
    rich.setHtml(QStringLiteral("<table><tr><td><b>表格</b></td></tr></table>"));
    rich.setText(QStringLiteral("表格"));
    // Fed straight to the editor rather than through a clipboard paste. The HTML table must arrive
    // as the plain text "表格" only.
    w.editor()->insertFromMimeData(&rich);
    EXPECT_EQ(w.session().text().toPlainText(), QStringLiteral("表格"));
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    EXPECT_TRUE(w.saved());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("用户的剪贴板"));
    EXPECT_EQ(doc::Document::open(f.docdir + "p_xkjj.docx").table(1).cell(2, 1).text(), "表格");
    EXPECT_EQ(doc::Document::open(f.docdir + "p_xkjj.docx").tableCount(), 1);
}

TEST(NarrativeBox, LoadsFromTheTemplateAndEditsInPlace) {
    GuiFixture f;
    QWidget page;
    // The view and the button are owned by `page` through their parent, not by the box.
    auto* view = new TNarrativeView(&page);
    auto* button = new QPushButton(&page);
    // The box sets the button's caption from the kind when it is built.
    TNarrativeBox box(narrative::Kind::Discipline, view, button);
    EXPECT_EQ(button->text(), QStringLiteral("填写学科简介"));
    ASSERT_TRUE(box.setfile(f.docdir, "p_xkjj.docx", f.modeldir));
    EXPECT_TRUE(view->loaded());
    EXPECT_EQ(view->pageCount(), 1);

    QSignalSpy modified(&box, &TNarrativeBox::modified);
    // With "0", the button click edits inside the view instead of opening the edit window. The
    // caption then switches to the save caption.
    box.setwordedit("0");
    box.buttonclicked();
    ASSERT_TRUE(box.editinginplace());
    EXPECT_EQ(button->text(), QStringLiteral("保存学科简介"));
    view->editor()->textCursor().insertText(QStringLiteral("在原处编辑的简介。"));
    // Leaving saves, ends in-place editing and emits `modified` exactly once.
    EXPECT_TRUE(box.leave());
    EXPECT_FALSE(box.editinginplace());
    EXPECT_EQ(button->text(), QStringLiteral("填写学科简介"));
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(doc::Document::open(f.docdir + "p_xkjj.docx").table(1).cell(2, 1).text(),
              "在原处编辑的简介。");

    // Too long in place: refused, still editing, nothing written.
    box.buttonclicked();
    // 1100 characters exceed the discipline limit of 1000 plus 30. `leave()` refuses, editing goes
    // on, and no second `modified` is emitted.
    view->editor()->textCursor().insertText(QString::fromStdString(doctest::cjk(1100)));
    f.port.answerMessage("超出了字数的限制，请把字数限制在1000字以内！");
    EXPECT_FALSE(box.leave());
    EXPECT_TRUE(box.editinginplace());
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(f.port.finished()) << f.port.report();

    // A box whose file cannot come from a template stays empty.
    box.clear();
    // The "pic" directory holds no direction template, so nothing is created and the view stays
    // unloaded.
    EXPECT_FALSE(box.setfile(f.docdir, "p_1_xkfxjj.docx", f.inst.dir("pic")));
    EXPECT_FALSE(view->loaded());
}

// A box lower than a page shows where the text begins, not the page's empty top margin:
// when its file is loaded and again after it was saved.
TEST(NarrativeBox, ALowBoxShowsWhereTheTextBegins) {
    GuiFixture f;
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* view = new TNarrativeView(&page);
    layout->addWidget(view);
    // 150 pixels is lower than a page, so the view has to scroll to show where the text starts.
    page.resize(520, 150);
    page.show();
    TNarrativeBox box(narrative::Kind::Undergraduate, view, nullptr);
    ASSERT_TRUE(box.setfile(f.docdir, "p_bkpyjj.docx", f.modeldir));
    // Lets the pending layout and scroll events run before positions are read.
    QCoreApplication::processEvents();
    auto* pages = view->findChild<TDocumentPages*>();
    QScrollBar* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
    // A text top above 20 pixels shows a real top margin is being skipped, not a zero offset that
    // would pass trivially.
    EXPECT_GT(pages->texttop(), 20);
    EXPECT_EQ(bar->value(), pages->texttop());

    // Saved in place: the box shows the saved file, again from where its text begins.
    bar->setValue(0);
    box.setwordedit("0");
    box.buttonclicked();
    ASSERT_TRUE(box.editinginplace());
    view->editor()->textCursor().insertText(QStringLiteral("培养质量良好。"));
    ASSERT_TRUE(box.leave());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), pages->texttop());
}

// A narrative that cannot be laid out: the box shows why, the edit window's counts say it.
TEST(NarrativeBox, ShowsWhyADocumentCannotBeShown) {
    GuiFixture f;
    using namespace hostile;
    // Written before `setfile`, which keeps an existing file. The 40 nested tables make layout too
    // complex.
    doctest::writeFile(f.docdir + "p_xkjj.docx",
                       docx(nest("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 40, "<w:p/>") + "<w:p/>"));
    QWidget page;
    auto* view = new TNarrativeView(&page);
    TNarrativeBox box(narrative::Kind::Discipline, view, nullptr);
    EXPECT_FALSE(box.setfile(f.docdir, "p_xkjj.docx", f.modeldir));
    EXPECT_FALSE(view->loaded());
    EXPECT_EQ(view->error(), doc::kTooComplex);
    auto* message = view->findChild<QLabel*>(QStringLiteral("narrativeMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8(doc::kTooComplex));
    EXPECT_TRUE(message->isVisibleTo(&page));

    TfrmWordEdit w(f.docdir + "p_xkjj.docx");
    ASSERT_TRUE(w.FormShow());
    // The edit window still opens, and its counts label shows the layout error in place of counts.
    EXPECT_EQ(w.lbCounts->text(), QString::fromUtf8(doc::kTooComplex));

    // A good file in the box again: its pages, no message.
    std::filesystem::remove(f.docdir + "p_xkjj.docx");
    // Removing the bad file lets `setfile` recreate it from the template, which clears the view's
    // error.
    EXPECT_TRUE(box.setfile(f.docdir, "p_xkjj.docx", f.modeldir));
    EXPECT_TRUE(view->error().empty());
    EXPECT_FALSE(message->isVisibleTo(&page));
}

// 1500 characters produce a multi-page layout. The printed PDF must have the same number of pages
// as the layout.
TEST(DocPreview, PrintsThePagesOfTheLayout) {
    doctest::TempDir dir;
    auto d = doctest::narrative("xkjj", doctest::cjk(1500));
    doc::Layout layout(d);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.file("p.pdf")));
    ASSERT_TRUE(printlayout(layout, &printer));
    EXPECT_EQ(doctest::pdfPages(dir.file("p.pdf")), layout.pageCount());
}
