#include "common/dialogfolders.h"

#include "common/paths.h"
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr const char* kSection = "dialogs";
constexpr const char* kName = "lastfolder";

// The folder `path` names, or holds when it is a file (one about to be written need not exist
// yet), resolved; empty when there is no such folder.
QString canonicalfolder(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (info.isDir()) return info.canonicalFilePath();
    const QFileInfo parent(info.absolutePath());
    return parent.isDir() ? parent.canonicalFilePath() : QString();
}

bool insideinstallation(const QString& folder) {
    const QString root = canonicalfolder(QString::fromStdString(getFullPath("/")));
    if (root.isEmpty()) return false;
    return folder == root || folder.startsWith(root.endsWith('/') ? root : root + '/');
}

} // namespace

std::string dialogstartfolder() {
    std::string last;
    if (readsetting(kSection, kName, last)) {
        const QString folder = canonicalfolder(QString::fromStdString(last));
        if (QFileInfo(QString::fromStdString(last)).isDir() && !folder.isEmpty() &&
            !insideinstallation(folder))
            return folder.toStdString();
    }
    return QDir::homePath().toStdString();
}

void rememberdialogfolder(const std::string& chosen) {
    const QString folder = canonicalfolder(QString::fromStdString(chosen));
    if (folder.isEmpty() || insideinstallation(folder)) return;
    writesetting(kSection, kName, folder.toStdString());
}
