#pragma once
// The updater's logic, free of widgets: the version check against the center's list, and the
// update behind "更 新". Nothing is replaced before everything has been verified: the manifest's
// Ed25519 signature against the installation's key, the versions it offers (never older than
// the installation's), and each download's size and SHA-256 as the manifest lists them. Then
// the programs, model tables, unit list and version table are installed together (one
// journal), or nothing is. The window (Tfrmupdate) and the command line show this state and
// forward their events here; every message box goes through the user-interaction port.
#include "updater/flows/manifest.h"
#include "updater/flows/updateinstall.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sql {
class Database;
class Query;
} // namespace sql
class TDownloadtrd;
class TUpdatetrd;

struct TUpdateContext {
    std::string root;        // the installation directory
    std::string versionurl;  // base URL + "/quenly/getVersion.action"
    std::string downloadurl; // base URL + "/quenly/download.action?path="
    sql::Database* model = nullptr; // DbModel (modeldb)
    sql::Query* qModel = nullptr;   // a query on it
    std::string self = "tovask_update"; // the updater's own file in binfile
    // How long a pelrun still in use is given to end (it starts the updater and then ends).
    std::chrono::milliseconds inusewait{8000};
    std::chrono::milliseconds versiontimeout{15000};
    std::chrono::milliseconds connecttimeout{15000};
    std::chrono::milliseconds stalltimeout{60000};
};

// One item of the center's version list as compared with the installation.
struct TVersionItem {
    std::string name;
    std::string center; // as the center wrote it
    double local = 0;   // versionnum of xt_bbh, 0 without a row
    bool newer = false;
    bool data = false; // the data-template item (its name contains 据)
};

enum class TUpdateOutcome {
    None,    // not (yet) run
    Updated, // installed
    Current, // the unit list refreshed, nothing else due
    Failed,  // stopped; nothing changed
    InUse,   // programs of the installation are running; nothing done
    Refused, // the verification failed; nothing changed
};

// The texts of the refusals.
std::string signaturerefusal();
std::string filerefusal(const std::string& name);
std::string downgraderefusal();

class TUpdateFlow : public QObject {
    Q_OBJECT
public:
    explicit TUpdateFlow(TUpdateContext context, QObject* parent = nullptr);
    ~TUpdateFlow() override;

    // Fetches the version list on a worker thread (the window's probe and hidden browser); the
    // reply is checked on this object's thread, then checked() is raised.
    void connectcenter();
    // The version check of a reply; `error` tells that no reply arrived.
    void versionreply(long status, const std::string& page, const std::string& error);
    // "更 新". Ignored while an update runs or when the button is disabled.
    void btUpdateClick();

    // ---- state the window shows -------------------------------------------------------
    std::string label = "系统更新，请点击更新按钮"; // Label1
    std::string status;                          // SBarUpdate
    bool updateenabled = false;                  // btUpdate
    std::vector<std::string> messages;           // lbMessage

    // ---- the version check --------------------------------------------------------------
    bool versionsknown = false; // the list was read and compared with xt_bbh
    std::vector<TVersionItem> items;
    bool updatedata = false;
    bool updateprogram = false;

    bool running() const { return running_; }
    TUpdateOutcome outcome() const { return outcome_; }

signals:
    void changed(); // label, status or button
    void messageadded(const QString& text);
    void progress(quint64 done, quint64 total);
    void checked();
    void finished();

private:
    void addmessage(const std::string& text);
    void checkprograms();
    void startupdate();
    void manifestarrived();
    void update();
    void afterbbh();
    bool verifiedversions(std::string& why, bool& localerror);
    void install(const TUpdateSet& set);
    void refuse(const std::string& message, const std::string& reason);
    void fail(const std::string& message, const std::string& reason);
    void finish(TUpdateOutcome outcome);
    std::unique_ptr<TDownloadtrd> startdownload(const std::string& name,
                                                const TManifestFile* listed);

    TUpdateContext ctx_;
    TUpdatePaths paths_;
    bool running_ = false;
    TUpdateOutcome outcome_ = TUpdateOutcome::None;
    std::chrono::steady_clock::time_point inusedeadline_;
    std::unique_ptr<TUpdateLock> lock_;
    std::optional<TUpdateManifest> manifest_;
    std::unique_ptr<TDownloadtrd> manifestdl_, signaturedl_, unitlistdl_;
    std::unique_ptr<TUpdatetrd> updatetrd_;

    std::thread versionworker_;
    std::atomic<bool> cancelversion_{false};
};

class Tdbmodule;
// The context of the installation this program belongs to. The version list is asked of the
// host and port of the settings (HTTPADDRESS, HTTPSOCKET; when one is missing
// "服务器名称错误!系统可能不能正确更新文件" is shown and 127.0.0.1 or 80 used), the files of the
// data module's center (centerhost, centerport).
TUpdateContext installationcontext(Tdbmodule& dm);
