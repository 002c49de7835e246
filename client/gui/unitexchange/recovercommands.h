#pragma once
// The unit window's 备份本机数据 and 数据恢复 (its 数据维护 panel), wired to the dialog
// 备份与恢复 and the flows behind it (client/flows/unitexchange/).
#include "client/gui/unitexchange/dlgrecover.h"

#include <functional>
#include <string>

class TfrmxkImp;

namespace unitexchangegui {

// Opens 备份与恢复 over the unit window with `panel` in front and `caption`, the data-
// maintenance panel disabled while it is open; `setup` sets the dialog's flows. When it
// closes, the unit's databases are made ready again ("set null off") and the list rebuilt.
// The dialog's result.
int openrecover(TfrmxkImp& window, TdlgRecover::Panel panel, const std::string& caption,
                const std::function<void(TdlgRecover&)>& setup);

// btlocalback: the local-backup panel, "数据备份".
int btlocalbackClick(TfrmxkImp& window);
// btRecover: the restore panel, "数据恢复".
int btRecoverClick(TfrmxkImp& window);

// Connects btlocalback and btRecover of the window.
void attachrecovercommands(TfrmxkImp& window);

} // namespace unitexchangegui
