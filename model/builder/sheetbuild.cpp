// sheetbuild <sheets dir> <output dir>
//
// Builds the summary-sheet templates from the table-driven source <sheets dir>/sheets.txt (its
// format is described at the top of that file) and the fixed parts under <sheets dir>/parts
// (content types, relationships, styles, settings, the page header). Every "sheet" line gives
// one template; its document is the source with the lines of other categories and kinds left
// out. Tables get their fixed column grid from the union of the cell edges of their rows and
// carry their source name as caption (w:tblCaption), so tests can find them.
// Exits non-zero on any error, naming the source line, and leaves no half-built template.
#include "doc/docx.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Namespace names bound to the w: and r: prefixes on the document root that Builder creates.
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Errors tied to a line of sheets.txt; main prints them as "sheetbuild: line N: ...".
struct SourceError : std::runtime_error {
    SourceError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

struct Line {
    // Keeps the sheets.txt line number through select and expand, so errors in repeated copies
    // still point to the source line.
    int number = 0;
    std::string text; // without its condition
};

// Strips spaces, tabs and CRs from both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // An unreadable file throws, which main reports as a failure of the whole run.
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- conditions and repeats -----------------------------------------------------------------

struct Target {
    // Category code from the sheet line, matched against the numeric words of conditions.
    std::string sqlbm;
    std::string kind; // "single" or "joint"
    // Output name without extension; main appends ".docx".
    std::string file;
};

// The source lines that apply to the target, conditions removed.
std::vector<Line> select(const std::vector<Line>& source, const Target& t) {
    // A leading "[...]" holds category codes (10, 11, 20, 21) and kinds. Words of one group are
    // alternatives, and each group that is present must match. For target 20 single, "[10 11] x"
    // is dropped, while "[single] x", "[20 joint single] x" and "[] x" all keep x.
    std::vector<Line> out;
    for (const Line& l : source) {
        std::string text = l.text;
        if (!text.empty() && text[0] == '[') {
            const auto close = text.find(']');
            if (close == std::string::npos) throw SourceError(l.number, "unclosed condition");
            bool anyCategory = false, categoryOk = false, anyKind = false, kindOk = false;
            for (const auto& w : words(text.substr(1, close - 1))) {
                if (w == "single" || w == "joint") {
                    anyKind = true;
                    kindOk = kindOk || w == t.kind;
                } else if (w == "10" || w == "11" || w == "20" || w == "21") {
                    anyCategory = true;
                    categoryOk = categoryOk || w == t.sqlbm;
                } else {
                    // Any other word is an error, not ignored, so a mistyped condition cannot
                    // silently keep or drop a line.
                    throw SourceError(l.number, "unknown condition " + w);
                }
            }
            if ((anyCategory && !categoryOk) || (anyKind && !kindOk)) continue;
            // The condition is removed and the rest trimmed, so later stages see an ordinary line.
            text = trim(text.substr(close + 1));
        }
        out.push_back({l.number, text});
    }
    return out;
}

// Replaces every "$VAR" with value; the search resumes after the inserted text, so a value that
// contains the key is not replaced again.
std::string substitute(std::string text, const std::string& var, const std::string& value) {
    const std::string key = "$" + var;
    for (auto p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size()))
        text.replace(p, key.size(), value);
    return text;
}

// Unrolls "repeat VAR FROM TO" ... "endrepeat" blocks with both bounds inclusive: "repeat i 1 3"
// gives three copies with $i as 1, 2, 3, and FROM greater than TO gives none. Each copy is
// expanded again after substitution, so a nested repeat may use the outer variable in its bounds.
std::vector<Line> expand(const std::vector<Line>& lines) {
    std::vector<Line> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto w = words(lines[i].text);
        // Lines outside a repeat pass unchanged, but a stray endrepeat is an error.
        if (w.empty() || w[0] != "repeat") {
            if (!w.empty() && w[0] == "endrepeat")
                throw SourceError(lines[i].number, "endrepeat without repeat");
            out.push_back(lines[i]);
            continue;
        }
        if (w.size() != 4) throw SourceError(lines[i].number, "repeat VAR FROM TO");
        const std::string var = w[1];
        const int from = std::stoi(w[2]), to = std::stoi(w[3]);
        // Further repeat lines right after it were for other targets' ranges.
        std::size_t j = i + 1;
        // The skipped repeat lines open no level of their own, so they all share the one endrepeat
        // that closes the block.
        while (j < lines.size() && words(lines[j].text).size() && words(lines[j].text)[0] == "repeat")
            ++j;
        std::vector<Line> body;
        int depth = 1;
        for (; j < lines.size(); ++j) {
            const auto wj = words(lines[j].text);
            // Nested repeat/endrepeat pairs stay inside the body through the depth count; only the
            // endrepeat that brings the depth back to 0 ends the block, and it is left out of the
            // body.
            if (!wj.empty() && wj[0] == "repeat") ++depth;
            if (!wj.empty() && wj[0] == "endrepeat" && --depth == 0) break;
            body.push_back(lines[j]);
        }
        if (j == lines.size()) throw SourceError(lines[i].number, "repeat without endrepeat");
        for (int v = from; v <= to; ++v) {
            std::vector<Line> copy = body;
            for (auto& l : copy) l.text = substitute(l.text, var, std::to_string(v));
            for (auto& l : expand(copy)) out.push_back(l);
        }
        // Moves past the closing endrepeat.
        i = j;
    }
    return out;
}

// ---- the document ---------------------------------------------------------------------------

struct CellSpec {
    std::string text;
    // Number of columns of the row's column set that the cell covers.
    int span = 1;
    // vstart begins a vertical merge; vcont continues the merged cell directly above it that has
    // the same edges.
    bool vstart = false, vcont = false;
    // 0 means centred, through the "Cell" style.
    char align = 0; // 'l', 'c', 'r'
    // caption and note choose paragraph styles; caption wins over note, and both win over
    // alignment.
    bool bold = false, caption = false, note = false;
    // Set by row from the running sum of column widths; endTable builds the table grid from them.
    long x0 = 0, x1 = 0; // edges in twips
};

struct RowSpec {
    int line = 0;
    std::vector<CellSpec> cells;
    // 0 writes no row height; otherwise rule becomes the w:hRule value.
    int height = 0;
    std::string rule; // "atLeast" or "exact"
};

struct TableSpec {
    std::string name;
    int line = 0;
    // Named column sets from cols lines, each a list of widths in twips; a later cols line with
    // the same name replaces the set.
    std::map<std::string, std::vector<int>> cols;
    std::vector<RowSpec> rows;
};

// Builds word/document.xml for one target from its selected and expanded lines, fed one at a time
// to line() and closed by finish(). A table is gathered in table_ from its table line to its end
// line and written only at end, because the grid needs the edges of every row.
class Builder {
public:
    explicit Builder(const Target& t) : target_(t) {
        auto decl = xml_.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        decl.append_attribute("standalone") = "yes";
        auto doc = xml_.append_child("w:document");
        doc.append_attribute("xmlns:w") = kW;
        doc.append_attribute("xmlns:r") = kR;
        body_ = doc.append_child("w:body");
    }

    void line(const Line& l) {
        const auto w = words(l.text);
        if (w.empty()) return;
        const std::string& d = w[0];
        // sheet lines only define targets and add no content.
        if (d == "sheet") return;
        // Between table and end only cols, row and end are allowed; a para or a second table line
        // there is an error.
        if (table_) {
            if (d == "cols") return cols(l, w);
            if (d == "row") return row(l);
            if (d == "end") return endTable(l);
            throw SourceError(l.number, "'" + d + "' inside a table");
        }
        if (d == "para") return para(l);
        if (d == "table") {
            if (w.size() != 2) throw SourceError(l.number, "table NAME");
            table_ = std::make_unique<TableSpec>();
            table_->name = w[1];
            table_->line = l.number;
            return;
        }
        throw SourceError(l.number, "unknown directive '" + d + "'");
    }

    std::string finish() {
        // A table still open at the end of the source is reported at its table line.
        if (table_) throw SourceError(table_->line, "table without end");
        auto sect = body_.append_child("w:sectPr");
        // The header reference uses relationship id rId3, which the document relationships among
        // the fixed parts have to define.
        auto hdr = sect.append_child("w:headerReference");
        hdr.append_attribute("w:type") = "default";
        hdr.append_attribute("r:id") = "rId3";
        // A4 page (11906 by 16838 twips) with 1440-twip (one inch) margins.
        auto sz = sect.append_child("w:pgSz");
        sz.append_attribute("w:w") = "11906";
        sz.append_attribute("w:h") = "16838";
        auto mar = sect.append_child("w:pgMar");
        for (auto [k, v] : {std::pair{"w:top", "1440"}, {"w:right", "1440"}, {"w:bottom", "1440"},
                            {"w:left", "1440"}, {"w:header", "851"}, {"w:footer", "992"},
                            {"w:gutter", "0"}})
            mar.append_attribute(k) = v;
        sect.append_child("w:cols").append_attribute("w:space") = "425";
        struct W : pugi::xml_writer {
            std::string out;
            void write(const void* d, size_t n) override { out.append(static_cast<const char*>(d), n); }
        } writer;
        xml_.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        return writer.out;
    }

private:
    // Runs of a paragraph text with {#name} and {#name:text} bookmarks.
    void runs(pugi::xml_node p, const std::string& text, int lineNo, bool bold = false) {
        // Example: "Total {#sum:0} pages" gives a run "Total ", a bookmark "sum" around a run "0",
        // then a run " pages"; "{#sum}" gives an empty bookmark. The name ends at the first colon,
        // so the text may hold further colons but not '}'.
        std::size_t pos = 0;
        while (pos < text.size()) {
            const auto open = text.find("{#", pos);
            run(p, text.substr(pos, open == std::string::npos ? std::string::npos : open - pos), bold);
            if (open == std::string::npos) break;
            const auto close = text.find('}', open);
            if (close == std::string::npos) throw SourceError(lineNo, "unclosed bookmark");
            const std::string inner = text.substr(open + 2, close - open - 2);
            const auto colon = inner.find(':');
            const std::string name = inner.substr(0, colon);
            // Bookmark names must be unique across the whole document, table cells included; ids
            // count up from 0 in each document.
            if (name.empty() || !names_.insert(name).second)
                throw SourceError(lineNo, "bookmark name empty or used twice: " + name);
            const std::string id = std::to_string(nextBookmark_++);
            auto bs = p.append_child("w:bookmarkStart");
            bs.append_attribute("w:id") = id.c_str();
            bs.append_attribute("w:name") = name.c_str();
            if (colon != std::string::npos) run(p, inner.substr(colon + 1), bold);
            p.append_child("w:bookmarkEnd").append_attribute("w:id") = id.c_str();
            pos = close + 1;
        }
    }

    static void run(pugi::xml_node p, const std::string& text, bool bold) {
        // Empty text adds no run, so adjacent bookmarks or a bookmark at the start produce no
        // empty runs.
        if (text.empty()) return;
        auto r = p.append_child("w:r");
        auto rPr = r.append_child("w:rPr");
        rPr.append_child("w:rFonts").append_attribute("w:hint") = "eastAsia";
        if (bold) rPr.append_child("w:b");
        auto t = r.append_child("w:t");
        // Without xml:space="preserve", leading or trailing spaces in w:t can be dropped by XML
        // whitespace handling.
        if (text.front() == ' ' || text.back() == ' ') t.append_attribute("xml:space") = "preserve";
        t.text().set(text.c_str());
    }

    void para(const Line& l) {
        // Drops the "para" keyword; the text after the style and optional break is kept with its
        // inner spacing.
        std::string rest = trim(l.text.substr(4));
        const auto w = words(rest);
        if (w.empty()) throw SourceError(l.number, "para STYLE [break] TEXT");
        const std::string style = w[0];
        static const std::set<std::string> styles = {"Title", "Subtitle", "Blank", "Heading"};
        // Only these four style names are accepted.
        if (!styles.count(style)) throw SourceError(l.number, "unknown paragraph style " + style);
        rest = trim(rest.substr(style.size()));
        bool pageBreak = false;
        // "break" counts only as a whole word, so text starting "breakfast" is not taken as a page
        // break.
        if (rest == "break" || rest.rfind("break ", 0) == 0) {
            pageBreak = true;
            rest = trim(rest.substr(5));
        }
        auto p = body_.append_child("w:p");
        auto pPr = p.append_child("w:pPr");
        pPr.append_child("w:pStyle").append_attribute("w:val") = style.c_str();
        if (pageBreak) pPr.append_child("w:pageBreakBefore");
        runs(p, rest, l.number);
    }

    void cols(const Line& l, const std::vector<std::string>& w) {
        if (w.size() < 3) throw SourceError(l.number, "cols NAME WIDTH ...");
        std::vector<int> widths;
        for (std::size_t i = 2; i < w.size(); ++i) {
            const int v = std::stoi(w[i]);
            if (v <= 0) throw SourceError(l.number, "width must be positive");
            widths.push_back(v);
        }
        table_->cols[w[1]] = widths;
    }

    void row(const Line& l) {
        // The first " : " separates the head from the cells; any later " : " stays in cell text.
        const auto colon = l.text.find(" : ");
        if (colon == std::string::npos) throw SourceError(l.number, "row COLS [xN] [h=...] : cells");
        const auto head = words(l.text.substr(0, colon));
        if (head.size() < 2) throw SourceError(l.number, "row without column set");
        auto set = table_->cols.find(head[1]);
        if (set == table_->cols.end()) throw SourceError(l.number, "unknown column set " + head[1]);
        int times = 1, height = 0;
        std::string rule;
        for (std::size_t i = 2; i < head.size(); ++i) {
            const std::string& h = head[i];
            // Head options: "xN" repeats the row N times; "h=least:N" or "h=exact:N" sets the
            // height in twips with that rule.
            if (h.size() > 1 && h[0] == 'x') {
                times = std::stoi(h.substr(1));
            } else if (h.rfind("h=least:", 0) == 0) {
                rule = "atLeast";
                height = std::stoi(h.substr(8));
            } else if (h.rfind("h=exact:", 0) == 0) {
                rule = "exact";
                height = std::stoi(h.substr(8));
            } else {
                throw SourceError(l.number, "unknown row option " + h);
            }
        }
        // Cells.
        std::vector<CellSpec> cells;
        std::string rest = l.text.substr(colon + 3);
        std::vector<std::string> pieces;
        // Cells are split on every '|', so cell text cannot contain '|'; empty pieces give empty
        // cells.
        for (std::size_t p = 0;;) {
            const auto bar = rest.find('|', p);
            pieces.push_back(trim(rest.substr(p, bar == std::string::npos ? std::string::npos : bar - p)));
            if (bar == std::string::npos) break;
            p = bar + 1;
        }
        const std::vector<int>& widths = set->second;
        std::size_t column = 0;
        long x = 0;
        for (std::string piece : pieces) {
            CellSpec c;
            // Leading "{...}" options: a number is the span, v starts and ^ continues a vertical
            // merge, l/c/r align, b is bold, h takes the caption style and n the note style. "{2
            // b} Sum" is a bold cell over two columns.
            if (!piece.empty() && piece[0] == '{') {
                const auto close = piece.find('}');
                if (close == std::string::npos) throw SourceError(l.number, "unclosed cell options");
                for (const auto& o : words(piece.substr(1, close - 1))) {
                    if (std::isdigit(static_cast<unsigned char>(o[0]))) c.span = std::stoi(o);
                    else if (o == "v") c.vstart = true;
                    else if (o == "^") c.vcont = true;
                    else if (o == "l" || o == "c" || o == "r") c.align = o[0];
                    else if (o == "b") c.bold = true;
                    else if (o == "h") c.caption = true;
                    else if (o == "n") c.note = true;
                    else throw SourceError(l.number, "unknown cell option " + o);
                }
                piece = trim(piece.substr(close + 1));
            }
            c.text = piece;
            // Each cell covers span columns of the set after the previous cell: with widths 1000
            // 2000 3000, "{2} A | B" gives A edges 0..3000 and B 3000..6000, and the cells must
            // fill the set exactly.
            if (column + c.span > widths.size())
                throw SourceError(l.number, "more cells than columns in set " + head[1]);
            c.x0 = x;
            for (int s = 0; s < c.span; ++s) x += widths[column++];
            c.x1 = x;
            cells.push_back(c);
        }
        if (column != widths.size())
            throw SourceError(l.number, "fewer cells than columns in set " + head[1]);
        for (int n = 0; n < times; ++n) {
            RowSpec r;
            r.line = l.number;
            r.height = height;
            r.rule = rule;
            r.cells = cells;
            // In copies after the first, a merge start becomes a continuation with its text
            // cleared, so "row s x3 : {v} Name | ..." gives one merged Name cell three rows tall.
            if (n > 0)
                for (auto& c : r.cells)
                    if (c.vstart) {
                        c.vstart = false;
                        c.vcont = true;
                        c.text.clear();
                    }
            table_->rows.push_back(std::move(r));
        }
    }

    void endTable(const Line& l) {
        TableSpec& t = *table_;
        // An empty table is reported at its table line.
        if (t.rows.empty()) throw SourceError(t.line, "table without rows");
        std::set<long> edges;
        // Every row must end at the same right edge as the first, so rows from different column
        // sets still have the same total width.
        const long width = t.rows.front().cells.back().x1;
        for (const auto& r : t.rows) {
            if (r.cells.back().x1 != width)
                throw SourceError(r.line, "row width differs from the table's first row");
            for (const auto& c : r.cells) {
                edges.insert(c.x0);
                edges.insert(c.x1);
            }
        }
        // Example: sets with widths 3000 3000 and 2000 4000 give edges 0, 2000, 3000, 6000 and so
        // grid columns 2000, 1000, 3000; a cell 0..3000 then spans two grid columns and one at
        // 3000..6000 spans one.
        const std::vector<long> grid(edges.begin(), edges.end());
        auto index = [&](long x) {
            return static_cast<int>(std::lower_bound(grid.begin(), grid.end(), x) - grid.begin());
        };
        // A continued cell sits under a merged cell of the same edges.
        for (std::size_t i = 0; i < t.rows.size(); ++i)
            for (const auto& c : t.rows[i].cells) {
                // A ^ cell needs, in the row directly above, a cell with the same edges that
                // starts or continues a merge; a ^ in the first row always fails.
                if (!c.vcont) continue;
                bool ok = false;
                if (i > 0)
                    for (const auto& a : t.rows[i - 1].cells)
                        if (a.x0 == c.x0 && a.x1 == c.x1 && (a.vstart || a.vcont)) ok = true;
                if (!ok) throw SourceError(t.rows[i].line, "^ without a merged cell above it");
            }

        auto tbl = body_.append_child("w:tbl");
        auto tblPr = tbl.append_child("w:tblPr");
        auto tblW = tblPr.append_child("w:tblW");
        tblW.append_attribute("w:w") = std::to_string(width).c_str();
        tblW.append_attribute("w:type") = "dxa";
        auto borders = tblPr.append_child("w:tblBorders");
        for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
            auto b = borders.append_child(side);
            const bool outer = std::string(side).find("inside") == std::string::npos;
            b.append_attribute("w:val") = "single";
            // w:sz is in eighths of a point: 1 pt outer borders and 0.5 pt inner ones.
            b.append_attribute("w:sz") = outer ? "8" : "4";
            b.append_attribute("w:space") = "0";
            b.append_attribute("w:color") = "auto";
        }
        // Fixed layout keeps the grid's column widths instead of fitting them to the content.
        tblPr.append_child("w:tblLayout").append_attribute("w:type") = "fixed";
        tblPr.append_child("w:tblLook").append_attribute("w:val") = "0000";
        tblPr.append_child("w:tblCaption").append_attribute("w:val") = t.name.c_str();
        auto tblGrid = tbl.append_child("w:tblGrid");
        for (std::size_t g = 0; g + 1 < grid.size(); ++g)
            tblGrid.append_child("w:gridCol").append_attribute("w:w") =
                std::to_string(grid[g + 1] - grid[g]).c_str();

        for (const auto& r : t.rows) {
            auto tr = tbl.append_child("w:tr");
            auto trPr = tr.append_child("w:trPr");
            if (r.height > 0) {
                auto h = trPr.append_child("w:trHeight");
                h.append_attribute("w:val") = std::to_string(r.height).c_str();
                h.append_attribute("w:hRule") = r.rule.c_str();
            }
            for (const auto& c : r.cells) {
                auto tc = tr.append_child("w:tc");
                auto tcPr = tc.append_child("w:tcPr");
                auto tcW = tcPr.append_child("w:tcW");
                tcW.append_attribute("w:w") = std::to_string(c.x1 - c.x0).c_str();
                tcW.append_attribute("w:type") = "dxa";
                // Counts the grid columns between the cell's two edges, which are grid entries by
                // construction.
                const int span = index(c.x1) - index(c.x0);
                if (span > 1) tcPr.append_child("w:gridSpan").append_attribute("w:val") = span;
                if (c.vstart) tcPr.append_child("w:vMerge").append_attribute("w:val") = "restart";
                if (c.vcont) tcPr.append_child("w:vMerge");
                tcPr.append_child("w:vAlign").append_attribute("w:val") = "center";
                auto p = tc.append_child("w:p");
                // Style priority: caption, then note, then left or right alignment, else the
                // centred "Cell".
                const char* style = c.caption ? "Caption"
                                    : c.note  ? "CellNote"
                                    : c.align == 'l' ? "CellLeft"
                                    : c.align == 'r' ? "CellRight"
                                                     : "Cell";
                p.append_child("w:pPr").append_child("w:pStyle").append_attribute("w:val") = style;
                runs(p, c.text, r.line, c.bold);
            }
        }
        // Ending the table returns line() to body mode; the next table starts with no column sets.
        table_.reset();
        (void)l;
    }

    Target target_;
    pugi::xml_document xml_;
    pugi::xml_node body_;
    std::unique_ptr<TableSpec> table_;
    std::set<std::string> names_;
    int nextBookmark_ = 0;
};

// The fixed parts, compacted.
std::map<std::string, std::string> readParts(const fs::path& root) {
    // Every file under parts is parsed as XML and saved compact, so a file that is not well-formed
    // XML stops the run; names are paths relative to parts with '/' separators, as used inside the
    // package.
    std::map<std::string, std::string> parts;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), root).generic_string();
        const std::string text = readAll(e.path());
        pugi::xml_document d;
        auto r = d.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
        if (!r) throw std::runtime_error(e.path().string() + ": " + r.description());
        struct W : pugi::xml_writer {
            std::string out;
            void write(const void* p, size_t n) override { out.append(static_cast<const char*>(p), n); }
        } w;
        d.save(w, "", pugi::format_raw, pugi::encoding_utf8);
        parts[name] = w.out;
    }
    return parts;
}

} // namespace

// Exits 2 on wrong usage, 1 on any error, 0 when every template was built; the first error ends
// the whole run.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sheetbuild <sheets dir> <output dir>\n";
        return 2;
    }
    const fs::path src = argv[1], out = argv[2];
    try {
        std::vector<Line> source;
        std::vector<Target> targets;
        {
            std::istringstream in(readAll(src / "sheets.txt"));
            int n = 0;
            // Each kept line is trimmed and keeps its line number in the file; blank lines and
            // lines starting with '#' are dropped.
            for (std::string text; std::getline(in, text);) {
                ++n;
                text = trim(text);
                if (text.empty() || text[0] == '#') continue;
                source.push_back({n, text});
                const auto w = words(text);
                // Each sheet line gives a target, and the line also stays in the source, where
                // Builder ignores it.
                if (w[0] == "sheet") {
                    if (w.size() != 4 || (w[2] != "single" && w[2] != "joint"))
                        throw SourceError(n, "sheet SQLBM single|joint FILENAME");
                    targets.push_back({w[1], w[2], w[3]});
                }
            }
        }
        if (targets.empty()) throw std::runtime_error("no sheet lines");
        const auto parts = readParts(src / "parts");
        fs::create_directories(out);
        for (const Target& t : targets) {
            Builder b(t);
            // Conditions are applied before repeats are unrolled, so the repeat lines meant for
            // other targets are already gone when expand reads a block.
            for (const Line& l : expand(select(source, t))) b.line(l);
            doc::Package pkg;
            // The content types part goes in first; parts.at throws when the fixed parts lack it.
            pkg.setPart("[Content_Types].xml", parts.at("[Content_Types].xml"));
            for (const auto& [name, data] : parts)
                if (name != "[Content_Types].xml") pkg.setPart(name, data);
            // The built document replaces any word/document.xml among the fixed parts.
            pkg.setPart("word/document.xml", b.finish());
            const std::string bytes = pkg.toBytes();
            const auto d = doc::Document::fromBytes(bytes); // must open as a document
            // A template is written only after it has opened as a document and holds at least one
            // table.
            if (d.tableCount() == 0) throw std::runtime_error(t.file + ": no tables");
            pkg.write((out / (t.file + ".docx")).string());
        }
        std::cout << "sheetbuild: " << targets.size() << " templates built into " << out.string()
                  << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sheetbuild: " << e.what() << '\n';
        return 1;
    }
}
