#pragma once
// The unit window's exchanges with the center: the upload at the end of 提交 (Tfrmupload, the
// progress panel showing bytes, TfrmUploadErr) and 备份服务器数据 (btServerBack).
#include "client/gui/unit/unitcommands.h"

class TfrmxkImp;

namespace exchangegui {

// The upload a submission of `window` ends with.
void uploadpackage(TfrmxkImp& window, const std::string& package);

// Connects btServerBack. `openrecover` shows the backup dialog on its server panel (true when
// left with 备份); unset, the server backup asks no such question.
void attachexchangecommands(TfrmxkImp& window, std::function<bool(TfrmxkImp&)> openrecover = {});

} // namespace exchangegui
