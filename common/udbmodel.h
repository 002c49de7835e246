#pragma once
// The data module: the program's database connections (one per working directory), the
// shared query objects every flow builds its SQL on, the settings read at start and the
// fixed lists of table files and column names. The program creates one instance, calls
// DataModuleCreate() and registers it with setdbmodule(); flows reach it through dm().
// (The launcher has a reduced variant of its own: launcher::Tdbmodule, launcher/launcherdb.h.)
#include "common/appcontext.h"
#include "common/session.h"
#include "sql/database.h"
#include "sql/query.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class Tdbmodule {
public:
    Tdbmodule();
    ~Tdbmodule();
    Tdbmodule(const Tdbmodule&) = delete;
    Tdbmodule& operator=(const Tdbmodule&) = delete;

    // ---- components, in declaration order ---------------------------------------------
    sql::Database DbModel{"DbModel"};   // modeldb
    sql::Database dbinput{"dbinput"};   // unzipfile
    sql::Query qModel{&DbModel, "qModel"};
    sql::Query qinput{&dbinput, "qinput"};
    sql::Database dbxkwork{"dbxkwork"}; // xkworkdb
    sql::Query qxkwork{&dbxkwork, "qxkwork"};
    sql::Database dbdwwork{"dbdwwork"}; // dwworkdb
    sql::Query qdwwork{&dbdwwork, "qdwwork"};
    sql::Database dbsswork{"dbsswork"}; // ssworkdb
    sql::Database dbzxwork{"dbzxwork"}; // zxworkdb
    sql::Query qzxwork{&dbzxwork, "qzxwork"};
    sql::Database dbdown{"dbdown"}; // downloaddb
    sql::Query qdown{&dbdown, "qdown"};
    sql::Query QMODEL2{&DbModel, "QMODEL2"};

    // ---- lookup maps (keys upper-case; use the lookup helpers) --------------------------
    std::unordered_map<std::string, std::string> exportcodemap;   // XMLYM -> DM_XMLY ...
    std::unordered_map<std::string, std::string> importcodemap;   // ZYJSZWX -> DM_ZYJSZW
    std::unordered_map<std::string, std::string> importcolumnmap; // ZYJSZWX -> ZYJSZW
    // The map's value for `column` (upper-cased first); "" when absent.
    static std::string lookup(const std::unordered_map<std::string, std::string>& map,
                              const std::string& column);
    // The 49 names tablefilelist is built from, for tools that run without a data module.
    static std::vector<std::string> tablefilenames();

    // ---- fixed lists ----------------------------------------------------------------------
    std::vector<std::string> tablefilelist;   // 49 table and memo files of an application
    std::vector<std::string> extrafilelist;   // always empty; walked with tablefilelist
    std::vector<std::string> tableprelist;    // ":tablepre" + the 34 table names
    std::vector<std::string> dtrtables;       // tables whose rows hang on a leader
    std::vector<std::string> fxtables;        // tables whose rows hang on a direction
    std::vector<std::string> doclist;         // "XKJJ.rtf"
    std::vector<std::string> temptablelist;   // 29 temporary table files
    std::vector<std::string> codetablelist;   // 13 code and common table files
    std::vector<std::string> ccpzlist;        // "xm_xk_ccpz.dbf"
    std::vector<std::string> unitsummarylist; // "xm_sh_dwxkhz"
    std::vector<std::string> emptyrowkeys;    // sorted key columns ignored by purgeemptyrows

    // ---- settings and flags ---------------------------------------------------------------
    std::string centerhost;       // [brenvik] HTTPADDRESS, else [center] defaulthost
    std::string centerport;       // [brenvik] HTTPSOCKET, else "80"
    std::string wordedit;         // [brenvik] WORDEDIT, else "1"
    std::string skinfile;         // modeldb + "myskin1.mskn", "" when absent (windows: settheme)
    std::string docpassword;      // [center] docpassword
    std::string centerwebsite;    // [center] publichost: the site named in the update question
    std::string contacttelephone; // [center] telephone
    TUnitSession unitsession;     // the unit windows' shared record (unitpackagestale ...)

    // Set when a data source could not be registered: the program ends as soon as control
    // returns to its event loop. The callback (if any) is called once at that moment.
    bool terminaterequested = false;
    std::function<void()> onterminate;

    // ---- operations -----------------------------------------------------------------------
    // The start-up sequence. False when opening a connection (or "set null off") failed: the
    // error has been shown through ui::showException and the remaining steps were skipped.
    // A data source that could not be registered sets terminaterequested and goes on.
    bool DataModuleCreate();

    // Copies code and temporary tables from modeldb into the working directories of user
    // level `yhlx` ("1", "2", "3"; anything else copies nothing); a unit user's check results
    // are started under its table prefix `dwtablepre` when missing.
    void prepretable(const std::string& yhlx, const std::string& dwtablepre = {});
    // Names of the table-file list, extrafilelist and ccpzlist missing as dir + prefix + name.
    bool checkunittablefiles(const std::string& prefix, const std::string& dir,
                             std::vector<std::string>& missing);
    // Names of the table-file list and extrafilelist missing as dir + prefix + name.
    bool checktablefiles(const std::string& prefix, const std::string& dir,
                         std::vector<std::string>& missing) const;
    // Probes the unit's tables in dwworkdb (login.dwtablepre, rows of login.xmbh) against
    // modeldb (layoutprobes()) and carries them over to the current layout when a probe fires. `source` and `target` are
    // spare queries on dbdwwork. `withfirstprobe` is false in the updater. The old tables stay
    // untouched until every table has been copied into its new layout; a failure leaves them
    // byte for byte as they were. Returns false when a refresh failed (a failed write; for the
    // layout variants that copy by the unit's columns the failing table's template is shown).
    // Errors of the probes on modeldb, of reading the unit's tables and of a unit table with
    // fewer columns than the model (in the copy by the model's columns) escape as exceptions,
    // after the staged files have been removed.
    bool updatedwmodel(const TLoginSession& login, sql::Query& source, sql::Query& target,
                       bool withfirstprobe = true);
    // Inserts the initial rows of a new application (its key; its table set's prefix) for the
    // .dbf names of `files`, following xm_sh_xt_shjls in modeldb.
    void createnewrec(const std::vector<std::string>& files, const AppKey& key,
                      const std::string& tablepre);

    // A table set whose layout is refreshed: its directory (with a trailing "/") and name
    // prefix, the connection on that directory, the query that runs "set null off" there
    // (and takes the rows in the copy by the source's columns), and the other queries on the
    // connection that are closed before the files are exchanged.
    struct TTableSet {
        sql::Database* db = nullptr;
        std::string dir;
        std::string pre;
        std::string xmbh; // the project whose rows are carried over
        sql::Query* main = nullptr;
        std::vector<sql::Query*> others;
    };
    // Carries the rows of the project into empty tables of the model's current layout, built
    // under "new" + prefix beside the old ones; only when every table has been copied are the
    // files swapped in, each old file parked until the last rename succeeded. `variantA`
    // copies as many columns as the new table has (into `target`); otherwise as many as the
    // old table has (into set.main), and a failed copy shows the table's template entry
    // (":tablepre" + name). A failure leaves the old files byte for byte as they were and
    // removes what was staged; the connection is open again on return.
    bool refreshtableset(const TTableSet& set, sql::Query& source, sql::Query& target,
                         bool variantA);
    // Completes or rolls back a file swap of a refresh of the set that was interrupted by a
    // crash, and removes leftovers of a finished one.
    void recovertablesetrefresh(const TTableSet& set);

    // The probes that tell an older layout of a table set: a column whose declared width
    // differs from the model's (bysize), or a column the set lacks.
    struct LayoutProbe {
        const char* table;
        const char* column;
        bool bysize;
        const char* before; // marker line logged before the probe (or none)
        const char* after;  // and after it
    };
    static const std::vector<LayoutProbe>& layoutprobes();
    // The layout upgrade of a table set (the unit's and an application's alike): recovers an
    // interrupted refresh, runs the probes in their order on `probe` (a query on the set's
    // connection) and refreshes the set (refreshtableset) each time one fires. After a width
    // probe the copy goes by the model's columns into `target` when `widthbymodel`; every other
    // refresh copies by the set's own columns into set.main. `withfirstprobe` false skips the
    // first probe. False when a refresh failed (the set is as it was); errors of the probes
    // escape.
    bool refreshstalelayout(const TTableSet& set, sql::Query& probe, sql::Query& source,
                            sql::Query& target, bool widthbymodel, bool withfirstprobe = true);

private:
    bool opendatabase(sql::Database& db, sql::Query* q, const std::string& dsn,
                      const std::string& sub);
    TTableSet unittableset(const TLoginSession& login);
    void buildlists();
};

// The program's data module (set by the program after creating it).
void setdbmodule(Tdbmodule* module);
Tdbmodule& dm();
