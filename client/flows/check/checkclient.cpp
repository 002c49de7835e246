// The check engine's entry for the client's flows: the databases, key and folders of an
// application's context. Kept apart from the engine so that the command-line checker does not
// carry the data module.
#include "client/flows/check/checkengine.h"

#include "common/appcontext.h"

namespace check {

CheckKey checkkey(const AppContext& ctx) {
    return CheckKey{ctx.key.xmbh, ctx.key.xxdm, ctx.key.yjxkm, ctx.key.ejxkm, ctx.key.sqlbm};
}

CheckSetup clientchecksetup(const AppContext& ctx) {
    CheckSetup s;
    s.model = ctx.model;
    s.work = ctx.work;
    s.key = checkkey(ctx);
    s.prefix = ctx.tablepre;
    s.unitmode = ctx.unitmode();
    s.docdir = ctx.narrativedir;
    return s;
}

} // namespace check
