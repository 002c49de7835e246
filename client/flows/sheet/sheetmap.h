#pragma once
// Where the sheet generator writes: for each category the tables of its template in order and
// every block of cells a section fills (first cell, cells per row, rows the template prepares,
// whether it grows, and the limit of its rows). The templates are built from
// model/sheets/sheets.txt; a test ties every block below to the built templates and every
// fixed block's rows to the model's row limits.
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

struct Block {
    std::string name;  // "zdxk.gj", "fx2.dtr.cg" …: what the block holds
    std::string table; // the template table (its caption): "jbqk", "fx2.dtr" …
    int row = 0;       // first row and column written, from 1
    int column = 0;
    int columns = 1;   // cells written in each row
    int step = 1;      // column step (2: every other cell, captions between)
    int rows = 1;      // rows the template prepares (a growing block: its one prepared row)
    bool grows = false; // a row is inserted below for every record after the first
    bool prefilled = false; // the template holds a caption there that the written text replaces
    bool stacked = false;   // every record goes into the same cells, one paragraph each
    // The most rows written: getmaxrows(limittable, limitjllb) when limittable is set, else
    // `fixed` when it is above 0, else every row the query returns (which the prepared rows
    // hold: the rows of a seeded or single-row table).
    std::string limittable, limitjllb;
    int fixed = 0;
};

struct SheetMap {
    std::string sqlbm;
    int directionslots = 0;     // research-direction slots
    int personrows = 0;         // rows of one direction in the directions block
    std::vector<std::string> headers; // header tables, single application
    std::vector<std::string> jointheaders;
    std::vector<std::string> tables;  // data tables in template order
    std::vector<Block> blocks;

    // The block of that name; throws std::out_of_range for an unknown one.
    const Block& block(std::string_view name) const;
    // 0-based position of a data table among the data tables; -1 when absent.
    int tableoffset(std::string_view table) const;
    // 1-based index of the first data table in the single or joint template (4, 5, 6 or 7).
    int firstdatatable(bool joint) const;
};

// The map of category "10", "11", "20" or "21"; throws std::out_of_range for another.
const SheetMap& sheetmap(std::string_view sqlbm);

} // namespace sheet
