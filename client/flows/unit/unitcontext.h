#pragma once
// What every flow of the unit window is given (and pelunit gives in its place): the data module
// with its databases and lists, the session of the unit user, the unit-session record the
// windows share, the installation's folders, the document password and the window's wait
// panel. The flows ask the user through the user-interaction port (ui::port()).
#include "common/session.h"

#include <functional>
#include <memory>
#include <string>

class Tdbmodule;
class TSingleInstance;

namespace sql {
class Database;
class Query;
} // namespace sql

namespace unit {

// The window's wait panel; every member may be empty.
struct UnitProgress {
    // The modes of showprogress: 0 hide; 1 show with caption, maximum count * weight;
    // 2 step (with a caption when given); 3 bar to weight * (index - 1) with the caption.
    std::function<void(int mode, const std::string& caption, int count, int weight, int index)>
        show;

    void start(const std::string& caption, int count, int weight = 1) const {
        if (show) show(1, caption, count, weight, 0);
    }
    void step(const std::string& caption = {}) const {
        if (show) show(2, caption, 0, 1, 0);
    }
    void at(const std::string& caption, int weight, int index) const {
        if (show) show(3, caption, 0, weight, index);
    }
    void hide() const {
        if (show) show(0, {}, 0, 1, 0);
    }
};

struct UnitContext {
    Tdbmodule* dm = nullptr;            // databases dbdwwork, dbinput, dbdown, DbModel; lists
    TLoginSession login;                // the unit user; dwtablepre is the unit's prefix
    TUnitSession* session = nullptr;    // the shared record (dm->unitsession)
    // Folders with a trailing "/".
    std::string workdir;   // dwworkdb
    std::string docdir;    // dwworkdb/doc
    std::string modeldir;  // modeldb
    std::string zipdir;    // zipfile
    std::string unzipdir;  // unzipfile
    std::string downdir;   // downloaddb
    std::string backupdir; // backup
    std::string bindir;    // binfile
    std::string docpassword;
    UnitProgress progress;
    // Called before the unit's files are read or replaced as files (packing, snapshots,
    // installs): the window closes its grid's query.
    std::function<void()> closequeries;
    // Called after a change of the unit's applications: the window rebuilds its list.
    std::function<void()> refreshlist;

    const std::string& dwtablepre() const { return login.dwtablepre; }
    // dwtablepre + name
    std::string table(const std::string& name) const { return login.dwtablepre + name; }
    // The unit's local version table: {xmbh}_{unit}_xm_gg_bbh (in downloaddb).
    std::string versiontable() const { return login.dwtablepre + "xm_gg_bbh"; }
    // The unit's package base name {xmbh}_{unit}.
    std::string packagename() const { return login.xmbh + "_" + login.xxdm; }

    sql::Database& work() const;  // dbdwwork
    sql::Database& input() const; // dbinput (unzipfile)
    sql::Database& down() const;  // dbdown
    sql::Database& model() const; // DbModel
};

// The context of the unit user `login` on the data module's databases and folders (getFullPath
// of the installation the program runs in).
UnitContext makeunitcontext(Tdbmodule& dm, const TLoginSession& login);

// The unit's advisory lock: one changing action (an import, a deletion, a rollback, a
// submission, pelunit) at a time per unit and installation. The lock file lies in dwworkdb.
class UnitLock {
public:
    explicit UnitLock(const UnitContext& ctx);
    ~UnitLock();
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;
    // True when this object now holds the lock (false: another holder has it).
    bool acquire();
    bool held() const;

private:
    std::unique_ptr<TSingleInstance> lock_;
};

// Shown when another program works on the unit's data.
inline constexpr const char* kUnitBusy = "另一个程序正在处理本单位的数据，请稍后再试！";

// The category texts of the unit window: "一级学科博士点" ... by sqlbm; "" for an unknown one.
std::string categoryname(const std::string& sqlbm);
// "一级学科" for 10 and 20, "二级学科" for 11 and 21.
std::string categorylevel(const std::string& sqlbm);
// The discipline code that names an application of category sqlbm (yjxkm for 10/20).
inline bool firstlevel(const std::string& sqlbm) { return sqlbm == "10" || sqlbm == "20"; }

} // namespace unit
