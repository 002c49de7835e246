#pragma once
// The unit's change log, xt_dwxg in modeldb: one row per change a unit user saved to one of its
// applications, kept until that application's summary sheet is made again. The form records,
// the sheets of the unit window read and clear.
#include "common/appcontext.h"

namespace sql {
class Query;
}

// Records that `app` (its unit, discipline, category and names; project `xmbh`) was changed
// now (currenttime()). False, logged, when the log could not be written. `model` is a query
// on modeldb (closed and reused).
bool recordunitchange(sql::Query& model, const std::string& xmbh, const TCurrentApplication& app);
// True when the log holds a row for the application. A log that cannot be read counts as
// changed, so the sheet is made again.
bool hasunitchange(sql::Query& model, const AppKey& key);
// Removes the application's rows; a failure is logged and ignored.
void clearunitchange(sql::Query& model, const AppKey& key);
