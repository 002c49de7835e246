/*
 * Exercises the shared widget helpers against a live QApplication: loading Qt's translations, the
 * program icon, the progress panel driven through showprogress, skin style sheets, and OpenForm's
 * reuse of one window per type. The progress tests build a bare form whose children carry the
 * object names plwt, lbMess and pb, the names showprogress looks for. A window without them must
 * be left untouched. The translation test deletes every translator it finds on the application
 * afterwards, so later tests in the same process see Qt's own texts.
 */
#include "ui/widgets/application.h"
#include "ui/widgets/openform.h"
#include "ui/widgets/progress.h"
#include "ui/widgets/skin.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVBoxLayout>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Qt's own dialogs speak Chinese whatever the machine's locale; the translation is taken away
// again so the other tests see Qt's own texts.
TEST(Application, QtDialogsSpeakChinese) {
    // Relies on the test runner having made a QApplication the core instance; the static_cast does
    // no check.
    auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(ui::loadqttranslations(app));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("查找范围："));
    // Removing and deleting each translator found as a child of the application undoes the load,
    // which the last check on Cancel confirms.
    for (QTranslator* t : app.findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST(Application, TheProgramsHaveAnIconOfTheirOwn) {
    const QIcon icon = ui::programicon();
    ASSERT_FALSE(icon.isNull());
    // Rendering at 32x32 checks that the icon yields a pixmap of that size; the pixel at (4,16) on
    // the left half of the midline must be teal.
    const QImage image = icon.pixmap(32, 32).toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixelColor(4, 16), QColor(0, 128, 128));
}

// A minimal window that showprogress can drive. Panel, label and bar are owned by form through Qt
// parenting, so the unique_ptr frees all of them. Members are initialised in declaration order, so
// form exists before panel takes it as parent.
struct ProgressForm {
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QWidget* panel = new QWidget(form.get());
    QLabel* label = new QLabel(panel);
    QProgressBar* bar = new QProgressBar(panel);
    ProgressForm() {
        panel->setObjectName("plwt");
        label->setObjectName("lbMess");
        bar->setObjectName("pb");
        // Starts hidden so that showing the panel in mode 1 can be observed.
        panel->hide();
    }
};

TEST(ShowProgress, ShowStepAndHide) {
    ProgressForm f;
    // The expected maximum of 6 is the product of the last two arguments, 3 and 2, and the value
    // starts at 0.
    ui::showprogress(f.form.get(), 1, "正在导入", 3, 2);
    EXPECT_FALSE(f.panel->isHidden());
    EXPECT_EQ(f.bar->maximum(), 6);
    EXPECT_EQ(f.bar->value(), 0);
    EXPECT_EQ(f.label->text(), QString::fromUtf8("正在导入"));

    // Without a caption the label blinks: a blank is added, then taken away again.
    ui::showprogress(f.form.get(), 2);
    // Mode 2 steps the bar by one.
    EXPECT_EQ(f.bar->value(), 1);
    EXPECT_EQ(f.label->text(), QString::fromUtf8("正在导入 "));
    ui::showprogress(f.form.get(), 2);
    EXPECT_EQ(f.label->text(), QString::fromUtf8("正在导入"));
    ui::showprogress(f.form.get(), 2, "第三步");
    EXPECT_EQ(f.label->text(), QString::fromUtf8("第三步"));

    // The bar stops at its maximum.
    for (int i = 0; i < 10; ++i)
        ui::showprogress(f.form.get(), 2, "x");
    // Ten more steps from 3 would reach 13, but the bar stays at its maximum of 6.
    EXPECT_EQ(f.bar->value(), 6);

    // Mode 0 hides the panel again.
    ui::showprogress(f.form.get(), 0);
    EXPECT_TRUE(f.panel->isHidden());
}

TEST(ShowProgress, PositionByIndexAndWeightMinusOneKeepsTheBar) {
    struct Case {
        int weight, index, expected;
    };
    // Mode 3 positions the bar at (index minus 1) times weight: 3,2 gives 3 and 3,1 gives 0. For
    // 3,9 the result of 24 is clamped to the range maximum of 12. Weight -1 keeps the preset value
    // of 5.
    for (Case c : {Case{3, 2, 3}, Case{3, 1, 0}, Case{3, 9, 12}, Case{-1, 3, 5}}) {
        ProgressForm f;
        f.bar->setRange(0, 12);
        f.bar->setValue(5);
        ui::showprogress(f.form.get(), 3, "", 0, c.weight, c.index);
        EXPECT_EQ(f.bar->value(), c.expected) << c.weight << " " << c.index;
    }
    // Weight -1 in mode 1 keeps the maximum the window set.
    ProgressForm f;
    // A preset maximum of 50 must survive mode 1 with weight -1, while the value is still reset to
    // 0.
    f.bar->setRange(0, 50);
    ui::showprogress(f.form.get(), 1, "", 7, -1);
    EXPECT_EQ(f.bar->maximum(), 50);
    EXPECT_EQ(f.bar->value(), 0);
}

TEST(ShowProgress, WindowWithoutPanelIsLeftAlone) {
    QWidget bare;
    // Every mode is called on a widget without the named children, and once on nullptr; the test
    // passes as long as none of these calls crashes.
    ui::showprogress(&bare, 1, "x", 1, 1);
    ui::showprogress(&bare, 2);
    ui::showprogress(&bare, 3, "", 1, 1, 1);
    ui::showprogress(nullptr, 1, "x", 1, 1);
    SUCCEED();
}

TEST(Skin, AppliesSheetAndSwitchesOffWithoutFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("myskin1.mskn").toStdString();
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before applySkin reads it.
    std::ofstream(path) << "QWidget { background: #102030; }";
    QWidget w;
    EXPECT_TRUE(ui::applySkin(&w, path));
    EXPECT_TRUE(w.styleSheet().contains("#102030"));
    // A missing file returns false and also clears the sheet set before.
    EXPECT_FALSE(ui::applySkin(&w, dir.filePath("missing.mskn").toStdString()));
    EXPECT_TRUE(w.styleSheet().isEmpty());
    // Reapplied so that the empty-path case starts from a non-empty sheet.
    ui::applySkin(&w, path);
    EXPECT_FALSE(ui::applySkin(&w, ""));
    EXPECT_TRUE(w.styleSheet().isEmpty());
}

class Child : public QWidget {
public:
    // Qt::Window makes the child a top-level window that still has main as its parent, so it can
    // be minimized and restored on its own.
    explicit Child(QWidget* owner) : QWidget(owner, Qt::Window) {}
};

TEST(OpenForm, ReusesTheExistingWindowAndRestoresIt) {
    QWidget main;
    Child* ref = nullptr;
    // With a null reference OpenForm builds the window, parents it to main and stores it in the
    // reference.
    Child* first = ui::OpenForm(ref, &main);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), &main);
    first->showMinimized();

    Child* other = nullptr;
    // A second reference that is still null receives the existing Child. OpenForm also restores it
    // from minimized and shows it.
    EXPECT_EQ(ui::OpenForm(other, &main), first);
    EXPECT_EQ(other, first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());

    // Once the window is gone a new one is made, even though the reference still holds the
    // old address.
    delete first;
    int made = 0;
    Child* again = ui::OpenForm<Child>(ref, &main, [&made](QWidget* o) {
        ++made;
        return new Child(o);
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ref, again);
}

} // namespace
