#pragma once
// Opening a window that exists at most once: the existing one is brought back, otherwise a new
// one is created with the main window as its owner.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace ui {

// Brings a window back: restored when minimised, shown, raised, activated and focused. A window
// living in an MDI sub-window is brought back through that frame.
inline void bringToFront(QWidget* w) {
    QWidget* frame = w;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) frame = sub;
    if (frame->isMinimized())
        frame->showNormal();
    else
        frame->show();
    w->show();
    frame->raise();
    frame->activateWindow();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
        if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
    w->setFocus();
}

// Finds an existing window of class W (the reference first, then every widget of the
// application); when there is none, `create` makes one (by default `new W(owner)`). Returns the
// window, which `ref` then points to.
template <class W>
W* OpenForm(W*& ref, QWidget* owner, const std::function<W*(QWidget*)>& create = {}) {
    W* found = nullptr;
    if (ref) {
        for (QWidget* w : QApplication::allWidgets()) {
            if (w == ref) {
                found = ref;
                break;
            }
        }
    }
    if (!found) {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* candidate = dynamic_cast<W*>(w)) {
                found = candidate;
                break;
            }
        }
    }
    if (found) {
        ref = found;
        bringToFront(found);
        return found;
    }
    if constexpr (std::is_constructible_v<W, QWidget*>)
        ref = create ? create(owner) : new W(owner);
    else
        ref = create(owner); // a window made from more than its owner comes with its maker
    return ref;
}

} // namespace ui
