// Page layout of a document with Qt's text layout: paragraphs broken into lines by
// QTextLayout, tables with merged cells, fixed row heights and borders, rows split at page
// ends, the default page header on every page. One unit is 1/10 point: fonts get pixel sizes
// in these units, so the result does not depend on any screen, and a PDF written at 720 dpi
// takes the positions as they are.
#include "doc/model.h"
#include "doc/fileio.h"
#include "doc/xmlparts.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace doc {

// Lengths in the model are points; each is multiplied by U, so with ten units per point a 12-point
// font gets a 120-unit pixel size.
constexpr double U = Layout::unitsPerPoint;

// ---- fonts --------------------------------------------------------------------------------

namespace {
// The only families mapFontFamily returns; missingFonts checks these same five.
const char* kSong = "AR PL UMing CN";
const char* kHei = "WenQuanYi Zen Hei";
const char* kSerif = "Liberation Serif";
const char* kSans = "Liberation Sans";
const char* kMono = "Liberation Mono";
} // namespace

// Unknown names fall back to the Song family for East-Asian text and the serif family for Latin
// text, so every result is one of the five constants.
std::string mapFontFamily(const std::string& name, bool eastAsian) {
    static const std::map<std::string, const char*> known = {
        {"宋体", kSong},           {"simsun", kSong},         {"新宋体", kSong},
        {"nsimsun", kSong},        {"仿宋", kSong},           {"仿宋_gb2312", kSong},
        {"fangsong", kSong},       {"fangsong_gb2312", kSong}, {"楷体", kSong},
        {"楷体_gb2312", kSong},    {"kaiti", kSong},          {"kaiti_gb2312", kSong},
        {"华文宋体", kSong},       {"stsong", kSong},         {"ar pl uming cn", kSong},
        {"黑体", kHei},            {"simhei", kHei},          {"微软雅黑", kHei},
        {"microsoft yahei", kHei}, {"wenquanyi zen hei", kHei},
        {"times new roman", kSerif}, {"times", kSerif},       {"liberation serif", kSerif},
        {"arial", kSans},          {"helvetica", kSans},      {"liberation sans", kSans},
        {"courier new", kMono},    {"courier", kMono},        {"liberation mono", kMono},
    };
    std::string key;
    // Only ASCII capitals are lowered; bytes of multibyte UTF-8 are all at least 0x80 and pass
    // unchanged, so Chinese names must match exactly.
    for (char c : name) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    auto it = known.find(key);
    if (it != known.end()) {
        // A Latin slot naming a Chinese font keeps Latin letters in the serif face, as word
        // processors draw them with the font's own (monospaced) Latin glyphs otherwise.
        if (!eastAsian && (it->second == kSong || it->second == kHei)) return kSerif;
        return it->second;
    }
    return eastAsian ? kSong : kSerif;
}

// Matched case-insensitively; an empty result means every target family is installed.
std::vector<std::string> missingFonts() {
    std::vector<std::string> missing;
    const QStringList families = QFontDatabase::families();
    for (const char* f : {kSong, kHei, kSerif, kSans, kMono})
        if (!families.contains(QString::fromUtf8(f), Qt::CaseInsensitive)) missing.push_back(f);
    return missing;
}

// ---- drawing operations -------------------------------------------------------------------

namespace {

// Whether a family has a face of its own for bold text (AR PL UMing and WenQuanYi Zen Hei have
// none).
bool hasBoldFace(const QString& family) {
    // The cache is shared by every caller and thread, so a mutex guards it; each family's styles
    // are read from the database once.
    static std::mutex mutex;
    static std::map<QString, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(family);
    if (it != known.end()) return it->second;
    bool bold = false;
    for (const QString& style : QFontDatabase::styles(family))
        if (QFontDatabase::weight(family, style) >= QFont::DemiBold) bold = true;
    return known[family] = bold;
}

// Bold text in a family without a bold face is drawn with its glyph outlines stroked as well,
// as word processors embolden it; the text itself stays as it was drawn, once.
void emboldenSynthetic(QPainter& painter, const QTextLayout& layout, const QTextLine& line,
                       QPointF pos) {
    const int start = line.textStart(), end = line.textStart() + line.textLength();
    // Only bold ranges overlapping this line are stroked, clipped to it, e.g. a bold range 5..15
    // on a line covering 10..30 gives 10..15.
    for (const auto& range : layout.formats()) {
        if (!range.format.font().bold()) continue;
        const int from = std::max(range.start, start);
        const int to = std::min(range.start + range.length, end);
        if (from >= to) continue;
        const QBrush brush = range.format.foreground();
        // A range with no foreground brush is stroked in black, the default text colour.
        QPen pen(brush.style() == Qt::NoBrush ? QColor(Qt::black) : brush.color());
        pen.setJoinStyle(Qt::RoundJoin);
        for (const QGlyphRun& run : line.glyphRuns(from, to - from)) {
            const QRawFont raw = run.rawFont();
            // Glyph runs can come from fallback fonts, so the check uses each run's actual family;
            // a family with a bold face was already drawn bold by line.draw.
            if (hasBoldFace(raw.familyName())) continue;
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            QPainterPath path;
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                path.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
            // The stroke grows with the font: a 120-unit font gets a pen 3.75 units wide.
            pen.setWidthF(raw.pixelSize() / 32.0);
            painter.save();
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Glyph positions are relative to the line's origin, so the path is moved to where the
            // line itself was drawn.
            painter.drawPath(path.translated(pos));
            painter.restore();
        }
    }
}

} // namespace

namespace {

// Names a line by its layout's index in Impl::layouts and its line number instead of copying it,
// so ops stay small and paint draws from the kept QTextLayout.
struct TextOp {
    int layout, line;
    QPointF pos; // where QTextLine::draw puts the line's top left
};
struct FillOp {
    QRectF rect;
    QColor color;
};
struct RuleOp {
    QLineF line;
    double width;
    QColor color;
    bool isDouble;
};

// Drawing of one page or one item, drawn by paint in a fixed order: fills, then text, then rules.
struct Ops {
    std::vector<TextOp> texts;
    std::vector<FillOp> fills;
    std::vector<RuleOp> rules;
    std::size_t size() const { return texts.size() + fills.size() + rules.size(); }
    // Moves every op by d, which turns an item's relative positions into positions on a page or in
    // a cell.
    void append(const Ops& o, QPointF d) {
        for (auto t : o.texts) texts.push_back({t.layout, t.line, t.pos + d});
        for (auto f : o.fills) fills.push_back({f.rect.translated(d), f.color});
        for (auto r : o.rules) rules.push_back({r.line.translated(d), r.width, r.color, r.isDouble});
    }
};

// One unbreakable piece of a flow: a line of text, or a nested table.
struct Item {
    double height = 0;
    Ops ops; // relative to the item's top left
    // placeItem starts a new page before this item when the current page already has content.
    bool breakBefore = false;
};

// Colors are six hex digits without '#'; any other length, including empty, gives black.
QColor colorOf(const std::string& rgb) {
    if (rgb.size() != 6) return Qt::black;
    return QColor(QString::fromStdString("#" + rgb));
}

// Qt's line breaker measures the whole rest of an unbreakable piece of text for every line it
// fills, which is quadratic in the piece's length (a word of 10^5 letters took seconds). A
// piece longer than `longest` cannot fit on a line and is broken anywhere in it anyway, so it
// gets a zero-width space before each of its characters: every line then costs its own length.
void breakOverlongPieces(QString& text, QList<QTextLayout::FormatRange>& ranges,
                         qsizetype longest) {
    const auto pieces = unbreakablePieces(text, longest);
    // With no overlong piece the text and ranges stay as they are.
    if (pieces.empty()) return;
    QString out;
    out.reserve(text.size() * 2);
    // Maps each old index, and the end, to its new index, so format ranges can follow the inserted
    // characters.
    std::vector<qsizetype> moved(static_cast<std::size_t>(text.size()) + 1);
    std::size_t k = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        while (k < pieces.size() && i >= pieces[k].second) ++k;
        const QChar c = text.at(i);
        // A zero-width space goes before every character of a piece but its first, never between a
        // surrogate pair or before a combining mark, e.g. piece [0,5) "abcde" becomes a, ZW, b,
        // ZW, c, ZW, d, ZW, e.
        if (k < pieces.size() && i > pieces[k].first && !c.isLowSurrogate() && !c.isMark())
            out.append(QChar(0x200B));
        moved[static_cast<std::size_t>(i)] = out.size();
        out.append(c);
    }
    moved.back() = out.size();
    for (auto& r : ranges) {
        // The end is read before r.start is overwritten, as it is computed from the old start.
        const qsizetype end = moved[static_cast<std::size_t>(r.start + r.length)];
        r.start = static_cast<int>(moved[static_cast<std::size_t>(r.start)]);
        r.length = static_cast<int>(end - r.start);
    }
    text = std::move(out);
}

} // namespace

// Returns [start, end) spans between consecutive line-break opportunities that are longer than
// `longest`; text no longer than `longest` has none, and text of a single 100-letter word with
// `longest` 64 gives [0, 100).
std::vector<std::pair<qsizetype, qsizetype>> unbreakablePieces(const QString& text,
                                                               qsizetype longest) {
    std::vector<std::pair<qsizetype, qsizetype>> pieces;
    if (text.size() <= longest) return pieces;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype previous = 0;
    // The finder reports no position past the end of the text, which ends the loop.
    for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) {
        if (at - previous > longest) pieces.emplace_back(previous, at);
        previous = at;
    }
    return pieces;
}

struct Layout::Impl {
    LayoutLimits limits;
    ReadBudget budget;
    // Both counts grow over the whole build, bodies, cells and header alike; passing a limit
    // throws kTooComplex and abandons the layout.
    std::size_t opsSpent = 0, charsSpent = 0;
    PageSetup setup;
    std::vector<Ops> pages;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    // Pages here and below are 1-based, taken as pages.size() after newPage; tables are keyed by
    // their index.
    std::map<int, int> tableStartPage;
    std::map<int, std::pair<int, double>> tableEnd; // page, y (units) of the last row's bottom
    std::map<int, std::vector<int>> rowStartPage;   // by table: the page each row starts on
    std::map<int, std::vector<double>> rowHeights;  // by table: points; 0 for a row cut by a page end
    std::set<std::tuple<int, int, int>> clippedCells; // table, row, column (1-based)
    // Keyed by family, pixel size and style flags, one QFont per distinct combination.
    std::map<std::string, QFont> fonts;

    // ---- bounds ----
    void spendOps(std::size_t n) {
        opsSpent += n;
        if (opsSpent > limits.maxOps) throw Error(kTooComplex);
    }
    void spendChars(std::size_t n) {
        charsSpent += n;
        if (charsSpent > limits.maxChars) throw Error(kTooComplex);
    }
    // Ops placed somewhere: counted against the bound first.
    void place(Ops& to, const Ops& from, QPointF d) {
        spendOps(from.size());
        to.append(from, d);
    }

    // ---- text ----
    QFont font(const std::string& family, const RunStyle& st, double scale = 1.0) {
        // Pixel size in units, at least 1, e.g. 10.5 points gives 105, and as a superscript scaled
        // by 0.66 gives 69.
        const int px = std::max(1, static_cast<int>(std::lround(st.size * U * scale)));
        std::string key = family + "|" + std::to_string(px) + (st.bold ? "b" : "") +
                          (st.italic ? "i" : "") + (st.underline ? "u" : "") +
                          (st.strike ? "s" : "");
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        QFont f(QString::fromStdString(family));
        f.setPixelSize(px);
        f.setBold(st.bold);
        f.setItalic(st.italic);
        f.setUnderline(st.underline);
        f.setStrikeOut(st.strike);
        // Unhinted outlines without kerning give advances from the font's design, so positions do
        // not depend on the output resolution.
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(false);
        f.setStyleStrategy(QFont::PreferOutline);
        fonts.emplace(key, f);
        return f;
    }

    // The character format of a run's Latin or East-Asian text, made once per style: runs of
    // one style share it, so a paragraph of many runs costs little more than one of a few.
    std::map<std::string, QTextCharFormat> charFormats;
    // Returns a reference into the map; std::map keeps references valid across later inserts,
    // which paragraphItems relies on while it holds the Latin and East-Asian formats of a span.
    const QTextCharFormat& charFormat(const RunStyle& st, bool eastAsian) {
        const std::string family = mapFontFamily(eastAsian ? st.eastAsia : st.latin, eastAsian);
        const std::string key = family + "|" + std::to_string(st.size) + "|" + st.color + "|" +
                                std::to_string(st.vertAlign) + (st.bold ? "b" : "") +
                                (st.italic ? "i" : "") + (st.underline ? "u" : "") +
                                (st.strike ? "s" : "");
        auto it = charFormats.find(key);
        if (it != charFormats.end()) return it->second;
        QTextCharFormat f;
        // Superscript and subscript text is set at 0.66 of the run's size.
        f.setFont(font(family, st, st.vertAlign != 0 ? 0.66 : 1.0), QTextCharFormat::FontPropertiesAll);
        f.setForeground(colorOf(st.color));
        if (st.vertAlign != 0)
            f.setVerticalAlignment(st.vertAlign > 0 ? QTextCharFormat::AlignSuperScript
                                                    : QTextCharFormat::AlignSubScript);
        return charFormats.emplace(key, f).first->second;
    }

    // Wide characters always count as East-Asian; when the run hints East-Asian, curly quotes,
    // ellipsis, em dash and middle dot also take the East-Asian font.
    static bool eastAsianChar(char32_t c, bool hint) {
        if (isWideChar(c)) return true;
        if (hint && (c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x2026 ||
                     c == 0x2014 || c == 0x00B7))
            return true;
        return false;
    }

    // Lines of one paragraph segment laid out at `width` units, appended as items.
    void paragraphItems(const Para& para, const std::vector<const Span*>& spans, bool first,
                        bool last, double width, double gridPitch, double tabStop,
                        std::vector<Item>& out, bool breakBefore) {
        const ParaStyle& ps = para.style;
        QString text;
        QList<QTextLayout::FormatRange> ranges;
        // A range of text in one format; a range continuing the previous one's format joins it.
        auto addRange = [&](int start, const QTextCharFormat& format) {
            const int length = static_cast<int>(text.size()) - start;
            if (length <= 0) return;
            if (!ranges.isEmpty() && ranges.back().start + ranges.back().length == start &&
                ranges.back().format == format)
                ranges.back().length += length;
            else
                ranges.append({start, length, format});
        };
        for (const Span* sp : spans) {
            const QString piece = QString::fromStdString(sp->text);
            const QTextCharFormat& latinFmt = charFormat(sp->style, false);
            const QTextCharFormat& eaFmt = charFormat(sp->style, true);
            int runStart = static_cast<int>(text.size());
            int runKind = -1;
            // Each span is split into alternating Latin and East-Asian runs, each run getting the
            // matching format.
            for (int i = 0; i < piece.size(); ++i) {
                const QChar ch = piece.at(i);
                char32_t c = ch.unicode();
                // A surrogate pair is classified by its whole code point and both halves are
                // appended together.
                const bool pair = ch.isHighSurrogate() && i + 1 < piece.size() &&
                                  piece.at(i + 1).isLowSurrogate();
                if (pair) c = QChar::surrogateToUcs4(ch, piece.at(i + 1));
                const int kind = eastAsianChar(c, sp->style.hintEastAsia) ? 1 : 0;
                if (kind != runKind && runKind >= 0) {
                    addRange(runStart, runKind ? eaFmt : latinFmt);
                    runStart = static_cast<int>(text.size());
                }
                runKind = kind;
                // A newline becomes a line separator, which QTextLayout breaks at inside the
                // paragraph.
                if (ch == QLatin1Char('\n')) {
                    text.append(QChar::LineSeparator);
                } else {
                    text.append(ch);
                    if (pair) text.append(piece.at(++i));
                }
            }
            if (runKind >= 0) addRange(runStart, runKind ? eaFmt : latinFmt);
        }
        // Characters are counted before any zero-width spaces are inserted.
        spendChars(static_cast<std::size_t>(text.size()));
        const double left = ps.left * U, right = ps.right * U;
        // The first-line indent applies to the first segment only; a later segment after a page
        // break starts at the plain left indent.
        const double firstExtra = first ? ps.firstLine * U : 0;
        {
            // The widest line and the smallest font tell how many characters a line holds at
            // most (hardly a glyph is narrower than a sixth of its font's size).
            double smallest = para.mark.size * U;
            for (const Span* sp : spans)
                smallest = std::min(smallest, sp->style.size * U * (sp->style.vertAlign ? 0.66 : 1.0));
            // The smaller of the two indents allows for a negative first-line (hanging) indent.
            // E.g. width 6000 units, no indents, smallest font 105 units: most = ceil(6000 /
            // 15.75) = 381 characters, clamped to 64..10^6.
            const double widest = std::max(U, width - right - std::min(left, left + firstExtra));
            const double most = std::ceil(widest / (0.15 * std::max(1.0, smallest)));
            breakOverlongPieces(text, ranges, static_cast<qsizetype>(std::clamp(most, 64.0, 1e6)));
        }
        auto layout = std::make_unique<QTextLayout>();
        layout->setText(text);
        // The paragraph mark's font gives an empty paragraph its height.
        layout->setFont(font(mapFontFamily(para.mark.eastAsia, true), para.mark));
        layout->setFormats(ranges);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        opt.setUseDesignMetrics(true);
        opt.setTabStopDistance(tabStop * U);
        opt.setAlignment(ps.align == Align::Center  ? Qt::AlignHCenter
                         : ps.align == Align::Right ? Qt::AlignRight
                         : ps.align == Align::Justify ? Qt::AlignJustify
                                                      : Qt::AlignLeft);
        layout->setTextOption(opt);
        layout->setCacheEnabled(true);

        layout->beginLayout();
        int lineNo = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            // The first line takes the extra first-line indent; every line sits at y 0, as each
            // becomes its own item placed later.
            const double indent = lineNo == 0 ? left + firstExtra : left;
            // A line is at least one unit wide, even when the indents exceed the width.
            line.setLineWidth(std::max(U, width - indent - right));
            line.setPosition(QPointF(indent, 0));
            ++lineNo;
        }
        layout->endLayout();

        // The index the layout will have in `layouts`, as it is pushed after its items are made.
        const int index = static_cast<int>(layouts.size());
        const int n = layout->lineCount();
        for (int i = 0; i < n; ++i) {
            QTextLine line = layout->lineAt(i);
            const double natural = line.ascent() + line.descent();
            double h = natural;
            switch (ps.rule) {
            // Exact and at-least spacing are in twentieths of a point, e.g. 300 gives 15 points,
            // 150 units.
            case LineRule::Exact: h = ps.line / 20.0 * U; break;
            case LineRule::AtLeast: h = std::max(natural, ps.line / 20.0 * U); break;
            case LineRule::Auto:
                // Auto spacing is in 240ths of the natural height, e.g. 360 gives 1.5 times
                // natural, with at least 0.06 times.
                h = natural * std::max(0.06, ps.line / 240.0);
                if (gridPitch > 0 && ps.snapToGrid) {
                    const double pitch = gridPitch * U;
                    // Rounds up to whole grid pitches; the 0.01 keeps a height a hair over a
                    // multiple from taking one more pitch, e.g. pitch 156: h 156.5 stays 156, h
                    // 160 becomes 312.
                    h = std::ceil(h / pitch - 0.01) * pitch;
                }
                break;
            }
            spendOps(1);
            Item item;
            item.height = h;
            double top = 0;
            // Space before goes into the first line of the first segment only; the first line of
            // every segment carries the segment's page break.
            if (i == 0 && first) {
                top = ps.before * U;
                item.height += top;
                item.breakBefore = breakBefore;
            } else if (i == 0) {
                item.breakBefore = breakBefore;
            }
            // Extra space of a tall line goes above the text, as word processors place it.
            const double baseline = top + h - line.descent() - std::max(0.0, (h - natural)) * 0.15;
            item.ops.texts.push_back({index, i, QPointF(0, baseline - line.ascent())});
            // Space after goes into the last line of the last segment only.
            if (i == n - 1 && last) item.height += ps.after * U;
            out.push_back(std::move(item));
        }
        layouts.push_back(std::move(layout));
    }

    void paraItems(const Para& para, double width, const StyleSheet& styles,
                   std::vector<Item>& out) {
        // Page breaks inside the paragraph cut it into segments laid out one after another.
        std::vector<std::vector<const Span*>> segments(1);
        // Parallel to segments: the first takes the paragraph's page-break-before, each later one
        // a page break.
        std::vector<bool> breaks{para.style.pageBreakBefore};
        for (const auto& sp : para.spans) {
            if (sp.pageBreak) {
                segments.emplace_back();
                breaks.push_back(true);
            }
            // A span with text after a page break goes into the new segment; empty spans are
            // dropped.
            if (!sp.text.empty()) segments.back().push_back(&sp);
        }
        for (std::size_t s = 0; s < segments.size(); ++s)
            paragraphItems(para, segments[s], s == 0, s + 1 == segments.size(), width,
                           styles.gridPitch, styles.defaultTabStop, out, breaks[s]);
        // The marker has zero height and no text, so placeItem only starts a page for it when the
        // current one has content.
        if (para.sectionBreak && !out.empty()) {
            Item brk;
            brk.breakBefore = true; // the marker makes the next block start a page
            brk.height = 0;
            out.push_back(std::move(brk));
        }
    }

    // ---- tables ----
    struct CellLayout {
        std::vector<Item> items;
        // x and w are in units from the table's left edge.
        double content = 0; // margins included
        double x = 0, w = 0;
        int gridCol = 0;
    };
    struct RowLayout {
        std::vector<CellLayout> cells;
        double height = 0;
    };

    double tableWidth(const TableModel& t) const {
        double w = 0;
        for (double g : t.grid) w += g;
        return w * U;
    }

    // Cell geometry and content of every row; heights with merged cells settled.
    std::vector<RowLayout> measureRows(const TableModel& t, const StyleSheet& styles) {
        std::vector<RowLayout> rows;
        const auto& grid = t.grid;
        auto colX = [&](int col) {
            double x = 0;
            for (int k = 0; k < col && k < static_cast<int>(grid.size()); ++k) x += grid[k];
            return x * U;
        };
        for (const auto& row : t.rows) {
            RowLayout rl;
            for (const auto& cell : row.cells) {
                CellLayout cl;
                cl.gridCol = cell.gridCol;
                cl.x = colX(cell.gridCol);
                cl.w = colX(cell.gridCol + cell.span) - cl.x;
                // A cell with no width on the grid gets 20 points, so its text still has room.
                if (cl.w <= 0) cl.w = 20 * U;
                const double inner = std::max(U, cl.w - (cell.marginLeft + cell.marginRight) * U);
                // A continuation cell has no content of its own; its height is only its margins.
                if (cell.vmerge != 2) {
                    for (const auto& b : cell.blocks) blockItems(b, inner, styles, cl.items);
                }
                double sum = 0;
                for (const auto& it : cl.items) sum += it.height;
                cl.content = sum + (cell.marginTop + cell.marginBottom) * U;
                rl.cells.push_back(std::move(cl));
            }
            double h = 0;
            for (std::size_t c = 0; c < row.cells.size(); ++c)
                if (row.cells[c].vmerge == 0) h = std::max(h, rl.cells[c].content);
            if (row.rule == HeightRule::Exact) {
                h = row.height * U;
                // Only tables with a positive index record clipping; content more than half a unit
                // over the exact height counts, at 1-based row and column.
                for (std::size_t c = 0; c < row.cells.size(); ++c)
                    if (t.index > 0 && row.cells[c].vmerge == 0 && rl.cells[c].content > h + U / 2)
                        clippedCells.insert({t.index, static_cast<int>(rows.size()) + 1,
                                             static_cast<int>(c) + 1});
            } else if (row.rule == HeightRule::AtLeast) {
                h = std::max(h, row.height * U);
            }
            // An empty row still takes one unit.
            if (h <= 0) h = 1;
            rl.height = h;
            rows.push_back(std::move(rl));
        }
        // A cell merged downwards needs its rows together to hold its content.
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            for (std::size_t c = 0; c < t.rows[r].cells.size(); ++c) {
                if (t.rows[r].cells[c].vmerge != 1) continue;
                const int col = rows[r].cells[c].gridCol;
                if (cellAt(t.rows[r], col) != static_cast<int>(c)) continue; // past the grid
                const std::size_t last = lastMergedRow(t, rows, r, col);
                const double total = spanHeight(rows, r, last);
                const double need = rows[r].cells[c].content;
                // E.g. a merged cell needing 500 over rows of 200 and 150 grows the last row by
                // 150, unless that row has an exact height.
                if (need > total && t.rows[last].rule != HeightRule::Exact)
                    rows[last].height += need - total;
            }
        }
        return rows;
    }

    // The last row of the vertical merge that starts in row r at grid column `col`.
    static std::size_t lastMergedRow(const TableModel& t, const std::vector<RowLayout>& rows,
                                     std::size_t r, int col) {
        std::size_t last = r;
        while (continuesBelow(t, rows, last, col)) ++last;
        return last;
    }
    static double spanHeight(const std::vector<RowLayout>& rows, std::size_t first,
                             std::size_t last) {
        double total = 0;
        for (std::size_t k = first; k <= last && k < rows.size(); ++k) total += rows[k].height;
        return total;
    }

    // True when the row below has, at the same grid column, a cell continuing a vertical merge.
    static bool continuesBelow(const TableModel& t, const std::vector<RowLayout>&,
                               std::size_t r, int col) {
        if (r + 1 >= t.rows.size()) return false;
        const int below = cellAt(t.rows[r + 1], col);
        return below >= 0 && t.rows[r + 1].cells[static_cast<std::size_t>(below)].vmerge == 2;
    }

    // Every item of every cell of a row, for placing the row whole.
    static std::vector<std::vector<const Item*>> wholeRow(const RowLayout& row) {
        std::vector<std::vector<const Item*>> ci(row.cells.size());
        for (std::size_t c = 0; c < row.cells.size(); ++c)
            for (const auto& it : row.cells[c].items) ci[c].push_back(&it);
        return ci;
    }

    // Ops of one piece of a row: cell fills, the given items of each cell and the borders.
    // `room` is the space from the row's top to the end of its page: a merged cell whose rows
    // all fit there is aligned within them, as one cell.
    Ops rowPiece(const TableModel& t, const std::vector<RowLayout>& rows, std::size_t r,
                 const std::vector<std::vector<const Item*>>& cellItems, double height,
                 bool firstPiece, bool lastPiece, double room = 1e12) {
        Ops ops;
        const RowModel& row = t.rows[r];
        const RowLayout& rl = rows[r];
        const int lastCol = static_cast<int>(t.grid.size());
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const CellModel& cell = row.cells[c];
            const CellLayout& cl = rl.cells[c];
            // The box takes the given height, which for a split row is only this piece's height.
            const QRectF box(cl.x, 0, cl.w, height);
            if (!cell.fill.empty()) ops.fills.push_back({box, colorOf(cell.fill)});
            double used = 0;
            for (const Item* it : cellItems[c]) used += it->height;
            double y = cell.marginTop * U;
            // Vertical alignment applies only to a row placed whole in one piece.
            const bool whole = firstPiece && lastPiece;
            // -1 means top alignment: continuation cells are never aligned, and a merge start is
            // aligned within its merged rows only when they all fit in `room`, e.g. a span of 600
            // with room 500 stays at the top.
            double alignIn = cell.vmerge == 0 ? height : -1;
            if (cell.vmerge == 1) {
                const double span = spanHeight(rows, r, lastMergedRow(t, rows, r, cl.gridCol));
                if (span <= room + 0.5) alignIn = span;
            }
            if (whole && cell.vAlign != 0 && alignIn >= 0) {
                // E.g. alignIn 300, content 200, margins 20: free is 80, so centering moves the
                // text down 40 and bottom alignment 80.
                const double free = alignIn - used - (cell.marginTop + cell.marginBottom) * U;
                if (free > 0) y += cell.vAlign == 1 ? free / 2 : free;
            }
            for (const Item* it : cellItems[c]) {
                place(ops, it->ops, QPointF(cl.x + cell.marginLeft * U, y));
                y += it->height;
            }
            // Borders: the cell's own, else the table's outer or inside ones.
            auto pick = [](const std::optional<Border>& own, const Border& table) {
                return own ? *own : table;
            };
            const bool atTop = r == 0;
            const bool atBottom = r + 1 == t.rows.size();
            Border top = pick(cell.top, atTop ? t.top : t.insideH);
            Border bottom = pick(cell.bottom, atBottom ? t.bottom : t.insideH);
            Border left = pick(cell.left, cl.gridCol <= row.gridBefore ? t.left : t.insideV);
            Border right = pick(cell.right, cl.gridCol + cell.span >= lastCol ? t.right : t.insideV);
            // Without these the inside border would cut across a merged cell between its rows.
            if (cell.vmerge == 2 && firstPiece) top.on = false;
            if (continuesBelow(t, rows, r, cl.gridCol) && lastPiece) bottom.on = false;
            // A row cut by a page end is closed and reopened with the table's borders.
            if (!firstPiece) top = t.insideH.on ? t.insideH : t.top;
            if (!lastPiece) bottom = t.insideH.on ? t.insideH : t.bottom;
            auto rule = [&](const Border& b, QLineF l) {
                if (b.on) ops.rules.push_back({l, b.width * U, colorOf(b.color), b.isDouble});
            };
            // One fill and four rules at most, counted before they are pushed.
            spendOps(5);
            rule(top, QLineF(box.topLeft(), box.topRight()));
            rule(bottom, QLineF(box.bottomLeft(), box.bottomRight()));
            rule(left, QLineF(box.topLeft(), box.bottomLeft()));
            rule(right, QLineF(box.topRight(), box.bottomRight()));
        }
        return ops;
    }

    // Relative to the given width, e.g. centering a 4000-unit table in 4500 units gives 250.
    double tableX(const TableModel& t, double width) const {
        if (t.align == Align::Center) return (width - tableWidth(t)) / 2;
        if (t.align == Align::Right) return width - tableWidth(t);
        return t.indent * U;
    }

    // A nested table as one item (no page breaks inside).
    void nestedTableItem(const TableModel& t, double width, const StyleSheet& styles,
                         std::vector<Item>& out) {
        auto rows = measureRows(t, styles);
        Item item;
        double y = 0;
        const double x = tableX(t, width);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Rows are placed whole, with the default room, so merged cells are always aligned
            // within their rows.
            place(item.ops, rowPiece(t, rows, r, wholeRow(rows[r]), rows[r].height, true, true),
                  QPointF(x, y));
            y += rows[r].height;
        }
        item.height = y;
        out.push_back(std::move(item));
    }

    void blockItems(const Block& b, double width, const StyleSheet& styles,
                    std::vector<Item>& out) {
        if (b.para) paraItems(*b.para, width, styles, out);
        else if (b.table) nestedTableItem(*b.table, width, styles, out);
    }

    // ---- pages ----
    double bodyTop = 0, bodyBottom = 0, bodyLeft = 0, bodyWidth = 0;
    double y = 0;
    bool pageHasContent = false;

    Ops& page() { return pages.back(); }
    void newPage() {
        // The limit is checked before the page is added, so there are never more than maxPages
        // pages.
        if (pages.size() >= limits.maxPages) throw Error(kTooComplex);
        pages.emplace_back();
        y = bodyTop;
        pageHasContent = false;
    }

    void placeItem(const Item& it) {
        // A break at the top of a page starts no page, so no empty pages appear.
        if (it.breakBefore && pageHasContent) newPage();
        // A zero-height item without text, such as the section marker, only acts through its
        // break.
        if (it.height <= 0 && it.ops.texts.empty()) return;
        // Half a unit of tolerance; an item on an empty page is placed even when taller than the
        // body, so no page is ever left empty by it.
        if (y + it.height > bodyBottom + 0.5 && pageHasContent) newPage();
        place(page(), it.ops, QPointF(bodyLeft, y));
        y += it.height;
        pageHasContent = true;
    }

    // Places rows in order, whole where they fit; a row that does not fit goes to a new page with
    // the header rows repeated, or is split across pages cell by cell. Start and end pages and
    // per-row pages and heights are recorded for tables with a positive index.
    void placeTable(const TableModel& t, const StyleSheet& styles) {
        auto rows = measureRows(t, styles);
        const double x = bodyLeft + tableX(t, bodyWidth);
        bool started = false;
        std::size_t headerRows = 0;
        while (headerRows < t.rows.size() && t.rows[headerRows].header) ++headerRows;
        auto startPage = [&] {
            if (!started) {
                // Records the page of the first piece placed, not of the page the table was
                // reached on.
                tableStartPage[t.index] = static_cast<int>(pages.size());
                started = true;
            }
        };
        auto repeatHeader = [&](std::size_t uptoRow) {
            // h < uptoRow keeps a header row from being repeated above itself, e.g. with two
            // header rows, a break before row 1 repeats only row 0.
            for (std::size_t h = 0; h < headerRows && h < uptoRow; ++h) {
                place(page(), rowPiece(t, rows, h, wholeRow(rows[h]), rows[h].height, true, true),
                      QPointF(x, y));
                y += rows[h].height;
            }
        };
        std::vector<int>* rowPages = nullptr;
        if (t.index > 0) {
            rowPages = &rowStartPage[t.index];
            rowPages->assign(rows.size(), 0);
        }
        auto markRow = [&](std::size_t r) {
            // Zero means not placed yet, so a split row keeps the page of its first piece.
            if (rowPages && (*rowPages)[r] == 0) (*rowPages)[r] = static_cast<int>(pages.size());
        };
        std::vector<double>* heights = nullptr;
        if (t.index > 0) {
            heights = &rowHeights[t.index];
            heights->assign(rows.size(), 0.0);
        }
        // Places row r whole at the current position.
        auto placeWhole = [&](std::size_t r) {
            const double h = rows[r].height;
            startPage();
            markRow(r);
            // The room left to the page end lets a merge start be aligned within its rows only
            // when they all fit there.
            place(page(), rowPiece(t, rows, r, wholeRow(rows[r]), h, true, true, bodyBottom - y),
                  QPointF(x, y));
            y += h;
            pageHasContent = true;
            // Stored in points; a split row keeps 0.
            if (heights) (*heights)[r] = h / U;
        };
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const RowModel& row = t.rows[r];
            const double h = rows[r].height;
            const double avail = bodyBottom - y;
            if (h <= avail + 0.5) {
                placeWhole(r);
                continue;
            }
            bool vmerged = false;
            for (const auto& c : row.cells)
                if (c.vmerge) vmerged = true;
            const double fullPage = bodyBottom - bodyTop;
            // A row with cannot-split, an exact height or any vertically merged cell is only ever
            // placed whole.
            const bool splittable = !row.cantSplit && row.rule != HeightRule::Exact && !vmerged;
            // Such a row, or one that fits on an empty page, moves to a new page when this one has
            // content; an unsplittable row taller than a page is then placed whole regardless,
            // running past the body's bottom.
            if (!splittable || h <= fullPage) {
                if (pageHasContent && (!splittable || h <= fullPage)) {
                    newPage();
                    repeatHeader(r);
                }
                if (h <= bodyBottom - y + 0.5 || !splittable) {
                    placeWhole(r);
                    continue;
                }
            }
            // Split the row at page ends: each cell keeps the lines that fit.
            std::vector<std::size_t> next(rows[r].cells.size(), 0);
            double remaining = h;
            bool firstPiece = true;
            // At most 10000 pieces per row.
            for (int guard = 0; guard < 10000; ++guard) {
                const double space = bodyBottom - y;
                std::vector<std::vector<const Item*>> ci(rows[r].cells.size());
                bool rest = false, placedAny = false;
                double pieceContent = 0;
                for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
                    const CellModel& cell = row.cells[c];
                    // The top margin counts only in the first piece.
                    double used = (firstPiece ? cell.marginTop : 0) * U;
                    auto& items = rows[r].cells[c].items;
                    while (next[c] < items.size()) {
                        const double hh = items[next[c]].height;
                        // An item fits when it and the bottom margin fit; the first item of a cell
                        // on an empty page with nothing used is taken even if too tall, so every
                        // piece makes progress.
                        if (used + hh + cell.marginBottom * U > space + 0.5 &&
                            !(ci[c].empty() && !pageHasContent && used == 0))
                            break;
                        ci[c].push_back(&items[next[c]]);
                        used += hh;
                        ++next[c];
                        placedAny = true;
                    }
                    if (next[c] < items.size()) rest = true;
                    pieceContent = std::max(pieceContent, used + cell.marginBottom * U);
                }
                // Nothing fitted under content already on this page: start a page and try again
                // there.
                if (!placedAny && pageHasContent && rest) {
                    newPage();
                    repeatHeader(r);
                    continue;
                }
                double pieceHeight;
                // While any cell has items left, the piece fills the page down to the bottom.
                if (rest) {
                    pieceHeight = space;
                } else {
                    pieceHeight = std::max(pieceContent, std::min(remaining, space));
                }
                // E.g. a row 1500 high with 600 left: the first piece is 600, leaving 900; the
                // next piece, on a new page with room for it, is the last and takes max(content,
                // 900).
                const bool lastPiece = !rest && remaining <= space + 0.5;
                if (lastPiece) pieceHeight = std::max(pieceContent, remaining);
                startPage();
                markRow(r);
                place(page(), rowPiece(t, rows, r, ci, pieceHeight, firstPiece, lastPiece),
                      QPointF(x, y));
                y += pieceHeight;
                pageHasContent = true;
                remaining -= pieceHeight;
                firstPiece = false;
                if (lastPiece) break;
                newPage();
                repeatHeader(r);
            }
        }
        // A table with no rows still records the page it would start on.
        if (!started) startPage();
        // y is in units, read back by freeSpaceAfterTable and endPageOfTable.
        if (t.index > 0) tableEnd[t.index] = {static_cast<int>(pages.size()), y};
    }

    // The page and its text area; throws Error(kBadPage) when they leave no room for text.
    void setPage(const PageSetup& page) {
        setup = page;
        // Pages from 0.1 to 22 inches, as word processors offer; a text area of half an inch
        // at least (a line of a few characters).
        constexpr double kSmallest = 7.2, kLargest = 1584, kLeast = 36;
        auto inRange = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
        if (!inRange(setup.width, kSmallest, kLargest) || !inRange(setup.height, kSmallest, kLargest) ||
            !inRange(setup.top, 0, kLargest) || !inRange(setup.bottom, 0, kLargest) ||
            !inRange(setup.left, 0, kLargest) || !inRange(setup.right, 0, kLargest) ||
            setup.width - setup.left - setup.right < kLeast ||
            setup.height - setup.top - setup.bottom < kLeast)
            throw Error(kBadPage);
        // A header or footer distance outside the page is reset to 0, not rejected.
        if (!inRange(setup.header, 0, setup.height)) setup.header = 0;
        if (!inRange(setup.footer, 0, setup.height)) setup.footer = 0;
        bodyTop = setup.top * U;
        bodyBottom = (setup.height - setup.bottom) * U;
        bodyLeft = setup.left * U;
        bodyWidth = (setup.width - setup.left - setup.right) * U;
    }

    void build(const Document& document, const LayoutRange& range) {
        setPage(document.pageSetup());
        // The budget is shared by the body and the header reads.
        budget.maxElements = limits.maxElements;
        const StyleSheet styles(document);
        int tableIndex = 0;
        // A range with either bound set reads only that part of the body.
        auto blocks = range.after > 0 || range.until > 0
                          ? readBlocks(document.body(), styles, &tableIndex, range.after,
                                       range.until, &budget)
                          : readBlocks(document.body(), styles, &tableIndex, &budget);

        // The page header, laid out once and drawn on every page.
        Ops header;
        if (auto root = defaultHeaderRoot(document)) {
            std::vector<Item> items;
            for (const auto& b : readBlocks(root, styles, nullptr, &budget))
                blockItems(b, bodyWidth, styles, items);
            // The header is laid out at body width, starting at its distance from the page top.
            double hy = setup.header * U;
            for (const auto& it : items) {
                place(header, it.ops, QPointF(bodyLeft, hy));
                hy += it.height;
            }
        }

        // The first page exists before any block is placed, as placement writes to pages.back().
        newPage();
        for (const auto& b : blocks) {
            if (b.para) {
                std::vector<Item> items;
                paraItems(*b.para, bodyWidth, styles, items);
                for (const auto& it : items) placeItem(it);
            } else if (b.table) {
                placeTable(*b.table, styles);
            }
        }
        // Added after the body, when the page count is known; its ops are counted once per page.
        if (!header.texts.empty() || !header.rules.empty())
            for (auto& p : pages) place(p, header, QPointF(0, 0));
    }

    void paint(QPainter& painter, int pageNo) const {
        // Page numbers outside 1..pageCount draw nothing.
        if (pageNo < 1 || pageNo > static_cast<int>(pages.size())) return;
        const Ops& ops = pages[pageNo - 1];
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Fills first, so text and borders stay visible over cell backgrounds.
        for (const auto& f : ops.fills) painter.fillRect(f.rect, f.color);
        for (const auto& t : ops.texts) {
            const QTextLayout& l = *layouts[t.layout];
            const QTextLine line = l.lineAt(t.line);
            line.draw(&painter, t.pos);
            // Drawn after the text, so synthetic bold strokes over the glyphs already drawn.
            emboldenSynthetic(painter, l, line, t.pos);
        }
        for (const auto& r : ops.rules) {
            QPen pen(r.color);
            pen.setWidthF(r.width);
            pen.setCapStyle(Qt::SquareCap);
            painter.setPen(pen);
            // A double rule is two lines, each moved by the width to either side of the centre,
            // e.g. width 5 draws lines at -5 and +5.
            if (r.isDouble) {
                const QLineF l = r.line;
                // The direction is taken from the larger extent of the line.
                const bool horizontal = std::abs(l.dy()) < std::abs(l.dx());
                const QPointF d = horizontal ? QPointF(0, r.width) : QPointF(r.width, 0);
                painter.drawLine(l.translated(-d));
                painter.drawLine(l.translated(d));
            } else {
                painter.drawLine(r.line);
            }
        }
        painter.restore();
    }
};

// The whole layout is built here; Error from build, such as kBadPage or kTooComplex, leaves no
// Layout.
Layout::Layout(const Document& document, const LayoutRange& range, const LayoutLimits& limits)
    : d_(std::make_unique<Impl>()) {
    d_->limits = limits;
    d_->build(document, range);
}
Layout::~Layout() = default;

int Layout::pageCount() const { return static_cast<int>(d_->pages.size()); }
PageSetup Layout::pageSetup() const { return d_->setup; }

// 0 for a table index with no recorded start.
int Layout::pageOfTable(int index) const {
    auto it = d_->tableStartPage.find(index);
    return it == d_->tableStartPage.end() ? 0 : it->second;
}

// Points from the bottom of the table's last row to the body's bottom on its end page, never
// negative; 0 for an unknown table.
double Layout::freeSpaceAfterTable(int index) const {
    auto it = d_->tableEnd.find(index);
    if (it == d_->tableEnd.end()) return 0;
    return std::max(0.0, (d_->bodyBottom - it->second.second) / U);
}

int Layout::endPageOfTable(int index) const {
    auto it = d_->tableEnd.find(index);
    return it == d_->tableEnd.end() ? 0 : it->second.first;
}

// Row is 1-based; 0 for an unknown table or row, or a row cut by a page end.
double Layout::rowHeight(int table, int row) const {
    auto it = d_->rowHeights.find(table);
    if (it == d_->rowHeights.end() || row < 1 || row > static_cast<int>(it->second.size()))
        return 0;
    return it->second[static_cast<std::size_t>(row - 1)];
}

int Layout::pageOfRow(int table, int row) const {
    auto it = d_->rowStartPage.find(table);
    if (it == d_->rowStartPage.end() || row < 1 || row > static_cast<int>(it->second.size()))
        return 0;
    return it->second[static_cast<std::size_t>(row - 1)];
}

// Row and column are 1-based, as recorded by measureRows.
bool Layout::clipped(int table, int row, int column) const {
    return d_->clippedCells.count({table, row, column}) > 0;
}

void Layout::paintPage(QPainter& painter, int page) const { d_->paint(painter, page); }

// Renders the PDF into memory first; 72 * U dots per inch makes one unit one device pixel, and the
// page is the setup's size in points with no margins.
void Layout::writePdf(const std::string& path) const {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(static_cast<int>(72 * U));
        writer.setCreator(QStringLiteral("Ravelmark"));
        const QPageSize size(QSizeF(d_->setup.width, d_->setup.height), QPageSize::Point,
                             QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer)) throw Error("无法生成PDF文件" + path + "。");
        for (int p = 1; p <= pageCount(); ++p) {
            // The writer starts with one page, so only later pages need newPage.
            if (p > 1) writer.newPage();
            d_->paint(painter, p);
        }
        if (!painter.end()) throw Error("无法生成PDF文件" + path + "。");
    }
    // What the PDF engine wrote is whole, or nothing is written.
    if (!bytes.startsWith("%PDF-") || bytes.lastIndexOf("%%EOF") < bytes.size() - 16)
        throw Error("无法生成PDF文件" + path + "。");
    // Only a complete PDF reaches disk, and writeFileAtomic keeps any existing file if writing
    // fails.
    writeFileAtomic(path, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace doc
