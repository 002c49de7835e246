/*
 * Holds the client's small prompts. Free routines ask through ui::port() and turn a cancel or a
 * thrown error into an empty or false answer, logging the error. The two dialog classes take the
 * skin from dialogskinfile when shown and accept only fields that hold more than blanks.
 * ClientPort answers the port's text and account questions by running those dialogs modally.
 */
#include "client/dialogs/smalldialogs.h"

#include "common/ubasefuncation.h"
#include "ui/port.h"
#include "ui/skin.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const char* const kNeedInput = "请输入信息";

// Buttons that never react to Enter by themselves: Enter is routed by the edits.
QPushButton* plainButton(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// The file name is appended to getFullPath's result as is, with no separator added.
std::string dialogskinfile() {
    return getFullPath("/modeldb/") + "myskin1.mskn";
}

std::string choosefolder(const std::string& caption, const std::string& initial) {
    std::string folder;
    try {
        // A port that throws is logged and treated like a cancel.
        folder = ui::port().chooseFolder(caption, initial);
    } catch (const std::exception& e) {
        writelog(std::string("choosefolder: ") + e.what());
        return {};
    }
    if (folder.empty()) return {};
    // Only an existing folder of the file system counts as a choice.
    const QFileInfo info(q(folder));
    if (!info.isDir()) return {};
    // Trailing slashes are stripped but a lone "/" is kept; "/data//" becomes "/data".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// text is assigned only on confirmation; on cancel or a thrown error it keeps what the caller put
// there.
bool getinputinfo(const std::string& caption, std::string& text) {
    try {
        const std::optional<std::string> answer = ui::port().getInputInfo(caption);
        if (!answer) return false;
        text = *answer;
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("getinputinfo: ") + e.what());
        return false;
    }
}

bool askcenteraccount(const std::string& caption, std::string& account, std::string& password,
                      const std::string& suffix, QWidget*) {
    try {
        std::string prefilled = account;
        // The suffix is added unless it already appears anywhere in the account. Account "abc"
        // with suffix "@x" is prefilled as "abc@x", while "abc@x" stays as it is.
        if (!suffix.empty() && prefilled.find(suffix) == std::string::npos) prefilled += suffix;
        const std::optional<ui::CenterAccount> answer =
            ui::port().askCenterAccount(caption, prefilled);
        if (!answer) return false;
        account = answer->account;
        password = answer->password;
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("askcenteraccount: ") + e.what());
        return false;
    }
}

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

    // The OK button and Enter in the edit both go through OKBtnClick, so every way of confirming
    // passes the emptiness check.
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtInputInfo, &QLineEdit::returnPressed, this, [this] { OKBtnClick(); });
}

void TDlgGetInputInfo::setPrompt(const std::string& prompt) {
    setWindowTitle(q(prompt));
    lCaption->setText(q(prompt));
}

// The text as typed, blanks included; only the emptiness check trims.
std::string TDlgGetInputInfo::text() const {
    return txtInputInfo->text().toStdString();
}

bool TDlgGetInputInfo::OKBtnClick() {
    if (txtInputInfo->text().trimmed().isEmpty()) {
        ui::port().inform(kNeedInput);
        txtInputInfo->setFocus();
        return false;
    }
    accept();
    return true;
}

void TDlgGetInputInfo::showEvent(QShowEvent* e) {
    // The skin is applied on every show, before the base handler; then the focus goes into the
    // edit.
    ui::applySkin(this, dialogskinfile());
    QDialog::showEvent(e);
    txtInputInfo->setFocus();
}

void TDlgGetInputInfo::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Each time the dialog becomes the active window again, the focus returns to the edit.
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
    // Enter in the account edit moves to the password; Enter in the password confirms.
    connect(txtUserCode, &QLineEdit::returnPressed, this, [this] { txtUserPass->setFocus(); });
    connect(txtUserPass, &QLineEdit::returnPressed, this, [this] { OKBtnClick(); });
}

bool TfrmUserPass::OKBtnClick() {
    // A field holding only blanks counts as empty; the texts stay in the edits and the focus is
    // not moved.
    if (txtUserCode->text().trimmed().isEmpty() || txtUserPass->text().trimmed().isEmpty()) {
        ui::port().inform(kNeedInput);
        return false;
    }
    accept();
    return true;
}

void TfrmUserPass::showEvent(QShowEvent* e) {
    ui::applySkin(this, dialogskinfile());
    QDialog::showEvent(e);
}

// ---- ClientPort -----------------------------------------------------------------------------

std::optional<std::string> ClientPort::getInputInfo(const std::string& prompt) {
    // The dialog is destroyed when the call returns, so its text is read before that.
    auto dlg = std::make_unique<TDlgGetInputInfo>(owner());
    dlg->setPrompt(prompt);
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    return dlg->text();
}

std::optional<ui::CenterAccount> ClientPort::askCenterAccount(const std::string& caption,
                                                              const std::string& account) {
    auto dlg = std::make_unique<TfrmUserPass>(owner());
    // The caller's caption replaces the constructor's title; on Cancel the answer is nullopt,
    // otherwise both fields are returned as typed.
    dlg->setWindowTitle(q(caption));
    dlg->txtUserCode->setText(q(account));
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    return ui::CenterAccount{dlg->txtUserCode->text().toStdString(),
                             dlg->txtUserPass->text().toStdString()};
}
