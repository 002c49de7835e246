#pragma once
// The one verdict on a value committed to a cell of the form's lists, however it came in:
// typed, pasted or read from a workbook by the import. The grid binding runs it before it
// writes a cell, the import on every cell of a workbook's row; so both refuse and store alike.
// QtCore only (no Qt at all, in fact): a pure function of its arguments.
#include "client/flows/form/formdesc.h"
#include "client/flows/form/formlayout.h"

#include <map>
#include <string>
#include <vector>

namespace form {

// The items of a drop-down cell.
struct ItemList {
    bool combo = false;   // the cell is a drop-down (otherwise a plain cell)
    bool freetext = false;
    std::vector<std::string> items;
};

// The drop-down of a column whose items do not depend on its row: fixed items, a code class
// (its names from `codelists`, else the column's defaults), the category's degree kinds and
// course marks, a lookup's names. Other sources (approval times, discipline names) give a
// drop-down without items, which the form fills from the row.
using CodeLists = std::map<std::string, std::vector<std::string>>; // class -> names in order
ItemList fixeditems(const ColumnDesc& c, const CodeLists& codelists, const CodeNames& titles,
                    const FormLayout& layout);

// What the check of one cell needs besides the value and the row.
struct CellContext {
    const GridDesc& grid;
    const ColumnDesc& column;
    const sql::Field* field = nullptr; // the stored column (of `lookupfield` for a lookup)
    ItemList items;                    // the cell's drop-down
    const CodeNames* titles = nullptr; // DM_ZYJSZW code -> name, for the title lookup
    Date today;
};

// The column's type and width (checkcommitted), a fixed list's items (an item exactly), a
// lookup's names, then the cell's validator against the row's other values. Accepted values
// come back as they are to be stored (months as "yyyymm", a lookup's code).
Verdict checkcell(const CellContext& cell, const std::string& input, const RowValues& row);

// The value a cell's text is stored as in `field`: numbers read as numbers (an empty text as
// null), other texts without trailing blanks.
sql::Value storedvalue(const sql::Field* field, const std::string& text);

} // namespace form
