// A region's paragraphs as a QTextDocument for editing, and back. Each block and fragment
// carries the XML formats it came from, so saving keeps everything the editor does not show
// (styles, spacing, language, East-Asian layout) and lays the editor's changes over them.
#include "doc/model.h"
#include "doc/xmlparts.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <cstring>
#include <sstream>

namespace doc {

namespace {

// Custom format properties placed past UserProperty. kPPr and kRPr hold the original XML. The
// other properties record the values shown at load time, so saving writes only what the editor
// changed.
enum Property {
    kPPr = QTextFormat::UserProperty + 101, // the paragraph's w:pPr, as XML
    kAlign,                                 // the alignment it resolved to
    kRPr,                                   // the run's w:rPr, as XML
    kBold,
    kItalic,
    kUnderline,
    kSize,
};

// Converts points to pixels at 96 dpi; for example, 12 pt becomes 16 px.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Prints raw, with no indentation, so the stored XML adds no whitespace text when parsed back. A
// null node gives an empty string.
std::string toXml(pugi::xml_node n) {
    if (!n) return {};
    std::ostringstream s;
    n.print(s, "", pugi::format_raw);
    return s.str();
}

// Left and every other value not listed map to Qt::AlignLeft.
Qt::Alignment qtAlign(Align a) {
    switch (a) {
    case Align::Center: return Qt::AlignHCenter;
    case Align::Right: return Qt::AlignRight;
    case Align::Justify: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// The Latin family comes first and the East-Asian one second, so Qt falls back to it for
// characters the first lacks. The shown values are stored next to the XML for later comparison.
QTextCharFormat charFormat(const RunStyle& st, const std::string& rPrXml) {
    QTextCharFormat f;
    f.setFontFamilies({QString::fromStdString(mapFontFamily(st.latin, false)),
                       QString::fromStdString(mapFontFamily(st.eastAsia, true))});
    f.setFontPointSize(st.size);
    f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(st.italic);
    f.setFontUnderline(st.underline);
    f.setFontStrikeOut(st.strike);
    f.setProperty(kRPr, QString::fromStdString(rPrXml));
    f.setProperty(kBold, st.bold);
    f.setProperty(kItalic, st.italic);
    f.setProperty(kUnderline, st.underline);
    f.setProperty(kSize, st.size);
    return f;
}

// Depth-first, in document order. It descends into every other element but skips paragraph
// properties, deleted and moved-from content and alternate content, so their runs are neither
// shown nor written back.
void collectRuns(pugi::xml_node n, std::vector<pugi::xml_node>& runs) {
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view name = c.name();
        if (name == "w:r") runs.push_back(c);
        else if (name == "w:pPr" || name == "w:del" || name == "w:moveFrom" ||
                 name == "mc:AlternateContent")
            continue;
        else collectRuns(c, runs);
    }
}

// Returns the first run properties actually present across the region's paragraphs. It is used as
// the fallback for text with no run of its own.
pugi::xml_node firstRunPropsOf(pugi::xml_node region) {
    std::vector<pugi::xml_node> runs;
    for (auto p : region.children("w:p")) collectRuns(p, runs);
    for (auto r : runs)
        if (r.child("w:rPr")) return r.child("w:rPr");
    return {};
}

} // namespace

void Document::regionToTextDocument(pugi::xml_node region, QTextDocument& out) const {
    out.clear();
    out.setUndoRedoEnabled(false);
    {
        // Wrapping at word boundaries is quadratic in the length of a word (see layout.cpp);
        // a text holding a word longer than any line is wrapped anywhere, before it is put in.
        bool overlong = false;
        // The scan stops at the first paragraph holding a piece longer than kLongestWord.
        for (auto p = region.child("w:p"); p && !overlong; p = p.next_sibling("w:p"))
            overlong = !unbreakablePieces(QString::fromStdString(paragraphText(p)), kLongestWord).empty();
        QTextOption option = out.defaultTextOption();
        option.setWrapMode(overlong ? QTextOption::WrapAnywhere
                                    : QTextOption::WrapAtWordBoundaryOrAnywhere);
        out.setDefaultTextOption(option);
    }
    const StyleSheet styles(*this);
    // Attached to paragraph-mark formats, so text typed into a new paragraph is saved with the
    // region's first explicit run properties.
    const std::string defaultRPr = toXml(firstRunPropsOf(region));
    QTextCursor cursor(&out);
    // One edit: outside of one, every insertion lays its whole block out again for the
    // cursor's position, which is quadratic in a paragraph's runs.
    cursor.beginEditBlock();
    bool first = true;
    for (auto p : region.children("w:p")) {
        ParaStyle ps;
        RunStyle base;
        styles.resolveParagraph(p.child("w:pPr"), ps, base);
        QTextBlockFormat bf;
        bf.setAlignment(qtAlign(ps.align));
        bf.setLeftMargin(ps.left * kPixelsPerPoint);
        bf.setRightMargin(ps.right * kPixelsPerPoint);
        bf.setTextIndent(ps.firstLine * kPixelsPerPoint);
        bf.setTopMargin(ps.before * kPixelsPerPoint);
        bf.setBottomMargin(ps.after * kPixelsPerPoint);
        if (ps.rule == LineRule::Exact)
            bf.setLineHeight(ps.line / 20.0 * kPixelsPerPoint, QTextBlockFormat::FixedHeight);
        else if (ps.rule == LineRule::Auto && std::abs(ps.line - 240) > 1)
            bf.setLineHeight(ps.line / 2.4, QTextBlockFormat::ProportionalHeight);
        bf.setProperty(kPPr, QString::fromStdString(toXml(p.child("w:pPr"))));
        bf.setProperty(kAlign, static_cast<int>(ps.align));
        RunStyle mark = base;
        styles.resolveRun(p.child("w:pPr").child("w:rPr"), mark);
        const QTextCharFormat markFormat = charFormat(mark, defaultRPr);
        // A fresh QTextDocument already holds one empty block. The first paragraph formats it
        // instead of inserting a new one, which would leave an empty paragraph at the top.
        if (first) {
            cursor.setBlockFormat(bf);
            cursor.setBlockCharFormat(markFormat);
            first = false;
        } else {
            cursor.insertBlock(bf, markFormat);
        }
        std::vector<pugi::xml_node> runs;
        collectRuns(p, runs);
        bool inFieldCode = false;
        for (auto r : runs) {
            for (auto fc : r.children("w:fldChar")) {
                const std::string type = wattr(fc, "fldCharType").value();
                // Each fldChar of the run updates the state before the run is judged. Runs from
                // "begin" up to "separate" or "end" are field code and are skipped, while the
                // field result after "separate" is shown.
                inFieldCode = type == "begin" ? true : type == "separate" || type == "end" ? false
                                                                                            : inFieldCode;
            }
            if (inFieldCode) continue;
            RunStyle st = base;
            styles.resolveRun(r.child("w:rPr"), st);
            if (st.hidden) continue;
            std::string text = paragraphText(r);
            if (text.empty()) continue;
            QString q = QString::fromStdString(text);
            // Breaks become line separators so they stay inside the same block instead of
            // splitting the paragraph; appendText turns them back into w:br.
            q.replace(QLatin1Char('\n'), QChar::LineSeparator);
            cursor.insertText(q, charFormat(st, toXml(r.child("w:rPr"))));
        }
    }
    // An empty region formatted no block, so the single empty block gets a default format carrying
    // defaultRPr.
    if (first) cursor.setBlockCharFormat(charFormat(RunStyle(), defaultRPr));
    cursor.endEditBlock();
    // Undo is turned back on only after loading, so the load itself cannot be undone, and the
    // document starts unmodified.
    out.setUndoRedoEnabled(true);
    out.setModified(false);
}

namespace {

// Parses the stored XML and appends a copy of its root, keeping whitespace-only text. If the text
// is empty or unparsable it copies `fallback`, or else appends an empty element named
// `fallbackName`. Returns the appended node.
pugi::xml_node copyFragment(pugi::xml_node parent, const QString& xml, const char* fallbackName,
                            pugi::xml_node fallback) {
    if (!xml.isEmpty()) {
        pugi::xml_document frag;
        const QByteArray bytes = xml.toUtf8();
        if (frag.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata) &&
            frag.first_child())
            return parent.append_copy(frag.first_child());
    }
    if (fallback) return parent.append_copy(fallback);
    return parent.append_child(fallbackName);
}

void setOnOff(pugi::xml_node rPr, const char* name, bool on) {
    auto e = ensureChild(rPr, name);
    // An on/off element without w:val means on; val "0" turns it off.
    if (on) e.remove_attribute("w:val");
    else setWAttr(e, "val", "0");
}

// Splits the text into w:t elements separated by w:tab and w:br. Object replacement characters and
// paragraph separators are dropped. xml:space="preserve" is set when a piece starts or ends with
// whitespace, so the spaces are kept.
void appendText(pugi::xml_node r, const QString& text) {
    QString piece;
    auto flush = [&] {
        if (piece.isEmpty()) return;
        auto t = r.append_child("w:t");
        if (piece.front().isSpace() || piece.back().isSpace())
            t.append_attribute("xml:space") = "preserve";
        t.text().set(piece.toStdString().c_str());
        piece.clear();
    };
    for (QChar c : text) {
        if (c == QLatin1Char('\t')) {
            flush();
            r.append_child("w:tab");
        } else if (c == QChar::LineSeparator || c == QLatin1Char('\n')) {
            flush();
            r.append_child("w:br");
        } else if (c == QChar::ObjectReplacementCharacter || c == QChar::ParagraphSeparator) {
            continue;
        } else {
            piece += c;
        }
    }
    flush();
}

} // namespace

void Document::textDocumentToRegion(const QTextDocument& in, pugi::xml_node region) {
    pugi::xml_document keepP, keepR;
    // These copies are taken before the paragraphs are removed. They serve as properties for
    // blocks and fragments whose formats carry no stored XML.
    if (auto p = region.child("w:p"); p && p.child("w:pPr")) keepP.append_copy(p.child("w:pPr"));
    if (auto rp = firstRunPropsOf(region)) keepR.append_copy(rp);
    // Paragraphs go; properties, tables and section properties stay where they are.
    pugi::xml_node anchor; // new paragraphs are inserted before it (or appended)
    for (auto c = region.first_child(); c;) {
        auto next = c.next_sibling();
        if (std::strcmp(c.name(), "w:p") == 0) region.remove_child(c);
        c = next;
    }
    // New paragraphs go before w:sectPr so it stays last. Without one they are appended after any
    // remaining tables.
    anchor = region.child("w:sectPr");

    for (QTextBlock block = in.begin(); block.isValid(); block = block.next()) {
        pugi::xml_document holder;
        auto p = holder.append_child("w:p");
        const QTextBlockFormat bf = block.blockFormat();
        auto pPr = copyFragment(p, bf.property(kPPr).toString(), "w:pPr", keepP.first_child());
        const Align original = bf.hasProperty(kAlign) ? static_cast<Align>(bf.intProperty(kAlign))
                                                      : Align::Left;
        // Alignment is written only when there is no recorded value or the editor's value differs
        // from it. An unchanged paragraph keeps its w:pPr exactly, including alignment it inherits
        // from a style.
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        const Align now = (a & Qt::AlignHCenter)   ? Align::Center
                          : (a & Qt::AlignRight)   ? Align::Right
                          : (a & Qt::AlignJustify) ? Align::Justify
                                                   : Align::Left;
        if (!bf.hasProperty(kAlign) || now != original)
            setWAttr(ensureChild(pPr, "jc"), "val",
                     now == Align::Center  ? "center"
                     : now == Align::Right ? "right"
                     : now == Align::Justify ? "both"
                                             : "left");
        // An element left with neither children nor attributes is dropped rather than saved empty.
        if (!pPr.first_child() && !pPr.first_attribute()) p.remove_child(pPr);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || frag.text().isEmpty()) continue;
            const QTextCharFormat cf = frag.charFormat();
            auto r = p.append_child("w:r");
            auto rPr = copyFragment(r, cf.property(kRPr).toString(), "w:rPr", keepR.first_child());
            // Weights from DemiBold (600) up count as bold.
            const bool bold = cf.fontWeight() >= QFont::DemiBold;
            if (!cf.hasProperty(kBold) || bold != cf.boolProperty(kBold)) setOnOff(rPr, "b", bold);
            if (!cf.hasProperty(kItalic) || cf.fontItalic() != cf.boolProperty(kItalic))
                setOnOff(rPr, "i", cf.fontItalic());
            if (!cf.hasProperty(kUnderline) || cf.fontUnderline() != cf.boolProperty(kUnderline))
                setWAttr(ensureChild(rPr, "u"), "val", cf.fontUnderline() ? "single" : "none");
            const double size = cf.fontPointSize();
            if (size > 0 && (!cf.hasProperty(kSize) ||
                             std::abs(size - cf.doubleProperty(kSize)) > 0.01)) {
                // Sizes are saved in half-points: 10.5 pt is written as 21.
                const std::string hp = std::to_string(static_cast<int>(std::lround(size * 2)));
                setWAttr(ensureChild(rPr, "sz"), "val", hp);
                setWAttr(ensureChild(rPr, "szCs"), "val", hp);
            }
            // Only children are checked here; an rPr with none is dropped before the text is
            // added.
            if (!rPr.first_child()) r.remove_child(rPr);
            appendText(r, frag.text());
        }
        // Each paragraph is built in its own holder document and then copied into the region.
        if (anchor) region.insert_copy_before(p, anchor);
        else region.append_copy(p);
    }
}

} // namespace doc
