/*
 * Builds the context of a list row's application through makecontext on the unit's data module and
 * login, and the path of that application's summary sheet inside its narrative folder.
 */
#include "client/flows/unit/unitapps.h"

namespace unit {

AppContext rowcontext(const UnitContext& ctx, const UnitRow& row) {
    return makecontext(*ctx.dm, ctx.login, rowapplication(ctx, row));
}

std::string sheetpath(const AppContext& app) {
    return app.narrativedir +
           sheet::sheetbase(app.key.xmbh, app.key.xxdm, app.key.yjxkm, app.key.ejxkm,
                            app.key.sqlbm) +
           ".docx";
}

} // namespace unit
