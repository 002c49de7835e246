// The form's "预览打印": unsaved changes saved or left out of the sheet as the user answers,
// and the button of the form's bar wired to it.
#include "client/flows/sheet/sheetmap.h"
#include "client/flows/sheet/sheetprint.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/session/formassembly.h"
#include "client/gui/sheet/sheetpreview.h"
#include "form/formsession.h"
#include "readback.h"
#include "text/textutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace {

const char* kGoOn = "“预览打印简况表”可能需要1-3分钟";
const char* kSave = "是否保存对本学科信息的更改？";

// Professors with a doctorate (jszs1 of the 教授 row), changed in the form's list, unsaved.
void changeprofessors(form::FormFlow& flow, int value) {
    sql::Query& q = flow.query("qXSDW_NLJG");
    bool found = false;
    for (q.first(); !q.eof() && !found; q.next())
        if (text::trim(q.fieldByName("zyjszw").asString()) == "教授") {
            q.edit();
            q.fieldByName("jszs1").setAsInteger(value);
            q.post();
            found = true;
        }
    ASSERT_TRUE(found);
    flow.setmodified(true);
}

} // namespace

TEST(FormPrint, UnsavedChangesAreSavedOrLeftOutAsAnswered) {
    if (!sheettest::havepythondocx()) GTEST_SKIP() << "python3-docx missing";
    formtest::FormSession s;
    s.module.docpassword = "K-test-password";
    ASSERT_EQ(s.open("10"), form::FormFlow::Choice::Opened);
    const auto& m = sheet::sheetmap("10");
    const int table = m.firstdatatable(false) + m.tableoffset("xsdw");
    const sheet::Block& nljg = m.block("nljg");
    std::vector<std::string> shown;
    auto viewer = [&](const std::string& path) {
        shown.push_back(path);
        return true;
    };
    auto professors = [&] {
        const auto d = sheettest::readdocx(shown.back(), s.inst.root() + "/");
        EXPECT_TRUE(d.ok) << d.error;
        return d.cell(table, nljg.row, nljg.column + 1);
    };

    changeprofessors(*s.flow, 7);
    s.port.answerMessage(kSave, ui::No).answerMessage(kGoOn, ui::Yes);
    ASSERT_TRUE(sheet::brPrintClick(*s.flow, {}, viewer)) << s.port.report();
    EXPECT_NE(professors(), "7");
    EXPECT_TRUE(s.flow->modified()); // left unsaved, not lost

    s.port.answerMessage(kSave, ui::Yes).answerMessage(kGoOn, ui::Yes);
    s.port.setAcceptNotices(true);
    ASSERT_TRUE(sheet::brPrintClick(*s.flow, {}, viewer)) << s.port.report();
    EXPECT_EQ(professors(), "7");
    EXPECT_FALSE(s.flow->modified());
    EXPECT_EQ(shown.size(), 2u);
}

TEST(FormPrint, TheFormsButtonAsksThenShowsTheSheetInThePreview) {
    formtest::FormSession s;
    s.module.docpassword = "K-test-password";
    std::unique_ptr<Tfrmxxtb> owned(makeapplicationform(s.module, LoginSession));
    Tfrmxxtb& form = *owned;
    auto* button = form.findChild<QPushButton*>("brPrint");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), QString::fromUtf8("预览打印"));
    // Without an application the button does nothing.
    button->click();
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    ASSERT_EQ(form.flow().bttbClick([](TCurrentApplication& a) {
                  return formtest::FormSession::choice(a, "10", "0812");
              }),
              form::FormFlow::Choice::Opened);
    s.port.answerMessage(kGoOn, ui::No);
    button->click();
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    // Confirmed: the sheet is made and shown in the print preview, which the user closes.
    s.port.answerMessage(kGoOn, ui::Yes);
    int previewpages = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<sheetgui::TfrmSheetPreview*>(w); p && p->isVisible()) {
                previewpages = p->pageCount();
                p->reject();
            }
    });
    closer.start(50);
    button->click();
    closer.stop();
    EXPECT_TRUE(s.port.finished()) << s.port.report();
    EXPECT_GT(previewpages, 10);
    EXPECT_TRUE(form.plwt->isHidden());
    // A unit user prints from the unit window: the form keeps the button hidden.
    LoginSession.yhlx = "2";
    std::unique_ptr<Tfrmxxtb> unitform(makeapplicationform(s.module, LoginSession));
    EXPECT_TRUE(unitform->findChild<QPushButton*>("brPrint")->isHidden());
}
