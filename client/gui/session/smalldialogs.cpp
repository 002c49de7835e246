/*
 * Provides the one-line text prompt, the account and password prompt, and the port that shows
 * them. Both dialogs send OK through checkinput and accept only when it passes. Because no button
 * is default, Enter is routed by returnPressed connections instead. Each ClientPort call builds a
 * fresh dialog, runs it modally, returns nullopt for anything but OK and reads the fields before
 * the dialog is freed.
 */
#include "client/gui/session/smalldialogs.h"

#include "client/flows/session/prompts.h"
#include "ui/widgets/skin.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Buttons that never react to Enter by themselves: Enter is routed by the edits.
QPushButton* plainButton(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// ---- TDlgGetInputInfo -----------------------------------------------------------------------

TDlgGetInputInfo::TDlgGetInputInfo(QWidget* owner) : QDialog(owner) {
    setObjectName("DlgGetInputInfo");
    lCaption = new QLabel(this);
    lCaption->setObjectName("lCaption");
    txtInputInfo = new QLineEdit(this);
    txtInputInfo->setObjectName("txtInputInfo");
    txtInputInfo->setMinimumWidth(280);
    OKBtn = plainButton("确定", this);
    OKBtn->setObjectName("OKBtn");
    CancelBtn = plainButton("取消", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lCaption);
    layout->addWidget(txtInputInfo);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the edit goes through the same validation as the OK button.
    connect(txtInputInfo, &QLineEdit::returnPressed, this, [this] { OKBtnClick(); });
}

// The same prompt serves as both the window title and the label.
void TDlgGetInputInfo::setPrompt(const std::string& prompt) {
    setWindowTitle(q(prompt));
    lCaption->setText(q(prompt));
}

std::string TDlgGetInputInfo::text() const {
    return txtInputInfo->text().toStdString();
}

bool TDlgGetInputInfo::OKBtnClick() {
    // When the check fails, the dialog stays open and the caret returns to the edit.
    if (!checkinput({text()})) {
        txtInputInfo->setFocus();
        return false;
    }
    accept();
    return true;
}

void TDlgGetInputInfo::showEvent(QShowEvent* e) {
    // The skin is applied on every showing, before the base class shows the dialog.
    ui::applySkin(this, dialogskinfile());
    QDialog::showEvent(e);
    txtInputInfo->setFocus();
}

void TDlgGetInputInfo::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Whenever the dialog becomes active again, for example after a window on top of it closes,
    // the caret returns to the edit.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) txtInputInfo->setFocus();
}

// ---- TfrmUserPass ---------------------------------------------------------------------------

TfrmUserPass::TfrmUserPass(QWidget* owner) : QDialog(owner) {
    setObjectName("frmUserPass");
    setWindowTitle(QString::fromUtf8("专家信息提交登录"));
    txtUserCode = new QLineEdit(this);
    txtUserCode->setObjectName("txtUserCode");
    txtUserPass = new QLineEdit(this);
    txtUserPass->setObjectName("txtUserPass");
    txtUserPass->setEchoMode(QLineEdit::Password);
    // The mask character is a style property; set on the edit itself it survives any skin.
    txtUserPass->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
    lbNote = new QLabel(QString::fromUtf8("注意：密码中的字母区分大小写"), this);
    lbNote->setObjectName("lbNote");
    OKBtn = plainButton("确定", this);
    OKBtn->setObjectName("OKBtn");
    CancelBtn = plainButton("取消", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("用户名："), this), 0, 0);
    grid->addWidget(txtUserCode, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("密  码："), this), 1, 0);
    grid->addWidget(txtUserPass, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(lbNote);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the account field moves to the password field; Enter in the password field submits.
    connect(txtUserCode, &QLineEdit::returnPressed, this, [this] { txtUserPass->setFocus(); });
    connect(txtUserPass, &QLineEdit::returnPressed, this, [this] { OKBtnClick(); });
}

bool TfrmUserPass::OKBtnClick() {
    // Both fields are passed in the order account, then password; a failed check leaves the dialog
    // open.
    if (!checkinput({txtUserCode->text().toStdString(), txtUserPass->text().toStdString()}))
        return false;
    accept();
    return true;
}

void TfrmUserPass::showEvent(QShowEvent* e) {
    ui::applySkin(this, dialogskinfile());
    QDialog::showEvent(e);
}

// ---- ClientPort -----------------------------------------------------------------------------

std::optional<std::string> ClientPort::getInputInfo(const std::string& prompt) {
    // The dialog is owned by unique_ptr, so it is freed on every return path; text() is read while
    // it still exists.
    auto dlg = std::make_unique<TDlgGetInputInfo>(owner());
    dlg->setPrompt(prompt);
    // A rejected or closed dialog gives nullopt.
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    return dlg->text();
}

std::optional<ui::CenterAccount> ClientPort::askCenterAccount(const std::string& caption,
                                                              const std::string& account) {
    auto dlg = std::make_unique<TfrmUserPass>(owner());
    // The caller's caption replaces the title set in the constructor.
    dlg->setWindowTitle(q(caption));
    // Only the account is prefilled; the password always starts empty.
    dlg->txtUserCode->setText(q(account));
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    // Both fields are returned as typed, without trimming; trimming applies only inside the check.
    return ui::CenterAccount{dlg->txtUserCode->text().toStdString(),
                             dlg->txtUserPass->text().toStdString()};
}
