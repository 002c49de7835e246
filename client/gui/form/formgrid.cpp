/*
 * A banded header, an editing delegate and a table view cooperate over a form::GridModel.
 * createEditor records the open editor and its cell in the grid's editor_ and editorindex_.
 * acceptable checks that editor's text with the model's check, and the grid's commitData,
 * closeEditor and edit overrides use it to keep a refused editor open and to stop editing moving
 * to another cell. The delegate's event filter runs every key typed into the editor through
 * filterkey. The view appends a row when Down is pressed on the last row or a key is typed into an
 * empty grid, and removes that row later if it was left blank.
 */
#include "client/gui/form/formgrid.h"

#include "ui/port.h"
#include "ui/widgets/screenfit.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

using form::GridModel;

// ---- TBandHeader ----------------------------------------------------------------------------

TBandHeader::TBandHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setDefaultAlignment(Qt::AlignCenter);
}

QString TBandHeader::band(int logicalIndex) const {
    // The band text is the model's header data under BandRole; with no model it is empty, which
    // counts as no band.
    return model() ? model()->headerData(logicalIndex, Qt::Horizontal, GridModel::BandRole).toString()
                   : QString();
}

bool TBandHeader::banded() const {
    if (!model()) return false;
    for (int i = 0; i < count(); ++i)
        if (!isSectionHidden(i) && !band(i).isEmpty()) return true;
    return false;
}

QSize TBandHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    // The extra row is one text line plus 8 pixels, the same value paintSection uses as `top`; the
    // two must stay equal or the band row and the captions overlap.
    if (banded()) s.setHeight(s.height() + fontMetrics().height() + 8);
    return s;
}

void TBandHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const QString b = band(logicalIndex);
    // In a banded header, a section without a band is painted plain at full height, so its caption
    // spans both rows.
    if (!banded() || b.isEmpty()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const int top = fontMetrics().height() + 8;
    painter->save();
    // The caption goes in the lower part of the section, below the band row.
    QHeaderView::paintSection(painter, rect.adjusted(0, top, 0, 0), logicalIndex);
    painter->restore();
    // The band spans the neighbouring sections that carry the same band.
    int first = visualIndex(logicalIndex), last = first;
    // The walk goes outward over visual neighbours that are visible and carry the same band; with
    // visual sections 2, 3 and 4 in band "A", painting 3 gives first 2 and last 4.
    while (first > 0 && !isSectionHidden(this->logicalIndex(first - 1)) &&
           band(this->logicalIndex(first - 1)) == b)
        --first;
    while (last + 1 < count() && !isSectionHidden(this->logicalIndex(last + 1)) &&
           band(this->logicalIndex(last + 1)) == b)
        ++last;
    // Viewport positions make the band follow horizontal scrolling.
    const int x0 = sectionViewportPosition(this->logicalIndex(first));
    const int x1 = sectionViewportPosition(this->logicalIndex(last)) +
                   sectionSize(this->logicalIndex(last));
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = QRect(x0, rect.y(), x1 - x0, top);
    opt.text = b;
    opt.textAlignment = Qt::AlignCenter;
    opt.section = logicalIndex;
    opt.position = QStyleOptionHeader::Middle;
    painter->save();
    // Each section of a run draws the whole band rectangle clipped to its own width, so together
    // the sections draw one continuous band.
    painter->setClipRect(QRect(rect.x(), rect.y(), rect.width(), top));
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}

// ---- TGridDelegate --------------------------------------------------------------------------

TGridDelegate::TGridDelegate(TFormGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex& index) const {
    GridModel* m = grid_->model_;
    const form::ColumnDesc& c = m->column(index.column());
    const form::ItemList items = m->items(index);
    QWidget* editor = nullptr;
    // Whether a cell gets a drop-down, and its entries, comes from the model for that cell, not
    // from the column alone.
    if (items.combo) {
        auto* box = new QComboBox(parent);
        box->setEditable(items.freetext);
        // A typed value goes to the cell only, never into the list (a refused "20056" would).
        box->setInsertPolicy(QComboBox::NoInsert);
        // Only a fixed list gets the empty entry; in a free-text list the user clears the cell by
        // deleting its text.
        if (!items.freetext) box->addItem(QString()); // an empty choice clears the cell
        for (const std::string& item : items.items)
            box->addItem(QString::fromStdString(item));
        ui::fitpopup(box);
        // Keys typed into an editable drop-down reach its inner line edit, not the drop-down, so
        // the delegate filters that line edit as well.
        if (box->lineEdit()) box->lineEdit()->installEventFilter(const_cast<TGridDelegate*>(this));
        editor = box;
    } else if (c.editor == form::Editor::Memo) {
        auto* memo = new QPlainTextEdit(parent);
        // With Tab leaving the memo instead of inserting a tab character, Tab moves between cells
        // as in the other editors.
        memo->setTabChangesFocus(true);
        editor = memo;
    } else {
        editor = new QLineEdit(parent);
    }
    editor->setObjectName(QString::fromStdString("ed_" + c.field));
    // createEditor is const, so it records the editor and its cell through grid_, which lets
    // acceptable, commitData, closeEditor and edit find them.
    grid_->editor_ = editor;
    grid_->editorindex_ = index;
    return editor;
}

QString TGridDelegate::editortext(QWidget* editor) {
    if (auto* box = qobject_cast<QComboBox*>(editor)) return box->currentText();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) return memo->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
    return {};
}

void TGridDelegate::pasteinto(QWidget* editor, const QString& text) {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // An editable drop-down inserts at the cursor; a fixed one can only switch to an entry
        // that matches the text.
        if (box->lineEdit())
            box->lineEdit()->insert(text);
        else
            box->setCurrentText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->insertPlainText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->insert(text);
    }
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString t = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // A value not in the list shows only in an editable drop-down; a fixed one keeps the empty
        // entry it starts on.
        const int i = box->findText(t);
        if (i >= 0)
            box->setCurrentIndex(i);
        else if (box->isEditable())
            box->setEditText(t);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(t);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(t);
        // Selecting all makes the first typed key replace the value.
        line->selectAll();
    }
}

void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
    // No check here; the grid calls acceptable before this runs.
    model->setData(index, editortext(editor), Qt::EditRole);
}

void TGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
    QRect r = option.rect;
    // A memo gets four row heights, at least 90 pixels: a 24-pixel row gives 96, a 20-pixel row
    // gives 90.
    if (qobject_cast<QPlainTextEdit*>(editor)) r.setHeight(std::max(r.height() * 4, 90));
    editor->setGeometry(r);
}

bool TGridDelegate::acceptable(QWidget* editor) const {
    // While a warning is open any check counts as refused without being run, so no second warning
    // is shown.
    if (checking_) return false;
    // Editors other than the recorded one, or without a valid cell, pass unchecked.
    if (editor != grid_->editor_ || !grid_->editorindex_.isValid()) return true;
    const form::Verdict v =
        grid_->model_->check(grid_->editorindex_, editortext(editor).toStdString());
    // A refusal without a message passes, as it does in the field box.
    if (v.ok || v.message.empty()) return true;
    checking_ = true;
    ui::port().warn(v.message);
    checking_ = false;
    editor->setFocus();
    // Only a line edit gets its text selected; drop-downs and memos just get the focus back.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
    return false;
}

bool TGridDelegate::eventFilter(QObject* object, QEvent* event) {
    QWidget* editor = qobject_cast<QWidget*>(object);
    // The line of an editable drop-down reports for the drop-down.
    if (editor && qobject_cast<QComboBox*>(editor->parentWidget()) &&
        editor->parentWidget() == grid_->editor_)
        editor = editor->parentWidget();
    if (event->type() == QEvent::KeyPress && editor == grid_->editor_ &&
        grid_->editorindex_.isValid()) {
        auto* key = static_cast<QKeyEvent*>(event);
        form::KeyPress press;
        if (key->key() == Qt::Key_Backspace) {
            press.kind = form::KeyPress::Backspace;
        } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            press.kind = form::KeyPress::Enter;
        } else if (key->matches(QKeySequence::Copy)) {
            press.kind = form::KeyPress::Copy;
        } else if (key->matches(QKeySequence::Paste)) {
            press.kind = form::KeyPress::Paste;
        } else if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
            press.kind = form::KeyPress::Character;
            press.text = key->text().toStdString();
        } else {
            press.kind = form::KeyPress::Other;
        }
        // The filter rules come from the grid's description and the kind of the edited column.
        const int column = grid_->editorindex_.column();
        const form::KeyResult r =
            form::filterkey(grid_->model_->desc().filter, grid_->model_->kind(column), press);
        if (r.action == form::KeyResult::Drop) return true;
        if (r.action == form::KeyResult::Replace) {
            pasteinto(editor, QString::fromStdString(r.text));
            return true;
        }
        // The inner line edit of a drop-down does not get the base delegate handling, so Return,
        // Enter and Tab commit and close here: Tab asks for the next cell, Enter for none;
        // commitData may still refuse.
        if (object != editor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                 key->key() == Qt::Key_Tab)) {
            emit commitData(editor);
            emit closeEditor(editor, key->key() == Qt::Key_Tab ? EditNextItem : NoHint);
            return true;
        }
    }
    // Events of the inner line edit are left to it; only the editor itself gets the base handling
    // of Tab, Escape and focus loss.
    if (object != editor) return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---- TFormGrid ------------------------------------------------------------------------------

TFormGrid::TFormGrid(GridModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    setObjectName(QString::fromStdString(model->desc().view));
    setHorizontalHeader(new TBandHeader(this));
    setModel(model);
    delegate_ = new TGridDelegate(this);
    setItemDelegate(delegate_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(24);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    // Widths and height are fitted again after every model reset.
    connect(model, &QAbstractItemModel::modelReset, this, &TFormGrid::refreshcolumns);
    refreshcolumns();
}

void TFormGrid::refreshcolumns() {
    for (int i = 0; i < model_->columnCount(); ++i)
        setColumnWidth(i, std::max(model_->column(i).pixels, horizontalHeader()->sectionSizeHint(i)));
    horizontalHeader()->updateGeometry();
    if (!model_->desc().canappend) {
        // A table of fixed rows takes the height its rows need.
        const int rows = std::max(model_->rowCount(), 3);
        setFixedHeight(horizontalHeader()->sizeHint().height() +
                       rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth() +
                       horizontalScrollBar()->sizeHint().height());
    }
}

std::vector<int> TFormGrid::selectedrows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormGrid::selectrows(const std::vector<int>& rows, int focus) {
    QItemSelectionModel* sel = selectionModel();
    if (!sel) return;
    // With a focus row the first editable column of that row becomes current; otherwise the
    // current column stays, taken as 0 when there is none.
    const int column = focus >= 0 ? firsteditable(focus) : std::max(currentIndex().column(), 0);
    if (focus >= 0 && focus < model_->rowCount())
        sel->setCurrentIndex(model_->index(focus, column), QItemSelectionModel::NoUpdate);
    sel->clearSelection();
    for (int r : rows)
        if (r >= 0 && r < model_->rowCount())
            sel->select(model_->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int TFormGrid::firsteditable(int row) const {
    for (int c = 0; c < model_->columnCount(); ++c)
        if (model_->flags(model_->index(row, c)) & Qt::ItemIsEditable) return c;
    // A row with no editable column yields column 0.
    return 0;
}

bool TFormGrid::commitediting() {
    if (!editor_) return true;
    QWidget* editor = editor_;
    // On refusal the editor stays open with the focus and the warning already shown.
    if (!delegate_->acceptable(editor)) return false;
    QTableView::commitData(editor);
    // The qualified base calls skip this class's overrides, so editor_ is cleared here by hand.
    editor_ = nullptr;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void TFormGrid::commitData(QWidget* editor) {
    // Only the recorded editor is checked; a refusal is remembered so that the closeEditor sent
    // right after it, as on Tab or focus loss, is ignored.
    if (editor == editor_ && !delegate_->acceptable(editor)) {
        refused_ = editor;
        return;
    }
    QTableView::commitData(editor);
}

void TFormGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // RevertModelCache (Escape) still closes a refused editor, dropping the typed value.
    if (editor == refused_ && hint != QAbstractItemDelegate::RevertModelCache) {
        // The refused value stays in its cell until it is corrected or emptied.
        refused_ = nullptr;
        const QPersistentModelIndex back = editorindex_;
        // Deferred so the view first finishes moving the current cell, as on Tab, before it is
        // moved back; the persistent index stays right if rows change meanwhile.
        QTimer::singleShot(0, this, [this, back, editor] {
            if (back.isValid() && currentIndex() != back)
                selectionModel()->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
            // The focus returns only if the same editor is still the open one.
            if (editor_ == editor) editor->setFocus();
        });
        return;
    }
    refused_ = nullptr;
    if (editor == editor_) editor_ = nullptr;
    QTableView::closeEditor(editor, hint);
}

bool TFormGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // While an editor is open, a click or key on another cell does not open a second editor.
    if (editor_ && editorindex_ != index) return false; // a refused value is still open
    return QTableView::edit(index, trigger, event);
}

void TFormGrid::keyPressEvent(QKeyEvent* event) {
    const bool editing = state() == QAbstractItemView::EditingState;
    // When appendrow returns a negative row no row is added, but the key is still swallowed.
    if (!editing && event->key() == Qt::Key_Down && model_->rowCount() > 0 &&
        currentIndex().row() == model_->rowCount() - 1 && event->modifiers() == Qt::NoModifier) {
        const int column = currentIndex().column();
        const int row = model_->appendrow();
        if (row >= 0) {
            // The row is remembered so it can be removed if it is left without a value.
            appended_ = row;
            setCurrentIndex(model_->index(row, std::max(column, 0)));
        }
        return;
    }
    // A printable key without Ctrl in an empty grid creates the first row and opens its first
    // editable cell; passing the event makes that key the editor's first character.
    if (!editing && model_->rowCount() == 0 && !event->text().isEmpty() &&
        event->text().at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
        const int row = model_->appendrow();
        if (row < 0) return;
        appended_ = row;
        const QModelIndex i = model_->index(row, firsteditable(row));
        setCurrentIndex(i);
        edit(i, QAbstractItemView::AnyKeyPressed, event);
        return;
    }
    QTableView::keyPressEvent(event);
}

void TFormGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Checked only when the appended row is left for another row with no editor open.
    if (appended_ >= 0 && previous.isValid() && previous.row() == appended_ &&
        current.row() != appended_ && !editor_) {
        const int blank = appended_;
        // Cleared before the timer so one row is removed at most once.
        appended_ = -1;
        // A row added from the keyboard and left without a value goes again.
        QTimer::singleShot(0, this, [this, blank, column = current.column(), row = current.row()] {
            // The row is tested again when the timer runs and stays if it got a value meanwhile.
            if (!model_->rowblank(blank)) return;
            model_->removerow(blank);
            // Rows below the removed one move up by one: blank row 5 and target 7 give 6, target 2
            // stays 2.
            const int target = row > blank ? row - 1 : row;
            if (target >= 0 && target < model_->rowCount())
                setCurrentIndex(model_->index(target, std::max(column, 0)));
        });
    }
}

void TFormGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // Every focus gain emits activated, even when the grid is already the current list.
    emit activated();
}

void TFormGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // The placeholder is drawn on the viewport after the base painting, and only while the grid
    // has no rows.
    if (model_->rowCount() > 0) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect(), Qt::AlignCenter, QString::fromUtf8("尚未填写信息"));
}
