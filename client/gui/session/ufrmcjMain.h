#pragma once
// The main window: a frame around one maximised work window, a status bar with the session's
// project and unit, and a scrolling notice line that leads to the center's start page.
#include "client/gui/session/shellenv.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

class QAction;
class QLabel;
class QMdiArea;
class QStatusBar;
class QTextEdit;
class QTimer;
class QToolButton;
class TfrmLogin;
class TfrmxkImp;
class Tfrmxxtb;
class TLoadData;

// A one-line text strip scrolling from left to right; the mouse over it stops the scrolling.
class TScrollText : public QWidget {
    Q_OBJECT
public:
    explicit TScrollText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    bool scrolling() const;
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void step();
    QString text_;
    QTimer* timer_ = nullptr;
    int offset_ = 0;
};

class TfrmcjMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmcjMain(TShellEnv& env, QWidget* parent = nullptr);
    ~TfrmcjMain() override;

    // The login window used by a session start (created by the program after this window).
    void setloginform(TfrmLogin* login);

    // Starts a session: closes the work windows, logs in (from the command line, or with the
    // login window shown modally) and opens the work window of the user level.
    void exitClick();
    // Opens the work window for a user level ("2" unit, "3" discipline; others nothing).
    void openworkwindow(const std::string& yhlx);
    // Shows `text` in status panel `index` (0..6).
    void setpanel(int index, const QString& text);
    // The application a form has bound: its text in the last status panel, the joint partners
    // as the status bar's tool tip.
    void showapplication(const QString& status, const QString& partners);
    QString panel(int index) const;

    bool loginpending = true;

    QMdiArea* mdi = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TScrollText* LMDTextScroll1 = nullptr;
    QTextEdit* DBRichEdit1 = nullptr;   // hidden; copies memo text for the summary sheets
    QToolButton* ToolButton1 = nullptr; // "汇总": the unit window
    QAction* miTBXX = nullptr;          // "填报学科信息": the application form
    TVersionCheck* webConn = nullptr;   // null when the check is switched off

    QPointer<TfrmxkImp> frmxkImp;
    QPointer<Tfrmxxtb> frmxxtb;

signals:
    // A session start has finished (work window opened, or the login given up).
    void sessionstarted();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormActivate();
    // Appends the user kind of the session to the caption.
    void showusercaption();
    void ToolButton1Click();
    void miTBXXClick();
    void LMDTextScroll1Click();

    TShellEnv& env_;
    TfrmLogin* login_ = nullptr;
    QLabel* panels_[7] = {};
    bool versionchecked_ = false;
};
