/*
 * Defines the two upload dialogs: the account prompt, which the flows reach through the function
 * ask returns, and the error window shown after a failed upload. Both lay out labels and buttons,
 * apply the dialog skin when shown and leave the checks, the connection test and the package
 * export to flow functions. lines normalizes line breaks in the texts they display.
 */
#include "client/gui/unitexchange/ufrmupload.h"

#include "client/flows/session/prompts.h"
#include "common/udbmodel.h"
#include "ui/widgets/skin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// CR on its own breaks a line as the original texts mean it.
QString lines(const std::string& s) {
    // CRLF is replaced first so that it yields one break, not two. For example "a\r\nb\rc" becomes
    // "a\nb\nc".
    QString t = q(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    return t;
}
} // namespace

Tfrmupload::Tfrmupload(const std::string& account, QWidget* owner) : QDialog(owner) {
    setObjectName("frmupload");
    setWindowTitle(q(unitexchange::kUploadCaption));
    lbExplain = new QLabel(lines(unitexchange::kUploadExplanation), this);
    lbExplain->setWordWrap(true);
    lbNote = new QLabel(q(unitexchange::kUploadNote), this);
    lbNote->setStyleSheet(QStringLiteral("color: red;"));
    txtUserCode = new QLineEdit(q(account), this);
    txtUserCode->setObjectName("txtUserCode");
    txtUserPass = new QLineEdit(this);
    txtUserPass->setObjectName("txtUserPass");
    txtUserPass->setEchoMode(QLineEdit::Password);
    // Sets the masking character through a style property, in place of the platform's default
    // bullet.
    txtUserPass->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
    btNext = new QPushButton(QStringLiteral("确定"), this);
    btNext->setObjectName("btNext");
    btCancel = new QPushButton(QStringLiteral("取消"), this);
    btCancel->setObjectName("btCancel");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("账  号："), this), 0, 0);
    grid->addWidget(txtUserCode, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密  码："), this), 1, 0);
    grid->addWidget(txtUserPass, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btNext);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbExplain);
    layout->addWidget(lbNote);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(btNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Pressing Enter in the password field accepts, just like 确定.
    connect(txtUserPass, &QLineEdit::returnPressed, this, &QDialog::accept);
}

void Tfrmupload::showEvent(QShowEvent* e) {
    ui::applySkin(this, dialogskinfile());
    QDialog::showEvent(e);
    // Each showing clears the password and puts the cursor there; the pre-filled account stays.
    txtUserPass->clear();
    txtUserPass->setFocus();
}

unitexchange::AskAccount Tfrmupload::ask(QWidget* owner) {
    // The first argument is ignored. A cancelled dialog gives nullopt. The account is trimmed, but
    // the password is passed exactly as typed.
    return [owner](const std::string&, const std::string& account) -> std::optional<ui::CenterAccount> {
        Tfrmupload w(account, owner);
        if (w.exec() != QDialog::Accepted) return std::nullopt;
        return ui::CenterAccount{w.txtUserCode->text().trimmed().toStdString(),
                                 w.txtUserPass->text().toStdString()};
    };
}

// ctx_ keeps a reference, so the window must not outlive the context it is given.
TfrmUploadErr::TfrmUploadErr(const unit::UnitContext& ctx, const std::string& text, QWidget* owner)
    : QDialog(owner), ctx_(ctx) {
    setObjectName("frmUploadErr");
    setWindowTitle(q(unitexchange::kUploadErrCaption));
    lbNote = new QLabel(lines(unitexchange::kUploadErrNote), this);
    lbContact = new QLabel(lines(unitexchange::contactnote(ctx.dm->contacttelephone)), this);
    // The error text is the way to the export of the package.
    lbError = new QLabel(this);
    lbError->setObjectName("lbError");
    lbError->setWordWrap(true);
    lbError->setTextFormat(Qt::RichText);
    // The text is HTML-escaped inside the single link, so any markup in an error message shows
    // literally, and clicking anywhere on it triggers the export.
    lbError->setText(QStringLiteral("<a href=\"export\">") + lines(text).toHtmlEscaped() +
                     QStringLiteral("</a>"));
    lbError->setToolTip(QStringLiteral("点击导出提交数据包"));
    btTest = new QPushButton(QStringLiteral("测试连接"), this);
    btOk = new QPushButton(QStringLiteral("确定"), this);
    btClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btTest);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbNote);
    layout->addWidget(lbError);
    layout->addWidget(lbContact);
    layout->addLayout(buttons);
    connect(btTest, &QPushButton::clicked, this, &TfrmUploadErr::btTestClick);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbError, &QLabel::linkActivated, this, [this] { lbErrorClick(); });
}

void TfrmUploadErr::showEvent(QShowEvent* e) {
    ui::applySkin(this, dialogskinfile());
    QDialog::showEvent(e);
}

// Tests the connection to the center address taken from the context; the window stays open
// whatever the result.
void TfrmUploadErr::btTestClick() { unitexchange::testconnection(unitexchange::centerplace(ctx_)); }

void TfrmUploadErr::lbErrorClick() {
    // The window closes with OK only when the export succeeds; otherwise it stays open.
    if (unitexchange::exportpackage(ctx_)) accept();
}
