#pragma once
// The discipline chooser: the applications this unit has started in the project (the list
// xt_recent in modeldb, newest first) or a new first-level discipline and kind. The choice is
// read from the public values after the dialog closed with OK.
#include "sql/query.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

struct TDisciplineChoice {
    std::string yjxkm, yjxkmc; // first-level discipline
    std::string ejxkm, ejxkmc; // second-level ("000000" for a first-level application)
    std::string sqlb, sqlbm;   // kind as text and as code ("10", "20")
    std::string lhxx;          // joint applicant; empty for choices made here
    std::string xkm;           // the code shown in the list
};

class TDlgxkchose : public QDialog {
public:
    // `model` is the database on modeldb; xmbh and xxdm are the session's project and unit.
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

    // The list operations; database errors are swallowed.
    void insertrecent();
    void deleterecent();
    void updaterecent();

    // Result values.
    std::string yjxkm, ejxkm, yjxkmc, ejxkmc, sqlb, sqlbm, lhxx, xkm;
    std::string xkmc;
    std::string xkjb; // level text, "一级学科" for the kinds offered here
    TDisciplineChoice choice() const;

    struct RecentRow {
        std::string sqlb, xkm, xkmc, rq, lhxx;
        std::string yjxkm, yjxkmc, ejxkm, ejxkmc, sqlbm;
    };
    const std::vector<RecentRow>& recentRows() const { return rows_; }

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
    sql::Query qrecent;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void openrecent();
    void fillcatalogue();
    static std::string now();

    sql::Database& model_;
    std::string xmbh_, xxdm_;
    std::vector<RecentRow> rows_;
    QStandardItemModel* grid_;
    bool shown_ = false;
};
