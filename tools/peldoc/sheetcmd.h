#pragma once
// The summary-sheet commands of peldoc:
//
//   peldoc sheet INSTALLDIR "XMBH;INDEX;XXDM" SQLBM YJXKM EJXKM
//   peldoc restamp INSTALLDIR "XMBH;INDEX;XXDM" SQLBM YJXKM EJXKM
//
// INDEX 0 is a discipline user, 1 a unit user of unit XXDM in project XMBH. "sheet" makes the
// sheet of the application as the client's print command does (the stamp of that user) and
// writes base.docx, base.HTM and base.pdf into the user level's doc folder; "restamp" puts that
// user's stamp on the existing sheet. Both print the three paths; exit 0, or 1 with the reason
// on standard error.
#include <string>
#include <vector>

namespace peldoc {

int usage();
int sheet(const std::vector<std::string>& args);
int restamp(const std::vector<std::string>& args);
// The category name of a category code; "" for an unknown one.
std::string sheetcategory(const std::string& sqlbm);

} // namespace peldoc
