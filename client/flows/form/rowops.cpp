/*
 * Carries out the row bar's insert, delete and move on a query, naming rows by 1-based record
 * number and ordering them with displayorder(). Each operation posts a pending edit first and
 * reads and writes the order column through numberat() and setnumber(), both of which move the
 * query's cursor. New rows go through appendrow(), which stamps the key and owner numbers. Insert
 * and delete log and show their failures instead of throwing.
 */
#include "client/flows/form/rowops.h"

#include "common/ubasefuncation.h"
#include "sql/query.h"
#include "ui/port.h"

#include <algorithm>
#include <random>
#include <set>

namespace form {

namespace {

const char* kAtLimit = "已填条目数已经达到本表限额，无法添加新的条目。";

long long numberat(sql::Query& q, int rec, std::string_view column) {
    q.moveTo(rec);
    sql::Field* f = q.findField(std::string(column));
    if (!f) throw sql::Error("Field '" + std::string(column) + "' not found.");
    return f->asInteger();
}

void setnumber(sql::Query& q, int rec, std::string_view column, long long value) {
    q.moveTo(rec);
    q.edit();
    q.fieldByName(std::string(column)).setAsInteger(value);
    q.post();
}

// Only a row in Edit or Insert state is posted, so on a browsing query this does nothing.
void postpending(sql::Query& q) {
    if (q.state() == sql::Query::State::Edit || q.state() == sql::Query::State::Insert) q.post();
}

// Appends a row carrying the key, the owner numbers and `order` in the order column.
int appendrow(RowList& list, std::optional<long long> order) {
    sql::Query& q = *list.query;
    q.append();
    stampkey(q, list.key);
    if (list.fxnm)
        if (sql::Field* f = q.findField("fxnm")) f->setAsInteger(*list.fxnm);
    if (list.dtrnm)
        if (sql::Field* f = q.findField("dtrnm")) f->setAsInteger(*list.dtrnm);
    if (order) q.fieldByName(list.ordercolumn.empty() ? "xh" : list.ordercolumn).setAsInteger(*order);
    q.post();
    // The record count after posting is taken as the new row's record number.
    return q.recordCount();
}

} // namespace

RowList rowlist(sql::Query& q, const TableInfo& table, const AppKey& key,
                std::optional<long long> fxnm, std::optional<long long> dtrnm) {
    RowList l;
    l.query = &q;
    l.table = table.name;
    l.numbered = table.numbered;
    l.ordercolumn = table.numbered ? table.ordercolumn : "";
    l.randomxh = table.randomxh;
    l.key = key;
    if (table.owner == Owner::Direction) l.fxnm = fxnm;
    if (table.owner == Owner::Person) l.dtrnm = dtrnm;
    return l;
}

int randomxh() {
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 9999)(engine);
}

std::vector<int> displayorder(sql::Query& q, std::string_view ordercolumn) {
    const int n = q.recordCount();
    std::vector<int> recs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        recs[static_cast<std::size_t>(i)] = i + 1;
    if (ordercolumn.empty() || n == 0) return recs;
    // Reading the keys moves the cursor, so the current record is kept here and restored after
    // sorting.
    const int keep = q.recNo();
    std::vector<long long> keys(static_cast<std::size_t>(n) + 1);
    for (int r = 1; r <= n; ++r)
        keys[static_cast<std::size_t>(r)] = numberat(q, r, ordercolumn);
    std::stable_sort(recs.begin(), recs.end(), [&](int a, int b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    q.moveTo(keep);
    return recs;
}

bool rearrangexh(sql::Query& q, std::string_view ordercolumn) {
    postpending(q);
    bool changed = false;
    // The order is taken once, before any edit. Example: records holding 5, 2, 9 give the display
    // order records 2, 1, 3, which then get 1, 2, 3, so all three are edited.
    std::vector<int> order = displayorder(q, ordercolumn);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const long long want = static_cast<long long>(i) + 1;
        if (numberat(q, order[i], ordercolumn) != want) {
            setnumber(q, order[i], ordercolumn, want);
            changed = true;
        }
    }
    return changed;
}

RowOpResult insertrow(RowList& list, int maxrecords, const std::vector<int>& selected, int current,
                      const RandomXh& random) {
    RowOpResult r;
    sql::Query& q = *list.query;
    try {
        postpending(q);
    } catch (const std::exception&) {
        // A row that cannot be posted stays in its editor; the new row goes in regardless.
    }
    // The limit is checked after the attempt to post, so a pending row that was posted counts
    // toward it.
    if (q.recordCount() >= maxrecords) {
        ui::port().inform(kAtLimit);
        return r;
    }
    try {
        if (!list.numbered) {
            std::optional<long long> xh;
            if (list.randomxh) xh = random ? random() : randomxh();
            r.focus = appendrow(list, xh);
            // placeafter is set only for an existing current record below the new one; otherwise
            // the row stays at the end.
            if (current >= 1 && current < r.focus) r.placeafter = current;
        } else if (q.isEmpty()) {
            r.focus = appendrow(list, 1);
        } else if (selected.size() > 1) {
            ui::port().inform("请选择要添加条目的位置！");
            return r;
        } else if (selected.size() == 1) {
            const std::vector<int> order = displayorder(q, list.ordercolumn);
            auto at = std::find(order.begin(), order.end(), selected.front());
            if (at == order.end()) return r;
            // Example: numbers 1, 2, 3 with the row holding 2 selected: the new row takes 3 and
            // the row that held 3 moves to 4.
            const long long xh = numberat(q, *at, list.ordercolumn) + 1;
            for (auto it = at + 1; it != order.end(); ++it)
                setnumber(q, *it, list.ordercolumn, numberat(q, *it, list.ordercolumn) + 1);
            r.focus = appendrow(list, xh);
        } else {
            r.focus = appendrow(list, q.recordCount() + 1);
        }
    } catch (const std::exception& e) {
        writelog("insert " + list.table + ": " + e.what());
        ui::port().error(sql::userMessage(e.what()));
        return r;
    }
    r.changed = true;
    r.selected = {r.focus};
    q.moveTo(r.focus);
    return r;
}

RowOpResult deleterows(RowList& list, const std::vector<int>& selected) {
    RowOpResult r;
    sql::Query& q = *list.query;
    if (selected.empty()) {
        ui::port().inform("请先选中需要删除的条目，再点击删除按钮。");
        return r;
    }
    if (!ui::port().askYesNo("是否删除本表中选中的条目?")) return r;
    try {
        postpending(q);
        // A set drops duplicate record numbers, and out-of-range ones are skipped, so each row is
        // deleted once.
        std::set<int> doomed;
        for (int rec : selected)
            if (rec >= 1 && rec <= q.recordCount()) doomed.insert(rec);
        if (doomed.empty()) return r;
        // The highest deleted number is read before deleting, while those rows still exist.
        long long highest = 0;
        if (list.numbered)
            for (int rec : doomed)
                highest = std::max(highest, numberat(q, rec, list.ordercolumn));
        // Deleting from the highest record number down keeps the lower record numbers still to
        // delete pointing at the same rows.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            q.moveTo(*it);
            q.deleteRecord();
        }
        r.changed = true;
        if (q.isEmpty()) return r;
        if (list.numbered) {
            // Example: numbers 1 to 4 with 2 deleted: renumbering turns 3, 4 into 2, 3, so the
            // focus lands on the row that followed the deleted one; when no row now holds the
            // highest number, the last record keeps the focus.
            rearrangexh(q, list.ordercolumn);
            r.focus = q.recordCount();
            for (int rec = 1; rec <= q.recordCount(); ++rec)
                if (numberat(q, rec, list.ordercolumn) == highest) r.focus = rec;
        } else {
            // The focus goes to the record that now sits where the lowest deleted one was, or to
            // the last record when that position is past the end.
            r.focus = std::min(*doomed.begin(), q.recordCount());
        }
        q.moveTo(r.focus);
    } catch (const std::exception& e) {
        writelog("delete " + list.table + ": " + e.what());
        ui::port().error("删除操作出现异常!");
        r.focus = 0;
    }
    return r;
}

RowOpResult moverows(RowList& list, const std::vector<int>& selected, bool up) {
    RowOpResult r;
    // The selection is copied first, so every early return keeps it.
    r.selected = selected;
    sql::Query& q = *list.query;
    if (!list.numbered || selected.empty() || q.isEmpty()) return r;
    postpending(q);
    std::vector<int> order = displayorder(q, list.ordercolumn);
    std::vector<std::size_t> positions;
    for (int rec : selected) {
        auto at = std::find(order.begin(), order.end(), rec);
        if (at != order.end()) positions.push_back(static_cast<std::size_t>(at - order.begin()));
    }
    if (positions.empty()) return r;
    std::sort(positions.begin(), positions.end());
    // If the edge row would have to leave the list, nothing moves at all.
    if (up ? positions.front() == 0 : positions.back() == order.size() - 1) return r;
    auto swapwith = [&](std::size_t p, std::size_t neighbour) {
        const long long a = numberat(q, order[p], list.ordercolumn);
        const long long b = numberat(q, order[neighbour], list.ordercolumn);
        setnumber(q, order[p], list.ordercolumn, b);
        setnumber(q, order[neighbour], list.ordercolumn, a);
        std::swap(order[p], order[neighbour]);
    };
    // Sorted positions let adjacent selected rows move together: for positions 1 and 2 moving up,
    // 1 swaps with 0, then 2 swaps with 1, leaving the pair at 0 and 1. Moving down runs bottom up
    // for the same reason.
    if (up) {
        for (std::size_t p : positions)
            swapwith(p, p - 1);
        r.focus = order[positions.front() - 1];
    } else {
        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            swapwith(*it, *it + 1);
        r.focus = order[positions.front() + 1];
    }
    r.changed = true;
    q.moveTo(r.focus);
    return r;
}

} // namespace form
