// pelrun: the client's entry.
#include "client/flows/session/centerreply.h"
#include "client/flows/session/loginflow.h"
#include "client/flows/session/singleinstance.h"
#include "client/flows/session/terminate.h"
#include "client/flows/session/versioncheck.h"
#include "client/gui/session/shellenv.h"
#include "client/gui/session/smalldialogs.h"
#include "client/gui/session/theme.h"
#include "client/gui/session/uLogin.h"
#include "client/gui/scenario/scenario.h"
#include "client/gui/session/ufrmcjMain.h"
#include "common/ubasefuncation.h"
#include "common/session.h"
#include "common/udbmodel.h"
#include "ui/widgets/application.h"
#include "updater/flows/updateinstall.h"

#include <QApplication>
#include <QStringList>

#include <iostream>

int main(int argc, char** argv) {
    // setupapplication runs on the QApplication before any window exists.
    QApplication app(argc, argv);
    ui::setupapplication(app);
    // 1.
    QApplication::setApplicationName("Ravelmark");
    // The updater leaves the program alone while it runs; an update a crash interrupted is
    // undone before anything reads the installation.
    FileInUseLock inuse("/proc/self/exe");
    // Runs after the in-use lock is taken and before the scenario check, so scenario runs also
    // start from an installation with any interrupted update undone.
    recoverupdate(getFullPath("/"));
    const QStringList args = QApplication::arguments();
    // A scenario run drives the windows from a script (client/gui/scenario/scenario.h).
    if (args.size() >= 2 && args.at(1) == "--scenario") {
        // "--scenario" needs exactly one FILE. For example, `pelrun --scenario a b` has four
        // arguments and exits with 2.
        if (args.size() != 3) {
            std::cerr << "usage: pelrun --scenario FILE\n";
            return 2;
        }
        // A scenario run returns before the port, the single-instance lock and the data module
        // below are set up.
        return runscenario(args.at(2).toStdString(), std::cout);
    }
    ClientPort port;
    // The port is a local of main, so the pointer handed over stays valid until main returns.
    ui::setPort(&port);

    // 2. One instance per user.
    TSingleInstance instance(TSingleInstance::lockpath("Ravelmark"));
    // A second instance exits with 0.
    if (!checksingleinstance(instance)) return 0;

    // 3. Data module, main window, login window.
    Tdbmodule dbmodule;
    setdbmodule(&dbmodule);
    dbmodule.onterminate = [] { requestterminate(); };
    dbmodule.DataModuleCreate();
    // Creating the data module can request termination through onterminate; that case exits with
    // 1.
    if (dbmodule.terminaterequested) return 1;

    TDbLoginData logindata(dbmodule);
    TShellEnv env;
    env.logindata = &logindata;
    env.dm = &dbmodule;
    env.login = &LoginSession;
    env.settheme = settheme;
    // Here args.at(1) is never "--scenario", since that case has already returned.
    if (args.size() > 1) env.commandline = args.at(1).toStdString();
    const std::string base = centerbaseurl(dbmodule.centerhost, dbmodule.centerport);
    env.starturl = base + "/quenly/";
    env.versionconfig.url = base + "/quenly/getVersion.action";
    env.versionconfig.website = dbmodule.centerwebsite;
    env.versionconfig.updater = programdir() + "tovask_update";
    // dbmodule is declared before env and the windows and is destroyed after them, so this
    // reference outlives every caller.
    env.versionconfig.localversion = [&dbmodule](const std::string& prgtype) {
        return xtbbhversion(dbmodule.qModel, prgtype);
    };

    TfrmcjMain frmcjMain(env);
    TfrmLogin frmLogin(env, &frmcjMain);
    // Exits with 0 if the login window failed or termination was requested while the windows were
    // being built.
    if (frmLogin.creationfailed() || terminaterequested()) return 0;
    frmcjMain.setloginform(&frmLogin);
    frmcjMain.showMaximized();

    // 4.
    return app.exec();
}
