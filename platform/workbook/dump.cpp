// The text form of a sheet that `pelxls dump` prints and tests compare.
#include "workbook/workbook.h"

namespace workbook {

// Copies the bytes unchanged except the four that would break the tab- and line-separated form; a
// tab inside a value becomes the two characters \t.
std::string escapefield(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// Empty has no prefix, so it falls out of the switch to "".
const char* typeprefix(CellType type) {
    switch (type) {
    case CellType::String: return "s:";
    case CellType::Number: return "n:";
    case CellType::Date: return "d:";
    case CellType::Boolean: return "b:";
    case CellType::Error: return "e:";
    case CellType::Formula: return "f:";
    case CellType::Empty: break;
    }
    return "";
}

// `column` tracks the last column written, and tabs are added up to each cell's column. Cells at A
// and C in row 3 therefore give "3\ta\t\tc"; empty columns after the last cell add nothing.
std::string dump(const Sheet& sheet, bool types) {
    std::string out;
    for (const Row& row : sheet.rows) {
        out += std::to_string(row.number);
        int column = 0;
        for (const Cell& cell : row.cells) {
            for (; column < cell.column; ++column)
                out += '\t';
            if (types) out += typeprefix(cell.type);
            out += escapefield(cell.text);
        }
        out += '\n';
    }
    for (const Range& r : sheet.merges)
        out += "MERGE " + rangeref(r) + "\n";
    return out;
}

} // namespace workbook
