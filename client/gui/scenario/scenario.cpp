/*
 * Runs a text scenario against the real application windows: run reads the file into Commands, one
 * for each line that is neither blank nor starts with #, then executes them in order and lets
 * queued events run after each. Some commands only queue answers, inputs, choices, texts, files,
 * check results, imports and opinions for later dialogs; the others act at once on the main
 * window, the unit window or the open application form and print lines such as PLACE, NARRATIVE,
 * EDIT and CLOCK. Modal windows are reached indirectly: the discipline chooser through a hook that
 * calls chooser, the edit window through a 10 ms timer that finds it as the active modal widget.
 * The run fails on an ERROR, an UNEXPECTED window, a port failure or any queued item left unused.
 */
#include "client/gui/scenario/scenario.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/flows/session/centerreply.h"
#include "client/flows/session/loginflow.h"
#include "client/flows/session/terminate.h"
#include "client/gui/check/checkscenario.h"
#include "client/gui/form/fieldbox.h"
#include "client/gui/form/formgrid.h"
#include "client/gui/form/importscenario.h"
#include "client/gui/form/ufrmxxtb.h"
#include "client/gui/narrative/narrativebox.h"
#include "client/gui/narrative/narrativeview.h"
#include "client/gui/narrative/ufrmWordEdit.h"
#include "client/gui/session/dlgxkchose.h"
#include "client/gui/session/formassembly.h"
#include "client/gui/session/shellenv.h"
#include "client/gui/session/theme.h"
#include "client/gui/session/uLogin.h"
#include "client/gui/session/ufrmcjMain.h"
#include "client/gui/unit/ufrmxkimp.h"
#include "client/gui/unit/unitscenario.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "text/textutil.h"
#include "ui/widgets/screenfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Lets queued work run (posted events, single-shot timers, the start thread's press).
void settle() {
    // Each round processes events for at most 50 ms; three rounds let work posted during one round
    // run in the next.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Processes events until `done` holds or `ms` have passed.
template <typename F> bool waitfor(F done, int ms = 20000) {
    // True as soon as done() holds, false after `ms` (20 s by default); the 2 ms sleep keeps the
    // loop from spinning while other threads work.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Types a text into a widget key by key, as a keyboard would.
void typeinto(QWidget* target, const QString& text) {
    for (const QChar ch : text) {
        // Only ASCII letters and digits get a key code, their upper-case character as Qt's letter
        // and digit keys use; any other character, such as '中' or ',', is sent as Key_unknown
        // carrying the character only in the event's text.
        const int key = ch.isLetterOrNumber() && ch.unicode() < 128 ? ch.toUpper().unicode()
                                                                    : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

// A window's picture with its 256 most frequent colours: flat areas keep their exact colour,
// the few shades of smoothed text take the nearest one, and the file stays small.
QImage palettepicture(const QImage& source) {
    // Every colour is counted and looked up with its alpha bits forced to opaque, so the same
    // colour always falls on the same entry.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, long> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    std::vector<std::pair<long, QRgb>> byfrequency;
    for (const auto& [colour, n] : counts)
        byfrequency.emplace_back(n, colour);
    // Sorted in reverse, the most frequent colours come first; equal counts are ordered by colour
    // value, so the same picture always yields the same table.
    std::sort(byfrequency.rbegin(), byfrequency.rend());
    QVector<QRgb> table;
    for (std::size_t i = 0; i < byfrequency.size() && i < 256; ++i)
        table.push_back(byfrequency[i].second);
    // Each distinct colour is matched once, by squared RGB distance, to its nearest table entry,
    // and entries in the table match themselves. Example: (250,250,250) lies 75 from white
    // (255,255,255) and takes white when no entry lies closer.
    std::map<QRgb, uchar> nearest;
    for (const auto& [colour, n] : counts) {
        int best = 0;
        long bestdistance = -1;
        for (int i = 0; i < table.size(); ++i) {
            const long dr = qRed(colour) - qRed(table[i]), dg = qGreen(colour) - qGreen(table[i]),
                       db = qBlue(colour) - qBlue(table[i]);
            const long distance = dr * dr + dg * dg + db * db;
            if (bestdistance < 0 || distance < bestdistance) {
                bestdistance = distance;
                best = i;
            }
        }
        nearest[colour] = static_cast<uchar>(best);
    }
    // An indexed picture holds at most 256 colours, hence the cap on the table above.
    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* target = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            target[x] = nearest[line[x] | 0xff000000u];
    }
    return out;
}

// One script line; line is its number in the file, printed by ERROR.
struct Command {
    int line = 0;
    std::string name;
    std::string rest;                // everything after the name
    std::vector<std::string> words;  // the rest split at blanks
};

// The arguments of open; ejxkm is "000000" when the script gives no second-level code.
struct OpenRequest {
    std::string sqlbm, yjxkm, ejxkm;
};

// Only these four codes are known; any other gives an empty name, which parseopen takes as
// invalid.
std::string categoryname(const std::string& sqlbm) {
    if (sqlbm == "10") return "一级学科博士点";
    if (sqlbm == "20") return "一级学科硕士点";
    if (sqlbm == "11") return "二级学科博士点";
    if (sqlbm == "21") return "二级学科硕士点";
    return {};
}

// Holds all the state of one run; out_ is declared first, so the port and the three other
// scenarios are built from an already bound stream.
class Runner {
public:
    explicit Runner(std::ostream& out) : out_(out), port_(out) {}
    ~Runner();
    int run(const std::string& file);

private:
    bool execute(const Command& c);
    bool error(const std::string& text);
    bool login(const std::string& text);
    bool open(const OpenRequest& r);
    std::optional<TDisciplineChoice> chooser();
    bool typecell(const Command& c, bool paste);
    bool editbox(const std::string& name, const std::string& text);
    bool click(const std::string& name);
    bool selectinlist(const std::string& name, bool person);
    bool dump(const std::string& name);
    bool place(const Command& c);
    bool shownarrative(const std::string& name);
    void editwindow(TfrmWordEdit* w);
    bool printplace();
    TFormGrid* currentgrid();
    static std::optional<OpenRequest> parseopen(const Command& c);

    std::ostream& out_;
    TScenarioPort port_;
    TCheckScenario checks_{out_};
    TImportScenario imports_{out_};
    TUnitScenario units_{out_};
    std::vector<Command> script_;
    QString folder_; // the scenario file's folder: relative picture paths start there
    std::size_t next_ = 0;
    int line_ = 0;
    Tdbmodule module_;
    std::unique_ptr<TDbLoginData> logindata_;
    TShellEnv env_;
    std::unique_ptr<TfrmcjMain> main_;
    std::unique_ptr<TfrmLogin> login_;
    // QPointer: a form deleted by the application leaves form_ null rather than dangling.
    QPointer<Tfrmxxtb> form_;
    std::string gridname_;
    // Set by open or by chooser itself from the next script line; chooser clears it on use.
    std::optional<OpenRequest> pending_;
    std::deque<std::string> writes_; // texts for the next edit windows
    // Guards editwindow against re-entry: the watcher can fire again while the edit window is
    // being filled, saved or closed.
    bool inedit_ = false;
    bool failed_ = false;
    QElapsedTimer clock_;
};

// The hook goes first, so no chooser call reaches a runner being destroyed; the form, login and
// main window go before the database module is unregistered.
Runner::~Runner() {
    TDlgxkchose::setHook({});
    delete form_.data();
    login_.reset();
    main_.reset();
    setdbmodule(nullptr);
}

// Always returns false, so a command can end with return error(...).
bool Runner::error(const std::string& text) {
    out_ << "ERROR line " << line_ << ": " << text << '\n';
    out_.flush();
    failed_ = true;
    return false;
}

// Two or three words and a known category code: "open 10 1234" gives {10, 1234, 000000}; "open 99
// 1234" or a fourth word gives nothing.
std::optional<OpenRequest> Runner::parseopen(const Command& c) {
    if (c.words.size() < 2 || c.words.size() > 3) return std::nullopt;
    OpenRequest r{c.words[0], c.words[1], c.words.size() == 3 ? c.words[2] : "000000"};
    if (categoryname(r.sqlbm).empty()) return std::nullopt;
    return r;
}

int Runner::run(const std::string& file) {
    // Read as binary, with a trailing '\r' removed below, so both kinds of line end work.
    std::ifstream in(file, std::ios::binary);
    folder_ = QFileInfo(qs(file)).absolutePath();
    if (!in) {
        out_ << "ERROR cannot read " << file << '\n';
        return 1;
    }
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string t = text::trim(text);
        if (t.empty() || t[0] == '#') continue;
        Command c;
        c.line = n;
        const auto space = t.find_first_of(" \t");
        c.name = t.substr(0, space);
        c.rest = space == std::string::npos ? std::string() : text::trimLeft(t.substr(space));
        std::istringstream words(c.rest);
        for (std::string w; words >> w;)
            c.words.push_back(w);
        script_.push_back(std::move(c));
    }

    // Started after parsing, so the first CLOCK measures from here.
    clock_.start();
    ui::ScopedPort scope(port_);
    setdbmodule(&module_);
    // A terminate request stops the command loop below.
    module_.onterminate = [] { requestterminate(); };
    if (!module_.DataModuleCreate() || module_.terminaterequested) {
        out_ << "ERROR the installation cannot be opened\n";
        return 1;
    }
    // The discipline chooser is driven by the scenario's open commands.
    TDlgxkchose::setHook([this] { return chooser(); });
    // The edit window "文件编辑" runs modally: the scenario's write commands fill it.
    QTimer watcher;
    // Timers fire in nested event loops too, so this finds the edit window while its exec blocks
    // the command that opened it.
    QObject::connect(&watcher, &QTimer::timeout, [this] {
        if (auto* w = qobject_cast<TfrmWordEdit*>(QApplication::activeModalWidget())) editwindow(w);
    });
    watcher.start(10);

    // Stops at the first failing command, at a terminate request, or when the port reports a
    // failure after the command's events have settled.
    while (next_ < script_.size() && !terminaterequested()) {
        const Command& c = script_[next_++];
        line_ = c.line;
        if (!execute(c)) break;
        settle();
        if (port_.failed()) break;
    }
    // Work left by the last command finishes before the leftovers are reported.
    settle();
    for (const std::string& text : writes_)
        out_ << "UNUSED write " << TScenarioPort::escaped(text) << '\n';
    // Each report is made on its own line, not inside the condition below, so no short-circuit
    // hides a leftover.
    const bool unused = port_.reportunused() || !writes_.empty();
    const bool unusedresults = checks_.reportunused();
    const bool unusedimports = imports_.reportunused();
    const bool unusedopinions = units_.reportunused();
    return failed_ || port_.failed() || unused || checks_.failed() || unusedresults || imports_.failed() ||
                   unusedimports || units_.failed() || unusedopinions
               ? 1
               : 0;
}

// Queueing commands touch no window, so a script puts them before the command whose dialog uses
// them.
bool Runner::execute(const Command& c) {
    const std::string& n = c.name;
    if (n == "login") return login(c.rest);
    if (n == "answer") {
        if (c.rest == "yes") port_.queueanswer(ui::Yes);
        else if (c.rest == "no") port_.queueanswer(ui::No);
        else if (c.rest == "cancel") port_.queueanswer(ui::Cancel);
        else if (c.rest == "yesall") port_.queueanswer(ui::YesToAll);
        else if (c.rest == "noall") port_.queueanswer(ui::NoToAll);
        else return error("answer yes, no, cancel, yesall or noall");
        return true;
    }
    if (n == "input") {
        port_.queueinput(c.rest);
        return true;
    }
    if (n == "clock") {
        // For the benchmarks: the time since the previous clock (or the start of the run).
        const double seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
        clock_.restart();
        char text[32];
        // Four decimals: 1.23456 s prints 1.2346.
        std::snprintf(text, sizeof text, "%.4f", seconds);
        out_ << "CLOCK " << c.rest << ' ' << text << '\n';
        out_.flush();
        return true;
    }
    if (n == "write") {
        writes_.push_back(c.rest);
        return true;
    }
    if (n == "choose") {
        port_.queuechoice(c.rest);
        return true;
    }
    if (n == "open") {
        auto r = parseopen(c);
        if (!r) return error("open SQLBM YJXKM [EJXKM]");
        return open(*r);
    }
    if (n == "results") {
        std::string why;
        return checks_.queue(c.rest, why) || error(why);
    }
    if (n == "excel") {
        std::string why;
        return imports_.queue(c.rest, why) || error(why);
    }
    if (n == "opinion") {
        if (c.rest.empty()) return error("opinion TEXT|cancel");
        units_.queue(c.rest);
        return true;
    }
    if (n == "recover") {
        if (c.rest.empty()) return error("recover BUTTON...");
        units_.queuerecover(c.rest);
        return true;
    }
    if (n == "choosefiles") {
        std::vector<std::string> files;
        for (const std::string& part : splitstr(c.rest, "|"))
            if (!text::trim(part).empty()) files.push_back(text::trim(part));
        if (files.empty()) return error("choosefiles P1|P2|...");
        // Relative to the scenario file's folder.
        port_.queuefiles(std::move(files), folder_.toStdString() + "/");
        return true;
    }
    // row and "dump cxGrid1" always go to the unit window; click goes there only while no
    // application form is open.
    if (n == "row" || (n == "dump" && c.rest == "cxGrid1") || (n == "click" && !form_)) {
        TfrmxkImp* unitwindow = main_ ? main_->frmxkImp.data() : nullptr;
        if (!unitwindow) return error("the unit window is not open");
        if (n == "click") return click(c.rest);
        if (n == "dump") {
            out_ << unitwindow->dumpgrid();
            out_.flush();
            return true;
        }
        if (c.words.size() < 2 || c.words.size() > 3) return error("row SQLBM XKM [XXDM]");
        if (!unitwindow->selectrow(c.words[0], c.words[1], c.words.size() > 2 ? c.words[2] : ""))
            return error("no row " + c.rest);
        return true;
    }
    // Every command below needs a form; shot alone also works with just the main window.
    if (!form_ && !(n == "shot" && main_)) return error("no application form is open");
    if (n == "page") {
        if (!form_->selectpage(c.rest)) return error("no page " + c.rest);
        gridname_.clear();
        return true;
    }
    if (n == "grid") {
        if (!form_->selectgrid(c.rest)) return error("no grid " + c.rest);
        gridname_ = c.rest;
        return true;
    }
    if (n == "direction" || n == "person") return selectinlist(c.rest, n == "person");
    if (n == "select") {
        TFormGrid* g = currentgrid();
        if (!g) return error("no grid is current");
        std::vector<int> rows;
        // Rows are 1-based in the script: "select 2,5" selects model rows 1 and 4 and makes row 1
        // current.
        for (const std::string& part : splitstr(c.rest, ",")) {
            const int row = std::atoi(text::trim(part).c_str());
            if (row < 1 || row > g->gridmodel()->rowCount()) return error("no row " + part);
            rows.push_back(row - 1);
        }
        if (rows.empty()) return error("select ROWS");
        g->selectrows(rows, rows.front());
        return true;
    }
    if (n == "cell" || n == "paste") return typecell(c, n == "paste");
    if (n == "edit") {
        if (c.words.empty()) return error("edit NAME TEXT");
        // The text is everything after the name, left-trimmed, so it may hold blanks.
        return editbox(c.words[0], text::trimLeft(c.rest.substr(c.words[0].size())));
    }
    if (n == "click") return click(c.rest);
    if (n == "place") return place(c);
    if (n == "narrative") return shownarrative(c.rest);
    if (n == "inplace") {
        // inplace NAME TEXT: types into the narrative NAME while it is edited in its box.
        TNarrativeBox* box = c.words.empty() ? nullptr : form_->narrativebox(c.words[0]);
        if (!box || !box->editinginplace()) return error("no narrative is edited in place");
        // The editor takes the focus first, so the typed keys reach it as a keyboard's would.
        box->view()->editor()->setFocus(Qt::OtherFocusReason);
        typeinto(box->view()->editor(), qs(text::trimLeft(c.rest.substr(c.words[0].size()))));
        return true;
    }
    if (n == "where") return printplace();
    if (n == "dump") return dump(c.rest);
    if (n == "shot") {
        if (c.rest.empty()) return error("shot FILE");
        settle();
        // The main window is grabbed when there is one, otherwise the form; the file path is taken
        // relative to the scenario's folder.
        const QPixmap picture = main_ ? main_->grab() : form_->grab();
        const QString path = QDir(folder_).absoluteFilePath(qs(c.rest));
        // Quality 0 asks Qt's PNG writer for the strongest compression.
        if (!palettepicture(picture.toImage()).save(path, "PNG", 0))
            return error("cannot write " + c.rest);
        return true;
    }
    return error("unknown command " + n);
}

// Wires the shell environment to this runner's module and login data, shows the main window and
// waits up to 20 s for sessionstarted or a terminate request.
bool Runner::login(const std::string& text) {
    if (main_) return error("already logged in");
    logindata_ = std::make_unique<TDbLoginData>(module_);
    env_.logindata = logindata_.get();
    env_.dm = &module_;
    env_.login = &LoginSession;
    env_.settheme = settheme;
    env_.commandline = text;
    env_.versioncheck = false;
    main_ = std::make_unique<TfrmcjMain>(env_);
    login_ = std::make_unique<TfrmLogin>(env_, main_.get());
    if (login_->creationfailed()) return error("the login cannot start");
    main_->setloginform(login_.get());
    bool started = false;
    QObject::connect(main_.get(), &TfrmcjMain::sessionstarted, [&started] { started = true; });
    ui::fittoscreen(main_.get(), {1366, 860});
    main_->show();
    if (!waitfor([&] { return started || terminaterequested(); }))
        return error("the login did not finish");
    // An empty yhlx after the wait counts as a failed login.
    if (env_.login->yhlx.empty()) return error("the login failed");
    // A discipline user gets the main window's application form at once; other users get one
    // through open.
    if (env_.login->isdisciplineuser()) form_ = main_->frmxxtb.data();
    return true;
}

// Called through the hook whenever the chooser dialog would appear; it answers from pending_, set
// by open, or by taking the script's next open command itself.
std::optional<TDisciplineChoice> Runner::chooser() {
    if (!pending_) {
        // The start thread pressed "填报另一学科" on its own: the script's next command says
        // what to choose (a benchmark's clock may stand before it).
        while (next_ < script_.size() && script_[next_].name == "clock")
            execute(script_[next_++]);
        if (next_ < script_.size() && script_[next_].name == "open") {
            line_ = script_[next_].line;
            pending_ = parseopen(script_[next_]);
            ++next_;
        }
        if (!pending_) {
            out_ << "UNEXPECTED chooser 选择申报学科代码\n";
            failed_ = true;
            return std::nullopt;
        }
    }
    const OpenRequest r = *pending_;
    // Cleared before the dialog runs, so open can tell that the chooser was reached.
    pending_.reset();
    TDlgxkchose dlg(module_.DbModel, env_.login->xmbh, env_.login->xxdm, main_.get());
    dlg.FormShow();
    // An application started before is taken from the list, a new one from the catalogue.
    const auto& rows = dlg.flow.recentRows();
    // A row matching all three codes wins; if OKBtnClick refuses it, the search goes on with the
    // next such row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].sqlbm != r.sqlbm || rows[i].yjxkm != r.yjxkm || rows[i].ejxkm != r.ejxkm)
            continue;
        dlg.pgc->setCurrentWidget(dlg.tsRecent);
        dlg.dbvRecent->selectRow(static_cast<int>(i));
        if (dlg.OKBtnClick()) return dlg.choice();
    }
    // Only categories 10 and 20 are picked from the catalogue: the radio button sets the category,
    // and the combo takes the entry whose text starts with "YJXKM-", the last one if several do.
    if (r.sqlbm == "10" || r.sqlbm == "20") {
        dlg.pgc->setCurrentWidget(dlg.tsAll);
        (r.sqlbm == "10" ? dlg.rbBsd : dlg.rbSsd)->setChecked(true);
        for (int i = 0; i < dlg.cballyjxkm->count(); ++i)
            if (dlg.cballyjxkm->itemText(i).startsWith(qs(r.yjxkm + "-")))
                dlg.cballyjxkm->setCurrentIndex(i);
        if (dlg.OKBtnClick()) return dlg.choice();
        error("the chooser refused " + r.sqlbm + " " + r.yjxkm);
        return std::nullopt;
    }
    // The chooser offers second-level applications only from its list of started ones.
    error("the chooser lists no application " + r.sqlbm + " " + r.ejxkm);
    return std::nullopt;
}

// A discipline user goes through the form's button and the chooser hook; any other user gets a
// form built directly for the application. Both paths end by checking that the form's flow is open
// on the requested category and first-level code.
bool Runner::open(const OpenRequest& r) {
    if (!main_) return error("log in first");
    const TLoginSession& login = *env_.login;
    if (login.isdisciplineuser()) {
        form_ = main_->frmxxtb.data();
        if (!form_) return error("the application form is not open");
        pending_ = r;
        if (form_->bttbpresses == 0) {
            // The start thread presses the button once the form has been shown.
            if (!waitfor([&] { return !pending_ || !form_ || terminaterequested(); }))
                return error("the chooser was not shown");
        } else {
            form_->bttb->click();
        }
        // Still set means chooser never ran for this request.
        if (pending_) {
            pending_.reset();
            return error("the chooser was not shown");
        }
    } else {
        TCurrentApplication a;
        a.xxdm = login.xxdm;
        a.xxmc = login.xxmc;
        a.sqlbm = r.sqlbm;
        a.sqlb = categoryname(r.sqlbm);
        a.yjxkm = r.yjxkm;
        a.ejxkm = r.ejxkm;
        try {
            // getxkmc may throw; its message becomes the ERROR line.
            getxkmc(module_.qModel, "一级学科", r.yjxkm, a.xxdm, a.yjxkmc);
            if (r.ejxkm != "000000") getxkmc(module_.qModel, "二级学科", r.ejxkm, a.xxdm, a.ejxkmc);
        } catch (const std::exception& e) {
            return error(e.what());
        }
        // The previous form goes before a new one opens in the MDI area.
        delete form_.data();
        form_ = openforunit(module_, login, a, main_->mdi, {});
    }
    settle();
    if (failed_) return false;
    if (!form_ || !form_->flow().isopen() || form_->flow().context().app.sqlbm != r.sqlbm ||
        form_->flow().context().app.yjxkm != r.yjxkm)
        return error("the application was not opened");
    gridname_.clear();
    return true;
}

// A grid named by grid or learned by where comes first; a name that no longer resolves falls back
// to the form's current grid.
TFormGrid* Runner::currentgrid() {
    if (!form_) return nullptr;
    if (!gridname_.empty())
        if (TFormGrid* g = form_->grid(gridname_)) return g;
    return form_->currentgrid();
}

bool Runner::typecell(const Command& c, bool paste) {
    if (c.words.size() < 2) return error(c.name + " ROW FIELD TEXT");
    TFormGrid* g = currentgrid();
    if (!g) return error("no grid is current");
    form::GridModel* m = g->gridmodel();
    const int row = std::atoi(c.words[0].c_str()) - 1;
    const int column = m->section(c.words[1]);
    if (row < 0 || row >= m->rowCount()) return error("no row " + c.words[0]);
    if (column < 0) return error("no column " + c.words[1] + " in " + m->desc().view);
    // The text is what follows the field name in rest, so it may hold blanks: "cell 3 xm A B"
    // types "A B" into model row 2, column xm.
    std::string text = text::trimLeft(c.rest.substr(c.rest.find(c.words[1]) + c.words[1].size()));
    const QModelIndex index = m->index(row, column);
    // A value refused before is still open in its cell: typing there corrects it; any other
    // cell first needs it accepted.
    if (!g->openeditor() || g->editingindex() != index) {
        g->setFocus();
        // A refused value that stays refused ends the command with the editor still open on its
        // cell.
        if (g->openeditor() && !g->commitediting()) return true;
        g->setCurrentIndex(index);
    }
    if (m->column(column).editor == form::Editor::Check) {
        // A check box is ticked or cleared by a click.
        const bool on = text == "1" || text == "是" || text == "yes";
        m->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        return true;
    }
    if (!(m->flags(index) & Qt::ItemIsEditable)) return error("the cell is read only");
    if (!g->openeditor()) g->edit(index);
    QWidget* editor = g->openeditor();
    if (!editor) return error("no editor opens on the cell");
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box && !box->isEditable()) {
        // A fixed list: the user picks the entry.
        const int i = box->findText(qs(text));
        if (i < 0) return error("no entry " + text + " in the list");
        box->setCurrentIndex(i);
    } else {
        // An editable combo is typed into through its line edit; line edits and plain text edits
        // are emptied first, so the text replaces the old value.
        QWidget* target = box ? box->lineEdit() : editor;
        if (auto* line = qobject_cast<QLineEdit*>(target)) line->clear();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) memo->clear();
        if (paste)
            TGridDelegate::pasteinto(editor, qs(text));
        else
            typeinto(target, qs(text));
    }
    g->commitediting(); // leaving the cell; a refused value keeps its editor
    return true;
}

bool Runner::editbox(const std::string& name, const std::string& text) {
    // A field box is focused, cleared, typed into and committed as a user's entry would be;
    // failing that, a TFieldCombo with this object name must hold the exact text.
    if (TFieldBox* box = form_->fieldbox(name)) {
        if (box->isReadOnly()) return error("the box " + name + " is read only");
        box->setFocus();
        box->clear();
        typeinto(box, qs(text));
        box->commit();
        return true;
    }
    if (auto* combo = form_->findChild<TFieldCombo*>(qs(name))) {
        const int i = combo->findText(qs(text));
        if (i < 0) return error("no entry " + text + " in " + name);
        combo->setCurrentIndex(i);
        return true;
    }
    return error("no edit box " + name);
}

// The form is searched first, then the main window; a disabled button is an error, not a silent
// no-op.
bool Runner::click(const std::string& name) {
    QAbstractButton* b = form_ ? form_->findChild<QAbstractButton*>(qs(name)) : nullptr;
    if (!b && main_) b = main_->findChild<QAbstractButton*>(qs(name));
    if (!b) return error("no button " + name);
    if (!b->isEnabled()) return error("the button " + name + " is disabled");
    b->click();
    return true;
}

bool Runner::selectinlist(const std::string& name, bool person) {
    if (person) {
        // A person is the row whose xm column equals the name exactly in grid cgXKFX_FXDTRv.
        TFormGrid* g = form_->grid("cgXKFX_FXDTRv");
        form::GridModel* m = g->gridmodel();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->text(r, m->section("xm")) == name) {
                g->selectrows({r}, r);
                return true;
            }
        return error("no person " + name);
    }
    // The list of the page shown: Ⅳ has its own, the others use Ⅲ-2's.
    QListWidget* list = form_->lbyjfx;
    if (form_->pcall->currentWidget() && form_->pcall->currentWidget()->objectName() == "tsXKFX")
        list = form_->lbfx;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == qs(name)) {
            list->setCurrentRow(i);
            return true;
        }
    return error("no direction " + name);
}

// place TABLE [FIELD|- [FXNM [DTRNM [ROW]]]]: brings a place into view as the check's findings
// do and prints where the form went: "PLACE page | sub-page | what has the focus".
bool Runner::place(const Command& c) {
    if (c.words.empty() || c.words.size() > 5) return error("place TABLE [FIELD|- [FXNM [DTRNM [ROW]]]]");
    // Missing words read as empty, and as numbers as 0: "place T" passes an empty field and three
    // zeros.
    auto word = [&](std::size_t i) { return i < c.words.size() ? c.words[i] : std::string(); };
    const std::string field = word(1) == "-" ? std::string() : word(1);
    auto number = [&](std::size_t i) { return std::atoll(word(i).c_str()); };
    if (!form_->showplace(c.words[0], field, number(2), number(3), number(4))) {
        out_ << "PLACE none\n";
        return true;
    }
    return printplace();
}

// The place the form shows now (the commands place and where).
bool Runner::printplace() {
    settle();
    std::string where = form_->pcall->tabText(form_->pcall->currentIndex()).toStdString();
    if (auto* tabs = form_->pcall->currentWidget()->findChild<QTabWidget*>())
        if (tabs->currentIndex() >= 0) where += " | " + tabs->tabText(tabs->currentIndex()).toStdString();
    QWidget* focus = QApplication::focusWidget();
    if (auto* g = qobject_cast<TFormGrid*>(focus)) {
        // A focused grid also becomes the current grid for later cell, select and dump commands.
        gridname_ = g->gridmodel()->desc().view;
        where += " | " + gridname_;
        const QModelIndex i = g->currentIndex();
        if (i.isValid())
            where += " row " + std::to_string(i.row() + 1) + " " + g->gridmodel()->column(i.column()).field;
    } else if (focus) {
        where += " | " + focus->objectName().toStdString();
    }
    const form::Directions& dirs = form_->flow().directions();
    if (dirs.selected() >= 0) where += " | " + dirs.selectedname();
    out_ << "PLACE " << TScenarioPort::escaped(where) << '\n';
    out_.flush();
    return true;
}

// narrative NAME: what the narrative box NAME shows, "NARRATIVE NAME FILE pages N",
// "NARRATIVE NAME FILE refused MESSAGE" (a file that cannot be shown) or "NARRATIVE NAME empty".
bool Runner::shownarrative(const std::string& name) {
    TNarrativeBox* box = form_->narrativebox(name);
    if (!box) return error("no narrative box " + name);
    out_ << "NARRATIVE " << name << ' ';
    // A loaded file wins over an error message; with neither, the box counts as empty.
    if (box->view()->loaded())
        out_ << QFileInfo(qs(box->path())).fileName().toStdString() << " pages "
             << box->view()->pageCount() << '\n';
    else if (!box->view()->error().empty())
        out_ << QFileInfo(qs(box->path())).fileName().toStdString() << " refused "
             << TScenarioPort::escaped(box->view()->error()) << '\n';
    else
        out_ << "empty\n";
    out_.flush();
    return true;
}

// The edit window opened: the next queued text is written where its cursor stands, the counts
// are printed ("EDIT FILE words N pages N") and "保存" pressed; a refused text leaves the
// window open, so it is closed, which asks whether to save.
void Runner::editwindow(TfrmWordEdit* w) {
    // Skips a re-entered call and a window already hidden, since the watcher may still find it
    // while it closes.
    if (inedit_ || !w->isVisible()) return;
    inedit_ = true;
    const std::string file = QFileInfo(qs(w->session().path())).fileName().toStdString();
    // No queued text: the window is rejected and the run marked failed.
    if (writes_.empty()) {
        out_ << "UNEXPECTED edit 文件编辑 " << file << '\n';
        failed_ = true;
        w->done(QDialog::Rejected);
        inedit_ = false;
        return;
    }
    const std::string text = writes_.front();
    writes_.pop_front();
    // Inserted at wherever the editor's cursor stands.
    w->editor()->textCursor().insertText(qs(text));
    // Counts come straight from the session, not from the window's delayed recount.
    const narrative::Counts counts = w->session().counts();
    out_ << "EDIT " << file << " words " << counts.words << " pages " << counts.pages << '\n';
    out_.flush();
    w->btnSaveMouseUp();
    // Still visible means the save was refused; closing asks the session, whose question is
    // answered from the queued answers.
    if (w->isVisible()) w->btnCloseClick();
    if (w->isVisible()) w->done(QDialog::Rejected); // the question found no answer
    inedit_ = false;
}

bool Runner::dump(const std::string& name) {
    // An empty name dumps the current grid; lines are tab-separated, field names first.
    TFormGrid* g = name.empty() ? currentgrid() : form_->grid(name);
    if (!g) return error("no grid " + name);
    form::GridModel* m = g->gridmodel();
    std::string header;
    for (int c = 0; c < m->columnCount(); ++c)
        header += (c ? "\t" : "") + m->column(c).field;
    out_ << header << '\n';
    for (int r = 0; r < m->rowCount(); ++r) {
        std::string row;
        for (int c = 0; c < m->columnCount(); ++c)
            row += (c ? "\t" : "") + TScenarioPort::escaped(m->text(r, c));
        out_ << row << '\n';
    }
    out_.flush();
    return true;
}

} // namespace

// Returns 0 when the scenario ran through with nothing failed or left unused, 1 otherwise.
int runscenario(const std::string& file, std::ostream& out) {
    Runner runner(out);
    return runner.run(file);
}
