// The results window's 保存: apart from the findings table, so that pelcheck, which saves to a
// file it is given, does not load the folder chooser's Qt.
#include "client/flows/check/checkresult.h"

#include "client/flows/session/prompts.h"
#include "fs/filenames.h"

namespace check {

bool savecheckresults(const std::vector<CheckResultRow>& rows) {
    const std::string folder = choosefolder(kChooseFolderTitle);
    if (folder.empty()) return false;
    return savecheckresultsto(rows, fsx::join(folder, kCheckResultFile));
}

} // namespace check
