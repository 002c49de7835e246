// HTML of a document body: paragraphs with their fonts, sizes and alignment, tables with
// merged cells, widths and borders.
#include "doc/model.h"
#include "doc/xmlparts.h"

#include <cstdio>
#include <sstream>

namespace doc {

namespace {

// Makes text fit both between tags and inside double-quoted attributes such as font names; a
// newline becomes a line break and a tab an em space.
std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "<br>"; break;
        case '\t': out += "&emsp;"; break;
        default: out += c;
        }
    }
    return out;
}

// One decimal in points, e.g. 12 gives "12.0pt".
std::string pt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fpt", v);
    return buf;
}

// CSS border shorthand; colors are hex digits without '#', and an empty color means black, e.g.
// width 0.5, double, "FF0000" gives "0.5pt double #FF0000".
std::string border(const Border& b) {
    if (!b.on) return "none";
    return pt(b.width) + (b.isDouble ? " double #" : " solid #") +
           (b.color.empty() ? "000000" : b.color);
}

const char* alignName(Align a) {
    switch (a) {
    case Align::Center: return "center";
    case Align::Right: return "right";
    case Align::Justify: return "justify";
    default: return "left";
    }
}

// Declared ahead because cells hold blocks that can again be tables, so writeTable and writeBlocks
// call each other.
void writeBlocks(std::ostringstream& out, const std::vector<Block>& blocks);

void writePara(std::ostringstream& out, const Para& p) {
    const ParaStyle& s = p.style;
    // Margins in CSS shorthand order: top, right, bottom, left.
    out << "<p style=\"margin:" << pt(s.before) << ' ' << pt(s.right) << ' ' << pt(s.after) << ' '
        << pt(s.left) << ";text-align:" << alignName(s.align);
    if (s.firstLine != 0) out << ";text-indent:" << pt(s.firstLine);
    // Exact line spacing is held in twentieths of a point, e.g. 240 gives line-height 12.0pt.
    if (s.rule == LineRule::Exact) out << ";line-height:" << pt(s.line / 20);
    out << ";font-size:" << pt(p.mark.size) << "\">";
    bool any = false;
    for (const auto& sp : p.spans) {
        // Empty spans add nothing; they also do not count towards `any`.
        if (sp.text.empty()) continue;
        any = true;
        const RunStyle& r = sp.style;
        out << "<span style=\"font-family:'" << escape(r.eastAsia) << "','" << escape(r.latin)
            << "';font-size:" << pt(r.size);
        if (r.bold) out << ";font-weight:bold";
        if (r.italic) out << ";font-style:italic";
        if (r.underline || r.strike)
            out << ";text-decoration:" << (r.underline ? "underline" : "")
                << (r.underline && r.strike ? " " : "") << (r.strike ? "line-through" : "");
        if (!r.color.empty()) out << ";color:#" << r.color;
        out << "\">";
        if (r.vertAlign > 0) out << "<sup>";
        if (r.vertAlign < 0) out << "<sub>";
        out << escape(sp.text);
        if (r.vertAlign > 0) out << "</sup>";
        if (r.vertAlign < 0) out << "</sub>";
        out << "</span>";
    }
    // A paragraph with no visible text still gets a non-breaking space so the browser gives it a
    // line's height.
    if (!any) out << "&nbsp;";
    out << "</p>\n";
}

void writeTable(std::ostringstream& out, const TableModel& t) {
    // Fixed layout with a colgroup makes the browser take column widths from the grid instead of
    // the content.
    out << "<table style=\"border-collapse:collapse;table-layout:fixed";
    if (t.align == Align::Center) out << ";margin-left:auto;margin-right:auto";
    else if (t.indent != 0) out << ";margin-left:" << pt(t.indent);
    out << "\">\n<colgroup>";
    for (double g : t.grid) out << "<col style=\"width:" << pt(g) << "\">";
    out << "</colgroup>\n";
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const RowModel& row = t.rows[r];
        out << "<tr";
        if (row.rule != HeightRule::Auto) out << " style=\"height:" << pt(row.height) << "\"";
        out << ">";
        for (const auto& cell : row.cells) {
            const int myCol = cell.gridCol;
            const int col = myCol + cell.span;
            // A cell continuing a vertical merge is covered by the rowspan of the cell that starts
            // it, so it writes no td.
            if (cell.vmerge == 2) continue;
            int rowspan = 1;
            // Only a merge start that cellAt finds at its own grid column counts rows; counting
            // stops at the first row whose cell there is missing or not a continuation, e.g. a
            // start in row 2 continued in rows 3 and 4 gets rowspan 3.
            if (cell.vmerge == 1 && cellAt(row, myCol) == &cell - row.cells.data()) {
                for (std::size_t k = r + 1; k < t.rows.size(); ++k) {
                    const int below = cellAt(t.rows[k], myCol);
                    if (below < 0 || t.rows[k].cells[static_cast<std::size_t>(below)].vmerge != 2)
                        break;
                    ++rowspan;
                }
            }
            // A merged cell reaching the last row takes the table's bottom border.
            const bool atTop = r == 0, atBottom = r + rowspan >= t.rows.size();
            // A cell's own border wins; otherwise outer edges take the table's outer borders and
            // inner edges its inside ones.
            auto pick = [](const std::optional<Border>& own, const Border& tb) {
                return own ? *own : tb;
            };
            out << "<td";
            if (cell.span > 1) out << " colspan=\"" << cell.span << "\"";
            if (rowspan > 1) out << " rowspan=\"" << rowspan << "\"";
            out << " style=\"vertical-align:"
                << (cell.vAlign == 1 ? "middle" : cell.vAlign == 2 ? "bottom" : "top")
                << ";padding:" << pt(cell.marginTop) << ' ' << pt(cell.marginRight) << ' '
                << pt(cell.marginBottom) << ' ' << pt(cell.marginLeft)
                << ";border-top:" << border(pick(cell.top, atTop ? t.top : t.insideH))
                << ";border-bottom:" << border(pick(cell.bottom, atBottom ? t.bottom : t.insideH))
                << ";border-left:"
                << border(pick(cell.left, myCol <= row.gridBefore ? t.left : t.insideV))
                << ";border-right:"
                << border(pick(cell.right, col >= static_cast<int>(t.grid.size()) ? t.right
                                                                                  : t.insideV));
            if (!cell.fill.empty()) out << ";background:#" << cell.fill;
            out << "\">";
            writeBlocks(out, cell.blocks);
            out << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</table>\n";
}

void writeBlocks(std::ostringstream& out, const std::vector<Block>& blocks) {
    for (const auto& b : blocks) {
        if (b.para) writePara(out, *b.para);
        else if (b.table) writeTable(out, *b.table);
    }
}

} // namespace

// Reads the body with the document's style sheet, writes a page whose default font stack and
// zeroed paragraph margins are overridden by each paragraph's own style, then the default header
// text right-aligned, then the blocks.
std::string Document::toHtml(const std::string& title) const {
    const StyleSheet styles(*this);
    int tableIndex = 0;
    auto blocks = readBlocks(body(), styles, &tableIndex);
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" << escape(title)
        << "</title>\n<style>body{font-family:'宋体','SimSun','AR PL UMing CN',serif;}"
           "p{margin:0}td p{margin:0}</style>\n</head>\n<body>\n";
    const std::string header = headerText();
    if (!header.empty())
        out << "<div class=\"header\" style=\"text-align:right\">" << escape(header) << "</div>\n";
    writeBlocks(out, blocks);
    out << "</body>\n</html>\n";
    return out.str();
}

} // namespace doc
