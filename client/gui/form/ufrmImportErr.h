#pragma once
// The error list of the last import "信息导入错误列表": the problems of temp_importerr by their
// running number - 序号, 工作表, 行号, 列, 内容, 错误描述 - and the button 关闭.
#include "client/flows/form/excelimport.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTableView;
class QStandardItemModel;

namespace sql {
class Database;
}

class TfrmImportErr : public QDialog {
    Q_OBJECT
public:
    // `work` is the working database of the user level (dbxkwork or dbdwwork).
    TfrmImportErr(sql::Database& work, std::string skinfile, QWidget* owner = nullptr);

    // Answers the window instead of a user (the scenario runner), in place of its modal loop.
    using Hook = std::function<void(TfrmImportErr&)>;
    static void setHook(Hook hook);
    void run();

    // Reads temp_importerr again (on every showing).
    void reopen();
    const std::vector<form::ImportProblem>& problems() const { return problems_; }

    QTableView* cxGrid1;
    QPushButton* btClose;

protected:
    void showEvent(QShowEvent* e) override;

private:
    sql::Database& work_;
    std::string skinfile_;
    QStandardItemModel* model_;
    std::vector<form::ImportProblem> problems_;
};
