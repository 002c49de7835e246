/*
 * Login dialog: the user picks an open project, a user kind and a unit code, and the client
 * program for the project's category is started with "project;kind;code". FormCreate must run
 * first; it fills the three parallel project lists and the combo box, whose row index indexes all
 * three. Showing the dialog prefills from the recent login, and the first activation then prefills
 * from the launch argument, so the argument wins. spawnclient starts a program in its own session
 * without waiting for it.
 */
#include "launcher/launcherlogin.h"

#include "common/ubasefuncation.h"
#include "launcher/launcherdb.h"
#include "text/textutil.h"
#include "ui/port.h"
#include "ui/widgets/skin.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <charconv>
#include <exception>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace launcher {

namespace {

// Converts a UTF-8 std::string for Qt widgets.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// posix_spawn does no PATH search, so program must be a path. The child gets argv {program,
// argument} and the launcher's environment. Copies are made because argv needs non-const char*.
// Returns true once the process has started and never waits for it.
bool spawnclient(const std::string& program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The client gets none of the launcher's files and a session of its own, so it lives on
    // after the launcher has ended.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string path = program;
    std::string arg = argument;
    char* argv[] = {path.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// A frameless top-level window, so TeButton1 is the only way to close it, and closing rejects the
// dialog.
TfrmLogin::TfrmLogin(Tdbmodule& dm, std::string argument, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::FramelessWindowHint), dm_(dm),
      argument_(std::move(argument)) {
    setObjectName("frmLogin");
    setWindowTitle(QString::fromUtf8("Quillmere beta版——系统登录"));

    rbxk = new QRadioButton(QString::fromUtf8("学科用户"), this);
    rbxk->setObjectName("rbxk");
    rbdw = new QRadioButton(QString::fromUtf8("单位用户"), this);
    rbdw->setObjectName("rbdw");
    kinds_ = new QButtonGroup(this);
    // Button ids 0 and 1 match the kind index used by setRadioIndex and written into the login
    // text.
    kinds_->addButton(rbxk, 0);
    kinds_->addButton(rbdw, 1);

    auto* lxmlb = new QLabel(QString::fromUtf8("项目类型："), this);
    cbxmlb = new QComboBox(this);
    cbxmlb->setObjectName("cbxmlb");
    cbxmlb->setEditable(false);
    lzh = new QLabel(QString::fromUtf8("单位代码："), this);
    lzh->setObjectName("lzh");
    txtDLZH = new QLineEdit(this);
    txtDLZH->setObjectName("txtDLZH");
    txtdlmm = new QLabel(this);
    txtdlmm->setObjectName("txtdlmm");
    txtdlmm->setMinimumWidth(200);

    OKBtn = new QPushButton(QString::fromUtf8("确定"), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setToolTip(QString::fromUtf8("进入系统"));
    OKBtn->setAutoDefault(false);
    TeButton1 = new QPushButton(QStringLiteral("×"), this);
    TeButton1->setObjectName("TeButton1");
    TeButton1->setAutoDefault(false);
    TeButton1->setFixedSize(22, 22);

    // A hidden three-button group that mirrors radioIndex_. It includes a third choice (index 2)
    // that the visible pair cannot show.
    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName("RadioGroup1");
    auto* groupLayout = new QHBoxLayout(RadioGroup1);
    const char* items[] = {"xk", "dw", "ss"};
    for (int i = 0; i < 3; ++i) {
        groupItems_[i] = new QRadioButton(QString::fromLatin1(items[i]), RadioGroup1);
        groupLayout->addWidget(groupItems_[i]);
    }
    RadioGroup1->hide();

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(TeButton1);
    auto* kindsRow = new QHBoxLayout;
    kindsRow->addWidget(rbxk);
    kindsRow->addWidget(rbdw);
    kindsRow->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(lxmlb, 0, 0);
    grid->addWidget(cbxmlb, 0, 1);
    grid->addWidget(lzh, 1, 0);
    grid->addWidget(txtDLZH, 1, 1);
    grid->addWidget(txtdlmm, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(kindsRow);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(RadioGroup1);

    connect(rbxk, &QRadioButton::clicked, this, [this] { rbxkClick(); });
    connect(rbdw, &QRadioButton::clicked, this, [this] { rbdwClick(); });
    connect(txtDLZH, &QLineEdit::textChanged, this, [this] { txtDLZHChange(); });
    // Pressing Return in the code field clicks OK.
    connect(txtDLZH, &QLineEdit::returnPressed, OKBtn, &QPushButton::click);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(TeButton1, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads projects whose kgzt is '1', joined to their category, one row per entry into the three
// parallel lists. On a query error it logs, shows the error and clears the lists, so the empty
// check below refuses. The combo box is filled from xmlbnames in the same order, so the combo
// index also indexes xmbhs and xmlbcodes.
bool TfrmLogin::FormCreate() {
    ui::applySkin(this, dm_.skinfile);
    xmlbnames.clear();
    xmlbcodes.clear();
    xmbhs.clear();
    cbxmlb->clear();
    try {
        sql::Query& qm = dm_.qModel;
        qm.close();
        qm.setSql("select distinct xmbh,xmlb,lb.xmlbm from xm_gg_bh bh,xm_gg_lb lb where "
                  "bh.xmlbm=lb.xmlbm and kgzt='1'");
        qm.open();
        for (qm.first(); !qm.eof(); qm.next()) {
            xmbhs.push_back(qm.fieldByName("xmbh").asString());
            xmlbnames.push_back(qm.fieldByName("xmlb").asString());
            xmlbcodes.push_back(qm.fieldByName("xmlbm").asString());
        }
        qm.close();
    } catch (const std::exception& e) {
        writelog(std::string("kolvane projects: ") + e.what());
        ui::showException(e.what());
        xmbhs.clear();
        xmlbnames.clear();
        xmlbcodes.clear();
    }
    if (xmbhs.empty()) {
        ui::port().inform("当前不存在启动的项目");
        return false;
    }
    for (const std::string& name : xmlbnames)
        cbxmlb->addItem(q(name));
    cbxmlb->setCurrentIndex(0);
    return true;
}

void TfrmLogin::FormShow() {
    std::string text;
    if (readrecent(text)) prefill(text);
}

void TfrmLogin::FormActivate() {
    // activated_ applies the argument only on the first activation, not each time the window
    // regains focus.
    if (activated_) return;
    activated_ = true;
    if (!argument_.empty()) prefill(argument_);
}

// Reads the format OKBtnClick writes. For example, "SH2009;1;10001" selects the combo row whose
// xmbh is SH2009, checks rbdw and fills the code. An unknown project leaves the selection as it
// was. The kind counts only if the whole trimmed field is an integer from 0 to 2, so "3" and "1x"
// are ignored.
void TfrmLogin::prefill(const std::string& logintext) {
    const std::vector<std::string> fields = splitstr(logintext, ";");
    if (!fields.empty()) {
        for (std::size_t i = 0; i < xmbhs.size(); ++i) {
            if (xmbhs[i] == fields[0]) {
                cbxmlb->setCurrentIndex(static_cast<int>(i));
                break;
            }
        }
    }
    if (fields.size() > 1) {
        const std::string f = text::trim(fields[1]);
        int index = 0;
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), index);
        if (ec == std::errc() && end == f.data() + f.size() && index >= 0 && index <= 2)
            setRadioIndex(index);
    }
    // Setting the text fires textChanged, which runs the unit lookup.
    if (fields.size() > 2) txtDLZH->setText(q(fields[2]));
}

// Keeps radioIndex_, the hidden group and the visible pair in step. Index 2 leaves neither visible
// button checked.
void TfrmLogin::setRadioIndex(int index) {
    radioIndex_ = index;
    for (int i = 0; i < 3; ++i)
        groupItems_[i]->setChecked(i == index);
    if (index == 0 || index == 1) {
        (index == 0 ? rbxk : rbdw)->setChecked(true);
    } else {
        // Neither kind: the exclusive group would refuse to uncheck its last button.
        kinds_->setExclusive(false);
        rbxk->setChecked(false);
        rbdw->setChecked(false);
        kinds_->setExclusive(true);
    }
}

void TfrmLogin::rbClick(int index) {
    // Leaving kind 2 clears the code and the unit name. Clearing the code fires textChanged, and
    // that lookup of an empty code finds nothing.
    if (radioIndex_ == 2) {
        txtDLZH->clear();
        txtdlmm->clear();
    }
    setRadioIndex(index);
    lzh->setText(QString::fromUtf8("学校代码："));
}

void TfrmLogin::rbxkClick() {
    rbClick(0);
}

void TfrmLogin::rbdwClick() {
    rbClick(1);
}

// An empty code is refused without a query. Otherwise the unit is found when the parameterised
// query returns rows, and name takes xxmc from the current row. Query errors are logged and
// treated as not found, leaving name unchanged.
bool TfrmLogin::findunit(const std::string& code, std::string& name) {
    if (code.empty()) return false;
    try {
        sql::Query& qm = dm_.qModel;
        qm.close();
        qm.setSql("select xxmc from xx_dw where xxdm=:xxdm");
        qm.setParam("xxdm", sql::Value{code});
        qm.open();
        const bool found = !qm.isEmpty();
        if (found) name = qm.fieldByName("xxmc").asString();
        qm.close();
        return found;
    } catch (const std::exception& e) {
        writelog(std::string("kolvane xx_dw: ") + e.what());
        return false;
    }
}

void TfrmLogin::txtDLZHChange() {
    // Cleared first, so a stale unit name never stays after a failed lookup.
    txtdlmm->clear();
    std::string name;
    if (findunit(txtDLZH->text().toStdString(), name)) txtdlmm->setText(q(name));
}

// Checks run in order: user kind, unit code, project index, then program. Each failure informs the
// user and keeps the dialog open. The login text is saved only after the client has started, and
// then the dialog is accepted.
bool TfrmLogin::OKBtnClick() {
    if (!rbxk->isChecked() && !rbdw->isChecked()) {
        ui::port().inform("请选择登录的用户类型");
        return false;
    }
    const std::string code = txtDLZH->text().toStdString();
    std::string name;
    if (!findunit(code, name)) {
        ui::port().inform("请输入正确的学校代码");
        return false;
    }
    const int project = cbxmlb->currentIndex();
    if (project < 0 || project >= static_cast<int>(xmbhs.size())) {
        ui::showException("List index out of bounds (" + std::to_string(project) + ")");
        return false;
    }
    const std::string program = dm_.programfor(xmlbcodes[project]);
    if (program.empty()) {
        ui::showException("项目类别\"" + xmlbcodes[project] + "\"没有对应的程序");
        return false;
    }
    // Only the visible pair decides the kind, so the login text always carries 0 or 1.
    const int index = rbdw->isChecked() ? 1 : 0;
    const std::string logintext = xmbhs[project] + ";" + std::to_string(index) + ";" + code;
    const std::string path = text::trim(getFullPath("/binfile/")) + program;
    // An unset startprocess counts the same as a failed start.
    if (!startprocess || !startprocess(path, logintext)) {
        writelog("kolvane: cannot start " + path);
        ui::port().inform("请查看是否有执行该系统的权限");
        return false;
    }
    writerecent(logintext);
    accept();
    return true;
}

void TfrmLogin::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Prefills from the recent login after the base class has shown the dialog.
    FormShow();
}

void TfrmLogin::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Reacts only to activation changes that leave this window active, not to deactivation.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

} // namespace launcher
