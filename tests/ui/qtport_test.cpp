// The programs' port: real message boxes with Chinese buttons.
#include "ui/widgets/qtport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Clicks the button labelled `label` of the message box that is about to open and records the
// labels it carries.
void clickWhenShown(const QString& label, QStringList* labels) {
    QTimer::singleShot(0, [label, labels] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            labels->append(b->text());
            if (b->text() == label) target = b;
        }
        if (target)
            target->click();
        else
            box->reject();
    });
}

TEST(QtPort, MessageBoxCarriesChineseButtonsAndReportsTheClick) {
    ui::QtPort port;
    QStringList labels;
    clickWhenShown(QString::fromUtf8("否"), &labels);
    EXPECT_EQ(port.message("是否要退出系统？", "提示", ui::Icon::Question, ui::Yes | ui::No),
              ui::No);
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QString::fromUtf8("否"), QString::fromUtf8("是")}));

    labels.clear();
    clickWhenShown(QString::fromUtf8("确定"), &labels);
    EXPECT_EQ(port.message("x", "y", ui::Icon::Warning, ui::Ok | ui::Cancel), ui::Ok);
    EXPECT_TRUE(labels.contains(QString::fromUtf8("取消")));

    // Closing the box without a button is Cancel.
    labels.clear();
    clickWhenShown(QStringLiteral("(none)"), &labels);
    EXPECT_EQ(port.message("x", "y", ui::Icon::Warning, ui::Ok | ui::Cancel), ui::Cancel);
}

} // namespace
