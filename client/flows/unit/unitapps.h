#pragma once
// What the unit's submission, review opinion and printing share: the context of a list row's
// application (its table set is the unit's) and where its summary sheet lies.
#include "client/flows/sheet/sheetgen.h"
#include "client/flows/unit/unitlist.h"
#include "common/appcontext.h"

#include <string>

namespace unit {

// The context of a row's application on the unit's tables (dwworkdb, dwtablepre).
AppContext rowcontext(const UnitContext& ctx, const UnitRow& row);

// The unit's summary sheet of an application: narrativedir + sheetbase + ".docx".
std::string sheetpath(const AppContext& app);

} // namespace unit
