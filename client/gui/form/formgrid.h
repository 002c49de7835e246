#pragma once
// The grids of the application form: one view class for every grid of the description, its
// delegate that builds the editors the description asks for and checks the value before it
// is committed, and the banded header. The view keeps a refused value in its cell (the row
// cannot be left before it is corrected or emptied), adds a row when the user types into an
// empty grid or moves down past the last row, and says "尚未填写信息" while it is empty.
#include "client/flows/form/gridmodel.h"

#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class TFormGrid;

// A header with a second row above the column captions for the bands of a banded grid.
class TBandHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TBandHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    bool banded() const;
    QString band(int logicalIndex) const;
};

class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridDelegate(TFormGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The text an editor holds.
    static QString editortext(QWidget* editor);
    // Puts text into an editor as if pasted (no key filter).
    static void pasteinto(QWidget* editor, const QString& text);
    // Checks the editor's value against its cell; a refused value is shown to the user and
    // false returned.
    bool acceptable(QWidget* editor) const;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    TFormGrid* grid_;
    mutable bool checking_ = false;
};

class TFormGrid : public QTableView {
    Q_OBJECT
public:
    TFormGrid(form::GridModel* model, QWidget* parent = nullptr);
    using QAbstractItemView::edit;

    form::GridModel* gridmodel() const { return model_; }
    // Selected display rows, ascending.
    std::vector<int> selectedrows() const;
    // Selects display rows and makes `focus` current (-1 keeps the current row).
    void selectrows(const std::vector<int>& rows, int focus);
    // Commits an open editor. False when its value was refused (the editor stays).
    bool commitediting();
    // The open editor, if any, and the cell it edits.
    QWidget* openeditor() const { return editor_; }
    QModelIndex editingindex() const { return editor_ ? QModelIndex(editorindex_) : QModelIndex(); }
    // Applies the category's column widths and visibility after the model's layout changed.
    void refreshcolumns();

signals:
    // The current list of the form should be this grid (it got the focus).
    void activated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    friend class TGridDelegate;
    int firsteditable(int row) const;
    form::GridModel* model_;
    TGridDelegate* delegate_;
    QPointer<QWidget> editor_;
    QPersistentModelIndex editorindex_;
    QWidget* refused_ = nullptr;
    int appended_ = -1; // a row added from the keyboard and not yet filled
};
