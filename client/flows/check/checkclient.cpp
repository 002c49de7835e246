// The check engine's entry points for the client's windows: the databases, key and folders
// come from the data module and the session. Kept apart from the engine so that the
// command-line checker does not carry the data module.
#include "client/flows/check/checkengine.h"

#include "common/session.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"

namespace check {

CheckSetup clientchecksetup(const std::string& yjxkm, const std::string& ejxkm,
                            const std::string& sqlbm, const std::string& prefix,
                            sql::Database& work) {
    CheckSetup s;
    s.model = &dm().DbModel;
    s.work = &work;
    s.key.xmbh = LoginSession.xmbh;
    s.key.xxdm = CurrentApplication.xxdm.empty() ? LoginSession.xxdm : CurrentApplication.xxdm;
    s.key.yjxkm = yjxkm;
    s.key.ejxkm = ejxkm;
    s.key.sqlbm = sqlbm;
    s.prefix = prefix;
    s.unitmode = LoginSession.isunituser();
    s.docdir = getFullPath(s.unitmode ? "/dwworkdb/" : "/xkworkdb/") + "doc/";
    return s;
}

bool checkxkxx(const std::string& yjxkm, const std::string& ejxkm, const std::string& sqlbm,
               const std::string& prefix, sql::Query& resultquery, sql::Query& /*dataquery*/) {
    if (!resultquery.database()) return false;
    CheckEngine engine(clientchecksetup(yjxkm, ejxkm, sqlbm, prefix, *resultquery.database()));
    return engine.checkxkxx();
}

bool checkxkzdyq(const std::string& yjxkm, const std::string& ejxkm, const std::string& sqlbm,
                 int& xh, const std::string& prefix, sql::Query& resultquery,
                 sql::Query& /*dataquery*/) {
    if (!resultquery.database()) return false;
    CheckEngine engine(clientchecksetup(yjxkm, ejxkm, sqlbm, prefix, *resultquery.database()));
    return engine.checkxkzdyq(xh);
}

std::vector<std::string> getdoclist(const std::string& yjxkm, const std::string& ejxkm,
                                    const std::string& sqlbm, const std::string& prefix,
                                    sql::Query& query) {
    CheckKey key{LoginSession.xmbh,
                 CurrentApplication.xxdm.empty() ? LoginSession.xxdm : CurrentApplication.xxdm,
                 yjxkm, ejxkm, sqlbm};
    return getdoclist(key, prefix, query);
}

} // namespace check
