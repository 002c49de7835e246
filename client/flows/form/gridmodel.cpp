/*
 * Presents one grid of the form description as a Qt table over a sql::Query, caching each row's
 * values in rows_ in the display order held by recnos_. setlayout() picks the shown columns and
 * captions, setquery() binds the query, and reload() rebuilds both caches from it. The row
 * operations adjust recnos_ and then reload. An edit passes through flags(), setData(), check()
 * and writecell(), after which every cached row is read again, since change rules and the row hook
 * can alter other cells. Reading rows moves the query's cursor.
 */
#include "client/flows/form/gridmodel.h"

#include "common/ubasefuncation.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace form {

namespace {

// Null and any other alternative give an empty string. Doubles go through displaynumber, so
// trailing zeros never show.
std::string valuetext(const sql::Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (std::holds_alternative<double>(v)) return displaynumber(v);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Memo cells show only their first line, marked with " …" when more follows; a text without CR or
// LF is returned whole.
std::string firstline(const std::string& s) {
    const auto cut = s.find_first_of("\r\n");
    return cut == std::string::npos ? s : s.substr(0, cut) + " …";
}

} // namespace

std::string displaynumber(const sql::Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) {
        // Whole values below 1e15 in magnitude print without decimals and stay inside the range of
        // long long. Otherwise six decimals are printed, then trailing zeros and a bare point are
        // stripped: 2.5 gives "2.500000" and then "2.5", and 0.0000001 prints as "0.000000" and
        // ends as "0".
        if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 1e15)
            return std::to_string(static_cast<long long>(*d));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", *d);
        std::string s = buf;
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
    return valuetext(v);
}

GridModel::GridModel(const GridDesc& desc, QObject* parent)
    : QAbstractTableModel(parent), desc_(desc) {
    // Starts with the column set of code "10", so the model has columns before a category's layout
    // is applied.
    setlayout(getlayout("10"));
}

void GridModel::setquery(sql::Query* q) {
    query_ = q;
    list_.query = q;
    // Clearing the caches before reload() leaves no previous order, so an unnumbered query is
    // listed in record order.
    beginResetModel();
    recnos_.clear();
    rows_.clear();
    endResetModel();
    reload();
}

void GridModel::setlayout(const FormLayout& layout) {
    beginResetModel();
    shown_.clear();
    captions_.clear();
    for (const ColumnDesc& c : desc_.columns) {
        if (!layout.columnvisible(desc_.view, c.field)) continue;
        shown_.push_back(&c);
        captions_.push_back(layout.columncaption(desc_.view, c.field));
    }
    endResetModel();
}

int GridModel::fieldindex(const std::string& field) const {
    const std::string u = text::upper(field);
    for (std::size_t i = 0; i < fieldnames_.size(); ++i)
        if (fieldnames_[i] == u) return static_cast<int>(i);
    return -1;
}

void GridModel::reload() {
    beginResetModel();
    // The old order is kept only so unnumbered lists can carry it over below.
    const std::vector<int> previous = recnos_;
    const std::size_t previousrows = rows_.size();
    recnos_.clear();
    rows_.clear();
    fieldnames_.clear();
    if (query_ && query_->isOpen()) {
        for (int i = 0; i < query_->fieldCount(); ++i)
            fieldnames_.push_back(text::upper(query_->field(i).name()));
        const TableInfo* t = tableinfo(desc_.table);
        // Tables with a random xh are never sorted by their order column, even when one is set.
        const std::string order = t && !t->randomxh ? t->ordercolumn : "";
        if (!order.empty() && query_->findField(order)) {
            recnos_ = displayorder(*query_, order);
        } else {
            // Unnumbered lists keep the order in which rows were placed; rows the query
            // gained since are shown at the end.
            const int n = query_->recordCount();
            // The previous order is reused only when it matched the cached rows and every record
            // number still exists, numbers being 1-based. Example: previous {3,1,2} with 4 records
            // gives {3,1,2,4}. If any number exceeds the count, the list falls back to 1..n.
            bool keep = previous.size() == previousrows && static_cast<int>(previous.size()) <= n;
            for (int r : previous)
                keep = keep && r >= 1 && r <= n;
            if (keep) recnos_ = previous;
            for (int r = 1; r <= n; ++r)
                if (std::find(recnos_.begin(), recnos_.end(), r) == recnos_.end())
                    recnos_.push_back(r);
        }
        for (int r : recnos_) {
            // Each row is read by moving the query's cursor to it, which leaves the cursor on the
            // last row read.
            query_->moveTo(r);
            std::vector<sql::Value> values;
            values.reserve(fieldnames_.size());
            for (int i = 0; i < query_->fieldCount(); ++i)
                values.push_back(query_->field(i).value());
            rows_.push_back(std::move(values));
        }
    }
    endResetModel();
}

void GridModel::reopened() {
    // Forgets the placed order so reload() starts again from record order.
    recnos_.clear();
    rows_.clear();
    reload();
}

void GridModel::rowsremoved(const std::vector<int>& recnos) {
    std::vector<int> order;
    for (int r : recnos_) {
        if (std::find(recnos.begin(), recnos.end(), r) != recnos.end()) continue;
        // Record numbers above removed ones shift down by how many were removed below them.
        // Example: order {4,1,3,2} with 2 removed gives {3,1,2}.
        const long below = std::count_if(recnos.begin(), recnos.end(), [r](int d) { return d < r; });
        order.push_back(r - static_cast<int>(below));
    }
    recnos_ = order;
    // rows_ is given the same size as recnos_ so reload() accepts the adjusted order as the
    // previous one.
    rows_.assign(recnos_.size(), {});
    reload();
}

void GridModel::rowplaced(int recno, int after) {
    auto it = std::find(recnos_.begin(), recnos_.end(), recno);
    // An unknown record number leaves the order untouched.
    if (it == recnos_.end()) return;
    recnos_.erase(it);
    auto anchor = std::find(recnos_.begin(), recnos_.end(), after);
    // When `after` is not in the list, 0 included, the row goes to the end. Example: {1,2,3,4}
    // with rowplaced(4, 1) gives {1,4,2,3}. Numbered lists ignore this, because reload() sorts
    // them by their order column.
    recnos_.insert(anchor == recnos_.end() ? recnos_.end() : anchor + 1, recno);
    reload();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

const ColumnDesc& GridModel::column(int section) const {
    // at() throws on a section outside the shown columns.
    return *shown_.at(static_cast<std::size_t>(section));
}

ColumnKind GridModel::kind(int section) const {
    const ColumnDesc& c = column(section);
    if (c.editor == Editor::Memo) return ColumnKind::Memo;
    const sql::Field* f = query_ ? query_->findField(c.field) : nullptr;
    // Without a matching query field the type is taken from the editor: Number columns count as
    // integers, all others as strings.
    return columnkind(c.field, f ? f->dataType()
                                 : (c.editor == Editor::Number ? sql::FieldType::Integer
                                                               : sql::FieldType::String));
}

int GridModel::section(std::string_view field) const {
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (text::iequals(shown_[i]->field, field)) return static_cast<int>(i);
    return -1;
}

int GridModel::recno(int row) const {
    return row >= 0 && row < static_cast<int>(recnos_.size()) ? recnos_[static_cast<std::size_t>(row)]
                                                              : 0;
}

int GridModel::row(int recno) const {
    auto it = std::find(recnos_.begin(), recnos_.end(), recno);
    return it == recnos_.end() ? -1 : static_cast<int>(it - recnos_.begin());
}

RowValues GridModel::rowvalues(int row) const {
    // A row outside the cache gives a function that answers an empty string for every field.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return [](std::string_view) { return std::string(); };
    std::vector<sql::Value> values = rows_[static_cast<std::size_t>(row)];
    std::vector<std::string> names = fieldnames_;
    // The closure holds its own copies of the values and names, so it stays valid after the model
    // reloads. Field names compare in upper case, which makes lookups case-insensitive.
    return [values = std::move(values), names = std::move(names)](std::string_view field) {
        const std::string u = text::upper(field);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == u) return valuetext(values[i]);
        return std::string();
    };
}

std::string GridModel::text(int row, int section) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || section < 0 ||
        section >= static_cast<int>(shown_.size()))
        return {};
    const ColumnDesc& c = *shown_[static_cast<std::size_t>(section)];
    // Lookup columns are computed too. A calculated column without a matching entry in
    // calculatedcolumns shows nothing.
    if (c.calculated || c.editor == Editor::Lookup) {
        for (const CalculatedColumn& calc : calculatedcolumns(desc_.table))
            if (text::iequals(calc.name, c.field)) return calculate(calc.calc, rowvalues(row), titles_);
        return {};
    }
    const int i = fieldindex(c.field);
    if (i < 0) return {};
    const sql::Value& v = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(i)];
    return c.editor == Editor::Number ? displaynumber(v) : valuetext(v);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const ColumnDesc& c = column(index.column());
    const std::string t = text(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (c.editor == Editor::Check) return {};
        return qs(c.editor == Editor::Memo ? firstline(t) : t);
    case Qt::EditRole:
        return qs(t);
    case Qt::CheckStateRole:
        if (c.editor != Editor::Check) return {};
        // An empty text or "0" is unchecked; any other text is checked.
        return t.empty() || t == "0" ? Qt::Unchecked : Qt::Checked;
    case Qt::ToolTipRole:
        if (c.editor == Editor::Memo && !t.empty()) return qs(t);
        return {};
    case Qt::TextAlignmentRole:
        if (c.editor == Editor::Number) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(shown_.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    const ColumnDesc& c = *shown_[static_cast<std::size_t>(section)];
    switch (role) {
    case Qt::DisplayRole: {
        QString caption = qs(captions_[static_cast<std::size_t>(section)]);
        // Captions mark line breaks with CR; the header shows each one as a newline.
        caption.replace(QLatin1String("\r"), QLatin1String("\n"));
        return caption;
    }
    case BandRole:
        return qs(c.band);
    case FieldRole:
        return qs(c.field);
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const ColumnDesc& c = column(index.column());
    const bool live = query_ && query_->canModify();
    bool editable = live && !c.readonly && !c.calculated;
    // The column's editablewhen rule can still deny editing for a row, judged on that row's
    // values.
    if (editable && c.editablewhen) editable = c.editablewhen(rowvalues(index.row()));
    // Check columns take edits only through the check box, never through a text editor.
    if (editable) f |= (c.editor == Editor::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
    return f;
}

ItemList GridModel::items(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return items(column(index.column()), rowvalues(index.row()));
}

ItemList GridModel::items(const ColumnDesc& c) const {
    return items(c, [](std::string_view) { return std::string(); });
}

ItemList GridModel::items(const ColumnDesc& c, const RowValues& row) const {
    // An installed item source replaces the description's items for every column.
    if (items_) return items_(c, row);
    ItemList l;
    l.combo = c.editor == Editor::Combo || c.editor == Editor::Lookup;
    l.freetext = c.freetext;
    l.items = c.items;
    return l;
}

Date GridModel::checkdate() const {
    return today_ ? *today_ : today();
}

Verdict GridModel::check(const QModelIndex& index, const std::string& input) const {
    // Without a query the input is refused, with empty texts.
    if (!index.isValid() || !query_) return {false, "", ""};
    const ColumnDesc& c = column(index.column());
    const RowValues row = rowvalues(index.row());
    // Only combos that allow no free text get their items passed, so only their inputs are held
    // against a list.
    const bool listed = c.editor == Editor::Combo && !c.freetext;
    return checkcell({desc_, c, query_->findField(c.field), listed ? items(c, row) : ItemList{}, titles_,
                      checkdate()},
                     input, row);
}

void GridModel::writecell(int row, const ColumnDesc& c, const std::string& stored) {
    sql::Query& q = *query_;
    const int rec = recno(row);
    q.moveTo(rec);
    q.edit();
    // A Lookup column stores into its lookup field rather than its own field.
    const std::string target = c.editor == Editor::Lookup ? c.lookupfield : c.field;
    q.fieldByName(target).setValue(storedvalue(q.findField(target), stored));
    // Fields set by the column's change rule are written in the same edit; fields the query lacks
    // are skipped.
    for (const FieldSet& s : changedfields(c.change, stored, firstlevel_))
        if (sql::Field* f = q.findField(s.field)) f->setValue(storedvalue(f, s.value));
    if (q.state() == sql::Query::State::Insert) {
        // A row the query made on its own (an edit of an empty set) carries the key too.
        stampkey(q, list_.key);
        if (list_.fxnm) q.fieldByName("fxnm").setAsInteger(*list_.fxnm);
        if (list_.dtrnm) q.fieldByName("dtrnm").setAsInteger(*list_.dtrnm);
    }
    q.post();
    // recNo() is read after post(), so the hook gets the record's number as it stands once posted.
    if (rowhook_) rowhook_(q.recNo(), target, stored);
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Going through flags() refuses read-only, calculated and rule-denied cells here as well.
    if (!index.isValid() || !query_ || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    std::string input;
    if (role == Qt::CheckStateRole)
        input = value.toInt() == Qt::Checked ? "1" : "0";
    else if (role == Qt::EditRole)
        input = value.toString().toStdString();
    else
        return false;
    const Verdict v = check(index, input);
    if (!v.ok) return false;
    const ColumnDesc& c = column(index.column());
    // An unchanged value is skipped only when nothing else would be written, because change rules
    // and lookups set other fields even for the same text.
    if (text(index.row(), index.column()) == v.value && c.change == ChangeRule::None &&
        c.editor != Editor::Lookup)
        return true; // unchanged: nothing written, nothing modified
    try {
        writecell(index.row(), c, v.value);
    } catch (const std::exception& e) {
        writelog(desc_.view + " " + c.field + ": " + e.what());
        // cancel() discards the pending edit left by writecell.
        query_->cancel();
        return false;
    }
    // Change rules and list-wide hooks may have touched other cells and rows.
    const int keep = index.row();
    // All cached rows are refreshed rather than only the edited one. The cursor then returns to
    // the edited row.
    for (std::size_t r = 0; r < recnos_.size(); ++r) {
        query_->moveTo(recnos_[r]);
        for (int i = 0; i < query_->fieldCount(); ++i)
            rows_[r][static_cast<std::size_t>(i)] = query_->field(i).value();
    }
    query_->moveTo(recno(keep));
    emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
    emit modified();
    return true;
}

int GridModel::appendrow() {
    if (!query_ || !query_->canModify() || !desc_.canappend) return -1;
    const int last = recnos_.empty() ? 0 : recnos_.back();
    RowOpResult r;
    try {
        // A negative maximum means unlimited and is passed as 1 << 30. The last record in display
        // order is passed so the new row can follow it.
        r = insertrow(list_, maxrecords_ < 0 ? 1 << 30 : maxrecords_, {}, last);
    } catch (const std::exception& e) {
        writelog(desc_.view + " append: " + std::string(e.what()));
        return -1;
    }
    if (!r.changed) return -1;
    reload();
    // A nonzero placeafter puts the new row under that record in an unnumbered list.
    if (r.placeafter) rowplaced(r.focus, r.placeafter);
    emit modified();
    // Returns -1 when the new record is not among the displayed rows.
    return row(r.focus);
}

bool GridModel::rowblank(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    // These key and owner fields, XH and the list's order column (xh when none is set) never count
    // as content.
    static const char* kIgnored[] = {"XMBH", "XXDM", "YJXKM", "EJXKM", "SQLBM", "FXNM", "DTRNM"};
    const std::string order = text::upper(list_.ordercolumn.empty() ? "xh" : list_.ordercolumn);
    for (std::size_t i = 0; i < fieldnames_.size(); ++i) {
        const std::string& name = fieldnames_[i];
        if (name == order || name == "XH" ||
            std::any_of(std::begin(kIgnored), std::end(kIgnored),
                        [&](const char* k) { return name == k; }))
            continue;
        const std::string t = text::trim(valuetext(rows_[static_cast<std::size_t>(row)][i]));
        // A zero counts as empty, so a row whose numbers are all 0 is still blank; rows outside
        // the cache are never blank.
        if (!t.empty() && t != "0") return false;
    }
    return true;
}

void GridModel::rowsappended() {
    reload();
    emit modified();
}

void GridModel::removerow(int row) {
    if (!query_ || row < 0 || row >= static_cast<int>(recnos_.size())) return;
    const int rec = recnos_[static_cast<std::size_t>(row)];
    try {
        query_->moveTo(rec);
        query_->deleteRecord();
    } catch (const std::exception& e) {
        writelog(desc_.view + " remove: " + std::string(e.what()));
        // A failed delete is logged and the model is left as it was.
        return;
    }
    // Records after the deleted one shift down by one through rowsremoved.
    rowsremoved({rec});
}

} // namespace form
