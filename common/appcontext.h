#pragma once
// What a flow needs to reach one application: the databases, the table set and its prefix, the
// application's key, the folders of its narratives and templates, the document password, and the
// session and application records it was made from. The flows take a context (or a form flow
// that holds one) instead of reading the session's records; currentcontext() is the one reader
// of LoginSession and CurrentApplication.
#include "common/session.h"

#include <string>
#include <string_view>

class Tdbmodule;

namespace sql {
class Database;
}

// The five key columns every application row carries.
struct AppKey {
    std::string xmbh;  // project of the login
    std::string xxdm;  // applying unit
    std::string yjxkm; // first-level discipline
    std::string ejxkm; // second-level discipline; "000000" for a first-level application
    std::string sqlbm; // category "10", "20", "11", "21"
};

struct AppContext {
    sql::Database* work = nullptr;  // the application's table set (xkworkdb or dwworkdb)
    sql::Database* model = nullptr; // modeldb: rule tables, code lists, templates
    sql::Database* down = nullptr;  // downloaddb: the unit's version table
    std::string tablepre;           // prefix of the table set
    AppKey key;
    std::string workdir;            // folder of the table set with a trailing "/"
    std::string modeldir;           // modeldb with a trailing "/"
    std::string narrativedir;       // narrative and sheet folder with a trailing "/"
    std::string docpassword;        // password of documents and packages
    TLoginSession login;
    TCurrentApplication app;        // its tablepre is the table set's prefix

    bool unitmode() const { return login.isunituser(); }
    // The stored name of an application table: tablepre + name.
    std::string table(std::string_view name) const { return tablepre + std::string(name); }
    // The stem of the application's narrative files: its own prefix xmbh_xxdm_xkm_sqlbm_, also
    // when its rows live in a unit's table set (whose prefix all its applications share).
    std::string narrativestem() const;
};

// The key of an application: xmbh of the login; xxdm the application's unit for a unit user
// and the login unit otherwise; the discipline codes and category of the application.
AppKey applicationkey(const TLoginSession& login, const TCurrentApplication& app);
// The prefix of the application's table set for the user level: a discipline user ("3") has
// xmbh_xxdm_xkm_sqlbm_ (xkm the first-level code for 10 and 20, the second-level one for 11
// and 21); a unit user ("2", "02") and the center ("1") use xmbh + "_" + the login unit code +
// "_", where one table set holds all applications of the unit.
std::string tableprefix(const TLoginSession& login, const TCurrentApplication& app);
// The working directory of the user level as a getFullPath argument: "/xkworkdb/" for a
// discipline user, "/dwworkdb/" for a unit user, "/zxworkdb/" for the center.
std::string workdirsub(const std::string& yhlx);
// Directory of the application's narrative files (with a trailing "/"): xkworkdb/doc/ for a
// discipline user, dwworkdb/doc/ for everyone else.
std::string narrativedir(const std::string& yhlx);
// The data module's database for the user level's working directory.
sql::Database& workdatabase(Tdbmodule& dm, const std::string& yhlx);

// The context of `app` under `login` on the data module's databases and settings; a discipline
// user's application belongs to the login unit. app.tablepre is set from tableprefix().
AppContext makecontext(Tdbmodule& dm, const TLoginSession& login, const TCurrentApplication& app);
// makecontext of the session's records: LoginSession and CurrentApplication.
AppContext currentcontext(Tdbmodule& dm);
