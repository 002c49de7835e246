#pragma once
// The launcher's reduced data module, launcher::Tdbmodule: the model database with its query,
// the settings it reads at start, the skin and the table of client programs per project
// category. The client's full data module is ::Tdbmodule in common/udbmodel.h.
#include "sql/database.h"
#include "sql/query.h"

#include <string>
#include <vector>

namespace launcher {

class Tdbmodule {
public:
    sql::Database DbModel{"DbModel"};   // modeldb, data source "modeldbdsn"
    sql::Database dboracle{"dboracle"}; // never opened
    sql::Query qModel{&DbModel, "qModel"};
    sql::Query qOracle{&dboracle, "qOracle"};

    std::string centerhost;
    std::string centerport;
    std::string skinfile; // modeldb + "myskin.mskn", "" when absent

    // Project category codes and the client program serving each, in parallel.
    std::vector<std::string> xmlbmlist{"XK", "DQ", "SH"};
    std::vector<std::string> programlist{"vodadoza", "devidiro", "pelrun"};

    // Set when the data source could not be registered: the launcher ends.
    bool terminaterequested = false;

    // Settings, skin, data source and database. False when the launcher cannot go on (the
    // reason has been shown).
    bool DataModuleCreate();
    // The program serving a category code; empty when the code is none of the list.
    std::string programfor(const std::string& xmlbm) const;
};

} // namespace launcher
