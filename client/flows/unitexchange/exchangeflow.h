#pragma once
// The unit's exchanges with the center after the package is built, as the unit window runs
// them: the upload (TUploadtrd), afterpost, the download of the center copy (TDownloadtrd) and
// its completion handlers IdFTP1Disconnected (SH projects, and every project beginning with
// neither SH nor DQ; also the server backup) and IdFTP1Disconnected_dq (DQ projects).
//
// What the center sends back is checked before anything is installed: the download is judged
// by its own result (size and digest verified), the copy must read through as this unit's
// package of this project, and after a submission it must carry the number the center gave
// and the digest of the package sent. The unit's version rows change only when a copy is
// installed. A copy is installed after a snapshot of the unit, all or nothing.
#include "client/flows/unit/unitcontext.h"
#include "client/flows/unitexchange/centerclient.h"
#include "client/flows/unitexchange/exchangelock.h"
#include "client/flows/unitexchange/uploadtrd.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDownloadtrd;

namespace unitexchange {

// The messages of the center copy's handlers.
inline constexpr const char* kCopyFailed = "下载文件复制时出现异常，请确认未打开采集系统中任何文件!";
inline constexpr const char* kBadAccount = "用户名和密码不正确!";
inline constexpr const char* kSubmitBadData = "提交数据中存在异常数据!";
inline constexpr const char* kDownloadBadData = "下载数据中存在异常数据!";
inline constexpr const char* kDownloadFailed = "下载数据时出现异常，请重新下载!";
inline constexpr const char* kDownloadMissing = "下载数据时出现异常!";
inline constexpr const char* kSubmitDone = "提交成功!";
inline constexpr const char* kDownloadDone = "下载成功!";
inline constexpr const char* kSubmitDoneDq = "提交成功！当你单位数据有更改时（截止日期前），须重新提交！";
inline constexpr const char* kBackupSaved = "下载成功，服务器上的数据备份为";
inline constexpr const char* kBackupSaveFailed = "服务器数据备份保存失败：";
inline constexpr const char* kForeignCopy = "中心返回的数据不是本单位本项目的数据，未作任何改变。";

// The center as the installation names it: base URL from centerhost/centerport, the public
// host name of the messages.
CenterPlace centerplace(const unit::UnitContext& ctx);

// The handler a project takes: DQ for numbers beginning "DQ", SH for every other.
enum class Route { SH, DQ };
Route routeof(const std::string& xmbh);

// The unit window's parts an exchange drives; every member may be empty.
struct ExchangePanel {
    // The progress panel plwt with its label and the bar at 0; hide() hides it.
    std::function<void(const std::string& label)> show;
    std::function<void()> hide;
    // Bytes moved: stage "upload" or "download", done, total (0 while unknown).
    std::function<void(const std::string& stage, std::uint64_t done, std::uint64_t total)> bytes;
    std::function<void(bool enabled)> buttons;     // Panel5
    std::function<void(bool enabled)> maintenance; // TePanel1
    // TfrmUploadErr with the text; unset: the port's error box.
    std::function<void(const std::string& text)> uploaderr;
    // Closes the unit window (after a DQ submission).
    std::function<void()> closewindow;
    // Runs the handling of the arrived copy under the unit's lock (false when another program
    // holds it, the message shown); unset, it runs as it is (a caller that holds the lock).
    std::function<bool(const std::function<void()>& action)> withunitlock;
};

struct ExchangeResult {
    enum Kind {
        Done,                 // installed, or the server backup saved
        Failed,               // nothing changed
        Refused,              // the center refused the account, the period, the number or the package
        AcceptedNotInstalled, // the center took the package, its copy was not installed
    };
    Kind kind = Failed;
    bool accepted = false; // the center took the package
    long number = -1;      // its number (or, for a conflict, the center's next number)
    std::string message;   // the last message shown
    std::string saved;     // the server backup's file
    int attempts = 0;      // posts of the upload
    double uploadseconds = 0;   // the upload, from the cookie step to the reply
    double downloadseconds = 0; // the center copy's download
};

class UnitExchange : public QObject {
    Q_OBJECT
public:
    UnitExchange(const unit::UnitContext& ctx, ExchangePanel panel, QObject* parent = nullptr);
    ~UnitExchange() override;

    // The center account (account code and password) the exchange uses.
    void setaccount(const std::string& account, const std::string& password);

    // The submission from its step 13: uploads `package` declaring `declared` (the number its
    // sheets carry), then fetches and installs the center copy. False when it could not start
    // (the error window has been shown, finished() follows no more).
    bool startupload(const std::string& package, long declared);
    // The server backup: fetches the center copy and saves it in `folder` under a name no file
    // there has; nothing is installed.
    bool startbackup(const std::string& folder);

    // The installation's exchange lock, held from here until the exchange has finished; false
    // (kExchangeBusy shown) when another upload, download, backup or restore holds it. The
    // start functions take it themselves when it is not held yet.
    bool acquire();

    bool running() const { return running_; }
    const ExchangeResult& result() const { return result_; }
    // Cancels what runs; finished() follows.
    void cancel();

signals:
    void finished();

private:
    void afterpost();
    void startdownload();
    void downloaded();
    void IdFTP1Disconnected();
    void IdFTP1Disconnected_dq();
    // Steps 2-5 of the handlers: the copy unpacked into unzipfile and its version rows read.
    // False when the copy is refused (the message has been shown and the exchange ended).
    bool readcopy();
    bool installshcopy();
    void finish(ExchangeResult::Kind kind, const std::string& message, bool error);
    void end();
    std::string prefixed(const std::string& message) const;

    const unit::UnitContext& ctx_;
    ExchangePanel panel_;
    CenterPlace place_;
    std::string account_;
    std::string password_;
    std::string package_;
    std::string folder_; // server backup
    long declared_ = -1;
    std::string sha256_; // of the package sent
    std::unique_ptr<ExchangeLock> lock_;
    std::unique_ptr<TUploadtrd> upload_;
    std::unique_ptr<TDownloadtrd> download_;
    ExchangeResult result_;
    bool running_ = false;
    // The copy's version rows as read in unzipfile.
    struct VersionRow {
        std::string xmbh, xxdm, xlh;
        long bbh = -1;
    };
    std::vector<VersionRow> rows_;
    std::chrono::steady_clock::time_point clock_;
};

// Runs the event loop until `exchange` has finished (pelunit, tests).
void waitfor(UnitExchange& exchange);

// Saves `file` into `folder` as name + ".zip" when no file has that name, else under the next
// free backup name of today ("{base}_{yyyymmdd}{NN}.zip"); a file in the folder is never
// replaced. The saved path, or "" (with the reason) when it could not be written.
std::string savewithoutreplacing(const std::string& file, const std::string& folder,
                                 const std::string& base, std::string* reason = nullptr);

} // namespace unitexchange
