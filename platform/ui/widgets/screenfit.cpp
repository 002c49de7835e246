#include "ui/widgets/screenfit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace ui {

QSize fittedsize(QSize wanted, const QRect& available) {
    return wanted.boundedTo(available.size());
}

void fittoscreen(QWidget* window, QSize wanted) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        return;
    }
    // The window manager's frame comes around the window's own area: room for a title bar and
    // borders is kept (the frame is known only once the window is shown).
    const int titlebar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int border = 8;
    const QRect available =
        screen->availableGeometry().adjusted(border, titlebar + border, -border, -border);
    const QSize size = fittedsize(wanted, available);
    window->resize(size);
    window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

void fitpopup(QComboBox* box) {
    QAbstractItemView* view = box->view();
    // The widest item with its margins, the list's frame and room for a scroll bar.
    int width = view->sizeHintForColumn(0) + 2 * view->frameWidth() +
                view->verticalScrollBar()->sizeHint().width();
    if (QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width());
    view->setMinimumWidth(width);
}

} // namespace ui
