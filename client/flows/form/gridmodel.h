#pragma once
// The one grid binding of the application form: a table model over a live query with cached
// updates, serving any grid of the form description. It owns the display order (ascending
// order number, else the query's order), fills the calculated columns, checks every value
// committed to a cell (the column's type and width, then the cell's validator) before it is
// written, applies the field-change rules, stamps the application key (and direction or
// person) on every new row - rows added by the row bar and rows made by typing into an empty
// grid or moving past the last row alike - and reports every change so the form can raise
// its modified flag. QtCore only; the window's delegate builds the editors.
#include "client/flows/form/cellcheck.h"
#include "client/flows/form/formdesc.h"
#include "client/flows/form/formlayout.h"
#include "client/flows/form/rowops.h"

#include <QAbstractTableModel>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sql {
class Query;
}

namespace form {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beyond Qt's.
    enum Role {
        BandRole = Qt::UserRole + 1, // header: the column's band caption
        FieldRole,                   // header: the column's field name
    };

    explicit GridModel(const GridDesc& desc, QObject* parent = nullptr);

    const GridDesc& desc() const { return desc_; }

    // Binds the model to its query (not owned; nullptr shows nothing) and to the list the row
    // operations act on. The list's query is this query.
    void setquery(sql::Query* q);
    sql::Query* query() const { return query_; }
    void setlist(const RowList& list) { list_ = list; }
    RowList& list() { return list_; }
    // The most rows the list may hold (getmaxrecords); -1 when unlimited.
    void setmaxrecords(int max) { maxrecords_ = max; }
    int maxrecords() const { return maxrecords_; }

    // Re-reads the rows of the query in display order; call it after the query was changed
    // behind the model (row operations). An unnumbered list keeps the order in which its rows
    // were placed; reopened() forgets it (the query was read again from the file).
    void reload();
    void reopened();
    // An unnumbered list: the rows of these record numbers left the query (later record
    // numbers moved down), or the row `recno` was placed directly below `after` (0: at the end).
    void rowsremoved(const std::vector<int>& recnos);
    void rowplaced(int recno, int after);

    // The category's columns and captions.
    void setlayout(const FormLayout& layout);

    // What the rules need: the first-level discipline "code-name", the code names of
    // professional titles, the drop-down items of a cell, and "today" (tests fix it).
    void setfirstlevel(std::string item) { firstlevel_ = std::move(item); }
    void setcodenames(const CodeNames* titles) { titles_ = titles; }
    const CodeNames* codenames() const { return titles_; }
    using ItemsFn = std::function<ItemList(const ColumnDesc&, const RowValues&)>;
    void setitemsource(ItemsFn fn) { items_ = std::move(fn); }
    void settoday(std::optional<Date> today) { today_ = today; }
    // The date the validators judge by.
    Date checkdate() const;

    // A change to a column that acts on other rows of the list (the leader tick): called after
    // the row was posted with the record number, the field and the stored value.
    using RowHook = std::function<void(int recno, const std::string& field, const std::string& value)>;
    void setrowhook(RowHook hook) { rowhook_ = std::move(hook); }

    // ---- columns and rows ----------------------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes a value typed into a cell. False when the value is refused (nothing written);
    // check() gives the reason.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    const ColumnDesc& column(int section) const;
    // How the key filters and the committed-value check see a shown column.
    ColumnKind kind(int section) const;
    int section(std::string_view field) const; // -1 when the column is not shown
    int recno(int row) const;                  // record number in the query of a display row
    int row(int recno) const;                  // display row of a record number, -1 when none
    // The text a cell shows (calculated columns included).
    std::string text(int row, int section) const;
    // The row's values by field name, as text.
    RowValues rowvalues(int row) const;
    ItemList items(const QModelIndex& index) const;
    // The drop-down of a column that does not depend on the row (nothing from the row).
    ItemList items(const ColumnDesc& c) const;
    ItemList items(const ColumnDesc& c, const RowValues& row) const;

    // What committing `text` to the cell would do: refused with a message, or accepted with
    // the value to store.
    Verdict check(const QModelIndex& index, const std::string& text) const;

    // ---- new rows -------------------------------------------------------------------------
    // Adds a row at the end of the list (a new number on a numbered list, a random xh on
    // page Ⅰ) carrying the key and owner. Returns its display row, or -1 when the list is at
    // its limit (the message has been shown) or cannot take rows.
    int appendrow();
    // True when the row holds nothing but its key, owner and order number.
    bool rowblank(int row) const;
    // Drops a row that was added but never filled.
    void removerow(int row);
    // Rows were appended to the query behind the model (the import): shows them and reports
    // the change.
    void rowsappended();

signals:
    // Something was written into the query (a cell, a new or removed row).
    void modified();

private:
    void writecell(int row, const ColumnDesc& c, const std::string& stored);
    int fieldindex(const std::string& field) const;

    GridDesc desc_;
    sql::Query* query_ = nullptr;
    RowList list_;
    int maxrecords_ = -1;
    std::vector<const ColumnDesc*> shown_;       // visible columns, in order
    std::vector<std::string> captions_;          // their captions
    std::vector<int> recnos_;                    // display order
    std::vector<std::vector<sql::Value>> rows_;  // the query's values, by display row
    std::vector<std::string> fieldnames_;        // the query's field names (upper case)
    std::string firstlevel_;
    const CodeNames* titles_ = nullptr;
    ItemsFn items_;
    std::optional<Date> today_;
    RowHook rowhook_;
};

// A number as the grids show it: a whole number without decimals, otherwise plainly.
std::string displaynumber(const sql::Value& v);

} // namespace form
