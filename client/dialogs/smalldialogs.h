#pragma once
// The small modal dialogs several flows share: a folder chooser, a one-line text prompt and the
// center account prompt. The wrapping routines go through the user-interaction port, so a flow
// that uses them runs under a scripted port in tests; ClientPort shows the real windows.
#include "ui/qtport.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The chosen folder without a trailing "/" (the root stays "/"); empty when the user cancelled
// or the answer is no existing folder.
std::string choosefolder(const std::string& caption, const std::string& initial = {});

// True and the text as typed (not trimmed) when the prompt was confirmed; false otherwise.
bool getinputinfo(const std::string& caption, std::string& text);

// Asks for the center account with `account` pre-filled; `suffix` is appended to it first
// unless the account already contains it. True, with the account and the password as typed,
// when confirmed; false otherwise (outputs unchanged).
bool askcenteraccount(const std::string& caption, std::string& account, std::string& password,
                      const std::string& suffix = {}, QWidget* owner = nullptr);

// The skin every small dialog takes: modeldb + "myskin1.mskn" (none when missing).
std::string dialogskinfile();

// One-line text prompt; the caption and the label carry the prompt.
class TDlgGetInputInfo : public QDialog {
public:
    explicit TDlgGetInputInfo(QWidget* owner = nullptr);
    void setPrompt(const std::string& prompt);
    std::string text() const;

    // Accepts when the trimmed text is not empty; otherwise "请输入信息" and the focus goes
    // back into the edit. Returns whether the dialog was accepted.
    bool OKBtnClick();

    QLabel* lCaption;
    QLineEdit* txtInputInfo;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
};

// Account and password prompt; the password is shown masked with "#".
class TfrmUserPass : public QDialog {
public:
    explicit TfrmUserPass(QWidget* owner = nullptr);

    // Accepts when both trimmed fields are not empty; otherwise "请输入信息" (typed text kept).
    bool OKBtnClick();

    QLineEdit* txtUserCode;
    QLineEdit* txtUserPass;
    QLabel* lbNote;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* e) override;
};

// The client's port: the Qt port with the two prompts above shown as the client's own windows.
class ClientPort : public ui::QtPort {
public:
    std::optional<std::string> getInputInfo(const std::string& prompt) override;
    std::optional<ui::CenterAccount> askCenterAccount(const std::string& caption,
                                                      const std::string& account) override;
};
