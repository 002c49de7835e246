#pragma once
// The exchange's windows: the account dialog Tfrmupload before an upload and the error window
// TfrmUploadErr after a failed one. They lay out their controls; the checks, the connection
// test and the export are the flows' (client/flows/unitexchange/uploadforms.h).
#include "client/flows/unitexchange/uploadforms.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "提交学科申报文件": the account pre-filled, the password shown as "#".
class Tfrmupload : public QDialog {
    Q_OBJECT
public:
    Tfrmupload(const std::string& account, QWidget* owner = nullptr);

    // The account prompt of startsubmitupload, shown over `owner`.
    static unitexchange::AskAccount ask(QWidget* owner);

    QLabel* lbExplain;
    QLabel* lbNote;
    QLineEdit* txtUserCode;
    QLineEdit* txtUserPass;
    QPushButton* btNext;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* e) override;
};

// "上报错误": the error text (a link: the export of the kept package), 测试连接, 确定, 关闭.
class TfrmUploadErr : public QDialog {
    Q_OBJECT
public:
    TfrmUploadErr(const unit::UnitContext& ctx, const std::string& text, QWidget* owner = nullptr);

    QLabel* lbNote;
    QLabel* lbContact;
    QLabel* lbError;
    QPushButton* btTest;
    QPushButton* btOk;
    QPushButton* btClose;

    void btTestClick();
    void lbErrorClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    const unit::UnitContext& ctx_;
};
