/*
 * Builds the backup-and-restore dialog as three stacked panels made by makepanel, each with a
 * heading, a note, optional extra controls and its own buttons. The caller picks the panel and
 * caption with showpanel and fills the flow function objects before calling run. Each action
 * button calls its flow and closes the dialog with OK only when the flow reports success; each 关闭
 * button rejects. run hands the dialog to a process-wide hook when one is set, otherwise it runs
 * the modal loop.
 */
#include "client/gui/unitexchange/dlgrecover.h"

#include "client/gui/session/theme.h"
#include "ui/widgets/progress.h"
#include "ui/widgets/screenfit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A function-local static, so the hook is built on first use. One hook serves every dialog in the
// process.
TdlgRecover::Hook& hook() {
    static TdlgRecover::Hook h;
    return h;
}

// The panel texts are UTF-8 literals, so they go through fromUtf8 rather than the default
// conversion.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// One stacked panel: its heading and explanation at the top, what `middle` adds below them,
// and at the bottom right the buttons (object name, caption), which `buttons` receives in order.
QWidget* makepanel(QStackedWidget* stack, const char* name, const char* heading,
                   const char* text, const std::function<void(QWidget*, QVBoxLayout*)>& middle,
                   std::initializer_list<std::pair<const char*, const char*>> captions,
                   std::initializer_list<QPushButton**> buttons) {
    auto* panel = new QWidget(stack);
    panel->setObjectName(name);
    auto* box = new QVBoxLayout(panel);
    auto* title = new QLabel(u(heading), panel);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    box->addWidget(title);
    auto* note = new QLabel(u(text), panel);
    note->setWordWrap(true);
    box->addWidget(note);
    // An empty `middle` adds nothing, as for TePanel1, which passes {}.
    if (middle) middle(panel, box);
    box->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    // `buttons` must hold at least as many pointers as `captions` has entries, because each new
    // button is written through the next pointer in step with the captions.
    auto target = buttons.begin();
    for (const auto& [object, caption] : captions) {
        auto* b = new QPushButton(u(caption), panel);
        b->setObjectName(object);
        row->addWidget(b);
        **target++ = b;
    }
    box->addLayout(row);
    stack->addWidget(panel);
    return panel;
}

} // namespace

void TdlgRecover::setHook(Hook h) {
    hook() = std::move(h);
}

TdlgRecover::TdlgRecover(QWidget* owner) : QDialog(owner) {
    setObjectName("dlgRecover");
    setWindowTitle(u("备份与恢复"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    panels = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(panels);

    // Panels enter the stack in creation order, so this first one is shown until showpanel picks
    // another.
    TePanel1 = makepanel(panels, "TePanel1", "备份本机数据：",
                         "系统会将你单位当前各学科信息的数据库备份到指定目录中，以便你以在需要时进行“恢复”。",
                         {}, {{"btbackup", "备份"}, {"btprint", "关闭"}}, {&btbackup, &btprint});

    // The server backup, with the wait panel its download steps.
    plfwqbf = makepanel(
        panels, "plfwqbf", "服务器数据备份",
        "服务器数据备份可以将你单位已提交的学科信息备份到本机。用户可以在恢复中进行备份的恢复。",
        [this](QWidget* panel, QVBoxLayout* box) {
            // The wait panel's parts are kept in members so that callers can step its label and
            // bar later.
            const ui::WaitPanel wait = ui::makewaitpanel(panel);
            plwt = wait.panel;
            lbMess = wait.label;
            pb = wait.bar;
            box->addWidget(plwt);
        },
        {{"btdown", "备份"}, {"TeButton2", "关闭"}}, {&btdown, &TeButton2});

    TePanel2 = makepanel(
        panels, "TePanel2", "恢复",
        "请选择你要恢复的“本机备份数据”或“服务器备份数据”，系统会将其覆盖当前本机数据。",
        [this](QWidget* panel, QVBoxLayout* box) {
            box->addWidget(new QLabel(u("请选择需要恢复的备份"), panel));
            auto* pick = new QHBoxLayout;
            Edit2 = new QLineEdit(panel);
            Edit2->setObjectName("Edit2");
            Edit2->setReadOnly(true);
            pick->addWidget(Edit2, 1);
            BitBtn3 = new QPushButton(u("浏览"), panel);
            BitBtn3->setObjectName("BitBtn3");
            pick->addWidget(BitBtn3);
            box->addLayout(pick);
        },
        {{"BitBtn1", "恢复"}, {"BitBtn2", "关闭"}}, {&BitBtn1, &BitBtn2});

    // The connections come after all makepanel calls because only then are the button members
    // filled in; connecting earlier would use null pointers.
    connect(btbackup, &QPushButton::clicked, this, &TdlgRecover::btbackupClick);
    connect(btprint, &QPushButton::clicked, this, &QDialog::reject);
    connect(btdown, &QPushButton::clicked, this, &TdlgRecover::btdownClick);
    connect(TeButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, &TdlgRecover::BitBtn3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TdlgRecover::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    ui::fittoscreen(this, QSize(560, 240));
}

void TdlgRecover::showpanel(Panel panel, const std::string& caption) {
    panel_ = panel;
    // Any value that is neither LocalBackup nor ServerBackup selects the restore panel.
    panels->setCurrentWidget(panel == Panel::LocalBackup    ? TePanel1
                             : panel == Panel::ServerBackup ? plfwqbf
                                                            : TePanel2);
    setWindowTitle(QString::fromStdString(caption));
}

void TdlgRecover::btbackupClick() {
    // The button is disabled while the flow runs and enabled again whatever the outcome. On false
    // the dialog stays open.
    btbackup->setEnabled(false);
    // An empty flow counts as not done, so the dialog does not close.
    const bool done = localbackup && localbackup();
    btbackup->setEnabled(true);
    if (done) accept();
}

void TdlgRecover::btdownClick() {
    if (serverbackup && serverbackup()) accept();
}

void TdlgRecover::BitBtn3Click() {
    if (!browse) return;
    const std::string file = browse();
    // An empty answer, such as a cancelled chooser, leaves Edit2 unchanged.
    if (!file.empty()) Edit2->setText(QString::fromStdString(file));
}

void TdlgRecover::BitBtn1Click() {
    // Passes Edit2's current text, which is empty if nothing was ever browsed.
    if (restore && restore(Edit2->text().toStdString())) accept();
}

void TdlgRecover::showEvent(QShowEvent* event) {
    // The theme is applied on every showing, before the base class handles the event.
    settheme(this);
    QDialog::showEvent(event);
}

int TdlgRecover::run() {
    // When a hook is set it replaces exec, and its return value becomes the dialog's result.
    // setHook with an empty function brings exec back.
    if (hook()) return hook()(*this);
    return exec();
}
