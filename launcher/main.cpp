// kolvane: asks for the user kind, the project and the unit, starts the client of the
// project's category with that choice and ends.
#include "common/ubasefuncation.h"
#include "launcher/launcherdb.h"
#include "launcher/launcherlogin.h"
#include "ui/port.h"
#include "ui/widgets/application.h"
#include "ui/widgets/qtport.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::setupapplication(app);
    QApplication::setApplicationName(QStringLiteral("Quillbase"));
    FileInUseLock inuse("/proc/self/exe"); // the updater waits until it ends
    ui::QtPort qtport;
    ui::setPort(&qtport);

    launcher::Tdbmodule dm;
    if (!dm.DataModuleCreate()) return 1;

    const std::string argument = argc > 1 ? std::string(argv[1]) : std::string();
    launcher::TfrmLogin login(dm, argument);
    if (!login.FormCreate()) return 0;
    login.exec();
    ui::setPort(nullptr);
    return 0;
}
