/*
 * Turns the session's login and application records into an AppContext. makecontext chooses the
 * table-set prefix, the key, the working database and the folders by the user level yhlx, so every
 * flow reaches one application through the same values. workdatabase and makecontext hand out
 * pointers into the data module, so a context must not outlive `dm`.
 */
#include "common/appcontext.h"

#include "common/paths.h"
#include "common/udbmodel.h"

AppKey applicationkey(const TLoginSession& login, const TCurrentApplication& app) {
    AppKey k;
    k.xmbh = login.xmbh;
    k.xxdm = login.isunituser() ? app.xxdm : login.xxdm;
    k.yjxkm = app.yjxkm;
    k.ejxkm = app.ejxkm;
    k.sqlbm = app.sqlbm;
    return k;
}

std::string tableprefix(const TLoginSession& login, const TCurrentApplication& app) {
    if (login.isdisciplineuser()) return app.maketablepre(login.xmbh);
    return TLoginSession::makedwtablepre(login.xmbh, login.xxdm);
}

std::string workdirsub(const std::string& yhlx) {
    if (yhlx == "3") return "/xkworkdb/";
    if (yhlx == "1") return "/zxworkdb/";
    return "/dwworkdb/";
}

std::string narrativedir(const std::string& yhlx) {
    return getFullPath(yhlx == "3" ? "/xkworkdb/" : "/dwworkdb/") + "doc/";
}

sql::Database& workdatabase(Tdbmodule& dm, const std::string& yhlx) {
    if (yhlx == "3") return dm.dbxkwork;
    if (yhlx == "1") return dm.dbzxwork;
    return dm.dbdwwork;
}

std::string AppContext::narrativestem() const {
    // For example, xmbh "P", xxdm "10001", yjxkm "0812" and sqlbm "10" give "P_10001_0812_10_".
    // For sqlbm "11" or "21", ejxkm takes the discipline's place.
    const bool firstlevel = key.sqlbm == "10" || key.sqlbm == "20";
    return key.xmbh + "_" + key.xxdm + "_" + (firstlevel ? key.yjxkm : key.ejxkm) + "_" +
           key.sqlbm + "_";
}

AppContext makecontext(Tdbmodule& dm, const TLoginSession& login, const TCurrentApplication& app) {
    AppContext c;
    c.login = login;
    c.app = app;
    // The unit override comes first because tableprefix and applicationkey below both read c.app.
    if (login.isdisciplineuser()) {
        c.app.xxdm = login.xxdm;
        c.app.xxmc = login.xxmc;
    }
    c.app.tablepre = tableprefix(login, c.app);
    c.work = &workdatabase(dm, login.yhlx);
    c.model = &dm.DbModel;
    c.down = &dm.dbdown;
    c.tablepre = c.app.tablepre;
    c.key = applicationkey(login, c.app);
    c.workdir = getFullPath(workdirsub(login.yhlx));
    c.modeldir = getFullPath("/modeldb/");
    c.narrativedir = narrativedir(login.yhlx);
    c.docpassword = dm.docpassword;
    return c;
}

AppContext currentcontext(Tdbmodule& dm) {
    return makecontext(dm, LoginSession, CurrentApplication);
}
