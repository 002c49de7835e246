#pragma once
// The logic of the application form, without a window: preparing an application's table set
// and bringing it to the model's layout, binding every query to the application key, the
// current list that follows the page shown, the research directions and their persons and
// leader, the row bars, Save and the questions on leaving. The window lays out what the form
// description says, forwards its events here and shows what the signals report; tests drive
// this class directly through the scripted user-interaction port.
#include "client/flows/form/apptables.h"
#include "client/flows/form/directions.h"
#include "client/flows/form/formdesc.h"
#include "client/flows/form/formlayout.h"
#include "client/flows/form/gridmodel.h"
#include "client/flows/form/rowops.h"
#include "common/session.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Tdbmodule;

namespace sql {
class Query;
}

namespace form {

// What a row or person operation leaves for the grid, in display rows.
struct GridFocus {
    bool changed = false;
    int focus = -1;            // display row to make current; -1 leaves it
    std::vector<int> selected; // display rows to select
};

class FormFlow : public QObject {
    Q_OBJECT
public:
    // The form of `login`'s session; no application is bound until one is chosen or set.
    FormFlow(Tdbmodule& dm, const TLoginSession& login, QObject* parent = nullptr);
    ~FormFlow() override;

    // ---- queries and grids ----------------------------------------------------------------
    // An application query of the description, QDTR, a code list (qzyjszw, qhjdj, qxmly,
    // qzjcw, qpzsj, qpzsjzd) or a scratch query (qcomm, qcomm1, qcomm2, qbbh). Throws
    // std::out_of_range for any other name.
    sql::Query& query(std::string_view component);
    // The model of a grid view of the description; nullptr when none.
    GridModel* model(std::string_view view) const;
    // The queries of group 1, 2, 3 in their order.
    std::vector<sql::Query*> group(int number);

    // ---- state -------------------------------------------------------------------------------
    bool modified() const { return modified_; }
    void setmodified(bool on);
    bool unitmode() const;       // the session's user is a unit user
    bool isopen() const { return open_; } // an application is bound
    Tdbmodule& dbmodule() const { return dm_; }
    const FormLayout& layout() const { return layout_; }
    Directions& directions() { return dirs_; }
    const Directions& directions() const { return dirs_; }
    std::optional<long long> selecteddtrnm() const { return dtrnm_; }
    // The session and the application chosen or set (bound once isopen()).
    const AppContext& context() const { return ctx_; }
    // The status-bar text of the bound application (FormShow1).
    std::string statustext() const;

    // ---- opening an application ---------------------------------------------------------
    // Fills the discipline fields of the application (yjxkm, yjxkmc, ejxkm, ejxkmc, sqlb,
    // sqlbm, lhxx); false when the user cancelled.
    using Chooser = std::function<bool(TCurrentApplication&)>;
    enum class Choice {
        Opened,    // the chosen application is bound
        Kept,      // cancelled or not switched; the previous application stays
        Terminate, // cancelled before any application was open: the program ends
        Failed,    // the chosen application could not be prepared; the message was shown
    };
    // bttbClick without the window: the save question, the chooser, the table set, the
    // upgrade and the binding.
    Choice bttbClick(const Chooser& choose);
    // Makes `app` the form's application (a discipline user's belongs to the login unit); the
    // unit window's way in, before FormShow1.
    void setapplication(const TCurrentApplication& app);
    // Prepares, upgrades and binds the application set (a discipline user's).
    bool openapplication();
    // Creates the missing files of the application's table set from the model and seeds
    // their rows. False (message shown) when a file could not be copied.
    bool preparetableset();
    // The layout upgrade of the application's tables in xkworkdb (Tdbmodule::refreshstalelayout):
    // each probe that fires rebuilds the set staged and swaps it in. False when a rebuild
    // failed (the tables are as they were).
    bool updatemodel();
    // Binds the form to the application set (also the unit window's way in, after
    // setapplication).
    void FormShow1();

    // ---- pages --------------------------------------------------------------------------------
    // The page (index into formpages()) and sub-page the user looks at; `view` is the grid
    // whose list the row bars act on ("" none). Entering page Ⅳ without any direction shows
    // its message.
    void pagechanged(int page, std::string_view subpage, std::string_view view);
    GridModel* currentmodel() const { return current_; }
    std::string currentview() const;

    // ---- directions and persons ----------------------------------------------------------------
    // Selects a direction (either list): stores the pending changes of the one left - its
    // persons, leader, papers and projects - and opens the new one. When storing fails the
    // engine's message is shown, nothing is dropped and the selection stays (false).
    bool selectdirection(int index);
    void adddirection();
    void renamedirection();
    void deletedirection();
    void movedirection(bool up);
    GridFocus addperson(const std::vector<int>& selectedrows);
    GridFocus deleteperson(int row);
    GridFocus movepersons(const std::vector<int>& selectedrows, bool up);

    // ---- the row bar on the current list ---------------------------------------------------------
    GridFocus insertrow(const std::vector<int>& selectedrows, int currentrow);
    GridFocus deleterows(const std::vector<int>& selectedrows);
    GridFocus moverows(const std::vector<int>& selectedrows, bool up);

    // ---- edit boxes ---------------------------------------------------------------------------
    // The text of a field of a single-row query (the summary box, Ⅲ-1, Ⅷ-1, Ⅷ-2, the leader).
    std::string fieldtext(std::string_view query, std::string_view field);
    // Checks and stores a value typed into an edit box; refused values are not stored.
    Verdict setfield(std::string_view query, std::string_view field, const std::string& value);

    // ---- save and leave -------------------------------------------------------------------------
    enum class SaveFrom { Button, Prompt, Check, Print };
    // btSaveClick. True when everything was stored (or nothing was modified).
    bool btSaveClick(SaveFrom from = SaveFrom::Button);
    // btSaveDSClick: the person list, the leader and the leader's four lists. Failed tables
    // are added to `failed` by caption.
    bool btSaveDSClick(std::vector<std::string>* failed = nullptr);
    // btExitClick: true when the window goes (a discipline user's program ends).
    bool btExitClick();
    // The title-bar close: true when the window may close.
    bool closequery();

    // ---- commands other parts of the program provide ------------------------------------------
    // The check of a unit user's application after Save (unset: none).
    std::function<void()> oncheck;
    // Refreshes the unit window's list when a unit user leaves the form.
    std::function<void()> onunitrefresh;
    // Brings a direction narrative to the current template layout when an application is
    // bound (one call per direction file that exists).
    std::function<void(const std::string& file)> onnarrativeupgrade;
    // "Today" for the validators (tests fix it; unset: the computer's date).
    void settoday(std::optional<Date> today);

signals:
    void modifiedchanged(bool on);
    // An application has been bound: captions, lists and grids change.
    void bound();
    void directionschanged();
    // The leader of the selected direction (QDTR) and its four lists were reopened.
    void leaderchanged();
    // A single-row query was reopened: the edit boxes bound to it re-read their values.
    void fieldsreloaded();
    void currentlistchanged();
    // The wait panel: mode as showprogress (0 hide, 1 show, 2 step).
    void progress(int mode, const QString& caption, int count);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    Tdbmodule& dm_;
    AppContext ctx_;
    bool modified_ = false;
    bool open_ = false;
    FormLayout layout_;
    Directions dirs_;
    std::optional<long long> dtrnm_;
    GridModel* current_ = nullptr;
    int page_ = 0;

    void queryinit();
    void opencodelists();
    void fixsinglerows();
    void bindmodels();
    void reopen(sql::Query& q);
    bool openyjfx();
    void opendsxx();
    bool storedirection(std::vector<std::string>* failed);
    bool applyquery(sql::Query& q, const std::string& table, std::vector<std::string>* failed,
                    bool showerror);
    void fillsummary(std::vector<std::string>& failed);
    void updateowners();
    std::vector<int> recnos(GridModel* m, const std::vector<int>& rows) const;
    GridFocus focusof(GridModel* m, const RowOpResult& r) const;
    std::vector<sql::Query*> directiondependents();
    std::string tablecaption(const std::string& table);
};

} // namespace form
