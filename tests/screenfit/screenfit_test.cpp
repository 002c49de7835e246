// Every window of the three programs laid out on the small screens users have (run once on a
// 1366×768 and once on a 1280×720 screen): each window lies on the screen, and every button it
// shows lies inside the window and on the screen. A button inside a scroll area may lie beyond
// what the area shows (the user scrolls to it), never beyond the window.
//
// With RAVEL_SCREENSHOTS=DIR, run under Xvfb on the xcb platform (scripts/screenshots.sh), the
// windows the README shows are also saved as the screen shows them: DIR/NAME.png.
#include "client/flows/narrative/narrative.h"
#include "client/flows/session/loginflow.h"
#include "client/flows/sheet/sheetprint.h"
#include "client/flows/unit/overviewreport.h"
#include "client/flows/unit/unitcontext.h"
#include "client/gui/check/ufrmCheckResult.h"
#include "client/gui/form/ufrmExcelImp.h"
#include "client/gui/form/ufrmImportErr.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/narrative/ufrmWordEdit.h"
#include "client/gui/session/dlgxkchose.h"
#include "client/gui/session/formassembly.h"
#include "client/gui/session/smalldialogs.h"
#include "client/gui/session/uLogin.h"
#include "client/gui/session/ufrmcjMain.h"
#include "client/gui/sheet/sheetpreview.h"
#include "client/gui/unit/ufrmspyj.h"
#include "client/gui/unit/ufrmxkhzprt.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "client/gui/unitexchange/dlgrecover.h"
#include "client/gui/unitexchange/ufrmupload.h"
#include "form/formsession.h"
#include "launcher/launcherdb.h"
#include "launcher/launcherlogin.h"
#include "sql/database.h"
#include "sql/query.h"
#include "ui/widgets/application.h"
#include "updater/gui/ufrmupdate.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The result has the form "x,y WxH", for example QRect(0,0,1366,768) gives "0,0 1366x768".
QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// When the object name is empty this falls back to the class name, so every message names
// something.
std::string nameof(const QWidget* w) {
    const QString name = w->objectName();
    return (name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name)
        .toStdString();
}

// What does not fit of `window` as it is shown now: the window beyond the screen, a visible
// button beyond the screen or cut by one of its parents (a scroll area's view excepted).
std::vector<std::string> misfits(QWidget* window, const std::string& where) {
    // Pending events are delivered first, so the geometry read below reflects what was just shown.
    QCoreApplication::processEvents();
    std::vector<std::string> out;
    // availableGeometry is the screen minus the space reserved by panels and taskbars.
    const QRect screen = window->screen()->availableGeometry();
    // frameGeometry includes the window's title bar and frame, not only its client area.
    if (!screen.contains(window->frameGeometry()))
        out.push_back(where + ": window " + describe(window->frameGeometry()).toStdString() +
                      " beyond the screen " + describe(screen).toStdString());
    int shown = 0;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        // Buttons that are hidden, or that belong to another top-level window, are skipped here;
        // the second kind is checked when its own window is.
        if (!b->isVisible() || b->window() != window) continue;
        ++shown;
        // The part of the button its parents show, in the window's coordinates.
        QRect r = b->rect();
        bool cut = false;
        // Each step moves r into the parent's coordinates by adding the child's position. For
        // example, a button of 80x24 at 10,5 inside a panel at 100,200 becomes 10,5 80x24 in the
        // panel, and then 110,205 80x24 one level up.
        for (QWidget* w = b; w != window && !cut; w = w->parentWidget()) {
            QWidget* parent = w->parentWidget();
            r.translate(w->pos());
            if (parent->rect().contains(r)) continue;
            // When the parent is a scroll area's viewport, only the part the viewport shows is
            // carried upward. If the button is wholly scrolled out, for example at 0,350 in a
            // 300x200 viewport, the intersection is empty and the whole viewport is carried
            // instead, so the area itself must still fit.
            if (auto* area = qobject_cast<QScrollArea*>(parent->parentWidget());
                area && area->viewport() == parent) {
                // The rest is scrolled to; the view that shows it must fit.
                r = r.intersected(parent->rect());
                if (r.isEmpty()) r = parent->rect();
                continue;
            }
            out.push_back(where + ": " + nameof(b) + " \"" + b->text().toStdString() +
                          "\" cut by " + nameof(parent) + " (" + describe(r).toStdString() +
                          " in " + describe(parent->rect()).toStdString() + ")");
            // The walk stops after one cut per button, and the screen check below is skipped for a
            // button already reported.
            cut = true;
        }
        // r is now in the window's coordinates, so mapping its top-left corner gives its place on
        // the screen.
        const QRect global(window->mapToGlobal(r.topLeft()), r.size());
        if (!cut && !screen.contains(global))
            out.push_back(where + ": " + nameof(b) + " " + describe(global).toStdString() +
                          " beyond the screen");
    }
    // A window that shows no button at all is a misfit, so a case that opens nothing does not pass
    // silently.
    if (shown == 0) out.push_back(where + ": no button shown");
    return out;
}

// Every page, sub-page and inner tab of the form in turn, each checked.
std::vector<std::string> formmisfits(QWidget* window, Tfrmxxtb& form) {
    // A page is checked on its own only when it has no inner tab widget; otherwise it is checked
    // once per inner tab, with messages named "page / tab".
    std::vector<std::string> out;
    auto check = [&](const QString& where) {
        for (auto& m : misfits(window, where.toStdString()))
            out.push_back(std::move(m));
    };
    for (int p = 0; p < form.pcall->count(); ++p) {
        form.pcall->setCurrentIndex(p);
        QWidget* page = form.pcall->widget(p);
        const auto tabs = page->findChildren<QTabWidget*>();
        if (tabs.isEmpty()) check(form.pcall->tabText(p));
        for (QTabWidget* t : tabs)
            for (int i = 0; i < t->count(); ++i) {
                // A tab widget nested in an unselected tab of another one is hidden and is
                // skipped.
                if (!t->isVisible()) continue;
                t->setCurrentIndex(i);
                check(form.pcall->tabText(p) + " / " + t->tabText(i));
            }
    }
    return out;
}

// The status line as a login fills it (the pictures show a session).
void showsession(TfrmcjMain& main) {
    // The six texts alternate label and value and fill panels 0 to 5.
    const char* texts[] = {"项目编号：", formtest::kXmbh, "项目类别：", "学位授权审核",
                           "单位：",     "10001 北京大学"};
    for (int i = 0; i < 6; ++i)
        main.setpanel(i, QString::fromUtf8(texts[i]));
}

// Maximises a top-level window (also where no window manager does it: Xvfb alone).
void maximise(QWidget& w) {
    w.showMaximized();
    // In screenshot runs the geometry is also set to the available area by hand, because under
    // Xvfb with no window manager showMaximized alone does not resize the window.
    if (!qEnvironmentVariableIsEmpty("RAVEL_SCREENSHOTS"))
        w.setGeometry(w.screen()->availableGeometry());
}

// Saves the part of the screen the windows cover as DIR/NAME.png (screenshot runs only).
void screenshot(const char* name, std::initializer_list<const QWidget*> windows) {
    const QString dir = qEnvironmentVariable("RAVEL_SCREENSHOTS");
    // Without the variable or a name this does nothing, so ordinary runs take no pictures.
    if (dir.isEmpty() || !name) return;
    QTest::qWait(400); // the window system draws what was shown
    // The picture covers the union of all given frames. grabWindow with window id 0 grabs that
    // region of the whole screen, so overlapping windows appear as stacked.
    QRect area;
    for (const QWidget* w : windows)
        area |= w->frameGeometry();
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(picture.save(dir + "/" + name + ".png", "PNG", 0)) << name;
}

// Shows a top-level window as its program shows it (its own size, or maximised) and checks it.
std::vector<std::string> shown(QWidget& w, const char* shot = nullptr, bool maximised = false) {
    // The window is checked first and then photographed, and the misfits are returned either way.
    if (maximised) maximise(w);
    else w.show();
    auto out = misfits(&w, nameof(&w));
    screenshot(shot, {&w});
    return out;
}

// This is the choice callback given to bttbClick; it passes "10" and "0812" to
// FormSession::choice.
bool choose10(TCurrentApplication& a) {
    return formtest::FormSession::choice(a, "10", "0812");
}

// The main window of a logged-in session, maximised, with one work window maximised in it.
struct Shell {
    // Version checking is off and loginpending is cleared, so the main window shows as a finished
    // session. The work window is added to the MDI area, which takes it as a child, and is
    // maximised there before the main window is maximised.
    Shell(formtest::FormSession& s, QWidget* work) {
        env.dm = &s.module;
        env.login = &LoginSession;
        env.versioncheck = false;
        main = std::make_unique<TfrmcjMain>(env);
        main->loginpending = false;
        showsession(*main);
        main->mdi->addSubWindow(work)->showMaximized();
        maximise(*main);
    }
    // The sub-windows are closed while main still exists. Members are destroyed in reverse order,
    // so main goes before env.
    ~Shell() { main->mdi->closeAllSubWindows(); }
    TShellEnv env;
    std::unique_ptr<TfrmcjMain> main;
};

// A discipline user's form in the main window, bound to a new category-10 application.
Tfrmxxtb* openform(formtest::FormSession& s, std::unique_ptr<Shell>& shell) {
    // The returned form is owned by the shell's MDI area and is valid only while the shell lives.
    // bttbClick is expected to report Opened.
    Tfrmxxtb* form = makeapplicationform(s.module, LoginSession);
    shell = std::make_unique<Shell>(s, form);
    EXPECT_EQ(form->flow().bttbClick(choose10), form::FormFlow::Choice::Opened);
    return form;
}

std::string sampledocx(const formtest::FormSession& s) {
    // ensurefile writes p_xkjj.docx into the doc directory, using the modeldb directory as its
    // other argument. The path is joined by plain concatenation.
    const std::string dir = s.inst.dir("xkworkdb/doc");
    EXPECT_TRUE(narrative::ensurefile(narrative::Kind::Discipline, dir, "p_xkjj.docx",
                                      s.inst.dir("modeldb")));
    return dir + "p_xkjj.docx";
}

// Each WindowCase is one test parameter. check opens the window in the session it is given and
// returns the misfits, where an empty list passes.
struct WindowCase {
    const char* name;
    const char* yhlx; // the session it opens in: "3" discipline user, "2" unit user
    std::function<std::vector<std::string>(formtest::FormSession&)> check;
};

std::vector<WindowCase> windows() {
    return {
        {"login", "3",
         [](formtest::FormSession& s) {
             TDbLoginData data(s.module);
             TShellEnv env;
             env.logindata = &data;
             env.dm = &s.module;
             env.login = &LoginSession;
             TfrmLogin w(env);
             return shown(w, "login");
         }},
        {"chooser", "3",
         [](formtest::FormSession& s) {
             // With an application chosen before: the list of those, with their dates.
             {
                 // The first dialog lives in its own block. It picks the last item starting with
                 // "0812-" and confirms it, and it is destroyed before the second dialog opens,
                 // which then shows that earlier choice.
                 TDlgxkchose first(s.module.DbModel, formtest::kXmbh, formtest::kUnit);
                 first.FormShow();
                 first.pgc->setCurrentWidget(first.tsAll);
                 for (int i = 0; i < first.cballyjxkm->count(); ++i)
                     if (first.cballyjxkm->itemText(i).startsWith("0812-"))
                         first.cballyjxkm->setCurrentIndex(i);
                 EXPECT_TRUE(first.OKBtnClick()) << s.port.report();
             }
             TDlgxkchose w(s.module.DbModel, formtest::kXmbh, formtest::kUnit);
             w.FormShow();
             return shown(w, "chooser");
         }},
        {"main window with the form", "3",
         [](formtest::FormSession& s) {
             std::unique_ptr<Shell> shell;
             Tfrmxxtb* form = openform(s, shell);
             return formmisfits(shell->main.get(), *form);
         }},
        {"the form on its own", "2",
         [](formtest::FormSession& s) {
             // DeleteOnClose is turned off, so closing the form never deletes what the unique_ptr
             // owns.
             std::unique_ptr<Tfrmxxtb> form(makeapplicationform(s.module, LoginSession));
             form->setAttribute(Qt::WA_DeleteOnClose, false);
             // Here the application is built by hand and set on the flow, not chosen through
             // bttbClick as in the discipline user's cases.
             form->setunitmode({});
             form->showMaximized();
             TCurrentApplication app;
             formtest::FormSession::choice(app, "10", "0812");
             app.xxdm = formtest::kUnit;
             app.xxmc = "北京大学";
             form->flow().setapplication(app);
             form->flow().FormShow1();
             return formmisfits(form.get(), *form);
         }},
        {"edit window", "3",
         [](formtest::FormSession& s) {
             TfrmWordEdit w(sampledocx(s));
             EXPECT_TRUE(w.FormShow());
             auto out = shown(w);
             // The window can be resized: nothing holds it at one size.
             if (w.minimumSizeHint().height() >= w.screen()->availableGeometry().height() ||
                 w.minimumSize() == w.maximumSize())
                 out.push_back("edit window: not resizable");
             return out;
         }},
        {"check results", "3",
         [](formtest::FormSession& s) {
             TfrmCheckResult w(s.module.dbxkwork);
             w.setLabel("错误 3 项，警告 2 项");
             w.setContinueVisible(true);
             return shown(w);
         }},
        {"check results beside the form", "3",
         [](formtest::FormSession& s) {
             std::unique_ptr<Shell> shell;
             Tfrmxxtb* form = openform(s, shell);
             // Clicking btCheck opens the results window as a child of the form. When it is
             // missing, the port's report explains why.
             form->findChild<QPushButton*>("btCheck")->click();
             auto* results = form->findChild<TfrmCheckResult*>();
             if (!results) return std::vector<std::string>{"no results window: " + s.port.report()};
             // The results window and the main window behind it are checked separately, and the
             // picture covers both.
             auto out = misfits(results, "check results");
             for (auto& m : misfits(shell->main.get(), "main window"))
                 out.push_back(std::move(m));
             screenshot("check-results", {shell->main.get(), results});
             return out;
         }},
        {"sheet preview", "3",
         [](formtest::FormSession& s) {
             // The summary sheet of a new application, as 预览打印 makes it.
             s.module.docpassword = "screen-fit";
             EXPECT_EQ(s.open("10"), form::FormFlow::Choice::Opened);
             // The confirmation this message asks for is answered Yes in advance, so the sheet is
             // made without waiting for input.
             s.port.answerMessage("“预览打印简况表”可能需要1-3分钟", ui::Yes);
             std::string sheet;
             // The callback records the sheet's path and returns true; an empty path afterwards
             // means no sheet was made.
             EXPECT_TRUE(sheet::brPrintClick(*s.flow, {}, [&](const std::string& path) {
                 sheet = path;
                 return true;
             })) << s.port.report();
             if (sheet.empty()) return std::vector<std::string>{"sheet preview: no sheet"};
             sheetgui::TfrmSheetPreview w(sheet);
             return shown(w, "sheet-preview");
         }},
        {"import", "3",
         [](formtest::FormSession& s) {
             std::unique_ptr<Tfrmxxtb> form(makeapplicationform(s.module, LoginSession));
             form->setAttribute(Qt::WA_DeleteOnClose, false);
             form->show();
             EXPECT_EQ(form->flow().bttbClick(choose10), form::FormFlow::Choice::Opened);
             EXPECT_TRUE(form->selectpage("Ⅴ-2"));
             EXPECT_TRUE(form->selectgrid("CGVKXYJ_HJQD"));
             // out starts as the failure message and is replaced only if the hook runs, that is,
             // only if the import window opened.
             std::vector<std::string> out{"import: the window did not open"};
             // The hook receives the import window once it opens, checks it, and returns Stay. It
             // is cleared after the click so that later tests are not affected.
             TfrmExcelImp::setHook([&](TfrmExcelImp& w) {
                 out = shown(w);
                 return form::ExcelImport::Outcome::Stay;
             });
             form->importbutton()->click();
             TfrmExcelImp::setHook({});
             return out;
         }},
        {"import errors", "3",
         [](formtest::FormSession& s) {
             TfrmImportErr w(s.module.dbxkwork, {});
             return shown(w);
         }},
        {"unit window", "2",
         [](formtest::FormSession& s) {
             // Applications merged into the unit: its tables as the login makes them, the
             // summary rows list them.
             s.module.prepretable("2", LoginSession.dwtablepre);
             std::vector<std::string> missing;
             s.module.checkunittablefiles(LoginSession.dwtablepre, s.workdir(), missing);
             EXPECT_TRUE(copytablefiles(LoginSession.dwtablepre, s.inst.dir("modeldb"),
                                        s.workdir(), missing));
             const std::pair<const char*, const char*> merged[] = {
                 {"0812", "10"}, {"0701", "10"}, {"0202", "20"}, {"0501", "20"}};
             for (const auto& [yjxkm, sqlbm] : merged)
                 s.module.dbdwwork.execute("insert into " + LoginSession.dwtablepre +
                                           "xm_sh_dwxkhz (xmbh,xxdm,yjxkm,ejxkm,sqlbm) values "
                                           "('SH2009','10001','" + std::string(yjxkm) +
                                           "','000000','" + sqlbm + "')");
             // The MDI area inside Shell takes ownership of the new TfrmxkImp.
             Shell shell(s, new TfrmxkImp(s.module, LoginSession));
             auto out = misfits(shell.main.get(), "unit window");
             screenshot("unit-window", {shell.main.get()});
             return out;
         }},
        {"review opinion", "2",
         [](formtest::FormSession& s) {
             unit::UnitRow row;
             row.sqlbm = "10";
             row.sqlb = "一级学科博士点";
             row.xkm = "0812";
             row.xkmc = "计算机科学与技术";
             row.xxdm = formtest::kUnit;
             const unit::UnitContext ctx = unit::makeunitcontext(s.module, LoginSession);
             Tfrmspyj w(ctx, row);
             return shown(w);
         }},
        {"overview report", "2",
         [](formtest::FormSession&) {
             unit::OverviewReport r;
             r.title = "申报博士学位授权一级学科点汇总表";
             r.unitname = "北京大学";
             r.unitcode = formtest::kUnit;
             // Forty identical rows make the report longer than one screen.
             for (int i = 0; i < 40; ++i)
                 r.rows.push_back({"计算机科学与技术", "0812", "10", "20", "300", "200", "5", "6", "7"});
             unit::ReportLayout layout(r);
             Tfrmxkhzprt w(layout);
             return shown(w);
         }},
        {"backup and restore", "2",
         [](formtest::FormSession&) {
             std::vector<std::string> out;
             for (auto panel : {TdlgRecover::Panel::LocalBackup, TdlgRecover::Panel::ServerBackup,
                                TdlgRecover::Panel::Restore}) {
                 // A new dialog is made for each panel, so each panel is checked as it first
                 // appears.
                 TdlgRecover w;
                 w.showpanel(panel, "备份与恢复");
                 for (auto& m : shown(w))
                     out.push_back(std::move(m));
             }
             return out;
         }},
        {"upload and its errors", "2",
         [](formtest::FormSession& s) {
             Tfrmupload account("10001");
             auto out = shown(account);
             const unit::UnitContext ctx = unit::makeunitcontext(s.module, LoginSession);
             TfrmUploadErr error(ctx, "上报失败：服务器没有响应。请检查网络连接后再试。");
             for (auto& m : shown(error))
                 out.push_back(std::move(m));
             return out;
         }},
        {"small dialogs", "3",
         [](formtest::FormSession&) {
             TDlgGetInputInfo input;
             TfrmUserPass account;
             auto out = shown(input);
             for (auto& m : shown(account))
                 out.push_back(std::move(m));
             return out;
         }},
        {"launcher", "3",
         [](formtest::FormSession&) {
             launcher::Tdbmodule dm;
             EXPECT_TRUE(dm.DataModuleCreate());
             launcher::TfrmLogin w(dm);
             return shown(w);
         }},
        {"updater", "3",
         [](formtest::FormSession& s) {
             // The updater gets its own database on modeldb and the query qModel on it.
             sql::Database db{"DbModel"};
             db.open(s.inst.dir("modeldb"));
             sql::Query q{&db, "qModel"};
             TUpdateContext c;
             c.root = s.inst.root();
             c.model = &db;
             c.qModel = &q;
             TUpdateFlow flow(c);
             Tfrmupdate w(flow, "");
             return shown(w);
         }},
    };
}

class ScreenFit : public ::testing::TestWithParam<WindowCase> {
protected:
    // The programs' own setup: their icon and Qt's dialogs in Chinese.
    static void SetUpTestSuite() {
        // The cast assumes the test runner has already created a QApplication.
        ui::setupapplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
};

TEST_P(ScreenFit, EveryButtonIsOnTheScreenAndInsideItsWindow) {
    // Each case opens a fresh session for its user type.
    formtest::FormSession s(GetParam().yhlx);
    s.port.setAcceptNotices(true);
    // The screen's size is added to each failure, so messages from the 1366×768 run and the
    // 1280×720 run can be told apart.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto out = GetParam().check(s);
    for (const auto& m : out)
        ADD_FAILURE() << m << " on " << describe(screen).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenFit, ::testing::ValuesIn(windows()),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             std::string n;
                             for (char c : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

} // namespace
