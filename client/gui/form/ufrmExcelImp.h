#pragma once
// The import window "数据信息导入" of a list of the application form: what the import expects,
// the link to the header template and the red note (both open the template), 导 入 (a file
// chosen and imported), 下载模版 (the template saved into a chosen folder) and 关 闭. The
// logic is client/flows/form/excelimport.h; this window lays it out and forwards.
#include "client/flows/form/excelimport.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class TfrmExcelImp : public QDialog {
    Q_OBJECT
public:
    TfrmExcelImp(form::ExcelImport import, std::string skinfile, QWidget* owner = nullptr);

    // Answers the window instead of a user (the scenario runner): called with the window ready
    // in place of its modal loop; it presses its buttons while it is open. An empty hook
    // restores the modal window.
    using Hook = std::function<void(TfrmExcelImp&)>;
    static void setHook(Hook hook);
    // Shows the window modally (or hands it to the hook); what the last import came to.
    form::ExcelImport::Outcome run();

    void btchosefileClick();
    void btExportClick();
    void linkClick();
    void btExitClick();

    form::ExcelImport& import() { return import_; }
    // The window has been closed (by 关 闭 or by an import that went through).
    bool closed() const { return closed_; }
    void done(int result) override;

    QLabel* Label1;   // what the import expects
    QLabel* lbLink;   // "点击查看EXCEL表头样式"
    QLabel* lbNote;   // the red note
    QPushButton* btchosefile;
    QPushButton* btExport; // "下载模版"
    QPushButton* btTJ;     // kept, never shown
    QPushButton* btExit;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    form::ExcelImport import_;
    std::string skinfile_;
    form::ExcelImport::Outcome outcome_ = form::ExcelImport::Outcome::Stay;
    bool closed_ = false;
};
