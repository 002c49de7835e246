/*
 * Builds the discipline chooser as two tabs: a read-only table of the applications already started
 * and a page for choosing a kind and a first-level discipline from the catalogue. On the first
 * showing, FormShow loads the flow, refresh copies its catalogue and rows into the widgets, and
 * the starting tab is chosen from what was loaded. OK and a double-click on a row both go to
 * OKBtnClick, which hands the current tab's selection to the flow and closes the dialog only when
 * the flow accepts it. execute wraps the whole run, and an installed hook takes the dialog's place
 * entirely.
 */
#include "client/gui/session/dlgxkchose.h"

#include "client/flows/session/prompts.h"
#include "ui/port.h"
#include "ui/widgets/skin.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// QString::fromStdString reads the bytes as UTF-8, so flow strings must be UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Captions of the two kind radio buttons, converted with fromUtf8 when the buttons are made.
const char* const kDoctoral = "一级学科博士点";
const char* const kMasters = "一级学科硕士点";

// A function-local static, so the hook exists on first use without any setup; an empty function
// means no hook, and execute then shows the real dialog.
TDlgxkchose::Hook& hook() {
    static TDlgxkchose::Hook h;
    return h;
}

} // namespace

TDlgxkchose::TDlgxkchose(sql::Database& model, std::string xmbh, std::string xxdm, QWidget* owner)
    : QDialog(owner), flow(model, std::move(xmbh), std::move(xxdm)) {
    setObjectName("Dlgxkchose");
    setWindowTitle(QString::fromUtf8("选择申报学科代码"));
    resize(620, 400);

    pgc = new QTabWidget(this);
    pgc->setObjectName("pgc");

    tsRecent = new QWidget;
    tsRecent->setObjectName("tsRecent");
    dbvRecent = new QTableView(tsRecent);
    dbvRecent->setObjectName("dbvRecent");
    // Five columns in header order; the joint-applicant column (4) is hidden but still filled by
    // refresh.
    grid_ = new QStandardItemModel(0, 5, this);
    grid_->setHorizontalHeaderLabels({QString::fromUtf8("申报授权类别"),
                                      QString::fromUtf8("学科代码"), QString::fromUtf8("学科名称"),
                                      QString::fromUtf8("上次填写日期"),
                                      QString::fromUtf8("联合申请单位代码及名称")});
    dbvRecent->setModel(grid_);
    dbvRecent->setColumnHidden(4, true);
    dbvRecent->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbvRecent->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbvRecent->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting stays off so a row's position in the view equals its index in flow.recentRows(),
    // which OKBtnClick passes to chooserecent.
    dbvRecent->setSortingEnabled(false);
    dbvRecent->verticalHeader()->hide();
    // The name takes the room left; the other columns are as wide as what they show (a
    // stretched date column would cut the name).
    QHeaderView* header = dbvRecent->horizontalHeader();
    header->setStretchLastSection(false);
    // Columns 0 to 3 only, since column 4 is hidden; for example, column 2 (the name) stretches
    // and columns 0, 1 and 3 fit their contents.
    for (int c = 0; c < 4; ++c)
        header->setSectionResizeMode(c, c == 2 ? QHeaderView::Stretch
                                               : QHeaderView::ResizeToContents);
    lbEmpty = new QLabel(QString::fromUtf8("还没有申报学科，请去全部学科选择"), tsRecent);
    lbEmpty->setObjectName("lbEmpty");
    lbEmpty->setAlignment(Qt::AlignCenter);
    auto* recentLayout = new QVBoxLayout(tsRecent);
    recentLayout->addWidget(dbvRecent);
    recentLayout->addWidget(lbEmpty);
    // The empty-list label stays hidden until refresh finds no rows.
    lbEmpty->hide();

    tsAll = new QWidget;
    tsAll->setObjectName("tsAll");
    rgallxkjb = new QGroupBox(QString::fromUtf8("请选择申报授权类别"), tsAll);
    rgallxkjb->setObjectName("rgallxkjb");
    rbBsd = new QRadioButton(QString::fromUtf8(kDoctoral), rgallxkjb);
    rbSsd = new QRadioButton(QString::fromUtf8(kMasters), rgallxkjb);
    // The add page starts with the doctoral kind checked.
    rbBsd->setChecked(true);
    auto* kinds = new QHBoxLayout(rgallxkjb);
    kinds->addWidget(rbBsd);
    kinds->addWidget(rbSsd);
    cballyjxkm = new QComboBox(tsAll);
    cballyjxkm->setObjectName("cballyjxkm");
    cballyjxkm->setEditable(false);
    auto* allLayout = new QVBoxLayout(tsAll);
    allLayout->addWidget(rgallxkjb);
    allLayout->addWidget(new QLabel(QString::fromUtf8("一级学科代码"), tsAll));
    allLayout->addWidget(cballyjxkm);
    allLayout->addStretch();

    pgc->addTab(tsRecent, QString::fromUtf8("已填学科"));
    pgc->addTab(tsAll, QString::fromUtf8("添加学科"));

    OKBtn = new QPushButton(QString::fromUtf8("确定"), this);
    OKBtn->setObjectName("OKBtn");
    CancelBtn = new QPushButton(QString::fromUtf8("取消"), this);
    CancelBtn->setObjectName("CancelBtn");
    // With auto-default off, Enter does not press OK or Cancel implicitly.
    OKBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgc);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click confirms like OK; a double-click that yields no valid index is ignored.
    connect(dbvRecent, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) OKBtnClick();
    });
}

TDlgxkchose::~TDlgxkchose() = default;

void TDlgxkchose::setHook(Hook h) {
    hook() = std::move(h);
}

bool TDlgxkchose::execute(sql::Database& model, const std::string& xmbh, const std::string& xxdm,
                          TDisciplineChoice& choice, QWidget* owner) {
    // With a hook set, no dialog is built; a hook returning nullopt counts as Cancel.
    if (hook()) {
        std::optional<TDisciplineChoice> c = hook()();
        if (!c) return false;
        choice = *c;
        return true;
    }
    // An exception from building the flow or running the dialog is shown to the user and reported
    // as false, so callers only ever see true or false.
    try {
        auto dlg = std::make_unique<TDlgxkchose>(model, xmbh, xxdm, owner);
        if (dlg->exec() != QDialog::Accepted) return false;
        choice = dlg->choice();
        return true;
    } catch (const std::exception& e) {
        ui::showException(e.what());
        return false;
    }
}

void TDlgxkchose::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The guard makes FormShow run only on the first showing. Because FormShow also sets shown_, a
    // direct call before showing keeps showEvent from running it a second time.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

bool TDlgxkchose::FormShow() {
    shown_ = true;
    ui::applySkin(this, dialogskinfile());
    // Even when loading fails, refresh still shows whatever the flow holds, and the add tab is
    // opened.
    const bool loaded = flow.load();
    refresh();
    // Loaded with no recent rows, or not loaded at all, the add tab opens; loaded with rows, the
    // recent tab opens.
    pgc->setCurrentWidget(!loaded || flow.recentRows().empty() ? tsAll : tsRecent);
    return loaded;
}

void TDlgxkchose::refresh() {
    // The combo is rebuilt from scratch and left with index -1, so no discipline is preselected,
    // and chooseall receives -1 if the user picks none.
    cballyjxkm->clear();
    for (const std::string& entry : flow.catalogue())
        cballyjxkm->addItem(q(entry));
    cballyjxkm->setCurrentIndex(-1);

    // Old rows are removed first so refresh can run repeatedly without duplicating rows.
    grid_->removeRows(0, grid_->rowCount());
    for (const TXkchose::RecentRow& r : flow.recentRows()) {
        QList<QStandardItem*> cells;
        // The cell order must match the header labels, with lhxx last in the hidden column.
        for (const std::string* s : {&r.sqlb, &r.xkm, &r.xkmc, &r.rq, &r.lhxx})
            cells.append(new QStandardItem(q(*s)));
        grid_->appendRow(cells);
    }
    const bool empty = flow.recentRows().empty();
    dbvRecent->setVisible(!empty);
    lbEmpty->setVisible(empty);
    // Selecting the first row lets OK on the recent tab work without a click.
    if (!empty) dbvRecent->selectRow(0);
}

bool TDlgxkchose::OKBtnClick() {
    bool chosen = false;
    if (pgc->currentWidget() == tsAll) {
        const TXkKind kind = rbBsd->isChecked()   ? TXkKind::Doctoral
                             : rbSsd->isChecked() ? TXkKind::Masters
                                                  : TXkKind::None;
        chosen = flow.chooseall(cballyjxkm->currentIndex(), kind);
    } else {
        const QModelIndexList selected = dbvRecent->selectionModel()->selectedRows();
        // The selection is single, so at most one row is taken; with none selected, -1 is passed
        // and the flow decides.
        chosen = flow.chooserecent(selected.isEmpty() ? -1 : selected.first().row());
    }
    // On a refusal the dialog stays open for another try.
    if (chosen) accept();
    return chosen;
}
