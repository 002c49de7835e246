#pragma once
// The document module: Word documents (.docx) opened, edited in place, laid out on pages,
// counted and written as PDF and HTML. QtCore and QtGui only, no widgets.
//
// Contract
// --------
// * A document is its zip package (every part kept as read) plus the parsed XML of the parts
//   this module edits (word/document.xml, word/settings.xml, the page headers). Edits change
//   those XML trees in place, so styles, borders, bookmarks and everything this module does
//   not understand stay as the file had them. Parts never parsed are written back byte for
//   byte; a parsed part that was not changed is written back byte for byte too.
// * Every file from outside is hostile: open() throws doc::Error with a message a user can be
//   shown (not a zip, a part too large or too many parts, broken XML, elements nested deeper
//   than kMaxXmlDepth, no main document). It never crashes and never changes the file.
// * The cost of a document is bounded by the size of what it holds: counts read from the file
//   (spans, grid columns, sizes) are capped at what word processors accept before anything is
//   sized from them, and a layout stops with Error(kTooComplex) once it would exceed its
//   LayoutLimits, so that no document hangs, exhausts memory or crashes a program that shows
//   it. A page size or margins that leave no room for text are refused (kBadPage): no PDF is
//   ever written from them.
// * save() writes a temporary file in the target's directory and renames it over the target:
//   a document on disk is either the old one or the new one, never a mix.
// * Tables, rows and cells are numbered from 1 in document order, as users and the summary
//   sheet count them; a row's cells are its w:tc elements (a cell merged across columns is
//   one cell, a vertically merged continuation is a cell of its own row).
// * Counting (words) and layout (pages) are one engine for the whole system: the page count
//   of a Layout is exactly the number of pages its PDF has, and every preview and print
//   paints the same pages.
// * Layout, PDF, painting and the rich-text conversion need a QGuiApplication (the offscreen
//   platform is enough); opening, editing, counting words and saving do not.
//
// Units: lengths given to and returned by this API are points unless a name says twips
// (1/20 point, the unit of the file).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

class QPainter;
class QTextDocument;

namespace doc {

// A document that cannot be read or written; what() is a message for the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- bounds --------------------------------------------------------------------------------

// Elements of an XML part nested deeper than this are refused when the part is read (a
// table's cell holding a paragraph is 5 levels below the body; word processors nest far less).
inline constexpr int kMaxXmlDepth = 256;
// Tables inside tables, as laid out.
inline constexpr int kMaxTableNesting = 32;
// Grid columns of a table, and the largest span or grid offset read from a file (the column
// limit of the common word processors).
inline constexpr int kMaxColumns = 63;

// The refusal of a document whose layout would exceed its bounds.
inline constexpr const char* kTooComplex = "文档过于复杂，无法排版";
// The refusal of a page size or margins that leave no room for text.
inline constexpr const char* kBadPage = "文档的页面设置无效（纸张大小或页边距不留排版空间），无法排版";

// What one layout may cost; time and memory grow with these counts, never faster. The
// defaults are many times what the largest document of the system (a summary sheet of about
// forty pages) needs.
struct LayoutLimits {
    std::size_t maxElements = 100000; // paragraphs, runs, tables, rows and cells read
    std::size_t maxChars = 1000000;   // characters laid out (UTF-16 units)
    std::size_t maxPages = 1000;
    std::size_t maxOps = 2000000;     // lines, borders and fills placed, nested copies included
};

// ---- words ---------------------------------------------------------------------------------

// The system's word count (the same for narratives, the summary sheet and peldoc): every
// East-Asian wide or full-width character is one word - CJK ideographs, kana, hangul and the
// CJK and full-width punctuation (，。、；：？！“”《》…) alike - and so is every run of
// other characters that are not blank. Blanks are Unicode white space (the ideographic space
// U+3000 included). "Qt6框架，很好 ok." = Qt6 + 框 + 架 + ， + 很 + 好 + ok. = 7.
int countWords(const std::string& utf8);
// True for a character that counts as one word on its own.
bool isWideChar(char32_t c);

// ---- package -------------------------------------------------------------------------------

// Bounds for reading a package from outside (a zip bomb or a damaged file is refused).
struct ReadLimits {
    std::size_t maxParts = 4000;
    std::uint64_t maxPartBytes = 64ull << 20;
    std::uint64_t maxTotalBytes = 256ull << 20;
    // An XML part takes about ten times its size once parsed; the largest the system writes
    // (a summary sheet's main part) is a few MiB.
    std::uint64_t maxXmlBytes = 16ull << 20;
};

// The zip container: parts by name in the order of the file, content as stored (uncompressed).
class Package {
public:
    static Package read(const std::string& path, const ReadLimits& limits = {});
    static Package fromBytes(const std::string& zip, const ReadLimits& limits = {});

    bool has(const std::string& name) const;
    // nullptr when absent.
    const std::string* part(const std::string& name) const;
    // Adds (at the end) or replaces a part.
    void setPart(const std::string& name, std::string content);
    void remove(const std::string& name);
    const std::vector<std::string>& names() const { return order_; }

    std::string toBytes() const;
    // Atomic: temporary file beside `path`, then rename.
    void write(const std::string& path) const;

private:
    std::vector<std::string> order_;
    std::map<std::string, std::string> parts_;
};

// ---- the document --------------------------------------------------------------------------

enum class Protection { None, ReadOnly, Forms, Comments, TrackedChanges };
enum class Align { Left, Center, Right, Justify };
enum class HeightRule { Auto, AtLeast, Exact };

struct PageSetup {
    double width = 595.3, height = 841.9; // A4
    double top = 72, bottom = 72, left = 90, right = 90;
    double header = 42.55, footer = 49.6;
};

// Character format for text written by the API; unset members keep the target's format.
struct RunFormat {
    std::optional<std::string> font; // applied to the Latin and the East-Asian slots
    std::optional<double> size;      // points
    std::optional<bool> bold;
    std::optional<bool> italic;
};

class Document;

// One cell (w:tc). Cheap to copy; valid while its document lives and its row is not deleted.
class Cell {
public:
    Cell() = default;
    explicit Cell(pugi::xml_node tc) : tc_(tc) {}
    bool valid() const { return bool(tc_); }
    pugi::xml_node node() const { return tc_; }

    // The cell's text: paragraphs joined with "\n".
    std::string text() const;
    // Replaces the content with one paragraph per line of `text` ("\n" or "\r" separated),
    // keeping the format of the cell's first paragraph and first run.
    void setText(const std::string& text, const RunFormat& format = {});
    // Appends one paragraph (format of the cell's last paragraph).
    void appendParagraph(const std::string& text, const RunFormat& format = {});
    // Font size and exact line spacing of every paragraph of the cell.
    void setFontSize(double points, std::optional<double> exactLineSpacing = std::nullopt);
    // Sets ("single", width in points) or removes (style "nil") borders of the cell's sides.
    enum Side { Top = 1, Bottom = 2, Left = 4, Right = 8, InsideH = 16, InsideV = 32 };
    void setBorders(int sides, bool on, double width = 0.5);
    int gridSpan() const;
    // Replaces the content with the paragraphs and tables of `region` (the w:body or a w:tc of
    // `source`), their formats made direct from `source`'s styles so they look as they did
    // there. What refers to other parts of `source` (pictures, objects, links, notes,
    // comments) and its bookmarks are left out; their text stays.
    void setContent(const Document& source, pugi::xml_node region);

private:
    pugi::xml_node tc_;
};

// One table (w:tbl).
class Table {
public:
    Table() = default;
    explicit Table(pugi::xml_node tbl) : tbl_(tbl) {}
    bool valid() const { return bool(tbl_); }
    pugi::xml_node node() const { return tbl_; }

    int rowCount() const;
    // Cells of row `row` (w:tc count).
    int cellCount(int row) const;
    // Cell (row, column), 1-based; invalid when out of range.
    Cell cell(int row, int column) const;
    // Deletes a row; false when out of range. Bookmarks starting in the row are moved out so
    // the document stays well-formed.
    bool deleteRow(int row);
    // Inserts a copy of row `row` below it with every cell emptied (formats kept); returns
    // the new row's number, or 0 when out of range.
    int insertRowBelow(int row);
    void setRowHeight(int row, double points, HeightRule rule);
    std::optional<double> rowHeight(int row, HeightRule* rule = nullptr) const;

private:
    pugi::xml_node row(int row) const;
    pugi::xml_node tbl_;
};

class Document {
public:
    // Opens a .docx; throws Error. The file is never changed by opening.
    static Document open(const std::string& path, const ReadLimits& limits = {});
    static Document fromBytes(const std::string& zip, const ReadLimits& limits = {});
    // A valid empty A4 document (one empty paragraph, the system's default fonts).
    static Document blank();

    Document(const Document& other);
    Document& operator=(const Document& other);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // Atomic write (temporary file + rename); throws Error.
    void save(const std::string& path) const;
    std::string toBytes() const;
    // True when a part would be written differently from how it was read (any edit, through
    // this API, a Table, a Cell or the raw nodes).
    bool modified() const;

    // The main document's w:body, for edits this API does not name.
    pugi::xml_node body() const;
    pugi::xml_node settings() const; // w:settings (created when the file has none)
    const Package& package() const;

    // ---- content ----
    // Body text: paragraphs separated by "\n", cells of a row by "\t"; deleted text and
    // field codes excluded.
    std::string text() const;
    int wordCount() const { return countWords(text()); }
    int tableCount() const;
    Table table(int index) const; // 1-based; invalid when out of range
    // The container of a narrative's own text: the first cell of the last row of the first
    // table, or the body when the document has no table.
    pugi::xml_node editableRegion() const;

    // ---- bookmarks ----
    std::vector<std::string> bookmarks() const;
    bool hasBookmark(const std::string& name) const;
    // Text between the bookmark's start and end (same paragraph only); nullopt when absent.
    std::optional<std::string> bookmarkText(const std::string& name) const;
    // Replaces the bookmarked text (the bookmark then encloses `text`); false when absent.
    bool setBookmarkText(const std::string& name, const std::string& text);
    bool deleteBookmarkText(const std::string& name) { return setBookmarkText(name, ""); }
    // Deletes the bookmarked content with the bookmark itself: the runs between its ends, and
    // every paragraph or table left without text between them (a paragraph whose whole text
    // the bookmark held goes, with its paragraph mark). False when absent.
    bool deleteBookmarkRange(const std::string& name);

    // Deletes table `index` (1-based) with all its rows; bookmarks that start or end in it are
    // dropped whole. False when there is no such table.
    bool deleteTable(int index);

    // ---- page ----
    // As the file gives it (A4 where it gives nothing); a length that is not a finite number
    // is NaN. A Layout refuses a page that leaves no room (kBadPage).
    PageSetup pageSetup() const;
    // Text of the default page header ("" without one).
    std::string headerText() const;
    // Replaces the default page header by one paragraph holding `text` with the alignment;
    // creates the header part when the document has none.
    void setHeaderText(const std::string& text, Align align = Align::Right);

    // ---- whole-document formats ----
    // Every run (body and headers) gets this font in all its slots.
    void setFontAll(const std::string& family);

    // ---- settings ----
    Protection protection() const;
    // Writes w:documentProtection with a salted SHA-512 hash of `password` (never the
    // password itself). An empty password protects without a hash.
    void protect(Protection kind, const std::string& password, int spinCount = 100000);
    void unprotect();
    // True when the document is protected with this password (or without one).
    bool checkPassword(const std::string& password) const;
    // Proofing marks shown in word processors (w:hideGrammaticalErrors, w:hideSpellingErrors).
    void setProofing(bool showGrammar, bool showSpelling);
    bool showsGrammar() const;
    bool showsSpelling() const;
    // Document variables (w:docVars): markers a program leaves in its documents.
    std::optional<std::string> variable(const std::string& name) const;
    void setVariable(const std::string& name, const std::string& value);

    // ---- rich text (QtGui) ----
    // The paragraphs of `region` (body or w:tc) into `out` (cleared first), with alignment,
    // indents, line spacing, fonts, sizes, bold, italic and underline; every block and
    // fragment remembers the XML formats it came from. Its default text option wraps at word
    // boundaries, or anywhere when a paragraph holds a word of more than kLongestWord
    // characters (which word-boundary wrapping takes quadratic time to break): an editor
    // showing `out` takes that wrap mode (QTextEdit::setWordWrapMode before setDocument).
    void regionToTextDocument(pugi::xml_node region, QTextDocument& out) const;
    static constexpr int kLongestWord = 1000;
    // Replaces the paragraphs of `region` by the blocks of `in`: formats the blocks carry
    // from regionToTextDocument are kept, changes made in the editor laid over them. Tables
    // and section properties inside the region stay.
    void textDocumentToRegion(const QTextDocument& in, pugi::xml_node region);

    // ---- output ----
    // HTML of the body (tables with merged cells, fonts, sizes, alignment); UTF-8.
    std::string toHtml(const std::string& title = {}) const;

    // Inside the module only.
    struct Impl;
    Impl& impl() const { return *d_; }

private:
    Document();
    std::unique_ptr<Impl> d_;
};

// ---- layout --------------------------------------------------------------------------------

// Font families used for the names in the files. 宋体/SimSun and the other Song, Fangsong
// and Kai names go to Debian's AR PL UMing, 黑体/SimHei and Microsoft YaHei to WenQuanYi Zen
// Hei, Times New Roman to Liberation Serif, Arial to Liberation Sans, Courier New to
// Liberation Mono; unknown Latin names to Liberation Serif, unknown East-Asian ones to UMing.
// platform/doc/fonts.conf gives every program on the machine the same choice (fontconfig).
std::string mapFontFamily(const std::string& name, bool eastAsian);
// Families of the mapping missing on this machine (empty when all are installed).
std::vector<std::string> missingFonts();

// A part of the body laid out on its own: from the first block after table `after` (0: from
// the start) through the last row of table `until` (0: to the end). It begins on page 1, as a
// part that follows a page break does; tables keep their numbers in the whole document.
struct LayoutRange {
    int after = 0;
    int until = 0;
};

// The pages of a document laid out with Qt's text layout. Built once; immutable.
class Layout {
public:
    // Throws Error: kTooComplex when the layout would exceed `limits` (or tables are nested
    // deeper than kMaxTableNesting), kBadPage when the page leaves no room for text.
    explicit Layout(const Document& document, const LayoutRange& range = {},
                    const LayoutLimits& limits = {});
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    int pageCount() const;
    PageSetup pageSetup() const;
    // Page (1-based) on which the first cell of table `index` (1-based) starts; 0 when
    // there is no such table.
    int pageOfTable(int index) const;
    // Free space (points) below the last line of the page on which table `index` ends.
    double freeSpaceAfterTable(int index) const;
    // Page on which table `index` ends; 0 when there is no such table.
    int endPageOfTable(int index) const;
    // Page on which row `row` (1-based) of table `table` starts; 0 when there is none.
    int pageOfRow(int table, int row) const;
    // Height (points) of row `row` of table `table` as laid out, merged cells settled; 0 when
    // there is no such row or a page end cuts it.
    double rowHeight(int table, int row) const;
    // True when the text of cell (row, column) of table `table` is taller than its row of
    // exact height, so that part of it is not shown.
    bool clipped(int table, int row, int column) const;

    // Paints page `page` (1-based) with the painter's origin at the page's top left corner
    // and one unit = 1/10 point (scale the painter for other devices: see unitsPerPoint).
    void paintPage(QPainter& painter, int page) const;
    static constexpr double unitsPerPoint = 10.0;
    // Writes every page to a PDF (atomic); throws Error, and then the target is untouched.
    void writePdf(const std::string& path) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// ---- documents from outside ----------------------------------------------------------------

// The check of a document from outside (a package's narrative, a file a user names) before a
// program keeps or shows it: it opens within `limits`, and its words are counted and its pages
// laid out within the default LayoutLimits, exactly as the programs count, show and print it.
// Never throws. Needs a QGuiApplication (the offscreen platform is enough).
struct Verdict {
    std::string error; // the message a user is shown; empty when the document passed
    int words = 0;
    int pages = 0;
    bool ok() const { return error.empty(); }
};
Verdict verifyDocument(const std::string& zipBytes, const ReadLimits& limits = {});
Verdict verifyDocumentFile(const std::string& path, const ReadLimits& limits = {});

} // namespace doc
