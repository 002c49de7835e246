#pragma once
// The discipline chooser window: the applications this unit has started in the project or a
// new first-level discipline and kind. The choice and the list live in TXkchose; the window
// shows them and forwards its buttons there. The choice is read from `flow` after the dialog
// closed with OK.
#include "client/flows/session/xkchose.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

class TDlgxkchose : public QDialog {
public:
    TDlgxkchose(sql::Database& model, std::string xmbh, std::string xxdm, QWidget* owner = nullptr);
    ~TDlgxkchose() override;

    // Creates the dialog, shows it modally and hands back its choice; false on Cancel or
    // error. Tests replace the dialog with a hook.
    static bool execute(sql::Database& model, const std::string& xmbh, const std::string& xxdm,
                        TDisciplineChoice& choice, QWidget* owner = nullptr);
    using Hook = std::function<std::optional<TDisciplineChoice>()>;
    static void setHook(Hook hook);

    // What showing does: skin, catalogue, list, first page. False when the list or the
    // catalogue could not be read (the error has been shown).
    bool FormShow();
    // Takes the choice of the current page; false (and the dialog stays) when something is
    // missing.
    bool OKBtnClick();

    TDisciplineChoice choice() const { return flow.choice(); }

    TXkchose flow;

    QTabWidget* pgc;
    QWidget* tsRecent; // "已填学科"
    QWidget* tsAll;    // "添加学科"
    QTableView* dbvRecent;
    QLabel* lbEmpty;
    QGroupBox* rgallxkjb;
    QRadioButton* rbBsd; // 一级学科博士点
    QRadioButton* rbSsd; // 一级学科硕士点
    QComboBox* cballyjxkm;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Shows the flow's catalogue and list.
    void refresh();

    QStandardItemModel* grid_;
    bool shown_ = false;
};
