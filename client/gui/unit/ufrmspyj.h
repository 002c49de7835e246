#pragma once
// The review opinion window "学位授予单位学位评定委员会审核意见" (Tfrmspyj): the note for a
// self-reviewing unit, the memo, 保存 and 取消; a successful save closes it with OK. The work
// is client/flows/unit/opinion.h.
#include "client/flows/unit/opinion.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class Tfrmspyj : public QDialog {
    Q_OBJECT
public:
    // FormCreate runs here; created() tells whether the window can be shown.
    Tfrmspyj(const unit::UnitContext& unit, const unit::UnitRow& row, QWidget* owner = nullptr);

    bool created() const { return created_; }
    unit::OpinionFlow& flow() { return flow_; }

    void btnSaveClick();
    void DBMemo1Change();

    // Answers the window instead of a user (the scenario runner): called in place of the modal
    // loop; it fills the memo, presses the buttons and returns the window's result.
    using Hook = std::function<int(Tfrmspyj&)>;
    static void setHook(Hook hook);

    // Shows the window modally; QDialog::Accepted when the opinion was saved.
    int run();

    QLabel* lbmess;
    QPlainTextEdit* DBMemo1;
    QPushButton* btnSave;
    QPushButton* btnClose;
    QPushButton* btinvisbleok;

protected:
    void showEvent(QShowEvent* e) override;

private:
    unit::OpinionFlow flow_;
    bool created_ = false;
};
