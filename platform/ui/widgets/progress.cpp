/*
 * Steps the wait panel that makewaitpanel builds. showprogress looks up its three parts by object
 * name on every call, so the names set in makewaitpanel and the names searched for here must stay
 * the same, and any part that is not found is left alone. A flow calls mode 1 once, then mode 2 or
 * 3 for each step, then mode 0.
 */
#include "ui/widgets/progress.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace ui {

void showprogress(QWidget* form, int mode, const std::string& caption, int count, int weight,
                  int index) {
    if (!form) return;
    auto* panel = form->findChild<QWidget*>(QStringLiteral("plwt"));
    auto* label = form->findChild<QLabel*>(QStringLiteral("lbMess"));
    auto* bar = form->findChild<QProgressBar*>(QStringLiteral("pb"));
    const QString text = QString::fromStdString(caption);
    // QProgressBar ignores values outside its range, so every value is clamped first.
    auto setBar = [bar](long long value) {
        if (bar)
            bar->setValue(
                static_cast<int>(std::clamp<long long>(value, bar->minimum(), bar->maximum())));
    };

    switch (mode) {
    case 0:
        if (panel) panel->hide();
        break;
    case 1:
        if (panel) {
            panel->raise();
            panel->show();
        }
        if (bar) {
            bar->setMinimum(0);
            // With weight -1 the bar keeps the maximum an earlier call gave it. A negative product
            // becomes 0; count 5 and weight 20 give a maximum of 100.
            if (weight != -1) bar->setMaximum(std::max(0, count * weight));
            setBar(0);
        }
        if (label && !text.isEmpty()) label->setText(text);
        break;
    case 2:
        // A reset QProgressBar reports a value below its minimum, so the step counts from at least
        // the minimum. The sum is widened so that a value at INT_MAX cannot overflow before it is
        // clamped.
        if (bar) setBar(static_cast<long long>(std::max(bar->value(), bar->minimum())) + 1);
        if (label) {
            if (!text.isEmpty()) {
                label->setText(text);
            } else {
                QString t = label->text();
                if (t.endsWith(QLatin1Char(' ')))
                    t.chop(1);
                else
                    t.append(QLatin1Char(' '));
                label->setText(t);
            }
        }
        // repaint() paints at once instead of on the next event loop pass, so the step shows while
        // the caller keeps working.
        form->repaint();
        break;
    case 3:
        // index is 1-based: index 1 puts the bar at 0, and index 3 with weight 20 puts it at 40.
        if (bar && weight != -1) setBar(static_cast<long long>(weight) * (index - 1));
        if (label && !text.isEmpty()) label->setText(text);
        break;
    default:
        break;
    }
}

WaitPanel makewaitpanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName("plwt");
    panel->setFrameShape(QFrame::Box);
    auto* box = new QVBoxLayout(panel);
    auto* label = new QLabel(panel);
    label->setObjectName("lbMess");
    auto* bar = new QProgressBar(panel);
    bar->setObjectName("pb");
    box->addWidget(label);
    box->addWidget(bar);
    // The panel stays hidden until showprogress mode 1 shows it.
    panel->hide();
    return {panel, label, bar};
}

} // namespace ui
