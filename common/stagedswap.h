#pragma once
// Replacing a set of files together: new files are staged beside the ones in use, then swapped
// in; every old file is parked until the last move has succeeded. A journal lists the planned
// moves while any of them may be half done, so a failure is undone at once and a crash in the
// middle is undone by the next recovery. The journal is removed before the parked files, so a
// journal always means "not finished".
//
// Used by the unit table refresh (updatedwmodel) and by the installation of an imported
// application's tables and documents.
#include <optional>
#include <string>
#include <vector>

struct StagedMove {
    std::string live;   // the path the file is used under
    std::string staged; // its new content; "" when the live file is to go
    std::string parked; // where the old file waits ("" when there is no old file)
};

// Performs the moves (journal written first). On failure every move done is undone, the
// journal removed and false returned; staged files are left to the caller.
bool swapstagedfiles(const std::string& journal, const std::vector<StagedMove>& moves);

// Undoes an interrupted swap whose journal is still there: parked files go back, files moved
// into place are removed, and the journal goes. Lines naming a path outside `root` are
// ignored. True when a journal was found.
bool recoverstagedswap(const std::string& journal, const std::string& root);

// The installation of a complete set of files, all or nothing: each source is copied to a
// hidden staging file beside its target, then everything is swapped in (old files parked as
// hidden files beside them); `remove` names live files that go with the swap. The journal must
// lie below `root`, as every target does. False (with the reason) when anything failed; the
// live files are then as they were.
struct InstallFile {
    std::string source;
    std::string live;
    // When set, the installed file keeps the mode of the file it replaces, and a new one gets
    // this mode; otherwise it gets the source's.
    std::optional<unsigned> newmode{};
};
bool installstaged(const std::string& journal, const std::string& root,
                   const std::vector<InstallFile>& files, const std::vector<std::string>& remove,
                   std::string* reason = nullptr);
// Recovery for installstaged: undoes an interrupted installation (recoverstagedswap) and removes
// the hidden staging and parked files it may have left in `dirs`.
void recoverinstall(const std::string& journal, const std::string& root,
                    const std::vector<std::string>& dirs);
