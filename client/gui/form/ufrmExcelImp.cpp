/*
 * Builds the import dialog and routes its buttons and link to the ExcelImport it owns. run either
 * hands the window to an installed hook, without showing it, or runs it modally, and returns the
 * outcome left by the last import press. btchosefileClick closes the window unless the import asks
 * to stay, and done marks every close in closed_, which a hook's loop tests. The skin is applied
 * each time the window is shown.
 */
#include "client/gui/form/ufrmExcelImp.h"

#include "ui/widgets/skin.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* kExpects = "导入：系统会将你所选Excel文件中的数据导入本表格，但所选Excel文件第一行\r\n\r\n"
                       "（表头）必须满足规定样式。";
const char* kNote = "注意：\r\n\r\n    有下拉选择的信息，请以下拉选择的信息为准，如：Ⅳ-1-2中主将课程中授课对象为：博士生、\r\n"
                    "    硕士生、本科生，那么在导入的EXCEL表中该列的值只能为其中之一，否则导入的信息该列为空；";

QString q(const char* s) {
    // the texts break their lines as Windows does; a label wants one line feed each
    return QString::fromUtf8(s).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

TfrmExcelImp::Hook& hook() {
    // A function-local static, so one hook is shared by all these windows and set or cleared only
    // through setHook.
    static TfrmExcelImp::Hook h;
    return h;
}

} // namespace

TfrmExcelImp::TfrmExcelImp(form::ExcelImport import, std::string skinfile, QWidget* owner)
    : QDialog(owner), import_(std::move(import)), skinfile_(std::move(skinfile)) {
    setObjectName("frmExcelImp");
    setWindowTitle(QString::fromUtf8("数据信息导入"));
    Label1 = new QLabel(q(kExpects), this);
    Label1->setObjectName("Label1");
    lbLink = new QLabel(QString::fromUtf8("<a href=\"#\">点击查看EXCEL表头样式</a>"), this);
    lbLink->setObjectName("lbLink");
    lbLink->setCursor(Qt::PointingHandCursor);
    lbNote = new QLabel(q(kNote), this);
    lbNote->setObjectName("lbNote");
    lbNote->setStyleSheet("color: red;");
    lbNote->setCursor(Qt::PointingHandCursor);
    btchosefile = new QPushButton(QString::fromUtf8("导 入"), this);
    btchosefile->setObjectName("btchosefile");
    btExport = new QPushButton(QString::fromUtf8("下载模版"), this);
    btExport->setObjectName("btExport");
    btTJ = new QPushButton(this);
    btTJ->setObjectName("btTJ");
    // btTJ is created hidden and given no handler.
    btTJ->hide();
    btExit = new QPushButton(QString::fromUtf8("关 闭"), this);
    btExit->setObjectName("btExit");
    // With autoDefault off, Enter in the dialog does not press any of the three buttons.
    for (QPushButton* b : {btchosefile, btExport, btExit})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btchosefile);
    buttons->addWidget(btExport);
    buttons->addWidget(btExit);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lbLink);
    layout->addSpacing(8);
    layout->addWidget(lbNote);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(640, 300);

    // the link opens the template on a click or a double click, the note likewise
    connect(lbLink, &QLabel::linkActivated, this, [this] { linkClick(); });
    // The note is plain text, so clicks reach it only through this event filter.
    lbNote->installEventFilter(this);
    connect(btchosefile, &QPushButton::clicked, this, [this] { btchosefileClick(); });
    connect(btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
    connect(btExit, &QPushButton::clicked, this, [this] { btExitClick(); });
}

void TfrmExcelImp::setHook(Hook h) {
    hook() = std::move(h);
}

form::ExcelImport::Outcome TfrmExcelImp::run() {
    // With a hook set, the hook alone drives the window and exec is never called.
    if (hook())
        hook()(*this);
    else
        exec();
    return outcome_;
}

void TfrmExcelImp::btchosefileClick() {
    outcome_ = import_.btchosefileClick();
    // Stay keeps the window open; any other outcome accepts it and run returns that outcome.
    if (outcome_ != form::ExcelImport::Outcome::Stay) accept();
}

void TfrmExcelImp::btExportClick() {
    import_.downloadtemplate();
}

void TfrmExcelImp::linkClick() {
    import_.showtemplate();
}

void TfrmExcelImp::btExitClick() {
    reject();
}

void TfrmExcelImp::done(int result) {
    // accept and reject both end here, so closed_ is set however the window closes.
    closed_ = true;
    QDialog::done(result);
}

void TfrmExcelImp::showEvent(QShowEvent* e) {
    // Applied before the base show handler, on every show.
    ui::applySkin(this, skinfile_);
    QDialog::showEvent(e);
}

bool TfrmExcelImp::eventFilter(QObject* watched, QEvent* event) {
    // A click release or a double click on the note opens the template and is consumed.
    if (watched == lbNote && (event->type() == QEvent::MouseButtonRelease ||
                              event->type() == QEvent::MouseButtonDblClick)) {
        linkClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
