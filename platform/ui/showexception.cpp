// Apart from the port itself, so that programs which never show an exception (the command-line
// tools) do not load Qt for the application's name.
#include "ui/port.h"

#include <QCoreApplication>

namespace ui {

void showException(const std::string& text) {
    std::string caption = "错误";
    if (QCoreApplication::instance()) {
        const QString name = QCoreApplication::applicationName();
        if (!name.isEmpty()) caption = name.toStdString();
    }
    port().message(text, caption, Icon::Error, Ok);
}

} // namespace ui
