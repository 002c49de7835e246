/*
 * Sets up the unit context from the data module and the login, gives the unit's accessors their
 * databases in the module, and holds the per-unit lock and the category texts. makeunitcontext
 * must run first: the lock and the table names read the prefix and folders it fills in.
 */
#include "client/flows/unit/unitcontext.h"

#include "client/flows/check/checkengine.h"
#include "client/flows/session/singleinstance.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"

namespace unit {

sql::Database& UnitContext::work() const {
    return dm->dbdwwork;
}
sql::Database& UnitContext::input() const {
    return dm->dbinput;
}
sql::Database& UnitContext::down() const {
    return dm->dbdown;
}
sql::Database& UnitContext::model() const {
    return dm->DbModel;
}

UnitContext makeunitcontext(Tdbmodule& dm, const TLoginSession& login) {
    UnitContext c;
    c.dm = &dm;
    c.login = login;
    // An empty dwtablepre is derived from xmbh and xxdm, so table(), versiontable() and the lock
    // name always have a prefix.
    if (c.login.dwtablepre.empty())
        c.login.dwtablepre = TLoginSession::makedwtablepre(login.xmbh, login.xxdm);
    c.session = &dm.unitsession;
    c.workdir = getFullPath("/dwworkdb/");
    c.docdir = c.workdir + "doc/";
    c.modeldir = getFullPath("/modeldb/");
    c.zipdir = getFullPath("/zipfile/");
    c.unzipdir = getFullPath("/unzipfile/");
    c.downdir = getFullPath("/downloaddb/");
    c.backupdir = getFullPath("/backup/");
    c.bindir = getFullPath("/binfile/");
    c.docpassword = dm.docpassword;
    return c;
}

// The lock file is a hidden file in dwworkdb named after the unit's prefix, so two units of one
// installation lock independently.
UnitLock::UnitLock(const UnitContext& ctx)
    : lock_(std::make_unique<TSingleInstance>(ctx.workdir + "." + ctx.dwtablepre() + "lock")) {}

UnitLock::~UnitLock() = default;

bool UnitLock::acquire() {
    // A second acquire while the lock is already held returns true without asking TSingleInstance
    // again.
    return lock_->held() || lock_->acquire();
}

bool UnitLock::held() const {
    return lock_->held();
}

std::string categoryname(const std::string& sqlbm) {
    return check::sqlbname(sqlbm);
}

std::string categorylevel(const std::string& sqlbm) {
    return firstlevel(sqlbm) ? "一级学科" : "二级学科";
}

} // namespace unit
