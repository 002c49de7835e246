#pragma once
// Visual FoxPro table files (.dbf) with their memo files (.fpt).
//
// Text is GBK on disk and UTF-8 here. Character values are read with their trailing blanks
// removed (blanks are padding). Reads never trust the file: a damaged header, a short file or
// a bad memo pointer raises dbf::Error whose message names the file.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dbf {

// Message of a value that does not fit its numeric column; callers translate it for the user.
inline constexpr const char* kValueOutOfBounds = "Translate Error. Value out of bounds.";
// Code-page mark written into every table created here (936, simplified Chinese GBK).
inline constexpr std::uint8_t kCodePage936 = 0x7A;

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType : char {
    Character = 'C',
    Numeric = 'N',
    Float = 'F',
    Logical = 'L',
    Date = 'D',
    DateTime = 'T',
    Integer = 'I',
    Double = 'B',
    Currency = 'Y',
    Memo = 'M',
    Other = '?', // a type this module does not interpret; read as its raw text
};

struct FieldSpec {
    std::string name; // ASCII, at most 10 characters; stored upper-case
    FieldType type = FieldType::Character;
    int width = 0;    // bytes; fixed for L(1) D(8) T(8) I(4) B(8) Y(8) M(4) and ignored there
    int decimals = 0; // N, F and B
};

struct Field : FieldSpec {
    char rawType = 'C'; // the type letter as stored
    int offset = 0;     // byte offset inside the record; byte 0 of a record is the deletion flag
    bool system = false; // hidden system column (e.g. _NullFlags); not exposed by the SQL layer
};

// A value as the program sees it:
//   monostate  - no value; written as blank (never stored as null)
//   int64      - I, L (1/0), N/F with no decimals that fit
//   double     - N/F with decimals, B, Y
//   string     - C, M (UTF-8, trailing blanks removed), D as "yyyy-MM-dd" ("" when blank),
//                T as "yyyy-MM-dd hh:mm:ss" ("" when blank)
// Blank numeric columns read as 0, blank logicals as 0.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// What tells one state of a file on disk from another: its identity (device, inode), size and
// times of the last change of its content (modified) and of the file itself (changed; set by
// every write, rename and touch, and never back). Two equal stamps are taken to mean the same
// content only when the file had been left alone for a while before the first was taken, as
// the file system's clock may give two writes in quick succession the same times.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
    // The newer of the two times, in nanoseconds since the epoch.
    std::int64_t lastChangeNs() const { return modifiedNs > changedNs ? modifiedNs : changedNs; }
};

// The stamp of the file at `path`; false when there is none.
bool stampOf(const std::string& path, FileStamp& out);

class Table {
public:
    // Opens a table file. The memo file (same name, extension .fpt, found without regard to
    // case) is opened when the table has memo columns; a missing memo file is an Error.
    static std::unique_ptr<Table> open(const std::string& path, bool writable = false);

    // Creates an empty Visual FoxPro table (version byte 0x30, code page 936, and a .fpt memo
    // file with block size 64 when there are memo columns). Existing files are replaced; the
    // new files are written under temporary names and renamed into place.
    static void create(const std::string& path, const std::vector<FieldSpec>& fields);

    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& path() const;
    const std::vector<Field>& fields() const;             // all columns, system ones included
    int fieldIndex(std::string_view name) const;          // case-insensitive; -1 when absent
    std::uint32_t recordCount() const;                    // as of open() or the last refresh()
    std::uint16_t recordLength() const;
    std::uint8_t versionByte() const;
    std::uint8_t codePageMark() const;
    bool hasMemo() const;

    // Re-reads the header (record count) after another writer may have appended.
    void refresh();
    // The stamp of the file this object has open.
    FileStamp stamp() const;

    // --- reading -----------------------------------------------------------------------
    // Raw bytes of record `recno` (0-based), recordLength() bytes including the deletion flag.
    // Throws Error when the record lies beyond the end of the file.
    void readRecord(std::uint32_t recno, std::string& raw) const;
    // Records [first, first + n) in one read into `out`, which holds n x recordLength() bytes
    // (a buffer that need not be cleared first: large reads would pay for the clearing).
    void readRecords(std::uint32_t first, std::uint32_t n, char* out) const;
    static bool isDeleted(std::string_view raw) { return !raw.empty() && raw[0] == '*'; }

    // Decodes column `field` of a raw record; memo columns read their text from the .fpt file.
    Value decode(std::string_view raw, int field) const;
    // Fast paths for the SQL layer: the stored bytes of a column (not decoded, not trimmed).
    std::string_view rawField(std::string_view raw, int field) const;

    // Sequential reading in large blocks, for scans.
    class Scanner {
    public:
        // Sees the records present when it is made: rows appended during the scan (an insert
        // fed by a select on the same table) are not visited.
        explicit Scanner(const Table& table, std::uint32_t first = 0);
        // Advances to the next record (deleted ones included); false at the end.
        bool next();
        std::uint32_t recno() const;        // 0-based number of the current record
        std::string_view record() const;    // raw bytes of the current record

    private:
        const Table& table_;
        std::uint32_t next_ = 0;
        std::uint32_t current_ = 0;
        std::uint32_t bufFirst_ = 0, bufCount_ = 0;
        std::string buf_;
        std::uint32_t end_ = 0;
    };

    // --- writing (table opened writable) ------------------------------------------------
    // A blank record (every column blank, not deleted).
    std::string blankRecord() const;
    // Stores a value into column `field` of a raw record. Text is cut at a character boundary
    // to the column width; a number that does not fit raises Error(kValueOutOfBounds); a text
    // that is no valid date for a D/T column raises Error("Data type mismatch."). Memo values
    // are written to the .fpt file at once (a new block) and the record receives the pointer.
    void encode(std::string& raw, int field, const Value& value);
    // Appends a record: the record bytes are written first, the header count after, so a
    // crash leaves a readable table. Returns the new record's 0-based number.
    std::uint32_t append(std::string_view raw);
    // Overwrites record `recno` in place.
    void write(std::uint32_t recno, std::string_view raw);
    void setDeleted(std::uint32_t recno, bool deleted);
    // Cuts off the deleted records after the last live one: the count goes down first, then
    // the file is cut after that record. When none is live this is FoxPro's ZAP, and the memo
    // file is cut after its header likewise. Returns whether anything was cut.
    bool cutDeletedTail();
    // Pushes buffered writes to the file system.
    void flush();

private:
    Table();
    struct Impl;
    std::unique_ptr<Impl> d;
    friend class Scanner;
};

} // namespace dbf
