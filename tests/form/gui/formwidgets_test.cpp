// The application form's controls off screen, bound to a new category-10 application: what
// its drop-downs and edit boxes do with the keyboard.
#include "client/gui/form/fieldbox.h"
#include "client/gui/form/formgrid.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/session/formassembly.h"
#include "form/formsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct FormWindow {
    FormWindow() {
        s.port.setAcceptNotices(true);
        form.reset(makeapplicationform(s.module, LoginSession));
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->resize(1280, 680);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        EXPECT_EQ(form->flow().bttbClick([](TCurrentApplication& a) {
            return formtest::FormSession::choice(a, "10", "0812");
        }),
                  form::FormFlow::Choice::Opened);
    }
    // The editor of `field` in the first row of the current grid, opened as a double click does.
    QComboBox* combo(TFormGrid* grid, const char* field) {
        const int column = grid->gridmodel()->section(field);
        const QModelIndex at = grid->model()->index(0, column);
        grid->setCurrentIndex(at);
        grid->edit(at);
        return grid->findChild<QComboBox*>(QStringLiteral("ed_") + field);
    }

    formtest::FormSession s;
    std::unique_ptr<Tfrmxxtb> form;
};

TEST(FormDropDowns, ListsAreWideAsTheirItemsAndKeepThemWhenAValueIsRefused) {
    FormWindow w;
    ASSERT_TRUE(w.form->selectpage("Ⅰ-1"));
    TFormGrid* grid = w.form->grid("cgjbqk_xwd");
    ASSERT_NE(grid, nullptr);
    w.form->findChild<QPushButton*>("btInsert")->click();
    ASSERT_EQ(grid->model()->rowCount(), 1);

    // The discipline names (of the kind chosen) in a column the user made narrow.
    ASSERT_TRUE(grid->model()->setData(
        grid->model()->index(0, grid->gridmodel()->section("xwsqd")), "二级学科博士点"));
    grid->setColumnWidth(grid->gridmodel()->section("xkzymc"), 60);
    QComboBox* names = w.combo(grid, "xkzymc");
    ASSERT_NE(names, nullptr);
    ASSERT_GT(names->count(), 1);
    int widest = 0;
    for (int i = 0; i < names->count(); ++i)
        widest = std::max(widest, names->view()->fontMetrics().horizontalAdvance(names->itemText(i)));
    EXPECT_GT(widest, names->width());
    EXPECT_GE(names->view()->minimumWidth(), widest);
    ASSERT_TRUE(grid->commitediting());

    // A month refused by the check stays in the cell, not in the list.
    QComboBox* months = w.combo(grid, "pzsj");
    ASSERT_NE(months, nullptr);
    ASSERT_NE(months->lineEdit(), nullptr);
    const int items = months->count();
    months->lineEdit()->selectAll();
    QTest::keyClicks(months->lineEdit(), "20056");
    QTest::keyClick(months->lineEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.s.port.messages().empty()); // refused
    EXPECT_EQ(months->count(), items);
    EXPECT_EQ(months->findText("20056"), -1);
}

TEST(FormEditBoxes, TabPassesOverBoxesThatOnlyShowAValue) {
    FormWindow w;
    QApplication::setActiveWindow(w.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    // 纵向科研经费 is followed by four boxes the summary fills itself.
    TFieldBox* from = w.form->fieldbox("edzxkyjf");
    ASSERT_NE(from, nullptr);
    from->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(from, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, from);
    auto* box = qobject_cast<TFieldBox*>(now);
    EXPECT_TRUE(box == nullptr || !box->isReadOnly()) << box->objectName().toStdString();
    // A click still reaches such a box (to copy its value).
    TFieldBox* shown = w.form->fieldbox("edsssxws");
    ASSERT_TRUE(shown->isReadOnly());
    QTest::mouseClick(shown, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), shown);
}

} // namespace
