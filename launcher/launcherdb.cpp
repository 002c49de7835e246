/*
 * Fills the launcher's data module at start. It reads the center host and port, logging each miss
 * and falling back to the default-host setting (or empty) and to port 80. It keeps the skin path
 * only when that file exists, registers the model data source and opens the model database. It
 * also maps category codes to client programs.
 */
#include "launcher/launcherdb.h"

#include "common/ubasefuncation.h"
#include "ui/port.h"

#include <QFileInfo>

#include <exception>

namespace launcher {

namespace {
const char* const kBadServer = "服务器名称错误!系统可能不能正确上报文件";
}

bool Tdbmodule::DataModuleCreate() {
    if (!readregvalue("HTTPADDRESS", centerhost)) {
        writelog(kBadServer);
        if (!readsetting("center", "defaulthost", centerhost)) centerhost.clear();
    }
    if (!readregvalue("HTTPSOCKET", centerport)) {
        writelog(kBadServer);
        centerport = "80";
    }

    const std::string modeldb = getFullPath("/modeldb/");
    skinfile = modeldb + "myskin.mskn";
    if (!QFileInfo(QString::fromStdString(skinfile)).isFile()) skinfile.clear();

    // The suffix is set before the data source is registered. A failed registration asks the
    // launcher to end.
    setdsnmessagesuffix("！");
    if (!createodbcdsn("modeldbdsn", modeldb)) {
        terminaterequested = true;
        return false;
    }
    try {
        DbModel.open(modeldb);
        qModel.close();
        qModel.setSql("set null off");
        qModel.execSql();
    } catch (const std::exception& e) {
        ui::showException(e.what());
        return false;
    }
    return true;
}

std::string Tdbmodule::programfor(const std::string& xmlbm) const {
    // Walks only as far as the shorter of the two lists, and the first matching code wins.
    for (std::size_t i = 0; i < xmlbmlist.size() && i < programlist.size(); ++i) {
        if (xmlbmlist[i] == xmlbm) return programlist[i];
    }
    return {};
}

} // namespace launcher
