/*
 * Builds the login dialog, keeps its state in a TLoginFlow and mirrors that state back into the
 * controls. User actions go into the flow; refresh() then writes the flow's fields into the
 * controls. While refresh() runs, refreshing_ is set, so the change signals it causes do not write
 * back into the flow. The constructor runs FormCreate at once, which applies the theme and creates
 * the flow. Showing the dialog centres it and pre-fills it from the recent file. The first
 * activation with a command-line argument logs in from it, and the flow allows that only once per
 * run.
 */
#include "client/gui/session/uLogin.h"

#include "client/gui/session/shellenv.h"
#include "common/ubasefuncation.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmLogin::TfrmLogin(TShellEnv& env, QWidget* parent)
    : QDialog(parent), flow(*env.logindata), env_(env) {
    setObjectName("frmLogin");
    setWindowTitle("Quillmere beta版——系统登录");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto* grid = new QGridLayout(this);
    auto* title = new QLabel("Quillmere beta版——系统登录", this);
    title->setAlignment(Qt::AlignCenter);
    grid->addWidget(title, 0, 0, 1, 2);

    auto* kinds = new QHBoxLayout;
    rbxk = new QRadioButton("申请学科", this);
    rbxk->setObjectName("rbxk");
    rbxk->setChecked(true);
    rbdw = new QRadioButton("授予单位", this);
    rbdw->setObjectName("rbdw");
    kinds->addWidget(rbxk);
    kinds->addWidget(rbdw);
    grid->addLayout(kinds, 1, 0, 1, 2);

    grid->addWidget(new QLabel("项目类型：", this), 2, 0);
    cbxmlb = new QComboBox(this);
    cbxmlb->setObjectName("cbxmlb");
    grid->addWidget(cbxmlb, 2, 1);

    grid->addWidget(new QLabel("单位代码：", this), 3, 0);
    txtDLZH = new QLineEdit(this);
    txtDLZH->setObjectName("txtDLZH");
    grid->addWidget(txtDLZH, 3, 1);

    grid->addWidget(new QLabel("单位名称：", this), 4, 0);
    txtDLMM = new QLineEdit(this);
    txtDLMM->setObjectName("txtDLMM");
    txtDLMM->setReadOnly(true);
    grid->addWidget(txtDLMM, 4, 1);

    auto* buttons = new QHBoxLayout;
    OKBtn = new QPushButton("确定", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setToolTip("进入系统");
    // Neither button is auto-default, so Enter never presses them on its own; the event filter
    // decides what Enter does instead.
    OKBtn->setAutoDefault(false);
    CancelBtn = new QPushButton("退出", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setToolTip("退出系统");
    CancelBtn->setAutoDefault(false);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, 5, 0, 1, 2);

    // Hidden second pair of radio buttons; refresh() keeps it checked in step with rbxk and rbdw.
    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName("RadioGroup1");
    auto* groupLayout = new QVBoxLayout(RadioGroup1);
    RadioGroup1xk = new QRadioButton("xk", RadioGroup1);
    RadioGroup1dw = new QRadioButton("dw", RadioGroup1);
    RadioGroup1xk->setChecked(true);
    groupLayout->addWidget(RadioGroup1xk);
    groupLayout->addWidget(RadioGroup1dw);
    RadioGroup1->hide();

    // clicked, not toggled: it fires only for the user, so refresh()'s setChecked calls never
    // re-enter RadioGroup1Click. Index 0 is the discipline choice and 1 the unit choice.
    connect(rbxk, &QRadioButton::clicked, this, [this] { RadioGroup1Click(0); });
    connect(rbdw, &QRadioButton::clicked, this, [this] { RadioGroup1Click(1); });
    // clear() and addItem() in refresh() emit currentIndexChanged; without the guard, clear()
    // would write -1 into projectindex.
    connect(cbxmlb, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_) flow.projectindex = index;
    });
    connect(txtDLZH, &QLineEdit::textChanged, this, &TfrmLogin::txtDLZHChange);
    connect(OKBtn, &QPushButton::clicked, this, &TfrmLogin::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmLogin::CancelBtnClick);
    txtDLZH->installEventFilter(this);
    txtDLMM->installEventFilter(this);

    // Called here so that creationfailed() is valid as soon as the constructor returns.
    FormCreate();
}

void TfrmLogin::FormCreate() {
    if (env_.settheme) env_.settheme(this);
    // Even on failure refresh() still runs, so the controls show whatever the flow holds.
    if (!flow.FormCreate()) {
        creationfailed_ = true;
        requestterminate();
    }
    refresh();
}

void TfrmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the dialog on the available area of its screen each time it is shown: the screen's
    // centre minus the dialog's own centre gives its top-left corner.
    if (auto* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TfrmLogin::FormShow() {
    prefillfromrecent();
}

void TfrmLogin::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Reacts only when this window becomes active, not when it loses activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfrmLogin::FormActivate() {
    // Regaining the focus after a message box must not log in again: the flow presses OK
    // for the argument once per run.
    if (env_.commandline && !flow.autopressed()) {
        // refresh() runs whether or not the login succeeded, so the controls show the values taken
        // from the argument; the dialog closes only on success.
        const bool ok = flow.autologin(*env_.commandline);
        refresh();
        if (ok) accept();
    }
}

// Values from the recent file come first, and the argument then overrides them. setResult only
// records Accepted, without done()'s hiding, because the window is not shown on this path.
bool TfrmLogin::commandlinelogin() {
    prefillfromrecent();
    if (!env_.commandline || flow.autopressed()) return false;
    const bool ok = flow.autologin(*env_.commandline);
    refresh();
    if (ok) setResult(QDialog::Accepted);
    return ok;
}

void TfrmLogin::prefillfromrecent() {
    std::string text;
    // Without a readable recent file nothing is pre-filled, but refresh() still runs.
    if (readrecent(text)) flow.prefill(text);
    refresh();
}

void TfrmLogin::RadioGroup1Click(int index) {
    flow.setradioindex(index);
    refresh();
}

void TfrmLogin::txtDLZHChange(const QString& text) {
    // Echoes of refresh()'s setText are ignored; otherwise setting the code from the flow would
    // call setunitcode again.
    if (refreshing_) return;
    flow.setunitcode(text.toStdString());
    // Only the read-only name field is updated, from flow.unitname after setunitcode, so the typed
    // code stays as it is.
    txtDLMM->setText(QString::fromStdString(flow.unitname));
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the code field moves the focus to the name field, and Enter there presses
            // OK. Returning true consumes the key.
            if (watched == txtDLZH) {
                txtDLMM->setFocus();
                return true;
            }
            if (watched == txtDLMM) {
                OKBtnClick();
                return true;
            }
        }
    }
    // Every other event, and Enter in any other widget, goes to the default handling.
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::OKBtnClick() {
    // The dialog closes only when the flow accepts the input; otherwise it stays open.
    if (flow.OKBtnClick()) accept();
}

void TfrmLogin::CancelBtnClick() {
    // Termination is requested before reject(), so it is already set when exec() returns Rejected.
    requestterminate();
    reject();
}

void TfrmLogin::refresh() {
    refreshing_ = true;
    // Items are compared by count only; when the count matches flow.xmlblist, the present items
    // stay.
    if (cbxmlb->count() != static_cast<int>(flow.xmlblist.size())) {
        cbxmlb->clear();
        for (const auto& name : flow.xmlblist)
            cbxmlb->addItem(QString::fromStdString(name));
    }
    // A projectindex of -1 leaves the combo box with no selection.
    cbxmlb->setCurrentIndex(flow.projectindex);
    // radioindex 0 means discipline; any other value means unit.
    const bool unit = flow.radioindex != 0;
    RadioGroup1xk->setChecked(!unit);
    RadioGroup1dw->setChecked(unit);
    rbxk->setChecked(!unit);
    rbdw->setChecked(unit);
    // setText only on a difference, because setText moves the cursor to the end and clears the
    // field's undo history.
    if (txtDLZH->text().toStdString() != flow.unitcode)
        txtDLZH->setText(QString::fromStdString(flow.unitcode));
    txtDLMM->setText(QString::fromStdString(flow.unitname));
    // Cleared last, so every signal emitted during the refresh has been ignored.
    refreshing_ = false;
}
