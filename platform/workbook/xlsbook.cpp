// Legacy .xls workbooks through libfreexl (which reads the compound file, the BIFF records, the
// code page and the date mode). The format keeps no merged ranges we could read.
#include "workbook/workbook.h"
#include "workbook/detail.h"

#include <freexl.h>

namespace workbook {
namespace {

class XlsBook : public Book {
public:
    // freexl_open may leave a handle behind when it fails, so the handle is closed before
    // throwing; the destructor does not run for a constructor that throws.
    XlsBook(const std::string& path, const Limits& limits) : limits_(limits) {
        const int rc = freexl_open(path.c_str(), &handle_);
        if (rc != FREEXL_OK) {
            if (handle_) freexl_close(handle_);
            handle_ = nullptr;
            if (rc == FREEXL_FILE_NOT_FOUND) throw Error(Error::Kind::Io, kCannotOpen);
            // Running out of memory inside libfreexl is reported as too large; other open failures
            // are reported as damaged.
            if (rc == FREEXL_INSUFFICIENT_MEMORY) refuse(kTooLarge);
            refuse(kDamaged);
        }
        unsigned int value = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
            value == FREEXL_BIFF_OBFUSCATED)
            refuse(kPassword);
        unsigned int count = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
            refuse(kDamaged);
        // A null name becomes "", so names_ keeps one entry per sheet index.
        for (unsigned short i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle_, i, &name) != FREEXL_OK) refuse(kDamaged);
            names_.push_back(name ? name : "");
        }
    }
    ~XlsBook() override {
        if (handle_) freexl_close(handle_);
    }
    // A copy would close the same handle a second time.
    XlsBook(const XlsBook&) = delete;
    XlsBook& operator=(const XlsBook&) = delete;

    Sheet sheet(const std::string& name) override {
        const std::size_t index = indexof(name);
        // libfreexl reads cells only from the active worksheet, so that sheet is selected first.
        if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK)
            refuse(kDamaged);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK) refuse(kDamaged);
        // The dimensions are checked before the loop, which visits every cell inside them: rows ×
        // columns calls.
        if (rows > static_cast<unsigned>(kMaxRow) || columns > kMaxColumn) refuse(kSheetTooLarge);
        Sheet sheet;
        sheet.name = names_[index];
        for (unsigned int r = 0; r < rows; ++r) {
            Row row;
            row.number = static_cast<int>(r) + 1;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle_, r, c, &v) != FREEXL_OK) refuse(kDamaged);
                Cell cell;
                cell.column = c + 1;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.type = CellType::Number;
                    cell.number = v.value.int_value;
                    // An integer cell is always finite, so its text is never empty.
                    cell.text = formatnumber(cell.number);
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.type = CellType::Number;
                    cell.number = v.value.double_value;
                    cell.text = formatnumber(cell.number);
                    // formatnumber returns "" for infinities and NaN, and such a cell is refused.
                    if (cell.text.empty()) refuse(kDamaged);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell.type = CellType::String;
                    cell.text = v.value.text_value ? v.value.text_value : "";
                    // Empty text adds no cell.
                    if (cell.text.empty()) continue;
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    cell.type = CellType::Date;
                    // libfreexl gives dates as text, and isodate rewrites them into the common
                    // form, such as "2009-05-01 08:30:00".
                    if (!v.value.text_value || !isodate(v.value.text_value, cell.text)) refuse(kDamaged);
                    break;
                default:
                    // Null cells and any other kind add no cell.
                    continue;
                }
                row.cells.push_back(std::move(cell));
            }
            // A row with no stored values is skipped, so row numbers can jump.
            if (row.cells.empty()) continue;
            if (sheet.rows.size() >= static_cast<std::size_t>(limits_.maxRows)) refuse(kSheetTooLarge);
            sheet.rows.push_back(std::move(row));
        }
        return sheet;
    }

private:
    // The handle from freexl_open, closed in the destructor.
    const void* handle_ = nullptr;
    Limits limits_;
};

} // namespace

std::unique_ptr<Book> openxls(const std::string& path, const Limits& limits) {
    return std::make_unique<XlsBook>(path, limits);
}

} // namespace workbook
