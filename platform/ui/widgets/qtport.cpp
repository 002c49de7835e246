/*
 * Implements the programs' Port with Qt dialogs that are modal over whichever window is active.
 * Strings cross through q() as UTF-8. A cancelled chooser returns the empty string or empty list
 * that QFileDialog gives. message() builds its buttons from a bit mask with fixed labels and maps
 * whatever closed the box back to one Button value. The two input dialogs return nothing when
 * cancelled or answered with blanks.
 */
#include "ui/widgets/qtport.h"

#include "text/textutil.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Icon::None falls through to NoIcon, and so would any value outside the enumerators.
QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QWidget* QtPort::owner() {
    // This may be null when no window of the application is active; the dialogs then have no
    // parent.
    return QApplication::activeWindow();
}

Button QtPort::message(const std::string& text, const std::string& caption, Icon icon,
                       int buttons) {
    // A mask with no button still gets OK, so the box can always be closed with a button.
    if (buttons == NoButton) buttons = Ok;
    QMessageBox box(qtIcon(icon), q(caption), q(text), QMessageBox::NoButton, owner());
    struct Spec {
        Button button;
        QMessageBox::StandardButton standard;
        const char* label;
    };
    // Windows order: OK before Cancel, Yes before No.
    const Spec specs[] = {{Ok, QMessageBox::Ok, "确定"},
                          {Yes, QMessageBox::Yes, "是"},
                          {No, QMessageBox::No, "否"},
                          {YesToAll, QMessageBox::YesToAll, "全是"},
                          {NoToAll, QMessageBox::NoToAll, "全否"},
                          {Cancel, QMessageBox::Cancel, "取消"}};
    QAbstractButton* first = nullptr;
    // Buttons are added in the table's order, whatever the bit order of the mask, and the first
    // one added becomes the default. Each standard button's Qt label is replaced by the fixed
    // label from the table.
    for (const Spec& s : specs) {
        if (!(buttons & s.button)) continue;
        QPushButton* b = box.addButton(s.standard);
        b->setText(QString::fromUtf8(s.label));
        if (!first) {
            first = b;
            box.setDefaultButton(b);
        }
    }
    // Esc answers Cancel, else No, else the only button; a batch question ("全是"/"全否")
    // closed without a choice answers nothing.
    const bool batch = (buttons & (YesToAll | NoToAll)) != 0;
    if (buttons & Cancel)
        box.setEscapeButton(box.button(QMessageBox::Cancel));
    else if ((buttons & No) && !batch)
        box.setEscapeButton(box.button(QMessageBox::No));
    else
        box.setEscapeButton(first);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The clicked button is matched back to its Button by asking the box for each standard button
    // in turn. When nothing matches, the fallback below mirrors the escape choice made above.
    for (const Spec& s : specs) {
        if (clicked && clicked == box.button(s.standard)) return s.button;
    }
    // Closed without a button: the escape answer.
    if (buttons & Cancel) return Cancel;
    if (batch) return NoButton;
    if (buttons & No) return No;
    // A box with only Yes returns Yes, and a plain OK box returns Ok. A mask of Yes|YesToAll has
    // no Cancel and is a batch, so it has already returned NoButton.
    return static_cast<Button>(buttons & Ok ? Ok : buttons & Yes ? Yes : NoButton);
}

std::string QtPort::chooseFolder(const std::string& caption, const std::string& initial) {
    return QFileDialog::getExistingDirectory(owner(), q(caption), q(initial),
                                             QFileDialog::ShowDirsOnly)
        .toStdString();
}

std::string QtPort::openFileName(const std::string& caption, const std::string& dir,
                                 const std::string& filter) {
    // An empty string means the chooser was cancelled.
    return QFileDialog::getOpenFileName(owner(), q(caption), q(dir), q(filter)).toStdString();
}

std::vector<std::string> QtPort::openFileNames(const std::string& caption,
                                               const std::string& dir,
                                               const std::string& filter) {
    std::vector<std::string> out;
    // A cancelled chooser gives an empty list, so out stays empty.
    for (const QString& f : QFileDialog::getOpenFileNames(owner(), q(caption), q(dir), q(filter)))
        out.push_back(f.toStdString());
    return out;
}

std::string QtPort::saveFileName(const std::string& caption, const std::string& dir,
                                 const std::string& filter) {
    // Replacing a file is asked by the caller, through this port, so scripts see the question.
    return QFileDialog::getSaveFileName(owner(), q(caption), q(dir), q(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite)
        .toStdString();
}

std::optional<std::string> QtPort::getInputInfo(const std::string& prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner(), q(prompt), q(prompt), QLineEdit::Normal, QString(), &ok);
    // A whitespace-only answer counts as no answer, but an accepted answer is returned untrimmed.
    if (!ok || text::trim(text.toStdString()).empty()) return std::nullopt;
    return text.toStdString();
}

bool QtPort::openFile(const std::string& path) {
    // Returns whether the desktop could hand the file to a program; false means nothing was
    // started.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
}

std::optional<CenterAccount> QtPort::askCenterAccount(const std::string& caption,
                                                      const std::string& account) {
    bool ok = false;
    // The account passed in is offered as the editable default for the user name.
    const QString user = QInputDialog::getText(owner(), q(caption), QString::fromUtf8("用户名："),
                                               QLineEdit::Normal, q(account), &ok);
    if (!ok || text::trim(user.toStdString()).empty()) return std::nullopt;
    // The password is asked only after a non-blank user name. Cancelling either dialog, or leaving
    // either answer blank, returns nothing, so the caller never gets half an account.
    const QString pass = QInputDialog::getText(owner(), q(caption), QString::fromUtf8("密  码："),
                                               QLineEdit::Password, QString(), &ok);
    if (!ok || text::trim(pass.toStdString()).empty()) return std::nullopt;
    return CenterAccount{user.toStdString(), pass.toStdString()};
}

} // namespace ui
