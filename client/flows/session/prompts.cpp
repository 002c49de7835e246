/*
 * Wraps the port's chooser and prompt calls so that any exception is logged and treated as a
 * cancel. Each chosen folder or file is passed to rememberdialogfolder to become the next dialog's
 * start.
 */
#include "client/flows/session/prompts.h"

#include "common/dialogfolders.h"
#include "common/ubasefuncation.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <QFileInfo>
#include <QString>

#include <exception>
#include <optional>

std::string dialogskinfile() {
    return getFullPath("/modeldb/") + "myskin1.mskn";
}

std::string choosefolder(const std::string& caption, const std::string& initial) {
    std::string folder;
    try {
        // An empty initial folder falls back to the remembered start folder.
        folder = ui::port().chooseFolder(caption, initial.empty() ? dialogstartfolder() : initial);
    } catch (const std::exception& e) {
        writelog(std::string("choosefolder: ") + e.what());
        return {};
    }
    if (folder.empty()) return {};
    // Only an existing folder of the file system counts as a choice.
    const QFileInfo info(QString::fromStdString(folder));
    if (!info.isDir()) return {};
    // Trailing slashes are removed but one character always stays, so "/data/out//" becomes
    // "/data/out" and "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    rememberdialogfolder(folder);
    return folder;
}

std::string chooseopenfile(const std::string& caption, const std::string& filter) {
    std::string file;
    try {
        file = ui::port().openFileName(caption, dialogstartfolder(), filter);
    } catch (const std::exception& e) {
        writelog("chooseopenfile: " + std::string(e.what()));
        return {};
    }
    if (!file.empty()) rememberdialogfolder(file);
    return file;
}

std::string choosesavefile(const std::string& caption, const std::string& name,
                           const std::string& filter) {
    std::string file;
    try {
        file = ui::port().saveFileName(caption, dialogstartfolder() + "/" + name, filter);
    } catch (const std::exception& e) {
        writelog("choosesavefile: " + std::string(e.what()));
        return {};
    }
    if (file.empty()) return {};
    const QFileInfo info(QString::fromStdString(file));
    // A folder picked as the save target counts as no choice; an existing file needs a Yes before
    // it is returned.
    if (info.isDir()) return {};
    if (info.exists() && !ui::port().askYesNo("文件已存在：" + file + "\r是否替换？")) return {};
    rememberdialogfolder(file);
    return file;
}

bool getinputinfo(const std::string& caption, std::string& text) {
    try {
        const std::optional<std::string> answer = ui::port().getInputInfo(caption);
        if (!answer) return false;
        text = *answer;
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("getinputinfo: ") + e.what());
        return false;
    }
}

bool askcenteraccount(const std::string& caption, std::string& account, std::string& password,
                      const std::string& suffix) {
    try {
        std::string prefilled = account;
        // E.g. account "zhang" with suffix "@u" is offered as "zhang@u"; "zhang@u" is offered
        // unchanged.
        if (!suffix.empty() && prefilled.find(suffix) == std::string::npos) prefilled += suffix;
        const std::optional<ui::CenterAccount> answer =
            ui::port().askCenterAccount(caption, prefilled);
        // Outputs are written only on confirmation, so a cancel keeps the caller's values.
        if (!answer) return false;
        account = answer->account;
        password = answer->password;
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("askcenteraccount: ") + e.what());
        return false;
    }
}

bool checkinput(const std::vector<std::string>& fields) {
    for (const std::string& field : fields) {
        if (text::trim(field).empty()) {
            // The notice appears once, at the first blank field; a field of only whitespace counts
            // as blank.
            ui::port().inform("请输入信息");
            return false;
        }
    }
    return true;
}
