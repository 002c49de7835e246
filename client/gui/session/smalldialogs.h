#pragma once
// The small modal dialogs several flows share: the one-line text prompt and the center account
// prompt. Flows open them through their wrapping routines (client/flows/session/prompts.h),
// which go through the user-interaction port; ClientPort shows these windows for them.
#include "ui/widgets/qtport.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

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
