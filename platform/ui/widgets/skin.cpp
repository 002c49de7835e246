#include "ui/widgets/skin.h"

#include <QFile>
#include <QWidget>

namespace ui {

bool applySkin(QWidget* window, const std::string& path) {
    if (!window) return false;
    if (!path.empty()) {
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::ReadOnly)) {
            // A style sheet is plain text; a skin beyond a few megabytes is not one.
            constexpr qint64 kLimit = 4 * 1024 * 1024;
            if (file.size() <= kLimit) {
                window->setStyleSheet(QString::fromUtf8(file.readAll()));
                return true;
            }
        }
    }
    window->setStyleSheet(QString());
    return false;
}

} // namespace ui
