#pragma once
// The check results window "上报信息检查结果": the findings of temp_check coloured by level,
// their count by level, the opener's label, and the buttons 保存 / 继续 / 关闭. 继续 is shown only
// where the opener asks for it (the unit export's minimum requirements) and closes with
// kContinueResult; no other way out of the window gives that result. Double-clicking a finding
// hands its place to the opener (findingActivated) and marks the finding visited; the window
// stays open, so the user works through the list beside the form.
#include "client/flows/check/checkresult.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

class TfrmCheckResult : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContinueResult = 8; // the "all" modal result of 继续

    // Reads temp_check of `work` (FormCreate); `skinfile` is applied when shown.
    explicit TfrmCheckResult(sql::Database& work, std::string skinfile = {},
                             QWidget* owner = nullptr);

    void setLabel(const std::string& text);
    void setContinueVisible(bool visible);
    // Off where there is no form to show a place in (the unit export).
    void setJumpEnabled(bool enabled) { jumpEnabled_ = enabled; }

    // Answers the window instead of a user (the scenario runner): called with the window
    // ready in place of its modal loop; it presses the window's buttons and returns its result.
    // An empty hook restores the modal window.
    using Hook = std::function<int(TfrmCheckResult&)>;
    static void setHook(Hook hook);

    // Shows the window without blocking, beside its owner at the foot of the screen; with a
    // hook (and `answerable`) the hook answers it instead and the window goes afterwards. The
    // window deletes itself when closed.
    void showbeside(bool answerable = true);

    // Reads the findings again; false (and an empty grid) when temp_check cannot be read.
    bool FormCreate();
    void btnSaveClick();
    void btExitClick();
    void btContinueClick();
    // The double-click on row `row`.
    void findingDoubleClick(int row);

    const std::vector<check::CheckResultRow>& findings() const { return rows_; }
    // Whether the finding of row `row` was double-clicked to its place.
    bool visited(int row) const;

    QTableView* cxGrid1;
    QLabel* lbEmpty; // "没有检查结果信息"
    QLabel* Label3;
    QLabel* lbCounts; // "错误 3 项，警告 2 项"
    QPushButton* btnSave;
    QPushButton* btContinue;
    QPushButton* btExit;

signals:
    void findingActivated(const check::Location& where);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fill();
    void fitheaders();

    sql::Database& work_;
    std::string skinfile_;
    QStandardItemModel* model_;
    std::vector<check::CheckResultRow> rows_;
    std::vector<bool> visited_;
    bool jumpEnabled_ = true;
};

// The opener of the unit export: "检查结果不存在，请检查后再查看!" and -1 when `workdir` holds
// no temp_check; otherwise the window, shown modally with `label` and, when asked, 继续, with
// no jump (there is no form to show a place in). Returns the window's result.
int showcheckresult(sql::Database& work, const std::string& workdir, const std::string& label,
                    bool withContinue, const std::string& skinfile, QWidget* owner = nullptr);
