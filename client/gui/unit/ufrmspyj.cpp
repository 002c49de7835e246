/*
 * Builds the opinion dialog around an OpinionFlow. The constructor lays out the note, memo and
 * buttons, runs the flow's FormCreate and loads the flow's text into the memo, and from then on
 * every edit is copied back into the flow. Saving asks the flow to save and, on success, clicks
 * the hidden OK button so the dialog closes with Accepted. run() returns Rejected without showing
 * the window when FormCreate failed, and hands the window to a process-wide hook instead of exec()
 * when one is set.
 */
#include "client/gui/unit/ufrmspyj.h"

#include "client/gui/session/theme.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A function-local static, so the hook exists before first use; one hook serves every Tfrmspyj.
Tfrmspyj::Hook& hook() {
    static Tfrmspyj::Hook h;
    return h;
}
} // namespace

void Tfrmspyj::setHook(Hook h) { hook() = std::move(h); }

Tfrmspyj::Tfrmspyj(const unit::UnitContext& unit, const unit::UnitRow& row, QWidget* owner)
    : QDialog(owner), flow_(unit, row) {
    setObjectName("frmspyj");
    setWindowTitle(QString::fromUtf8(unit::kOpinionCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    lbmess = new QLabel(QString::fromUtf8(unit::kOpinionNote), this);
    lbmess->setObjectName("lbmess");
    lbmess->setWordWrap(true);
    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName("DBMemo1");
    QFont song(QString::fromUtf8("宋体"));
    song.setPointSize(11);
    DBMemo1->setFont(song);
    btnSave = new QPushButton(QString::fromUtf8("保存"), this);
    btnSave->setObjectName("btnSave");
    btnClose = new QPushButton(QString::fromUtf8("取消"), this);
    btnClose->setObjectName("btnClose");
    // Hidden button whose click accepts the dialog; btnSaveClick presses it so that a successful
    // save ends the modal loop with Accepted.
    btinvisbleok = new QPushButton(this);
    btinvisbleok->setObjectName("btinvisbleok");
    btinvisbleok->setVisible(false);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnSave);
    bottom->addWidget(btnClose);
    auto* box = new QVBoxLayout(this);
    box->addWidget(lbmess);
    box->addWidget(DBMemo1, 1);
    box->addLayout(bottom);
    resize(640, 480);

    connect(btnSave, &QPushButton::clicked, this, &Tfrmspyj::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btinvisbleok, &QPushButton::clicked, this, &QDialog::accept);

    // FormCreate.
    lbmess->setVisible(flow_.noteVisible());
    created_ = flow_.FormCreate();
    DBMemo1->setPlainText(QString::fromStdString(flow_.text()));
    // Connected only after the flow's text is loaded, so filling the memo here does not write that
    // text back into the flow.
    connect(DBMemo1, &QPlainTextEdit::textChanged, this, &Tfrmspyj::DBMemo1Change);
}

void Tfrmspyj::DBMemo1Change() { flow_.setText(DBMemo1->toPlainText().toStdString()); }

void Tfrmspyj::btnSaveClick() {
    // Copies the memo into the flow first, so the save works on the text now on screen.
    DBMemo1Change();
    if (flow_.btnSaveClick()) btinvisbleok->click();
}

void Tfrmspyj::showEvent(QShowEvent* e) {
    settheme(this);
    QDialog::showEvent(e);
}

int Tfrmspyj::run() {
    // FormCreate refused: the window is never shown and the caller sees Rejected.
    if (!created_) return QDialog::Rejected;
    if (hook()) return hook()(*this);
    return exec();
}
