/*
 * Builds the unit window: a command bar, a hidden data-maintenance panel, a note, a five-column
 * read-only grid of UnitRow values and a floating wait panel, all around one UnitContext made from
 * the data module and the login. Buttons are registered by object name in commands_, so setcommand
 * can connect handlers from outside. The import, delete and undo buttons are wired here and run
 * through withunitlock, which takes the unit lock, recovers an interrupted merge, runs the action
 * and reloads the list. rows_ holds the loaded rows and the model mirrors it row for row, so a
 * selected model row indexes rows_ directly.
 */
#include "client/gui/unit/ufrmxkimp.h"

#include "client/flows/scenario/scenarioport.h"
#include "client/flows/session/terminate.h"
#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitdelete.h"
#include "client/flows/unit/unitimport.h"
#include "common/log.h"
#include "common/udbmodel.h"
#include "ui/port.h"
#include "ui/widgets/progress.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The grid's columns: caption and the row's field.
struct GridColumn {
    const char* caption;
    const char* field;
};
const GridColumn kColumns[] = {{"序号", "xh"},
                               {"申请授权类别", "sqlb"},
                               {"学科代码", "xkm"},
                               {"学科名称", "xkmc"},
                               {"单位学位评定委员会审核意见", "dwsh"}};

// Column 4 and any larger number fall to dwsh; the callers pass 0 to 4.
std::string cell(const unit::UnitRow& r, int column) {
    switch (column) {
    case 0: return std::to_string(r.xh);
    case 1: return r.sqlb;
    case 2: return r.xkm;
    case 3: return r.xkmc;
    default: return r.dwsh;
    }
}

} // namespace

TfrmxkImp::TfrmxkImp(Tdbmodule& dm, const TLoginSession& login, QWidget* parent)
    : QWidget(parent), ctx_(unit::makeunitcontext(dm, login)) {
    setObjectName("frmxkImp");
    setWindowTitle("信息汇总");
    setAttribute(Qt::WA_DeleteOnClose);
    ctx_.session->lastserverbbh = -2;
    // Progress reported by the unit flows is drawn in this window through ui::showprogress.
    ctx_.progress.show = [this](int mode, const std::string& caption, int count, int weight,
                                int index) {
        ui::showprogress(this, mode, caption, count, weight, index);
    };
    // The flows' close-queries callback does nothing in this window.
    ctx_.closequeries = [] {};
    ctx_.refreshlist = [] {}; // the handlers rebuild the list once their action is done

    auto* layout = new QVBoxLayout(this);
    Panel5 = new QWidget(this);
    Panel5->setObjectName("Panel5");
    auto* bar = new QHBoxLayout(Panel5);
    bar->setContentsMargins(0, 0, 0, 0);
    // Each button is created in the bar and registered under its object name, the name that
    // setcommand and button() look up.
    auto add = [&](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(QString::fromUtf8(caption), Panel5);
        b->setObjectName(name);
        bar->addWidget(b);
        commands_[name] = b;
    };
    add(btchosefile, "btchosefile", "导入学科文件");
    add(btUpdateInfo, "btUpdateInfo", "修改");
    add(btsp, "btsp", "单位审核");
    add(btdel, "btdel", "删除");
    add(brPrint, "brPrint", "打印简况表");
    add(BitBtn1, "BitBtn1", "打印汇总表");
    add(btExport, "btExport", "提交");
    add(btUndo, "btUndo", "撤销上一步");
    add(btData, "btData", "数据维护  >>");
    add(btHelp, "btHelp", "操作说明");
    add(btexit, "btexit", "退出");
    bar->addStretch();
    layout->addWidget(Panel5);

    // The 数据维护 panel: its buttons are wired by the exchange commands.
    TePanel1 = new QWidget(this);
    TePanel1->setObjectName("TePanel1");
    auto* data = new QHBoxLayout(TePanel1);
    data->setContentsMargins(0, 0, 0, 0);
    // These buttons go into the same map, so setcommand reaches them too, though it only shows
    // buttons of Panel5.
    auto adddata = [&](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(QString::fromUtf8(caption), TePanel1);
        b->setObjectName(name);
        data->addWidget(b);
        commands_[name] = b;
    };
    adddata(btlocalback, "btlocalback", "备份本机数据");
    adddata(btServerBack, "btServerBack", "备份服务器数据");
    adddata(btRecover, "btRecover", "数据恢复");
    data->addStretch();
    TePanel1->hide();
    layout->addWidget(TePanel1);

    Pcomm = new QLabel("说明：“学位授予单位学位评定委员会审核意见”待材料公示结束后，根据学位评定"
                       "委员会会议审议情况填写。",
                       this);
    Pcomm->setObjectName("Pcomm");
    Pcomm->setVisible(ctx_.login.iszsdw);
    layout->addWidget(Pcomm);
    lbCaption = new QLabel("已导入申请材料的学科清单如下：", this);
    layout->addWidget(lbCaption);

    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName("cxGrid1");
    // Five columns, matching kColumns and cell(); the header captions are taken from kColumns in
    // order.
    model_ = new QStandardItemModel(0, 5, cxGrid1);
    for (int c = 0; c < 5; ++c)
        model_->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(kColumns[c].caption));
    cxGrid1->setModel(model_);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->setColumnWidth(0, 50);
    cxGrid1->setColumnWidth(1, 140);
    cxGrid1->setColumnWidth(2, 90);
    cxGrid1->setColumnWidth(3, 320);
    layout->addWidget(cxGrid1, 1);
    // Label placed in the viewport's corner; showrows shows it only when rows_ is empty.
    lbEmpty = new QLabel("没有信息", cxGrid1->viewport());
    lbEmpty->move(12, 12);
    lbEmpty->adjustSize();

    // The wait panel's parts are kept as plwt, lbMess and pb; centreprogress keeps plwt in the
    // middle of the window.
    const ui::WaitPanel wait = ui::makewaitpanel(this);
    plwt = wait.panel;
    lbMess = wait.label;
    pb = wait.bar;
    plwt->setAutoFillBackground(true); // it floats over the list
    plwt->resize(420, 80);

    connect(btchosefile, &QPushButton::clicked, this, &TfrmxkImp::btchosefileClick);
    connect(btdel, &QPushButton::clicked, this, &TfrmxkImp::btdelClick);
    connect(btUndo, &QPushButton::clicked, this, &TfrmxkImp::btUndoClick);
    connect(btData, &QPushButton::clicked, this, &TfrmxkImp::btDataClick);
    connect(btexit, &QPushButton::clicked, this, &TfrmxkImp::btexitClick);
    // Every selection change recomputes the current application, the status text and the row
    // buttons.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { rowselected(); });
    // Commands of other parts: hidden until attached; the 数据维护 buttons are shown, inert.
    for (QPushButton* b : {btExport, btsp, brPrint, BitBtn1, btUpdateInfo, btHelp})
        b->hide();
    // These filters let eventFilter hide the 数据维护 panel.
    btData->installEventFilter(this);
    btexit->installEventFilter(this);
    Panel5->installEventFilter(this);
    cxGrid1->installEventFilter(this);
    // The row buttons stay disabled until a row is selected.
    setrowbuttons(false);
}

TfrmxkImp::~TfrmxkImp() = default;

void TfrmxkImp::setcommand(const std::string& name, std::function<void()> handler) {
    QPushButton* b = button(name);
    if (!b) return;
    // Drops every earlier connection from this button to this window, including the constructor's
    // own wiring, so attaching a command replaces the old handler instead of adding to it; an
    // empty handler leaves the button inert.
    b->disconnect(this);
    connect(b, &QPushButton::clicked, this, [h = std::move(handler)] {
        if (h) h();
    });
    // Only buttons of the command bar are shown; the 数据维护 buttons keep their visibility.
    if (b->parentWidget() == Panel5) b->show();
}

QPushButton* TfrmxkImp::button(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : it->second;
}

std::optional<unit::UnitRow> TfrmxkImp::selectedrow() const {
    // With several rows selected, the lowest row number wins, whatever order they were picked in;
    // for example, rows 4 and 2 selected give rows_[2].
    const auto rows = cxGrid1->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    int first = rows.first().row();
    for (const auto& r : rows)
        first = std::min(first, r.row());
    // A model row with no matching entry in rows_ counts as no selection.
    if (first < 0 || first >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[first];
}

bool TfrmxkImp::selectrow(const std::string& sqlbm, const std::string& xkm,
                          const std::string& xxdm) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        // An empty xxdm matches any xxdm, so the first row with the same sqlbm and xkm is taken.
        if (r.sqlbm == sqlbm && r.xkm == xkm && (xxdm.empty() || r.xxdm == xxdm)) {
            // Clearing first leaves exactly this row selected under extended selection;
            // rowselected is called directly so the status and buttons are updated even if the
            // selection did not change.
            cxGrid1->clearSelection();
            cxGrid1->selectRow(static_cast<int>(i));
            rowselected();
            return true;
        }
    }
    return false;
}

void TfrmxkImp::inittemptable() {
    try {
        // A failing load is logged and leaves an empty list instead of passing the exception on.
        rows_ = unit::inittemptable(ctx_);
    } catch (const std::exception& e) {
        writelog("inittemptable: " + std::string(e.what()));
        rows_.clear();
    }
    showrows();
}

void TfrmxkImp::refreshtable() {
    // Empties the model before reloading; inittemptable refills it through showrows.
    model_->removeRows(0, model_->rowCount());
    inittemptable();
}

void TfrmxkImp::showrows() {
    model_->removeRows(0, model_->rowCount());
    for (const auto& r : rows_) {
        QList<QStandardItem*> items;
        // Rows whose dwsh equals kOpinionFilled are drawn green, all others red.
        const QColor colour = r.dwsh == unit::kOpinionFilled ? QColor(0, 128, 0) : QColor(Qt::red);
        for (int c = 0; c < 5; ++c) {
            auto* item = new QStandardItem(q(cell(r, c)));
            item->setForeground(colour);
            items.push_back(item);
        }
        model_->appendRow(items);
    }
    lbEmpty->setVisible(rows_.empty());
    // Rebuilding the model drops the selection, so the row buttons are disabled again.
    setrowbuttons(false);
}

std::string TfrmxkImp::dumpgrid() const {
    std::string out;
    // The header line holds the field names separated by tabs, with no leading tab; each row then
    // gives its five cells, escaped by TScenarioPort.
    for (int c = 0; c < 5; ++c)
        out += std::string(c ? "\t" : "") + kColumns[c].field;
    out += '\n';
    for (const auto& r : rows_) {
        for (int c = 0; c < 5; ++c)
            out += (c ? "\t" : "") + TScenarioPort::escaped(cell(r, c));
        out += '\n';
    }
    return out;
}

void TfrmxkImp::setrowbuttons(bool enabled) {
    for (QPushButton* b : {btdel, btUpdateInfo, brPrint, btsp})
        b->setEnabled(enabled);
}

void TfrmxkImp::rowselected() {
    const auto row = selectedrow();
    if (!row) {
        setrowbuttons(false);
        return;
    }
    // The selected row's application becomes the current one; the status text goes to onstatus
    // when a receiver is set, and the flow decides whether the row buttons are enabled.
    CurrentApplication = unit::rowapplication(ctx_, *row);
    if (onstatus) onstatus(unit::statustext(ctx_, *row));
    setrowbuttons(unit::rowbuttonsenabled(*row));
}

bool TfrmxkImp::withunitlock(const std::function<void()>& action) {
    // One changing action per unit at a time: pelunit and a second window wait their turn.
    unit::UnitLock lock(ctx_);
    // When the lock is busy, there is no recovery, no action and no refresh.
    if (!lock.acquire()) {
        ui::port().warn(unit::kUnitBusy);
        return false;
    }
    // Recovery runs under the lock before the action, so the action starts from a recovered unit;
    // the list is rebuilt afterwards whether or not the action changed anything.
    unit::recoverunit(ctx_);
    action();
    refreshtable();
    return true;
}

void TfrmxkImp::btchosefileClick() {
    withunitlock([this] { unit::importclick(ctx_); });
}

void TfrmxkImp::btdelClick() {
    // The row is read before the lock and recovery run, and is passed as null when nothing is
    // selected.
    const auto row = selectedrow();
    withunitlock([this, row] { unit::deleteapplication(ctx_, row ? &*row : nullptr); });
}

void TfrmxkImp::btUndoClick() {
    withunitlock([this] { unit::undolast(ctx_); });
}

void TfrmxkImp::btDataClick() {
    TePanel1->setVisible(!TePanel1->isVisible());
}

void TfrmxkImp::btHelpClick() {}

void TfrmxkImp::btexitClick() {
    requestterminate();
}

void TfrmxkImp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show clears submitdownload, sets the note's visibility from the login and reloads the
    // list.
    ctx_.session->submitdownload = false;
    Pcomm->setVisible(ctx_.login.iszsdw);
    {
        // A merge in progress elsewhere holds the lock and is not to be rolled back.
        unit::UnitLock lock(ctx_);
        // Recovery is skipped silently when someone else holds the lock.
        if (lock.acquire()) unit::recoverunit(ctx_);
    }
    // The list is loaded after the lock's scope has ended.
    inittemptable();
    centreprogress();
}

void TfrmxkImp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    centreprogress();
}

void TfrmxkImp::centreprogress() {
    // Integer centring: a 1000×700 window puts the 420×80 panel at (290, 310).
    plwt->move((width() - plwt->width()) / 2, (height() - plwt->height()) / 2);
}

bool TfrmxkImp::eventFilter(QObject* watched, QEvent* event) {
    // The 数据维护 panel hides when the mouse leaves its button for the bar or the grid, and
    // when 退出 gets the focus.
    if ((event->type() == QEvent::Enter && (watched == Panel5 || watched == cxGrid1)) ||
        (event->type() == QEvent::FocusIn && watched == btexit))
        TePanel1->hide();
    // The event is never consumed; the base class decides what happens to it.
    return QWidget::eventFilter(watched, event);
}
