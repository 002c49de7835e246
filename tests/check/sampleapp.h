#pragma once
// A realistic, complete application that passes every check of the shipped rules: the model's
// empty tables copied under a prefix and filled as a discipline would fill them (directions
// with a leader and backbone members, the leaders' results, projects, courses and graduates,
// every list of the eight sections, the summary row) plus its narrative documents. Used by the
// check tests (each then seeds one fault) and by the check benchmark.
#include "sql/database.h"

#include <string>
#include <vector>

namespace sampleapp {

struct Spec {
    std::string xmbh = "SH2009";
    std::string xxdm = "10001";
    std::string yjxkm = "0812";
    std::string ejxkm = "000000";
    std::string sqlbm = "10";
    int directions = 4;
    int backbone = 2; // backbone members per direction besides its leader
};

// The table files of an application (the application tables of the model, .dbf and .fpt).
std::vector<std::string> tablefiles(const std::string& modeldir);

// Copies the model's application tables into `workdir` under `prefix` (an existing table set
// is replaced).
void copytables(const std::string& modeldir, const std::string& workdir,
                const std::string& prefix);

// Fills the application's rows into the tables of `prefix` (which may already hold other
// applications: a unit table set) and writes its narratives into `docdir`.
void fill(sql::Database& work, const std::string& prefix, const std::string& docdir,
          const Spec& spec);

// The table prefix of an application of its own: xmbh_xxdm_xkm_sqlbm_.
std::string tablepre(const Spec& spec);

} // namespace sampleapp
