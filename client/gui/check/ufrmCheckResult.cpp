/*
 * Builds the check results dialog and the two ways it is opened. The constructor lays out a
 * read-only grid with single-row selection, whose columns, captions and widths come from
 * checkresultcolumns, an empty-list label over the grid and the three buttons, then reads the
 * findings through FormCreate. fill rebuilds the model and the visited marks from rows_. A static
 * hook, when set, takes the user's place: showcheckresult calls it instead of exec, and showbeside
 * calls it instead of showing the window.
 */
#include "client/gui/check/ufrmCheckResult.h"

#include "fs/filenames.h"
#include "ui/port.h"
#include "ui/widgets/screenfit.h"
#include "ui/widgets/skin.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

TfrmCheckResult::TfrmCheckResult(sql::Database& work, std::string skinfile, QWidget* owner)
    : QDialog(owner), work_(work), skinfile_(std::move(skinfile)) {
    setObjectName("frmCheckResult");
    setWindowTitle(q(check::kCheckResultCaption));
    // No system menu and no close button: the window is left through its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ui::fittoscreen(this, {1060, 520});

    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName("cxGrid1");
    model_ = new QStandardItemModel(0, static_cast<int>(check::checkresultcolumns().size()), this);
    QStringList captions;
    for (const auto& c : check::checkresultcolumns())
        captions << QString::fromUtf8(c.caption);
    model_->setHorizontalHeaderLabels(captions);
    cxGrid1->setModel(model_);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setSortingEnabled(false);
    cxGrid1->verticalHeader()->hide();
    QHeaderView* header = cxGrid1->horizontalHeader();
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStyleSheet(
        "QHeaderView::section { color: rgb(0,128,128); font: bold 12pt \"Tahoma\";"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 palette(highlight),"
        " stop:1 palette(button)); padding: 2px; }");
    for (std::size_t i = 0; i < check::checkresultcolumns().size(); ++i)
        cxGrid1->setColumnWidth(static_cast<int>(i), check::checkresultcolumns()[i].width);
    header->setStretchLastSection(true);

    // Laid out on the grid's viewport, so the empty-list text sits centred inside the grid; fill
    // shows it only when there are no rows.
    lbEmpty = new QLabel(q(check::kCheckResultEmptyText), cxGrid1->viewport());
    lbEmpty->setObjectName("lbEmpty");
    auto* overlay = new QVBoxLayout(cxGrid1->viewport());
    overlay->addWidget(lbEmpty, 0, Qt::AlignCenter);

    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    lbCounts = new QLabel(this);
    lbCounts->setObjectName("lbCounts");
    btnSave = new QPushButton(QString::fromUtf8("保存"), this);
    btnSave->setObjectName("btnSave");
    btContinue = new QPushButton(QString::fromUtf8("继续"), this);
    btContinue->setObjectName("btContinue");
    btExit = new QPushButton(QString::fromUtf8("关闭"), this);
    btExit->setObjectName("btExit");
    // Enter must not press a button by itself, least of all 继续.
    for (QPushButton* b : {btnSave, btContinue, btExit}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label3, 1);
    bottom->addWidget(lbCounts);
    bottom->addWidget(btnSave);
    bottom->addWidget(btContinue);
    bottom->addWidget(btExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(bottom);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btExit, &QPushButton::clicked, this, [this] { btExitClick(); });
    connect(btContinue, &QPushButton::clicked, this, [this] { btContinueClick(); });
    connect(cxGrid1, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { findingDoubleClick(index.row()); });

    FormCreate();
}

void TfrmCheckResult::setLabel(const std::string& text) {
    Label3->setText(q(text));
}

void TfrmCheckResult::setContinueVisible(bool visible) {
    btContinue->setVisible(visible);
}

bool TfrmCheckResult::FormCreate() {
    bool ok = true;
    // A read failure is shown to the user and leaves an empty list, so the window still opens with
    // its empty text.
    try {
        rows_ = check::readcheckresults(work_);
    } catch (const std::exception& e) {
        rows_.clear();
        ui::showException(e.what());
        ok = false;
    }
    fill();
    return ok;
}

void TfrmCheckResult::fill() {
    // Clears the model first, so a second FormCreate replaces the list rather than appending to
    // it; every cell of a row takes the row's level colour.
    model_->removeRows(0, model_->rowCount());
    const auto& columns = check::checkresultcolumns();
    for (const auto& r : rows_) {
        check::Rgb c = check::checkresultcolour(r.cwlx);
        QList<QStandardItem*> items;
        for (const auto& col : columns) {
            auto* item = new QStandardItem(q(check::checkresultcell(r, col.field)));
            item->setForeground(QColor(c.r, c.g, c.b));
            items << item;
        }
        model_->appendRow(items);
    }
    lbEmpty->setVisible(rows_.empty());
    // One mark per row, all reset on each fill, so a list that is read again starts with nothing
    // visited.
    visited_.assign(rows_.size(), false);
    lbCounts->setText(q(check::checkresultcounts(rows_)));
}

// The columns' widths are the layout's; a caption wider than its column (the header's bold
// font) widens the column instead of being cut.
void TfrmCheckResult::fitheaders() {
    QHeaderView* header = cxGrid1->horizontalHeader();
    header->ensurePolished();
    // The last section is skipped because it stretches to fill the remaining width.
    for (int i = 0; i < header->count() - 1; ++i)
        header->resizeSection(i, std::max(header->sectionSize(i), header->sectionSizeHint(i)));
}

bool TfrmCheckResult::visited(int row) const {
    // Rows out of range, negative ones included, read as not visited.
    return row >= 0 && row < static_cast<int>(visited_.size()) &&
           visited_[static_cast<std::size_t>(row)];
}

void TfrmCheckResult::btnSaveClick() {
    check::savecheckresults(rows_);
}

void TfrmCheckResult::btExitClick() {
    reject();
}

void TfrmCheckResult::btContinueClick() {
    // Checks visibility as well as the click, so a caller pressing it in code on a window opened
    // without 继续 never gets kContinueResult.
    if (btContinue->isVisibleTo(this)) done(kContinueResult);
}

void TfrmCheckResult::findingDoubleClick(int row) {
    // A row without a table has no place to go to and does nothing; a row already visited is not
    // restyled again but still emits findingActivated.
    if (!jumpEnabled_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
    const check::Location& where = rows_[static_cast<std::size_t>(row)].where;
    if (where.table.empty()) return;
    if (!visited(row)) {
        visited_[static_cast<std::size_t>(row)] = true;
        for (int col = 0; col < model_->columnCount(); ++col) {
            QStandardItem* item = model_->item(row, col);
            QFont font = item->font();
            font.setItalic(true);
            item->setFont(font);
            item->setBackground(QColor(232, 232, 232));
            item->setToolTip(QString::fromUtf8("已查看"));
        }
    }
    emit findingActivated(where);
}

void TfrmCheckResult::showEvent(QShowEvent* e) {
    // The skin is applied before the base show, and the headers are fitted after it, when their
    // size hints reflect the polished header font.
    ui::applySkin(this, skinfile_);
    QDialog::showEvent(e);
    fitheaders();
}

namespace {
TfrmCheckResult::Hook& hook() {
    // A function-local static, so the hook exists on first use and is shared by every window.
    static TfrmCheckResult::Hook h;
    return h;
}
} // namespace

void TfrmCheckResult::setHook(Hook h) {
    hook() = std::move(h);
}

int showcheckresult(sql::Database& work, const std::string& workdir, const std::string& label,
                    bool withContinue, const std::string& skinfile, QWidget* owner) {
    // Without temp_check.dbf in workdir, the user is told there are no results and -1 is returned
    // before any window is built.
    if (!fsx::isRegularFile(fsx::join(workdir, "temp_check.dbf"))) {
        ui::port().inform(check::kNoResultsMessage);
        return -1;
    }
    TfrmCheckResult window(work, skinfile, owner);
    window.setLabel(label);
    window.setContinueVisible(withContinue);
    window.setJumpEnabled(false);
    // With a hook the window is never shown: the hook answers it, and its return value stands as
    // the window's result.
    return hook() ? hook()(window) : window.exec();
}

void TfrmCheckResult::showbeside(bool answerable) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (answerable && hook()) {
        hook()(*this);
        // The hook has already answered, so the window is deleted on a later turn of the event
        // loop instead of being shown.
        deleteLater();
        return;
    }
    setModal(false);
    // The lower part of the screen, so the form's place stays in sight above it.
    if (QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        // The title bar and borders are the window manager's; leave them room around the
        // window's own area, so the frame stays on the screen too.
        const int titlebar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const int border = 8;
        const QRect avail =
            screen->availableGeometry().adjusted(border, titlebar + border, -border, -border);
        // The width is at most 1060 and the height at most 320 or half the adjusted area, anchored
        // at its bottom-right corner. With a 1900 by 1000 area this gives 1060 by 320, placed 840
        // in from the area's left and 680 down from its top.
        const int w = std::min(1060, avail.width());
        const int h = std::min(320, avail.height() / 2);
        resize(w, h);
        move(avail.x() + avail.width() - w, avail.y() + avail.height() - h);
    }
    show();
    raise();
}
