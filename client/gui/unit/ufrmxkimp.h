#pragma once
// The unit window "信息汇总" (TfrmxkImp): the button bar, the list of merged applications
// (cxGrid1 on temp_xkshdr), the note Pcomm, the wait panel and the small panel of 数据维护. It
// lays out the controls and forwards every event to the unit flows (client/flows/unit/).
//
// Hooks for the commands other parts of the program add (in the composition root,
// client/gui/session/unitassembly.cpp): setcommand(name, handler) connects the button `name`:
// "btExport" 提交, "btsp" 单位审核, "brPrint" 打印简况表, "BitBtn1" 打印汇总表 (hidden until a
// handler is attached), "btlocalback" 备份本机数据, "btServerBack" 备份服务器数据, "btRecover"
// 数据恢复 (shown in the 数据维护 panel; inert until attached), "btUpdateInfo" 修改. The handlers
// reach the window's context, selected row and list through the accessors below.
#include "client/flows/unit/unitlist.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class Tdbmodule;

class TfrmxkImp : public QWidget {
    Q_OBJECT
public:
    // The unit window of the unit user `login` on `dm`.
    TfrmxkImp(Tdbmodule& dm, const TLoginSession& login, QWidget* parent = nullptr);
    ~TfrmxkImp() override;

    // Connects the button `name` to `handler` and shows it (see above).
    void setcommand(const std::string& name, std::function<void()> handler);
    QPushButton* button(const std::string& name) const;

    // The unit flows' context: the data module, session, folders and this window's wait panel.
    unit::UnitContext& context() { return ctx_; }
    // The selected row, if any (the first of a multiple selection).
    std::optional<unit::UnitRow> selectedrow() const;
    // Selects the row of the application (xxdm empty: the first row of the code); false when
    // it is not listed.
    bool selectrow(const std::string& sqlbm, const std::string& xkm, const std::string& xxdm = {});
    const std::vector<unit::UnitRow>& rows() const { return rows_; }

    // inittemptable and the grid reopened; the row buttons disabled.
    void inittemptable();
    // refreshtable: closes the grid and calls inittemptable (also the form's way back).
    void refreshtable();
    // The grid as the scenario prints it: its field names, then the rows tab-separated.
    std::string dumpgrid() const;
    // Runs a changing action under the unit's lock (after recovering an interrupted merge) and
    // rebuilds the list; false (kUnitBusy shown) when another program holds the lock.
    bool withunitlock(const std::function<void()>& action);

    // Panel 6 of the main window's status bar (set by the composition root).
    std::function<void(const std::string&)> onstatus;

    // ---- components ---------------------------------------------------------------------
    QWidget* Panel5 = nullptr; // the button bar
    QPushButton* btchosefile = nullptr;
    QPushButton* btdel = nullptr;
    QPushButton* btUpdateInfo = nullptr;
    QPushButton* btsp = nullptr;
    QPushButton* brPrint = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* btExport = nullptr;
    QPushButton* btUndo = nullptr;
    QPushButton* btData = nullptr;
    QPushButton* btHelp = nullptr;
    QPushButton* btexit = nullptr;
    QWidget* TePanel1 = nullptr; // 数据维护 panel
    QPushButton* btlocalback = nullptr;
    QPushButton* btServerBack = nullptr;
    QPushButton* btRecover = nullptr;
    QLabel* Pcomm = nullptr;
    QLabel* lbCaption = nullptr;
    QTableView* cxGrid1 = nullptr;
    QLabel* lbEmpty = nullptr; // "没有信息"
    QWidget* plwt = nullptr;
    QLabel* lbMess = nullptr;
    QProgressBar* pb = nullptr;

    // ---- handlers -------------------------------------------------------------------------
    void btchosefileClick();
    void btdelClick();
    void btUndoClick();
    void btDataClick();
    void btHelpClick();
    void btexitClick();
    void rowselected();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showrows();
    void setrowbuttons(bool enabled);
    void centreprogress();

    unit::UnitContext ctx_;
    std::vector<unit::UnitRow> rows_;
    QStandardItemModel* model_ = nullptr;
    std::map<std::string, QPushButton*> commands_;
};
