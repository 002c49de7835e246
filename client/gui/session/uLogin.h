#pragma once
// pelrun's login window: project, user kind and unit code, typed or handed over on the command
// line. The logic lives in TLoginFlow; this window shows its state and forwards events. (The
// launcher's window of the same name is launcher::TfrmLogin in launcher/launcherlogin.h.)
#include "client/flows/session/loginflow.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct TShellEnv;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    // Runs the creation step at once; check creationfailed() afterwards.
    explicit TfrmLogin(TShellEnv& env, QWidget* parent = nullptr);

    // No project is started: the message has been shown and termination requested.
    bool creationfailed() const { return creationfailed_; }

    // The login of the command-line argument without showing the window: pre-fills from
    // recent.TXT and then from the argument, and presses OK (once per run). True when the
    // session was opened.
    bool commandlinelogin();

    TLoginFlow flow;

    QRadioButton* rbxk = nullptr;
    QRadioButton* rbdw = nullptr;
    QComboBox* cbxmlb = nullptr;
    QLineEdit* txtDLZH = nullptr;
    QLineEdit* txtDLMM = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QGroupBox* RadioGroup1 = nullptr; // hidden; carries the user-level index ("xk", "dw")
    QRadioButton* RadioGroup1xk = nullptr;
    QRadioButton* RadioGroup1dw = nullptr;

    // Pressed by OKBtn, Enter in txtDLMM and the command-line login.
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void CancelBtnClick();
    void txtDLZHChange(const QString& text);
    void RadioGroup1Click(int index);
    void prefillfromrecent();
    // Shows the flow's state in the controls (without triggering their change events).
    void refresh();

    TShellEnv& env_;
    bool creationfailed_ = false;
    bool refreshing_ = false;
};
