#pragma once
// The flows behind the small windows of the exchange: the account dialog Tfrmupload, the
// error window TfrmUploadErr (测试连接, the export of the kept package) and the start of the
// server backup (btServerBack). The windows lay out their controls and call these.
#include "client/flows/unitexchange/exchangeflow.h"

#include "ui/port.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace unitexchange {

// ---- Tfrmupload ------------------------------------------------------------------------------
inline constexpr const char* kUploadCaption = "提交学科申报文件";
inline constexpr const char* kUploadExplanation =
    "提交工作需要较长的时间（每个学科大约需要2-4分钟），是否继续？\r\n\r\n若要继续，请关闭WINDOWS当前打开"
    "的所有WORD文档，并在下框中输入你单位密码后，点击“确定”按钮。";
inline constexpr const char* kUploadNote = "* 此表内容根据简况表说明第七条要求，将在在网上进行公示";
inline constexpr const char* kWrongPassword = "密码错误，请重试!";
inline constexpr const char* kNetworkFailed = "网络连接失败!";

// The project's letters that extend a login code into a center account: the first two
// characters of xmbh.
std::string projectletters(const std::string& xmbh);
// FormShow: the login code extended by the project's letters when it does not hold them yet.
std::string uploadaccount(const TLoginSession& login);

enum class AccountCheck { Ok, WrongPassword, Network, Cancelled };
// btNext's check: the cookie step, then the login with fw=upload_xk.
AccountCheck checkaccount(const CenterPlace& place, const std::string& account,
                          const std::string& password);
// The check's message ("" when it succeeded).
std::string accountcheckmessage(AccountCheck check);

// Asks for the center account: caption, pre-filled account; nothing when cancelled.
using AskAccount =
    std::function<std::optional<ui::CenterAccount>(const std::string& caption, const std::string& account)>;

// Step 13's upload: Tfrmupload (through `ask`; unset: the port's account prompt), its account
// check, then the exchange of the package `package`, declaring the number the session read
// from the center (lastserverbbh). The exchange that runs, or null when it did not start (the
// button bar is enabled again; `check` tells whether the account was refused).
std::unique_ptr<UnitExchange> startsubmitupload(const unit::UnitContext& ctx, ExchangePanel panel,
                                                const std::string& package, const AskAccount& ask,
                                                QObject* parent = nullptr,
                                                AccountCheck* check = nullptr);

// ---- TfrmUploadErr -------------------------------------------------------------------------
inline constexpr const char* kUploadErrCaption = "上报错误";
inline constexpr const char* kUploadErrNote = "提交过程中出现错误！\r\n请确认在材料的提交期限内！";
inline constexpr const char* kConnectionOk = "网络连接成功，请再次尝试，如果仍有错误请联系Arlenby!";
inline constexpr const char* kExportFailed = "导出提交数据包出现异常!";
// "如果多次提交仍失败，请与Arlenby联系\r\n联系电话：" + the center's telephone.
std::string contactnote(const std::string& telephone);
// 测试连接: the cookie step alone; shows and returns its message.
std::string testconnection(const CenterPlace& place);
// The error text clicked: the kept package dwworkdb/{xmbh}_{unit}.zip copied into a folder the
// user chooses, never over a file there. True when exported (the message has been shown).
bool exportpackage(const unit::UnitContext& ctx, std::string* saved = nullptr);

// ---- btServerBack --------------------------------------------------------------------------
inline constexpr const char* kServerBackupAccountCaption = "请输入Quillbase提交的用户名和密码";
inline constexpr const char* kServerBackupFolderCaption = "选择服务器备份保存的目录";

// The server backup up to the download: `openrecover` shows TdlgRecover on its server panel
// (true when left with 备份), then the folder and the account are asked. The exchange that
// runs, or null when the user stopped (the maintenance panel is enabled again).
std::unique_ptr<UnitExchange> btServerBackClick(const unit::UnitContext& ctx, ExchangePanel panel,
                                                const std::function<bool()>& openrecover,
                                                QObject* parent = nullptr);

} // namespace unitexchange
