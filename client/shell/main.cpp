// pelrun: the client's entry.
#include "centerreply.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "dialogs/smalldialogs.h"
#include "loginflow.h"
#include "shellenv.h"
#include "singleinstance.h"
#include "uLogin.h"
#include "ufrmcjMain.h"
#include "versioncheck.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // 1.
    QApplication::setApplicationName("Ravelmark");
    ClientPort port;
    // The port is local, so the pointer stays valid until main returns.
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
    // The skin is applied through the data module, which is captured by reference and outlives the
    // windows declared after it.
    env.settheme = [&dbmodule](QWidget* w) { dbmodule.settheme(w); };
    const QStringList args = QApplication::arguments();
    // The login text from the launcher is passed on only when an argument is present.
    if (args.size() > 1) env.commandline = args.at(1).toStdString();
    const std::string base = centerbaseurl(dbmodule.centerhost, dbmodule.centerport);
    env.starturl = base + "/quenly/";
    env.versionconfig.url = base + "/quenly/getVersion.action";
    env.versionconfig.website = dbmodule.centerwebsite;
    env.versionconfig.updater = programdir() + "tovask_update";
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
