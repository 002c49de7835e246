#pragma once
// The check results window "上报信息检查结果": the findings of temp_check coloured by level,
// the opener's label, and the buttons 保存 / 继续 / 关闭. 继续 is shown only where the opener asks
// for it (the unit export's minimum requirements) and closes with kContinueResult; no other
// way out of the window gives that result. Double-clicking a finding hands its place to the
// opener: the window emits findingActivated and closes with kJumpResult.
#include "client/flows/check/checkresult.h"

#include <QDialog>

#include <functional>
#include <optional>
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
    static constexpr int kJumpResult = 9;     // closed to show a finding's place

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

    // Reads the findings again; false (and an empty grid) when temp_check cannot be read.
    bool FormCreate();
    void btnSaveClick();
    void btExitClick();
    void btContinueClick();
    // The double-click on row `row`.
    void findingDoubleClick(int row);

    const std::vector<check::CheckResultRow>& findings() const { return rows_; }
    // The finding chosen by a double-click, once the window closed with kJumpResult.
    const std::optional<check::Location>& chosenLocation() const { return chosen_; }

    QTableView* cxGrid1;
    QLabel* lbEmpty; // "没有检查结果信息"
    QLabel* Label3;
    QPushButton* btnSave;
    QPushButton* btContinue;
    QPushButton* btExit;

signals:
    void findingActivated(const check::Location& where);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fill();

    sql::Database& work_;
    std::string skinfile_;
    QStandardItemModel* model_;
    std::vector<check::CheckResultRow> rows_;
    std::optional<check::Location> chosen_;
    bool jumpEnabled_ = true;
};

// The opener of the discipline form and of the unit export: "检查结果不存在，请检查后再查看!"
// and -1 when `workdir` holds no temp_check; otherwise the window, shown modally with `label`
// and, when asked, 继续. Returns the window's result; `jump` receives the chosen place when it
// closed with kJumpResult.
int showcheckresult(sql::Database& work, const std::string& workdir, const std::string& label,
                    bool withContinue, const std::string& skinfile, QWidget* owner = nullptr,
                    std::optional<check::Location>* jump = nullptr);
