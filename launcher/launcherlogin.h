#pragma once
// The launcher's window, launcher::TfrmLogin: user kind, project and unit code; starts the
// client program of the project's category with the login text as its argument and ends. The
// client's own login window is ::TfrmLogin in client/gui/session/uLogin.h.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace launcher {

class Tdbmodule;

// Starts `program` with `argument` as its only argument, detached from the launcher and
// without its open files; false when it cannot be started.
bool spawnclient(const std::string& program, const std::string& argument);

class TfrmLogin : public QDialog {
public:
    // `argument` is the launcher's own first command-line argument ("" when none).
    TfrmLogin(Tdbmodule& dm, std::string argument = {}, QWidget* owner = nullptr);

    // Builds the project lists. False when no project is started ("当前不存在启动的项目" has
    // been shown): the launcher ends.
    bool FormCreate();
    // Pre-fills from recent.TXT.
    void FormShow();
    // Pre-fills from the launcher's argument; only the first activation does, so a message
    // box closing does not undo what the user changed since.
    void FormActivate();
    // Project number ; user-level index ; unit code. Each field is applied on its own; a
    // missing or bad one is skipped.
    void prefill(const std::string& logintext);
    void txtDLZHChange();
    void rbxkClick();
    void rbdwClick();
    // Checks the choices and starts the client; true when it was started (the window is then
    // accepted and the launcher ends).
    bool OKBtnClick();

    // The hidden radio group ("xk", "dw", "ss"): -1 when nothing is chosen.
    int radioIndex() const { return radioIndex_; }
    void setRadioIndex(int index);

    // Replaceable for tests; defaults to spawnclient.
    std::function<bool(const std::string&, const std::string&)> startprocess = spawnclient;

    // Parallel project lists in query order.
    std::vector<std::string> xmlbnames, xmlbcodes, xmbhs;

    QRadioButton* rbxk;
    QRadioButton* rbdw;
    QComboBox* cbxmlb;
    QLabel* lzh;
    QLineEdit* txtDLZH;
    QLabel* txtdlmm;
    QPushButton* OKBtn;
    QPushButton* TeButton1;
    QGroupBox* RadioGroup1;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void rbClick(int index);
    // The unit name for a code, or nothing when xx_dw has no such unit.
    bool findunit(const std::string& code, std::string& name);

    Tdbmodule& dm_;
    std::string argument_;
    int radioIndex_ = -1;
    bool activated_ = false;
    QButtonGroup* kinds_;
    QRadioButton* groupItems_[3];
};

} // namespace launcher
