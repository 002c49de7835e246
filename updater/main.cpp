// tovask_update: brings the installation up to date from the center - the unit list, the
// programs in binfile and the model tables in modeldb.
//
//   tovask_update            the window 信息申报客户端更新 (pelrun starts it this way)
//   tovask_update --check    prints "ITEM name center local newer|same" for each item of the
//                            center's version list and "UPDATE none|program|data|both";
//                            exit 0 current, 3 an update is due, 1 unknown
//   tovask_update --apply    updates as 更 新 does, printing "MSG text" for each message;
//                            exit 0 updated or current, 1 failed, 2 bad arguments,
//                            4 programs in use, 5 verification refused (after 1 and 5 nothing
//                            has changed)
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "ui/port.h"
#include "ui/widgets/application.h"
#include "ui/widgets/qtport.h"
#include "updater/flows/updateflow.h"
#include "updater/flows/updateinstall.h"
#include "updater/gui/ufrmupdate.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2, kDue = 3, kInUse = 4, kRefused = 5;

// Messages of the command line: one "MSG text" line each (line breaks written \r and \n),
// answered with their first button.
class ConsolePort : public ui::Port {
public:
    explicit ConsolePort(std::ostream& out) : out_(out) {}
    ui::Button message(const std::string& text, const std::string&, ui::Icon,
                       int buttons) override {
        std::string line;
        for (char c : text) {
            if (c == '\n')
                line += "\\n";
            else if (c == '\r')
                line += "\\r";
            else
                line += c;
        }
        out_ << "MSG " << line << std::endl;
        for (ui::Button b : {ui::Ok, ui::Yes, ui::No, ui::Cancel})
            if (buttons & b) return b;
        return ui::Ok;
    }
    std::string chooseFolder(const std::string&, const std::string&) override { return {}; }
    std::string openFileName(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    std::string saveFileName(const std::string&, const std::string&, const std::string&) override {
        return {};
    }

private:
    std::ostream& out_;
};

std::string numbertext(double v) {
    std::ostringstream ss;
    ss << v;
    return ss.str();
}

int printcheck(const TUpdateFlow& flow) {
    if (!flow.versionsknown) return kFailed;
    for (const auto& item : flow.items)
        std::cout << "ITEM " << item.name << " " << item.center << " " << numbertext(item.local)
                  << " " << (item.newer ? "newer" : "same") << "\n";
    const char* update = flow.updateprogram && flow.updatedata ? "both"
                         : flow.updateprogram                  ? "program"
                         : flow.updatedata                     ? "data"
                                                               : "none";
    std::cout << "UPDATE " << update << std::endl;
    return flow.updateprogram || flow.updatedata ? kDue : kDone;
}

int applyexit(TUpdateOutcome outcome) {
    switch (outcome) {
    case TUpdateOutcome::None:
    case TUpdateOutcome::Updated:
    case TUpdateOutcome::Current:
        return kDone;
    case TUpdateOutcome::InUse:
        return kInUse;
    case TUpdateOutcome::Refused:
        return kRefused;
    case TUpdateOutcome::Failed:
        break;
    }
    return kFailed;
}

} // namespace

int main(int argc, char** argv) {
    enum class Mode { Window, Check, Apply } mode = Mode::Window;
    if (argc == 2 && std::string(argv[1]) == "--check")
        mode = Mode::Check;
    else if (argc == 2 && std::string(argv[1]) == "--apply")
        mode = Mode::Apply;
    else if (argc != 1) {
        std::cerr << "usage: tovask_update [--check | --apply]\n";
        return kUsage;
    }
    std::unique_ptr<QCoreApplication> app;
    if (mode == Mode::Window) {
        auto windows = std::make_unique<QApplication>(argc, argv);
        ui::setupapplication(*windows);
        app = std::move(windows);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("采集系统自动更新"));

    // While this program runs, no other update may replace it.
    FileInUseLock running("/proc/self/exe");
    // An update a crash interrupted is undone before anything else looks at the files.
    recoverupdate(getFullPath("/"));

    // The check's own output is its ITEM and UPDATE lines; its messages go to stderr.
    ConsolePort console(mode == Mode::Check ? std::cerr : std::cout);
    std::unique_ptr<ui::QtPort> qtport;
    if (mode == Mode::Window) {
        qtport = std::make_unique<ui::QtPort>();
        ui::setPort(qtport.get());
    } else {
        ui::setPort(&console);
    }

    Tdbmodule dbmodule;
    setdbmodule(&dbmodule);
    dbmodule.DataModuleCreate();
    if (dbmodule.terminaterequested) return kFailed;

    TUpdateFlow flow(installationcontext(dbmodule));
    int status = kDone;
    if (mode == Mode::Window) {
        Tfrmupdate window(flow, dbmodule.skinfile);
        window.show();
        flow.connectcenter();
        QObject::connect(&window, &QDialog::finished, app.get(), &QCoreApplication::quit);
        status = app->exec();
    } else {
        QObject::connect(&flow, &TUpdateFlow::checked, app.get(), [&] {
            if (mode == Mode::Check || !flow.versionsknown || !flow.updateenabled) {
                status = mode == Mode::Check ? printcheck(flow) : flow.versionsknown ? kDone : kFailed;
                app->quit();
                return;
            }
            flow.btUpdateClick();
        });
        QObject::connect(&flow, &TUpdateFlow::messageadded, app.get(),
                         [](const QString& text) { std::cerr << text.toStdString() << "\n"; });
        QObject::connect(&flow, &TUpdateFlow::finished, app.get(), [&] {
            status = applyexit(flow.outcome());
            app->quit();
        });
        flow.connectcenter();
        app->exec();
    }
    ui::setPort(nullptr);
    return status;
}
