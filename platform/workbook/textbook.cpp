// Comma-separated text as a workbook of one sheet: UTF-8 (with or without its byte-order
// mark) or else GBK, RFC 4180 quoting. Every cell is text.
#include "workbook/workbook.h"

#include "text/gbk.h"

namespace workbook {
namespace {

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF; no NUL.
bool validutf8(std::string_view s) {
    // Each lead byte sets the number of continuation bytes n and its payload bits. C3 A9 gives n=1
    // and cp = (0x03 << 6) | 0x29 = 0xE9. Lead bytes C0, C1 and F5..FF are refused outright.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the text.
            if (i + k >= s.size()) return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong three- and four-byte forms, values above U+10FFFF and surrogates are refused.
        // The two-byte overlong case was already excluded by the C2 lower bound.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// GBK byte pairs only, no NUL, and every pair a character the table knows.
bool gbktext(std::string_view s, std::string& out) {
    // Checks only the byte layout: a lead byte 0x81..0xFE must be followed by a trail byte
    // 0x40..0xFE other than 0x7F, and ASCII bytes stand alone.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0 || c == 0x80 || c == 0xFF) return false;
        if (c < 0x80) continue;
        if (i + 1 >= s.size()) return false;
        const auto t = static_cast<unsigned char>(s[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
    }
    out = gbk::toUtf8(s);
    // Pairs the table cannot map appear as U+FFFD (EF BF BD) in the converted text, which fails
    // the whole file.
    return out.find("\xEF\xBF\xBD") == std::string::npos;
}

class TextBook : public Book {
public:
    // The one sheet's name is the only entry in names_.
    explicit TextBook(Sheet sheet) : sheet_(std::move(sheet)) { names_.push_back(sheet_.name); }
    Sheet sheet(const std::string& name) override {
        // This call is made only for its check: an unknown non-empty name throws NoSheet. Each
        // call returns a copy of the parsed sheet.
        indexof(name);
        return sheet_;
    }

private:
    Sheet sheet_;
};

// Splits the text into records and fields in one pass and adds each non-empty field as a String
// cell to the sheet it was given. Row and column numbers follow record and field positions, blank
// ones included.
class Parser {
public:
    Parser(Sheet& sheet, const Limits& limits) : sheet_(sheet), limits_(limits) {}

    void run(std::string_view s) {
        // inquotes is true between an opening and a closing quote. quoted remembers that the
        // current field began with a quote, so any later quote in it is literal.
        bool inquotes = false, quoted = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (inquotes) {
                // Inside quotes, commas and line breaks stay in the field, and "" stands for one
                // quote.
                if (c != '"') {
                    field_ += c;
                } else if (i + 1 < s.size() && s[i + 1] == '"') {
                    field_ += '"';
                    ++i;
                } else {
                    inquotes = false;
                }
                continue;
            }
            switch (c) {
            case '"':
                // Only a quote at the very start of a field opens quoting. Text after a closing
                // quote is appended, so "ab"c reads abc.
                if (field_.empty() && !quoted) {
                    inquotes = quoted = true;
                } else {
                    field_ += c; // a stray quote inside a plain field is kept as it is
                }
                break;
            case ',':
                endfield();
                quoted = false;
                break;
            case '\r':
            case '\n':
                endfield();
                endrecord();
                quoted = false;
                // CR LF counts as one line end; a lone CR or LF also ends a record.
                if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
                break;
            default:
                field_ += c;
            }
        }
        // A quoted field that never closed.
        if (inquotes) refuse(kDamaged);
        // Flushes a last record that has no line break. quoted covers a final field of "", and
        // column_ > 0 covers a record ending in a comma.
        if (quoted || !field_.empty() || column_ > 0) {
            endfield();
            endrecord();
        }
    }

private:
    void endfield() {
        // The column advances even for empty fields, so "a,,b" places cells at columns 1 and 3.
        ++column_;
        if (field_.empty()) return;
        // The limits apply only to fields that become cells.
        if (column_ > kMaxColumn || record_ > kMaxRow) refuse(kSheetTooLarge);
        Cell cell;
        cell.column = column_;
        cell.type = CellType::String;
        cell.text = std::move(field_);
        row_.cells.push_back(std::move(cell));
        field_.clear();
    }
    void endrecord() {
        // A blank record adds no row but still advances record_, so row numbers keep the record's
        // position.
        if (!row_.cells.empty()) {
            // Counts only rows with content, matching maxRows.
            if (sheet_.rows.size() >= static_cast<std::size_t>(limits_.maxRows)) refuse(kSheetTooLarge);
            row_.number = record_;
            sheet_.rows.push_back(std::move(row_));
            row_ = Row{};
        }
        ++record_;
        column_ = 0;
    }

    Sheet& sheet_;
    const Limits& limits_;
    Row row_;
    std::string field_;
    int record_ = 1;
    int column_ = 0;
};

} // namespace

std::unique_ptr<Book> opencsv(std::string bytes, const std::string& sheetname, const Limits& limits) {
    if (bytes.size() > limits.maxFileBytes) refuse(kTooLarge);
    std::string_view view(bytes);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    std::string text;
    if (validutf8(view)) text.assign(view);
    else if (!gbktext(view, text)) refuse(kEncoding);
    // The raw copy is released before parsing, since `text` holds its own copy.
    bytes.clear();
    bytes.shrink_to_fit();
    Sheet sheet;
    sheet.name = sheetname;
    Parser(sheet, limits).run(text);
    return std::make_unique<TextBook>(std::move(sheet));
}

} // namespace workbook
