#pragma once
// Tfrmupdate, the updater's window "信息申报客户端更新": the message list, the bar, 更 新 and
// 退 出, and the status bar. It shows the state of TUpdateFlow and forwards its buttons there;
// after "系统更新成功!" it closes, which ends the program.
#include "updater/flows/updateflow.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;

class Tfrmupdate : public QDialog {
    Q_OBJECT
public:
    // `skinfile`: the style sheet applied when the window is shown ("" for none).
    Tfrmupdate(TUpdateFlow& flow, std::string skinfile, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QListWidget* lbMessage = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* btUpdate = nullptr;
    QPushButton* CancelBtn = nullptr;
    QStatusBar* SBarUpdate = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showstate();
    void showprogress(quint64 done, quint64 total);

    TUpdateFlow& flow_;
    std::string skinfile_;
};
