/*
 * Implements the main window and its scrolling notice strip. setloginform routes the login flow's
 * status into status panels 0 to 5. The first show starts the version check once and, while
 * loginpending is set, queues exitClick through the event loop. exitClick closes the MDI children
 * and logs in, from the command line or with the modal dialog. openworkwindow then clicks the
 * hidden ToolButton1 or triggers miTBXX, and each of those keeps at most one child per QPointer.
 * The global requestterminate/terminaterequested flag lets closeEvent skip its question and stops
 * a queued session start.
 */
#include "client/gui/session/ufrmcjMain.h"

#include "client/flows/session/mainwindow.h"
#include "client/flows/session/uLoadData.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/session/formassembly.h"
#include "client/gui/session/uLogin.h"
#include "client/gui/session/unitassembly.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "common/session.h"
#include "ui/port.h"
#include "ui/widgets/openform.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// ---- TScrollText --------------------------------------------------------------------------

TScrollText::TScrollText(QWidget* parent) : QWidget(parent) {
    // The pointing cursor marks the strip as clickable; a click opens the start page.
    setCursor(Qt::PointingHandCursor);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::red);
    setPalette(p);
    timer_ = new QTimer(this);
    // One pixel every 40 ms, that is 25 pixels per second. The timer runs from construction, with
    // or without text.
    timer_->setInterval(40);
    connect(timer_, &QTimer::timeout, this, &TScrollText::step);
    timer_->start();
}

void TScrollText::setText(const QString& text) {
    text_ = text;
    offset_ = 0;
    update();
}

// False while the mouse is over the strip, since enterEvent stops the timer.
bool TScrollText::scrolling() const {
    return timer_->isActive();
}

QSize TScrollText::sizeHint() const {
    // Four pixels of room over the font height; the width of 200 is only a hint.
    return {200, fontMetrics().height() + 4};
}

void TScrollText::step() {
    // With no text the offset stays frozen.
    if (text_.isEmpty()) return;
    // Example: a widget 200 pixels wide with text 100 pixels wide gives an offset_ running 0..300
    // and then restarting at 0.
    const int textWidth = fontMetrics().horizontalAdvance(text_);
    // From left to right: the text enters at the left edge and leaves at the right one.
    offset_ = offset_ >= width() + textWidth ? 0 : offset_ + 1;
    update();
}

void TScrollText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int textWidth = fontMetrics().horizontalAdvance(text_);
    // The text's right edge sits at offset_. At 0 the text lies wholly left of the widget; at
    // width()+textWidth it lies wholly right of it.
    painter.drawText(QRect(offset_ - textWidth, 0, textWidth, height()), Qt::AlignVCenter, text_);
}

void TScrollText::enterEvent(QEnterEvent* event) {
    timer_->stop();
    QWidget::enterEvent(event);
}

void TScrollText::leaveEvent(QEvent* event) {
    timer_->start();
    QWidget::leaveEvent(event);
}

void TScrollText::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the strip counts, so pressing and dragging out cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// ---- TfrmcjMain ---------------------------------------------------------------------------

TfrmcjMain::TfrmcjMain(TShellEnv& env, QWidget* parent) : QMainWindow(parent), env_(env) {
    setObjectName("frmcjMain");
    // kMainCaption is the base title; showusercaption appends the user kind to it after a login.
    setWindowTitle(kMainCaption);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mdi = new QMdiArea(central);
    mdi->setObjectName("mdi");
    layout->addWidget(mdi, 1);
    LMDTextScroll1 = new TScrollText(central);
    LMDTextScroll1->setObjectName("LMDTextScroll1");
    layout->addWidget(LMDTextScroll1);
    DBRichEdit1 = new QTextEdit(central);
    DBRichEdit1->setObjectName("DBRichEdit1");
    DBRichEdit1->hide();
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    setStatusBar(StatusBar1);
    struct PanelSpec {
        const char* text;
        int width;
        bool right;
    };
    // Panels 0 to 5 are label/value pairs: right-aligned labels next to left-aligned values. Panel
    // 6 shows the bound application's status.
    const PanelSpec specs[7] = {
        {"项目编号：", 75, true}, {"", 70, false},  {"项目类别：", 75, true}, {"", 100, false},
        {"单位：", 50, true},     {"", 180, false}, {"", 600, false}};
    for (int i = 0; i < 7; ++i) {
        panels_[i] = new QLabel(QString::fromUtf8(specs[i].text), StatusBar1);
        panels_[i]->setObjectName(QString("panel%1").arg(i));
        panels_[i]->setMinimumWidth(specs[i].width);
        panels_[i]->setAlignment((specs[i].right ? Qt::AlignRight : Qt::AlignLeft) |
                                 Qt::AlignVCenter);
        // Only the last panel gets stretch factor 1 and takes the spare width.
        StatusBar1->addWidget(panels_[i], i == 6 ? 1 : 0);
    }

    // No menu is shown: the work windows are reached through these two hidden commands.
    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName("ToolButton1");
    ToolButton1->setText("汇总");
    // Never shown; openworkwindow clicks it for a unit user.
    ToolButton1->hide();
    // Added to no menu; openworkwindow triggers it for a discipline user.
    miTBXX = new QAction("填报学科信息", this);
    miTBXX->setObjectName("miTBXX");

    connect(ToolButton1, &QToolButton::clicked, this, &TfrmcjMain::ToolButton1Click);
    connect(miTBXX, &QAction::triggered, this, &TfrmcjMain::miTBXXClick);
    connect(LMDTextScroll1, &TScrollText::clicked, this, &TfrmcjMain::LMDTextScroll1Click);

    // Created only when the environment enables the check; webConn stays null otherwise.
    if (env_.versioncheck) {
        webConn = new TVersionCheck(env_.versionconfig, this);
        connect(webConn, &TVersionCheck::terminaterequested, this, [] { requestterminate(); });
    }
}

TfrmcjMain::~TfrmcjMain() = default;

void TfrmcjMain::setloginform(TfrmLogin* login) {
    login_ = login;
    // The callback fills panels 0 to 5 only; panel 6 belongs to showapplication and the unit
    // window.
    if (login_)
        login_->flow.onstatus = [this](const std::string& xmbh, const std::string& xmlb,
                                       const std::string& unit) {
            setpanel(0, "项目编号：");
            setpanel(1, QString::fromStdString(xmbh));
            setpanel(2, "项目类别：");
            setpanel(3, QString::fromStdString(xmlb));
            setpanel(4, "单位：");
            setpanel(5, QString::fromStdString(unit));
        };
}

void TfrmcjMain::setpanel(int index, const QString& text) {
    // Indices outside 0..6 are ignored, as panels_ has seven entries.
    if (index >= 0 && index < 7) panels_[index]->setText(text);
}

void TfrmcjMain::showapplication(const QString& status, const QString& partners) {
    setpanel(6, status);
    StatusBar1->setToolTip(partners);
}

QString TfrmcjMain::panel(int index) const {
    return index >= 0 && index < 7 ? panels_[index]->text() : QString();
}

void TfrmcjMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The version check starts on the first show only.
    if (!versionchecked_) {
        versionchecked_ = true;
        if (webConn) webConn->start();
    }
    // Started from the event loop: the session may open a modal window.
    if (loginpending)
        QTimer::singleShot(0, this, [this] {
            if (loginpending && !terminaterequested()) exitClick();
        });
}

void TfrmcjMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfrmcjMain::FormActivate() {
    // The theme is applied again on every activation.
    if (env_.settheme) env_.settheme(this);
    // An activation while the login is pending (the first one comes before it) knows no user
    // level yet: the caption waits for the session.
    if (!loginpending) showusercaption();
}

void TfrmcjMain::showusercaption() {
    // Built from the current title, which exitClick resets to kMainCaption before each login.
    setWindowTitle(
        QString::fromStdString(maincaption(windowTitle().toStdString(), env_.login->yhlx)));
}

void TfrmcjMain::closeEvent(QCloseEvent* event) {
    // Once termination has been requested, the window closes without asking.
    if (terminaterequested()) {
        event->accept();
        return;
    }
    // Yes closes and requests termination; No ignores the close and keeps the window open.
    if (ui::port().message("是否要退出系统？", "提示", ui::Icon::Question, ui::Yes | ui::No) ==
        ui::Yes) {
        event->accept();
        requestterminate();
    } else {
        event->ignore();
    }
}

void TfrmcjMain::exitClick() {
    // 1.
    mdi->closeAllSubWindows();
    // On the first start loginpending is already set and the window stays visible; a later session
    // start hides it until the login ends.
    if (!loginpending) hide();
    loginpending = true;
    setWindowTitle(kMainCaption); // the user kind follows the new session
    // Without a login window the program terminates, but sessionstarted is still emitted so that
    // anything waiting is released.
    if (!login_) {
        requestterminate();
        emit sessionstarted();
        return;
    }
    login_->hide();
    // 2. With a login text on the command line the login window is never shown: a failed
    //    login leaves the main window empty.
    if (env_.commandline) {
        const bool ok = login_->commandlinelogin();
        // loginpending is cleared whether or not the login succeeded, so the caption shows the
        // session's user kind and the window reappears.
        loginpending = false;
        showusercaption();
        show();
        if (ok) openworkwindow(env_.login->yhlx);
        emit sessionstarted();
        return;
    }
    // 3.
    if (login_->exec() == QDialog::Accepted) {
        loginpending = false;
        showusercaption();
        show();
        openworkwindow(env_.login->yhlx);
    } else {
        // A rejected login terminates the program; sessionstarted follows below.
        requestterminate();
    }
    emit sessionstarted();
}

void TfrmcjMain::openworkwindow(const std::string& yhlx) {
    switch (workwindowfor(yhlx)) {
    case TWorkWindow::Unit:
        // click() emits clicked even though the button is hidden, so ToolButton1Click runs.
        ToolButton1->click();
        break;
    case TWorkWindow::Form:
        miTBXX->trigger();
        break;
    case TWorkWindow::None:
        break;
    }
}

namespace {

// Hands ui::OpenForm the current child, which is null once it was closed, and a factory. The
// factory adds the new widget to the MDI area, maximised and deleted on close.
template <class W, class Make> W* openchild(QMdiArea* mdi, QPointer<W>& ref, Make make) {
    W* raw = ref.data();
    return ui::OpenForm<W>(raw, mdi, [mdi, make](QWidget*) {
        W* w = make();
        QMdiSubWindow* sub = mdi->addSubWindow(w);
        // Closing the subwindow deletes it and its widget, which clears the QPointer, so the next
        // call builds a new child.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->showMaximized();
        return w;
    });
}

} // namespace

void TfrmcjMain::ToolButton1Click() {
    // The returned window is stored back into the QPointer.
    frmxkImp = openchild(mdi, frmxkImp,
                         [this] { return makeunitwindow(*env_.dm, *env_.login, mdi); });
}

void TfrmcjMain::miTBXXClick() {
    // Read before openchild, so applicationshown is connected only when a new form was made, not
    // again on each reuse.
    const bool created = !frmxxtb;
    frmxxtb = openchild(mdi, frmxxtb, [this] { return makeapplicationform(*env_.dm, *env_.login); });
    if (created)
        connect(frmxxtb.data(), &Tfrmxxtb::applicationshown, this, &TfrmcjMain::showapplication);
    // The loader's callback holds a QPointer, so it clicks bttb only if the form still exists.
    QPointer<Tfrmxxtb> form = frmxxtb;
    // Each call starts a new TLoadData owned by the form; it deletes itself when its thread
    // finishes.
    auto* loader = new TLoadData(
        frmxxtb->shownstate(),
        [form] {
            if (form && form->bttb) form->bttb->click();
        },
        frmxxtb);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loader->start();
}

void TfrmcjMain::LMDTextScroll1Click() {
    // starturl is opened with the system's default handler.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(env_.starturl)));
}
