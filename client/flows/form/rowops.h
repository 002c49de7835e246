#pragma once
// The row bar of the application form: insert, delete, move up and down on the current list,
// and renumbering. Each operation works on the list's query (open, live, with cached updates:
// nothing reaches the file before Save) and on the rows the grid has selected, and answers
// with what the grid should focus and select. Messages and questions go through the
// user-interaction port. QtCore only.
//
// Rows are named by their record number in the query (1-based, as Query::recNo): the grid
// binding maps its display rows to record numbers with displayorder(). A pending edit of the
// query is posted first, so record numbers must be taken after the grid has committed its
// editor.
#include "client/flows/form/apptables.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sql {
class Query;
}

namespace form {

// The list the bar acts on.
struct RowList {
    sql::Query* query = nullptr;    // open, live, cached updates
    std::string table;              // table name without prefix, for the messages' context
    std::string ordercolumn;        // "xh", "XH", "xmxh"; "" on the unnumbered lists of page Ⅰ
    bool numbered = false;          // ordercolumn holds 1..n; insert and move maintain it
    bool randomxh = false;          // new rows get a random xh 0..9999 (page Ⅰ)
    AppKey key;                     // stamped on every new row
    std::optional<long long> fxnm;  // a direction list: the selected direction, stamped too
    std::optional<long long> dtrnm; // a leader list: the selected leader, stamped too
};

// The RowList of a described table (order, numbering and random xh from its TableInfo).
RowList rowlist(sql::Query& q, const TableInfo& table, const AppKey& key,
                std::optional<long long> fxnm = {}, std::optional<long long> dtrnm = {});

// Record numbers in display order: by ascending `ordercolumn` (blank counts as 0; equal
// numbers keep the query's order), or the query's order when `ordercolumn` is empty.
std::vector<int> displayorder(sql::Query& q, std::string_view ordercolumn);

// What the grid shows after an operation.
struct RowOpResult {
    bool changed = false;      // rows were added, removed or renumbered: set the modified flag
    int focus = 0;             // record number to make current; 0 leaves the focus alone
    std::vector<int> selected; // record numbers to select; empty clears the selection
    int placeafter = 0;        // a row inserted into an unnumbered list belongs directly below
                               // this record number in the display (0: at the end)
};

// Produces the random xh of a new row on page Ⅰ (0 .. 9999).
using RandomXh = std::function<int()>;
// A uniform draw from 0 to 9999.
int randomxh();

// btInsertClick. `maxrecords` is getmaxrecords() for the list's table; a list that already
// holds that many rows shows "已填条目数已经达到本表限额，无法添加新的条目。". On a numbered
// list more than one selected row shows "请选择要添加条目的位置！"; one selected row gets the
// new row below it (xh + 1) and only the rows that followed it move down; no selection
// appends. An unnumbered list gets the new row below `current` (0: none) with a random xh.
// The new row carries the key (and fxnm / dtrnm) and is focused.
RowOpResult insertrow(RowList& list, int maxrecords, const std::vector<int>& selected, int current,
                      const RandomXh& random = randomxh);

// bitDelClick. Without a selection "请先选中需要删除的条目，再点击删除按钮。"; then asks
// "是否删除本表中选中的条目?" (No stops). Removes exactly the selected rows (on every list,
// page Ⅰ included), renumbers a numbered list and focuses the row now holding the highest
// deleted number (else the last row). Any error: "删除操作出现异常!".
RowOpResult deleterows(RowList& list, const std::vector<int>& selected);

// btMoveUp (up) / btMovedown. Numbered lists only. When the first (last) displayed row is
// selected nothing moves; otherwise each selected row trades numbers with its neighbour, from
// the top down (bottom up). The moved rows stay selected and the first of them is focused.
RowOpResult moverows(RowList& list, const std::vector<int>& selected, bool up);

// rearrangexh: numbers the rows 1, 2, 3 ... in display order by `ordercolumn`, editing only
// rows whose number differs. True when a row changed. Errors escape as sql::Error.
bool rearrangexh(sql::Query& q, std::string_view ordercolumn);

} // namespace form
