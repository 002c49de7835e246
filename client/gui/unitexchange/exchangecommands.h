#pragma once
// The unit window's exchanges with the center: the upload at the end of 提交 (Tfrmupload, the
// progress panel showing bytes, TfrmUploadErr) and 备份服务器数据 (btServerBack).
#include "client/gui/unit/unitcommands.h"

class TfrmxkImp;

namespace exchangegui {

// The upload a submission of `window` ends with.
void uploadpackage(TfrmxkImp& window, const std::string& package);

// 备份与恢复 (TdlgRecover) with its server panel plfwqbf in front, "服务器备份": true when left
// with 备份.
bool openserverbackup(TfrmxkImp& window);

// Connects btServerBack: openserverbackup, then the folder, the account and the download.
void attachexchangecommands(TfrmxkImp& window);

} // namespace exchangegui
