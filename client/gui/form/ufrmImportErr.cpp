/*
 * Shows the problems read by form::readimporterrors from the given working database in a read-only
 * six-column table, with one button that closes the window. The rows are loaded again on every
 * showing and on every run through the hook, so the table shows the database as it is at that
 * moment. It does not keep the rows it read at construction. A static hook, when set, replaces the
 * modal loop: run then fills the table itself and passes the window to the hook instead of calling
 * exec.
 */
#include "client/gui/form/ufrmImportErr.h"

#include "ui/port.h"
#include "ui/widgets/screenfit.h"
#include "ui/widgets/skin.h"
#include "workbook/workbook.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A function-local static, so a single hook is shared by every window of this class. While it is
// empty, run falls back to exec.
TfrmImportErr::Hook& hook() {
    static TfrmImportErr::Hook h;
    return h;
}

} // namespace

TfrmImportErr::TfrmImportErr(sql::Database& work, std::string skinfile, QWidget* owner)
    : QDialog(owner), work_(work), skinfile_(std::move(skinfile)) {
    setObjectName("frmImportErr");
    setWindowTitle(QString::fromUtf8("信息导入错误列表"));
    ui::fittoscreen(this, {1120, 460});
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName("cxGrid1");
    model_ = new QStandardItemModel(0, 6, this);
    model_->setHorizontalHeaderLabels({QString::fromUtf8("序号"), QString::fromUtf8("工作表"),
                                       QString::fromUtf8("行号"), QString::fromUtf8("列"),
                                       QString::fromUtf8("内容"), QString::fromUtf8("错误描述")});
    cxGrid1->setModel(model_);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    // Only the first five columns get a fixed width. The sixth (错误描述) fills the remaining space
    // because the last section stretches.
    const int widths[] = {50, 170, 60, 150, 200};
    for (int i = 0; i < 5; ++i)
        cxGrid1->setColumnWidth(i, widths[i]);
    btClose = new QPushButton(QString::fromUtf8("关闭"), this);
    btClose->setObjectName("btClose");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(bottom);
    // 关闭 rejects, so exec returns Rejected. The window has no accept path.
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmImportErr::setHook(Hook h) {
    hook() = std::move(h);
}

void TfrmImportErr::run() {
    if (hook()) {
        reopen();
        hook()(*this);
    } else {
        exec();
    }
}

void TfrmImportErr::reopen() {
    // The old rows are removed first, so showing the window again does not append a second copy of
    // every problem.
    model_->removeRows(0, model_->rowCount());
    auto read = form::readimporterrors(work_);
    // When the read yields no value, the list is simply empty and no error is shown. problems_ and
    // the table always hold the same rows.
    problems_ = read ? std::move(*read) : std::vector<form::ImportProblem>{};
    for (const form::ImportProblem& p : problems_) {
        // the column with its caption: "E 获奖等级"
        const std::string column =
            p.column ? workbook::columnname(p.column) + (p.caption.empty() ? "" : " " + p.caption) : "";
        QList<QStandardItem*> items;
        for (const std::string& t : {std::to_string(p.xh), p.sheet, std::to_string(p.row), column, p.value, p.reason}) {
            auto* item = new QStandardItem(q(t));
            item->setToolTip(q(t)); // a long text is read whole here
            items << item;
        }
        model_->appendRow(items);
    }
}

void TfrmImportErr::showEvent(QShowEvent* e) {
    // The rows are in place before the base showEvent runs, so the window never appears with stale
    // rows. The skin is applied again on every showing.
    reopen();
    ui::applySkin(this, skinfile_);
    QDialog::showEvent(e);
}
