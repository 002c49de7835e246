#pragma once
// The discipline choice behind the chooser window TDlgxkchose: the applications this unit has
// started in the project (the list xt_recent in modeldb, newest first) or a new first-level
// discipline and kind, the list kept up to date, and the choice copied into
// CurrentApplication.
#include "sql/query.h"

#include <string>
#include <vector>

struct TCurrentApplication;

struct TDisciplineChoice {
    std::string yjxkm, yjxkmc; // first-level discipline
    std::string ejxkm, ejxkmc; // second-level ("000000" for a first-level application)
    std::string sqlb, sqlbm;   // kind as text and as code ("10", "20")
    std::string lhxx;          // joint applicant; empty for choices made here
    std::string xkm;           // the code shown in the list
};

// The two kinds offered for a new discipline, in the order of the radio group.
enum class TXkKind { None = -1, Doctoral = 0, Masters = 1 };

class TXkchose {
public:
    struct RecentRow {
        std::string sqlb, xkm, xkmc, rq, lhxx;
        std::string yjxkm, yjxkmc, ejxkm, ejxkmc, sqlbm;
    };

    // `model` is the database on modeldb; xmbh and xxdm are the session's project and unit.
    TXkchose(sql::Database& model, std::string xmbh, std::string xxdm);

    // Reads the catalogue and the list. False when one of them could not be read (the error
    // has been shown); what was read before stays.
    bool load();

    // OK on the page "添加学科": the entry `catalogueindex` of the catalogue and the kind.
    // False (after the message) when something is not chosen; otherwise the list row of the
    // choice is replaced by a new one on top.
    bool chooseall(int catalogueindex, TXkKind kind);
    // OK on the page "已填学科" with row `row` of the list selected (-1: none). False (after
    // the message) when no row is selected; otherwise the row is stamped with the time.
    bool chooserecent(int row);

    // The list operations; database errors are written to the log and swallowed.
    void insertrecent();
    void deleterecent();
    void updaterecent();

    const std::vector<std::string>& catalogue() const { return catalogue_; } // "code-name"
    const std::vector<RecentRow>& recentRows() const { return rows_; }

    // Result values.
    std::string yjxkm, ejxkm, yjxkmc, ejxkmc, sqlb, sqlbm, lhxx, xkm;
    std::string xkmc;
    std::string xkjb; // level text, "一级学科" for the kinds offered here
    TDisciplineChoice choice() const;

    sql::Query qrecent;

private:
    void fillcatalogue();
    void openrecent();
    static std::string now();

    sql::Database& model_;
    std::string xmbh_, xxdm_;
    std::vector<std::string> catalogue_;
    std::vector<RecentRow> rows_;
};

// The chosen discipline and kind (with the joint applicant) copied into `app`.
void copydisciplinechoice(const TDisciplineChoice& choice, TCurrentApplication& app);

