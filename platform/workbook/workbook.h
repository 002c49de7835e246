#pragma once
// Reading workbooks from outside: .xlsx (our own reader over libzip and pugixml, entirely in
// memory), legacy .xls (libfreexl) and .csv (UTF-8 with or without its byte-order mark, else
// GBK; RFC 4180 quoting). No Qt.
//
// Every workbook is treated as hostile. Before a part costs memory or time it is measured
// against caps (file size, each inflated part, all inflated parts together, entry count); XML
// with a document type declaration is refused (no entity is ever expanded); a sheet that
// reaches past row 1,048,576 or column XFD, or holds more than 100,000 rows with content, is
// refused whatever its <dimension> claims. A refusal is an Error whose text the user reads:
// "不能正确读取该文件：" + the reason.
//
// Cells keep what the file stores, not what a spreadsheet would display: numbers are written
// with at most 15 significant digits and no exponent (0.30000000000000004 reads "0.3"),
// dates (by built-in or custom date formats, the 1900 system with its nonexistent
// 1900-02-29, the 1904 system, ISO cells) as "yyyy-MM-dd" or "yyyy-MM-dd hh:mm:ss",
// booleans as TRUE/FALSE, error cells as their code (#N/A). A formula counts by its cached
// value; one saved without a value is a cell of its own kind, not an empty one.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

// The prefix of every refusal of a file's content.
inline constexpr const char* kUnreadable = "不能正确读取该文件：";
// The reasons after it.
inline constexpr const char* kTooLarge = "压缩内容超出限制";
inline constexpr const char* kSheetTooLarge = "工作表尺寸超出限制";
inline constexpr const char* kDtd = "含有不允许的DTD声明";
inline constexpr const char* kMissingPart = "缺少部件"; // + the part's name
inline constexpr const char* kPassword = "文件有密码保护";
inline constexpr const char* kEncoding = "无法识别文件的文字编码";
inline constexpr const char* kDamaged = "文件已损坏";
// A name not ending in .xlsx, .xls or .csv.
inline constexpr const char* kBadName = "请选择合法的excel文件";
// The file cannot be read at all (missing, unreadable).
inline constexpr const char* kCannotOpen =
    "不能正确操作Excel文件。该文件可能已被其它程序打开或系统出现错误!";

class Error : public std::runtime_error {
public:
    enum class Kind {
        Content, // the content is refused: "不能正确读取该文件：" + reason
        NoSheet, // "没有名为“NAME”的工作表"
        Name,    // kBadName
        Io,      // kCannotOpen
    };
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Throws Error(Content, kUnreadable + reason).
[[noreturn]] void refuse(const std::string& reason);

struct Limits {
    std::uint64_t maxFileBytes = 64ull << 20;  // the file itself
    std::uint64_t maxPartBytes = 32ull << 20;  // one inflated part
    std::uint64_t maxTotalBytes = 96ull << 20; // all parts inflated while opening and reading
    std::uint64_t maxEntries = 10000;          // zip entries
    int maxRows = 100000;                      // rows with content in one sheet
    // cells the sheets of an .xls claim together (libfreexl holds them all, 16 bytes each)
    std::uint64_t maxXlsCells = 4000000;
};

inline constexpr int kMaxRow = 1048576;
inline constexpr int kMaxColumn = 16384; // XFD

enum class CellType : unsigned char {
    Empty,
    String,
    Number,
    Date,
    Boolean,
    Error,   // an error value (#N/A, #DIV/0! ...)
    Formula, // a formula saved without its value: `text` holds the formula
};

struct Cell {
    int column = 0; // 1 = A
    CellType type = CellType::Empty;
    double number = 0; // Number; Boolean 1 or 0
    std::string text;  // the value as text (see the header comment)

    bool empty() const { return type == CellType::Empty; }
    // "yyyymm" of a date cell ("" for other cells).
    std::string month() const;
    // "yyyy-MM-dd" of a date cell, its time left out ("" for other cells).
    std::string day() const;
};

struct Row {
    int number = 0;          // 1-based
    std::vector<Cell> cells; // by ascending column, empty cells left out
    const Cell* cell(int column) const;
};

// A merged range, 1-based and inclusive.
struct Range {
    int firstrow = 0, firstcolumn = 0, lastrow = 0, lastcolumn = 0;
    bool contains(int row, int column) const {
        return row >= firstrow && row <= lastrow && column >= firstcolumn && column <= lastcolumn;
    }
};

struct Sheet {
    std::string name;
    std::vector<Row> rows; // rows with content, ascending
    std::vector<Range> merges;

    const Row* row(int number) const;
    // The cell at (row, column); nullptr when empty.
    const Cell* cell(int row, int column) const;
};

class Book {
public:
    virtual ~Book() = default;
    // Worksheet names in workbook order.
    const std::vector<std::string>& sheetnames() const { return names_; }
    // The worksheet of that exact name, or the first when `name` is empty. Throws Error
    // (NoSheet "没有名为“NAME”的工作表", or Content).
    virtual Sheet sheet(const std::string& name = {}) = 0;

protected:
    std::vector<std::string> names_;
    // The index of a sheet name, or throws NoSheet; 0 for an empty name.
    std::size_t indexof(const std::string& name) const;
};

// True when the name ends in .xlsx, .xls or .csv (any letter case).
bool isworkbookname(std::string_view path);

// Opens a workbook by its name: .csv is read as text; .xlsx and .xls by what the file holds
// (a zip package or a compound file, so a renamed one still opens). Throws Error.
std::unique_ptr<Book> open(const std::string& path, const Limits& limits = {});
// An .xlsx package held in memory.
std::unique_ptr<Book> openxlsx(std::string bytes, const Limits& limits = {});
// Comma-separated text held in memory, its one sheet called `sheetname`.
std::unique_ptr<Book> opencsv(std::string bytes, const std::string& sheetname,
                              const Limits& limits = {});

// ---- cell texts ---------------------------------------------------------------------------

// "A", "Z", "AA" ... for 1, 26, 27 ...
std::string columnname(int column);
// "B3"
std::string cellref(int row, int column);
// "A5:A6"
std::string rangeref(const Range& r);
// Reads "B3" (letters then digits, any case); false when malformed or out of bounds
// (`toolarge` then tells a reference past the limits from a malformed one).
bool parsecellref(std::string_view ref, int& row, int& column, bool* toolarge = nullptr);
// A number with at most 15 significant digits and no exponent; "" for infinities and NaN.
std::string formatnumber(double value);
// The date of a serial day number: "yyyy-MM-dd", with " hh:mm:ss" when it has a time of day.
// False for serials outside 0 .. 2958465 (9999-12-31). The 1900 system counts the
// nonexistent 1900-02-29 as day 60, which reads "1900-02-29".
bool serialdate(double serial, bool date1904, std::string& out);
// Whether a number format code shows a date or time.
bool isdateformat(std::string_view code);
// Whether a built-in number format id is a date or time format.
bool isdateformatid(int id);

// ---- the text form ------------------------------------------------------------------------

// Tab, line feed, carriage return and backslash written "\t", "\n", "\r", "\\" (as dbfsql
// writes values).
std::string escapefield(std::string_view s);
// "s:", "n:", "d:", "b:", "e:" or "f:" ("" for an empty cell).
const char* typeprefix(CellType type);
// Each row with content: its number, then its cells from column A, tab-separated, escaped
// (with `types` each prefixed by its kind); then one line "MERGE A5:A6" per merged range.
std::string dump(const Sheet& sheet, bool types = false);

} // namespace workbook
