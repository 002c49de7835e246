#pragma once
// Inside the document module: the body read into blocks with every style resolved, the common
// ground of the page layout, the HTML writer and the rich-text conversion.
#include "doc/docx.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace doc {

enum class LineRule { Auto, Exact, AtLeast };

struct RunStyle {
    std::string latin = "Times New Roman";
    std::string eastAsia = "宋体";
    bool hintEastAsia = false; // ambiguous characters take the East-Asian font
    double size = 10.5;        // points
    bool bold = false, italic = false, underline = false, strike = false, hidden = false;
    std::string color; // "RRGGBB" or ""
    int vertAlign = 0; // 1 superscript, -1 subscript
};

struct ParaStyle {
    Align align = Align::Left;
    double left = 0, right = 0, firstLine = 0; // points; firstLine < 0 is a hanging indent
    double before = 0, after = 0;              // points
    double line = 240;                         // twips (Exact/AtLeast) or 240ths (Auto)
    LineRule rule = LineRule::Auto;
    bool pageBreakBefore = false;
    bool snapToGrid = true;
    bool keepNext = false;
};

struct Span {
    std::string text; // UTF-8; "\t" tab, "\n" line break
    RunStyle style;
    bool pageBreak = false; // a page break before the text of this span
};

struct Border {
    bool on = false;
    double width = 0.5; // points
    std::string color;  // "RRGGBB" or ""
    bool isDouble = false;
};

struct Block;

struct Para {
    ParaStyle style;
    RunStyle mark; // paragraph mark: the height of an empty paragraph
    std::vector<Span> spans;
    bool sectionBreak = false; // ends a section: the next block starts a new page
    pugi::xml_node node;
};

struct CellModel {
    int span = 1;    // grid columns, 1 to kMaxColumns
    int gridCol = 0; // the first grid column, at most kMaxColumns (cells past the last share it)
    int vmerge = 0; // 0 none, 1 restart, 2 continuation
    std::optional<Border> top, bottom, left, right;
    double marginLeft = 5.4, marginRight = 5.4, marginTop = 0, marginBottom = 0;
    std::string fill; // "RRGGBB" or ""
    int vAlign = 0;   // 0 top, 1 center, 2 bottom
    std::vector<Block> blocks;
    pugi::xml_node node;
};

struct RowModel {
    double height = 0;
    HeightRule rule = HeightRule::Auto;
    bool cantSplit = false;
    bool header = false;
    int gridBefore = 0; // 0 to kMaxColumns
    std::vector<CellModel> cells;
};

// Index of the row's first cell starting at grid column `col`, -1 when none (at most
// kMaxColumns + 1 cells are looked at).
int cellAt(const RowModel& row, int col);

struct TableModel {
    std::vector<double> grid; // column widths, points
    double indent = 0;
    Align align = Align::Left;
    Border top, bottom, left, right, insideH, insideV;
    std::vector<RowModel> rows;
    int index = 0; // 1-based among the body's tables; 0 for nested tables
    pugi::xml_node node;
};

struct Block {
    std::unique_ptr<Para> para;
    std::unique_ptr<TableModel> table;
};

// Style sheet and settings of one document.
class StyleSheet {
public:
    StyleSheet(const Document& document);
    // Paragraph format and the run format its text starts from.
    void resolveParagraph(pugi::xml_node pPr, ParaStyle& para, RunStyle& run) const;
    void resolveRun(pugi::xml_node rPr, RunStyle& run) const;
    void resolveTable(pugi::xml_node tblPr, TableModel& table, double& marginL, double& marginR,
                      double& marginT, double& marginB) const;

    double defaultTabStop = 21; // points
    double gridPitch = 0;       // points; lines snap to it when > 0

private:
    struct Def {
        std::string type, basedOn;
        pugi::xml_node pPr, rPr, tblPr;
    };
    std::vector<const Def*> chain(const std::string& id) const;
    pugi::xml_document stylesXml_;
    std::map<std::string, Def> defs_;
    pugi::xml_node defaultPPr_, defaultRPr_;
    std::string defaultParagraph_, defaultTable_;
};

// What reading blocks may create: paragraphs, runs, tables, rows and cells are counted, and
// reading stops with Error(kTooComplex) past the bound or below kMaxTableNesting tables.
struct ReadBudget {
    std::size_t maxElements = LayoutLimits{}.maxElements;
    std::size_t elements = 0;
    void spend(std::size_t n = 1) {
        elements += n;
        if (elements > maxElements) throw Error(kTooComplex);
    }
};

// Blocks of a body, a cell or a header. Body tables are numbered from `tableIndex` (pass 0
// for no numbering). Without a budget, one with the default bound is used.
std::vector<Block> readBlocks(pugi::xml_node container, const StyleSheet& styles,
                              int* tableIndex = nullptr, ReadBudget* budget = nullptr);
// The blocks of a body after its table `after` through its table `until` (0: to the end);
// tables are numbered as in the whole body (the direct w:tbl children counted).
std::vector<Block> readBlocks(pugi::xml_node body, const StyleSheet& styles, int* tableIndex,
                              int after, int until, ReadBudget* budget = nullptr);

void applyPPr(pugi::xml_node pPr, ParaStyle& p);
void applyRPr(pugi::xml_node rPr, RunStyle& r);

// The pieces [from, to) of `text` longer than `longest` UTF-16 units that hold no line break
// opportunity (a "word" as line breaking sees it), found in linear time.
std::vector<std::pair<qsizetype, qsizetype>> unbreakablePieces(const QString& text,
                                                               qsizetype longest);

// The header part of a document's default page header, parsed (nullptr without one).
pugi::xml_node defaultHeaderRoot(const Document& document);

} // namespace doc
