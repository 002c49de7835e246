#pragma once
// The two records every window reads: the session opened by the login, and the discipline
// application being worked on. One instance of each lives for the whole run.
#include <string>

struct TLoginSession {
    std::string logincode;  // the unit code exactly as typed; the center account name
    std::string xxdm;       // unit code (found in xx_dw)
    std::string xxmc;       // unit name
    std::string yhlx;       // user level: "1" center, "2" unit, "3" discipline
    std::string xmbh;       // project number
    std::string xmlb;       // project category name
    std::string dwtablepre; // xmbh + "_" + xxdm + "_"
    bool isuniversity = false;
    bool iszsdw = false;

    // xmbh + "_" + xxdm + "_"
    static std::string makedwtablepre(const std::string& xmbh, const std::string& xxdm) {
        return xmbh + "_" + xxdm + "_";
    }
    // "02" counts as the unit level.
    bool isunituser() const { return yhlx == "2" || yhlx == "02"; }
    bool isdisciplineuser() const { return yhlx == "3"; }
};

struct TCurrentApplication {
    std::string xxdm, xxmc;    // the applying unit
    std::string yjxkm, yjxkmc; // first-level discipline
    std::string ejxkm, ejxkmc; // second-level discipline; "000000" for a first-level one
    std::string sqlbm, sqlb;   // application category code ("10","20","11","21") and name
    std::string xklb;          // discipline kind as listed by the unit window
    std::string lhxx;          // joint-application partners; empty when not joint
    std::string tablepre;      // xmbh_xxdm_xkm_sqlbm_

    // The discipline code that names the application: the first-level code for categories
    // "10" and "20", the second-level code otherwise.
    std::string xkm() const { return (sqlbm == "10" || sqlbm == "20") ? yjxkm : ejxkm; }
    std::string xkmc() const { return (sqlbm == "10" || sqlbm == "20") ? yjxkmc : ejxkmc; }
    // xmbh + "_" + xxdm + "_" + xkm + "_" + sqlbm + "_"
    std::string maketablepre(const std::string& xmbh) const {
        return xmbh + "_" + xxdm + "_" + xkm() + "_" + sqlbm + "_";
    }
};

// What the unit's windows and commands share for a whole run: whether the unit package must
// be built again, the center's version number last read, and the last failure of a submission,
// download or sheet generation. The data module holds the one instance (Tdbmodule::unitsession).
struct TUnitSession {
    // True at start; set by every import, modification, review, deletion, rollback and restore;
    // cleared when a fresh unit package has been built and kept.
    bool unitpackagestale = true;
    // The center's version number last read in this run; -2 when the unit window is created.
    int lastserverbbh = -2;
    // The text of the last failure; empty means success.
    std::string lasterrortext;
    // The download in progress follows a submission (not the server backup).
    bool submitdownload = false;
};

inline TLoginSession LoginSession;
inline TCurrentApplication CurrentApplication;
