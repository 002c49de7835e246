#pragma once
// The commands of pelxls that need the application form's description of its lists.
#include <string>
#include <vector>

// pelxls template --model DIR --sqlbm X (--grid VIEW OUT.xlsx | --all OUTDIR)
int templatecommand(const std::vector<std::string>& args);
// pelxls check|import ... FILE: phase one only, or both phases (`apply`).
int listcommand(const std::vector<std::string>& args, bool apply);
