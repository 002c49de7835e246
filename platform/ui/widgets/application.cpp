/*
 * Prepares a Qt application by loading Qt's own translations for Chinese (China) and installing a
 * drawn window icon. setupapplication() runs both steps and ignores whether the translation file
 * was found.
 */
#include "ui/widgets/application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {

// A translator that fails to load is deleted, so no unused child stays on the application; the
// result is false when no qtbase file for the locale exists in Qt's translations folder.
bool loadqttranslations(QApplication& app) {
    // Owned by the application, so it lives as long as the dialogs that use it.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    return true;
}

// Each size gets a rounded teal square with a bold white R; at 48 px the corner radius is 8 and
// the letter is 36 px tall. The painter is ended before the pixmap is added to the icon.
QIcon programicon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 128, 128));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        QFont font;
        font.setBold(true);
        font.setPixelSize(size * 3 / 4);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("R"));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void setupapplication(QApplication& app) {
    // A missing translation only leaves Qt's built-in texts untranslated, so the result is not
    // checked.
    loadqttranslations(app);
    QApplication::setWindowIcon(programicon());
}

} // namespace ui
