/*
 * Lets the user pick an application's discipline and kind, either from this project and unit's
 * earlier picks in xt_recent or from the first-level catalogue, and records that pick back in
 * xt_recent. The constructor only builds the two tab pages and the buttons. The first show runs
 * FormShow, which fills the catalogue combo and the recent list. OKBtnClick copies the current
 * page's pick into the public result fields and updates xt_recent before accepting. choice()
 * bundles those fields for execute, the static entry that a hook can divert.
 */
#include "client/dialogs/dlgxkchose.h"

#include "client/dialogs/smalldialogs.h"
#include "common/ubasefuncation.h"
#include "ui/port.h"
#include "ui/skin.h"

#include <QComboBox>
#include <QDateTime>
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

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Each text is both a radio button's label and the kind name stored in sqlb when that button is
// chosen.
const char* const kDoctoral = "一级学科博士点";
const char* const kMasters = "一级学科硕士点";

// A function-local static, so one hook serves every dialog; an empty hook makes execute show the
// real dialog.
TDlgxkchose::Hook& hook() {
    static TDlgxkchose::Hook h;
    return h;
}

// A column missing from the result yields an empty string rather than an error.
std::string text(sql::Query& query, const char* name) {
    sql::Field* f = query.findField(name);
    return f ? f->asString() : std::string();
}

} // namespace

// No query is opened here; the catalogue and the list are read on the first show.
TDlgxkchose::TDlgxkchose(sql::Database& model, std::string xmbh, std::string xxdm, QWidget* owner)
    : QDialog(owner), qrecent(&model, "qrecent"), model_(model), xmbh_(std::move(xmbh)),
      xxdm_(std::move(xxdm)) {
    setObjectName("Dlgxkchose");
    setWindowTitle(QString::fromUtf8("选择申报学科代码"));
    resize(620, 400);

    pgc = new QTabWidget(this);
    pgc->setObjectName("pgc");

    tsRecent = new QWidget;
    tsRecent->setObjectName("tsRecent");
    dbvRecent = new QTableView(tsRecent);
    dbvRecent->setObjectName("dbvRecent");
    // Five columns in the order openrecent fills its cells: kind, code, name, last date and joint
    // applicant; the joint applicant is hidden.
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
    // With sorting off, a view row number is always the index of the same entry in rows_, which
    // OKBtnClick relies on when it reads rows_[row].
    dbvRecent->setSortingEnabled(false);
    dbvRecent->verticalHeader()->hide();
    dbvRecent->horizontalHeader()->setStretchLastSection(true);
    lbEmpty = new QLabel(QString::fromUtf8("还没有申报学科，请去全部学科选择"), tsRecent);
    lbEmpty->setObjectName("lbEmpty");
    lbEmpty->setAlignment(Qt::AlignCenter);
    auto* recentLayout = new QVBoxLayout(tsRecent);
    recentLayout->addWidget(dbvRecent);
    recentLayout->addWidget(lbEmpty);
    lbEmpty->hide();

    tsAll = new QWidget;
    tsAll->setObjectName("tsAll");
    rgallxkjb = new QGroupBox(QString::fromUtf8("请选择申报授权类别"), tsAll);
    rgallxkjb->setObjectName("rgallxkjb");
    rbBsd = new QRadioButton(QString::fromUtf8(kDoctoral), rgallxkjb);
    rbSsd = new QRadioButton(QString::fromUtf8(kMasters), rgallxkjb);
    // One kind is checked from the start, so OKBtnClick reaches its "请选择申报授权类别!" branch only if
    // neither button ends up checked.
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
    // The table sits on the recent page, so a double-click on a valid row takes OKBtnClick's
    // recent-page branch.
    connect(dbvRecent, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) OKBtnClick();
    });
}

TDlgxkchose::~TDlgxkchose() = default;

void TDlgxkchose::setHook(Hook h) {
    hook() = std::move(h);
}

// A set hook answers in place of the dialog: nullopt counts as Cancel, and a value is copied into
// choice. Otherwise the dialog lives only for this call. Any std::exception from building or
// running it is shown and leaves choice unchanged.
bool TDlgxkchose::execute(sql::Database& model, const std::string& xmbh, const std::string& xxdm,
                          TDisciplineChoice& choice, QWidget* owner) {
    if (hook()) {
        std::optional<TDisciplineChoice> c = hook()();
        if (!c) return false;
        choice = *c;
        return true;
    }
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

TDisciplineChoice TDlgxkchose::choice() const {
    return {yjxkm, yjxkmc, ejxkm, ejxkmc, sqlb, sqlbm, lhxx, xkm};
}

// FormShow runs only on the first show, so hiding and reshowing the dialog neither reloads the
// lists nor reapplies the skin.
void TDlgxkchose::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Sets shown_ itself so that a direct call before the first show keeps showEvent from running it
// again. The catalogue is read before the list. An exception in either is shown and leaves the add
// page current, with whatever was loaded so far.
bool TDlgxkchose::FormShow() {
    shown_ = true;
    ui::applySkin(this, dialogskinfile());
    try {
        fillcatalogue();
        openrecent();
    } catch (const std::exception& e) {
        ui::showException(e.what());
        pgc->setCurrentWidget(tsAll);
        return false;
    }
    // An empty list leads straight to the add page.
    pgc->setCurrentWidget(rows_.empty() ? tsAll : tsRecent);
    return true;
}

// Each entry reads "YJXKM-YJXKMC"; a row with code 0101 and name N becomes "0101-N", which
// OKBtnClick later splits at the "-".
void TDlgxkchose::fillcatalogue() {
    cballyjxkm->clear();
    sql::Query cat(&model_, "qModel");
    cat.setSql("select distinct m.YJXKM,m.YJXKMC,m.YJXKMC0 from DM_XKML m  order by M.yjxkm");
    cat.open();
    for (cat.first(); !cat.eof(); cat.next())
        cballyjxkm->addItem(q(text(cat, "YJXKM") + "-" + text(cat, "YJXKMC")));
    // No entry is preselected, so OKBtnClick insists on an explicit choice.
    cballyjxkm->setCurrentIndex(-1);
}

// Rebuilds rows_ and the grid together, newest rq first, so both stay the same length and in the
// same order.
void TDlgxkchose::openrecent() {
    rows_.clear();
    grid_->removeRows(0, grid_->rowCount());
    qrecent.close();
    qrecent.setSql("select * from xt_recent\nwhere xmbh=:xmbh\n     AND    xxdm=:xxdm\n"
                   "order by rq desc");
    qrecent.setParam("xmbh", sql::Value{xmbh_});
    qrecent.setParam("xxdm", sql::Value{xxdm_});
    qrecent.open();
    for (qrecent.first(); !qrecent.eof(); qrecent.next()) {
        RecentRow r;
        r.sqlb = text(qrecent, "sqlb");
        r.xkm = text(qrecent, "xkm");
        r.xkmc = text(qrecent, "xkmc");
        r.rq = text(qrecent, "rq");
        r.lhxx = text(qrecent, "lhxx");
        r.yjxkm = text(qrecent, "yjxkm");
        r.yjxkmc = text(qrecent, "yjxkmc");
        r.ejxkm = text(qrecent, "ejxkm");
        r.ejxkmc = text(qrecent, "ejxkmc");
        r.sqlbm = text(qrecent, "sqlbm");
        QList<QStandardItem*> cells;
        for (const std::string* s : {&r.sqlb, &r.xkm, &r.xkmc, &r.rq, &r.lhxx})
            cells.append(new QStandardItem(q(*s)));
        grid_->appendRow(cells);
        rows_.push_back(std::move(r));
    }
    const bool empty = rows_.empty();
    dbvRecent->setVisible(!empty);
    lbEmpty->setVisible(empty);
    // Preselects the newest entry so OK works without a click.
    if (!empty) dbvRecent->selectRow(0);
}

// Returning false leaves the dialog open. The database helpers only log their errors, so once the
// inputs pass, accept() is always reached.
bool TDlgxkchose::OKBtnClick() {
    if (pgc->currentWidget() == tsAll) {
        if (cballyjxkm->currentIndex() < 0) {
            ui::port().inform("请选择一级学科代码");
            return false;
        }
        const std::string entry = cballyjxkm->currentText().toStdString();
        // Splits the catalogue entry built by fillcatalogue back into code and name at its "-".
        yjxkm = getleftstr(entry, "-");
        yjxkmc = getrightstr(entry, "-");
        // A first-level pick carries ejxkm "000000" and no second-level name, both in the result
        // and in the row written to xt_recent.
        ejxkm = "000000";
        ejxkmc.clear();
        xkjb = "一级学科";
        if (rbBsd->isChecked()) {
            sqlb = kDoctoral;
            sqlbm = "10";
        } else if (rbSsd->isChecked()) {
            sqlb = kMasters;
            sqlbm = "20";
        } else {
            ui::port().inform("请选择申报授权类别!");
            return false;
        }
        lhxx.clear();
        xkm = yjxkm;
        xkmc = yjxkmc;
        // Deleting any row with the same project, unit, codes and kind before inserting keeps a
        // repeated pick to one row, dated afresh.
        deleterecent();
        insertrecent();
    } else {
        const QModelIndexList selected = dbvRecent->selectionModel()->selectedRows();
        // With single selection at most one row is selected; none gives -1, which the range check
        // rejects.
        const int row = selected.isEmpty() ? -1 : selected.first().row();
        if (row < 0 || row >= static_cast<int>(rows_.size())) {
            ui::port().inform("请选择要申报的学科");
            return false;
        }
        const RecentRow& r = rows_[row];
        yjxkm = r.yjxkm;
        ejxkm = r.ejxkm;
        yjxkmc = r.yjxkmc;
        ejxkmc = r.ejxkmc;
        sqlb = r.sqlb;
        sqlbm = r.sqlbm;
        lhxx = r.lhxx;
        xkm = r.xkm;
        xkmc = r.xkmc;
        // Only the date and joint-applicant columns change; lhxx is the row's own value, so it is
        // written back as it was.
        updaterecent();
    }
    accept();
    return true;
}

// Fixed-width text, so sorting the text orders it by time.
std::string TDlgxkchose::now() {
    return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

// The listed code and name written here are the first-level ones, and the joint applicant is
// always empty.
void TDlgxkchose::insertrecent() {
    try {
        sql::Query ins(&model_);
        ins.setSql("insert into xt_recent (xmbh,xxdm,xkm,xkmc,yjxkm,yjxkmc,ejxkm,ejxkmc,sqlb,"
                   "sqlbm,rq,lhxx) values (:xmbh,:xxdm,:xkm,:xkmc,:yjxkm,:yjxkmc,:ejxkm,:ejxkmc,"
                   ":sqlb,:sqlbm,:rq,:lhxx)");
        ins.setParam("xmbh", sql::Value{xmbh_});
        ins.setParam("xxdm", sql::Value{xxdm_});
        ins.setParam("xkm", sql::Value{yjxkm});
        ins.setParam("xkmc", sql::Value{yjxkmc});
        ins.setParam("yjxkm", sql::Value{yjxkm});
        ins.setParam("yjxkmc", sql::Value{yjxkmc});
        ins.setParam("ejxkm", sql::Value{ejxkm});
        ins.setParam("ejxkmc", sql::Value{ejxkmc});
        ins.setParam("sqlb", sql::Value{sqlb});
        ins.setParam("sqlbm", sql::Value{sqlbm});
        ins.setParam("rq", sql::Value{now()});
        ins.setParam("lhxx", sql::Value{std::string()});
        ins.execSql();
    } catch (const std::exception& e) {
        writelog(std::string("insertrecent: ") + e.what());
    }
}

void TDlgxkchose::deleterecent() {
    try {
        sql::Query del(&model_);
        del.setSql("delete from xt_recent where xmbh=:xmbh and xxdm=:xxdm and yjxkm=:yjxkm and "
                   "ejxkm=:ejxkm and sqlbm=:sqlbm");
        del.setParam("xmbh", sql::Value{xmbh_});
        del.setParam("xxdm", sql::Value{xxdm_});
        del.setParam("yjxkm", sql::Value{yjxkm});
        del.setParam("ejxkm", sql::Value{ejxkm});
        del.setParam("sqlbm", sql::Value{sqlbm});
        del.execSql();
    } catch (const std::exception& e) {
        writelog(std::string("deleterecent: ") + e.what());
    }
}

// Matches rows by the listed code xkm and the kind code, not by the first- and second-level codes
// that deleterecent uses.
void TDlgxkchose::updaterecent() {
    try {
        sql::Query upd(&model_);
        upd.setSql("update xt_recent set rq=:rq,LHXX=:lhxx where xmbh=:xmbh and xxdm=:xxdm  "
                   "and xkm=:xkm and sqlbm=:sqlbm ");
        upd.setParam("rq", sql::Value{now()});
        upd.setParam("lhxx", sql::Value{lhxx});
        upd.setParam("xmbh", sql::Value{xmbh_});
        upd.setParam("xxdm", sql::Value{xxdm_});
        upd.setParam("xkm", sql::Value{xkm});
        upd.setParam("sqlbm", sql::Value{sqlbm});
        upd.execSql();
    } catch (const std::exception& e) {
        writelog(std::string("updaterecent: ") + e.what());
    }
}
