#pragma once
// Names of units and disciplines from the code tables, and the university code ranges. Each
// lookup closes `q` and replaces its SQL text.
#include <string>

namespace sql {
class Query;
}

// Name of a unit from XX_DW; the code itself when no row is found or the query fails.
std::string getxxmc(sql::Query& q, const std::string& xxdm);
// Name of a discipline. `level` "一级学科" or "1" looks in dm_xkml by yjxkm; any other level by
// ejxkm in dm_xkml and in dm_zsxkml of unit `xxdm`. Database errors escape (sql::Error).
bool getxkmc(sql::Query& q, const std::string& level, const std::string& code,
             const std::string& xxdm, std::string& name);
// Discipline category (xkmlmc, xkmlm) of a code; levels as getxkmc. Database errors escape.
bool getxkml(sql::Query& q, const std::string& level, const std::string& code, std::string& xkmlmc,
             std::string& xkmlm);
// 10001..19999, 80000, 89600..89699 or 90001..90999; a text that is no integer gives false.
bool isuniversitycode(const std::string& code);
