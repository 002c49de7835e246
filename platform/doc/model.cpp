// Reading the body into blocks with resolved formats.
#include "doc/model.h"
#include "doc/xmlparts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace doc {

namespace {

// Returns a Border that stays off when the node is absent. Any value except empty, "nil" or "none"
// turns it on. Width is the sz attribute divided by 8 and clamped to 0.25–12 points, with a
// fallback sz of 4: sz 12 gives 1.5, and sz 200 gives 25, capped to 12. The colour is kept only
// when it is exactly six characters, so the Border's own colour survives anything else.
Border readBorder(pugi::xml_node b) {
    Border out;
    if (!b) return out;
    const std::string v = wval(b);
    out.on = !(v.empty() || v == "nil" || v == "none");
    out.width = std::clamp(twips(b, "sz", 4) / 8.0, 0.25, 12.0); // 12 points: the widest
    const std::string c = wattr(b, "color").value();
    if (c.size() == 6 && c != "auto") out.color = c;
    out.isDouble = v == "double";
    return out;
}

// The file gives sizes in half-points, so val 24 yields 12. A missing attribute gives -1 through
// the fallback, and that or any value of zero or less returns the caller's fallback unchanged.
double parseSize(pugi::xml_node e, double fallback) {
    const double v = twips(e, "val", -1);
    return v > 0 ? std::clamp(v / 2.0, 1.0, 1638.0) : fallback; // the sizes word processors offer
}

// A count from the file, capped before anything is sized from it.
int count(pugi::xml_node e, int fallback, int low, int high) {
    // The value is floored before it is clamped, so 2.7 becomes 2. A huge value such as 5000 is
    // cut to the high bound before any container is sized from it.
    const double v = twips(e, "val", fallback);
    return static_cast<int>(std::clamp(std::floor(v), double(low), double(high)));
}

// A length of the page or a column: at most the largest page (22 inches).
double length(pugi::xml_node e, const char* attr) {
    // Dividing by 20 turns twips into points, and 1584 is 22 × 72. A missing attribute or a
    // negative value gives 0.
    return std::clamp(twips(e, attr, 0) / 20, 0.0, 1584.0);
}

} // namespace

// Overlays only the properties present in pPr onto p and leaves the rest alone. Callers apply
// defaults, then styles, then direct formatting in that order, so the last call wins. A null node
// changes nothing.
void applyPPr(pugi::xml_node pPr, ParaStyle& p) {
    if (!pPr) return;
    if (auto jc = child(pPr, "jc")) {
        const std::string v = wval(jc);
        // Any other value, including "left", "start" or an empty one, maps to Left.
        p.align = (v == "center")                                   ? Align::Center
                  : (v == "right" || v == "end")                    ? Align::Right
                  : (v == "both" || v == "distribute" || v == "thaiDistribute") ? Align::Justify
                                                                    : Align::Left;
    }
    if (auto ind = child(pPr, "ind")) {
        // The current value is multiplied back to twips for the fallback so it survives the
        // division. For example, p.left of 18 with neither "left" nor "start" gives 360 / 20 = 18.
        // "left" takes precedence over "start".
        p.left = twips(ind, "left", twips(ind, "start", p.left * 20)) / 20;
        p.right = twips(ind, "right", twips(ind, "end", p.right * 20)) / 20;
        if (wattr(ind, "firstLine")) p.firstLine = twips(ind, "firstLine", 0) / 20;
        // "hanging" is read after "firstLine", so when both are present the negative hanging
        // indent wins.
        if (wattr(ind, "hanging")) p.firstLine = -twips(ind, "hanging", 0) / 20;
    }
    if (auto sp = child(pPr, "spacing")) {
        // Negative spacing is raised to zero, and spacing is changed only when its attribute is
        // present.
        if (wattr(sp, "before")) p.before = std::max(0.0, twips(sp, "before", 0) / 20);
        if (wattr(sp, "after")) p.after = std::max(0.0, twips(sp, "after", 0) / 20);
        if (wattr(sp, "line")) {
            // Unlike the other lengths here, line is not divided by 20 and keeps the file's value,
            // with 240 as the fallback. The rule is reset only together with line, and a missing
            // or unknown lineRule becomes Auto.
            p.line = std::max(0.0, twips(sp, "line", 240));
            const std::string rule = wattr(sp, "lineRule").value();
            p.rule = rule == "exact"     ? LineRule::Exact
                     : rule == "atLeast" ? LineRule::AtLeast
                                         : LineRule::Auto;
        }
    }
    // onOff yields an empty optional when the element is absent, which leaves the inherited flag
    // as it is.
    if (auto v = onOff(pPr, "pageBreakBefore")) p.pageBreakBefore = *v;
    if (auto v = onOff(pPr, "snapToGrid")) p.snapToGrid = *v;
    if (auto v = onOff(pPr, "keepNext")) p.keepNext = *v;
}

// Overlays run properties in the same way as applyPPr: only what is present replaces the inherited
// value.
void applyRPr(pugi::xml_node rPr, RunStyle& r) {
    if (!rPr) return;
    if (auto f = child(rPr, "rFonts")) {
        // An explicit "ascii" name beats "hAnsi". A theme reference sets a fixed name only when
        // neither explicit name is given.
        if (auto a = wattr(f, "ascii")) r.latin = a.value();
        else if (auto h = wattr(f, "hAnsi")) r.latin = h.value();
        else if (wattr(f, "asciiTheme")) r.latin = "Times New Roman";
        if (auto e = wattr(f, "eastAsia")) r.eastAsia = e.value();
        else if (wattr(f, "eastAsiaTheme")) r.eastAsia = "宋体";
        // The hint flag is rewritten only when a hint attribute exists, and only the value
        // "eastAsia" sets it true.
        if (auto h = wattr(f, "hint")) r.hintEastAsia = std::string(h.value()) == "eastAsia";
    }
    if (auto v = onOff(rPr, "b")) r.bold = *v;
    if (auto v = onOff(rPr, "i")) r.italic = *v;
    if (auto v = onOff(rPr, "strike")) r.strike = *v;
    if (auto v = onOff(rPr, "vanish")) r.hidden = *v;
    // An empty value counts as on, so a bare u element turns underline on. Only "none" and "0"
    // turn it off.
    if (auto u = child(rPr, "u")) {
        const std::string v = wval(u);
        r.underline = !(v == "none" || v == "0");
    }
    // The inherited size is passed as the fallback, so an unreadable or non-positive value keeps
    // it.
    if (auto sz = child(rPr, "sz")) r.size = parseSize(sz, r.size);
    if (auto c = child(rPr, "color")) {
        const std::string v = wval(c);
        // Unlike readBorder, an unusable colour here clears the inherited one to an empty string
        // instead of keeping it.
        r.color = (v.size() == 6 && v != "auto") ? v : "";
    }
    if (auto va = child(rPr, "vertAlign")) {
        const std::string v = wval(va);
        // Maps superscript to 1 and subscript to -1. Every other value, such as baseline, gives 0.
        r.vertAlign = v == "superscript" ? 1 : v == "subscript" ? -1 : 0;
    }
}

// ---- style sheet --------------------------------------------------------------------------

StyleSheet::StyleSheet(const Document& document) {
    auto& impl = document.impl();
    // The style part through the main document's relationships, else the usual name.
    std::string stylesPart = "word/styles.xml";
    // The loop does not stop at the first match, so the last relationship whose Type ends in
    // "/styles" chooses the part.
    if (const XmlPart* rels = impl.xml("word/_rels/document.xml.rels")) {
        for (auto r : rels->xml.document_element().children("Relationship")) {
            const std::string type = r.attribute("Type").value();
            if (type.size() >= 7 && type.compare(type.size() - 7, 7, "/styles") == 0)
                stylesPart = impl.relTarget(r.attribute("Id").value());
        }
    }
    // When the part is absent, stylesXml_ stays empty. Every node looked up below is then null and
    // yields nothing, so only the built-in values of ParaStyle and RunStyle apply.
    if (const std::string* text = impl.package.part(stylesPart)) {
        try {
            parseXml(stylesXml_, *text, stylesPart);
        } catch (const Error&) {
            stylesXml_.reset(); // a broken style sheet: the defaults apply
        }
    }
    auto root = stylesXml_.document_element();
    auto defaults = root.child("w:docDefaults");
    defaultRPr_ = defaults.child("w:rPrDefault").child("w:rPr");
    defaultPPr_ = defaults.child("w:pPrDefault").child("w:pPr");
    // Each Def keeps node handles into stylesXml_, so they stay valid only as long as this
    // StyleSheet. A repeated styleId overwrites the earlier Def, and a later default style of the
    // same type replaces an earlier one.
    for (auto s : root.children("w:style")) {
        Def d;
        d.type = wattr(s, "type").value();
        d.basedOn = wval(child(s, "basedOn"));
        d.pPr = s.child("w:pPr");
        d.rPr = s.child("w:rPr");
        d.tblPr = s.child("w:tblPr");
        const std::string id = wattr(s, "styleId").value();
        const std::string def = wattr(s, "default").value();
        if (def == "1" || def == "true") {
            if (d.type == "paragraph") defaultParagraph_ = id;
            if (d.type == "table") defaultTable_ = id;
        }
        defs_[id] = d;
    }
    auto settings = document.impl().settingsRoot(false);
    if (auto tab = child(settings, "defaultTabStop")) {
        // With no val, the fallback of 420 twips gives 21 points. A result under 1 point is
        // ignored, and defaultTabStop keeps its prior value.
        const double t = twips(tab, "val", 420) / 20;
        if (t >= 1) defaultTabStop = t;
    }
    auto sect = document.body().child("w:sectPr");
    // The grid pitch is taken only for grid types that snap lines. Otherwise gridPitch keeps its
    // prior value.
    if (auto grid = sect.child("w:docGrid")) {
        const std::string type = wattr(grid, "type").value();
        if (type == "lines" || type == "linesAndChars" || type == "snapToChars")
            gridPitch = twips(grid, "linePitch", 0) / 20;
    }
}

// Follows basedOn links and inserts each Def at the front, so the list runs from the root to the
// named style and applying it in order lets derived styles override their bases. For example,
// Heading1 based on Normal gives [Normal, Heading1]. An unknown id ends the walk, and the guard
// stops a cycle after 32 entries.
std::vector<const StyleSheet::Def*> StyleSheet::chain(const std::string& id) const {
    std::vector<const Def*> out;
    std::string cur = id;
    for (int guard = 0; !cur.empty() && guard < 32; ++guard) {
        auto it = defs_.find(cur);
        if (it == defs_.end()) break;
        out.insert(out.begin(), &it->second);
        cur = it->second.basedOn;
    }
    return out;
}

// Both outputs are reset first, so nothing from a previous paragraph leaks in. The layers are
// document defaults, then the style chain, then the direct pPr. The style's rPr is applied to run,
// so runs inherit it, but the paragraph's direct rPr is not; paragraph() applies that to the mark
// separately.
void StyleSheet::resolveParagraph(pugi::xml_node pPr, ParaStyle& para, RunStyle& run) const {
    para = ParaStyle();
    run = RunStyle();
    applyPPr(defaultPPr_, para);
    applyRPr(defaultRPr_, run);
    std::string id = wval(child(pPr, "pStyle"));
    if (id.empty() || !defs_.count(id)) id = defaultParagraph_;
    for (const Def* d : chain(id)) {
        applyPPr(d->pPr, para);
        applyRPr(d->rPr, run);
    }
    applyPPr(pPr, para);
}

// Does not reset run. It layers the character style chain and then the direct rPr on top of
// whatever base the caller passed, and an empty rStyle applies no style.
void StyleSheet::resolveRun(pugi::xml_node rPr, RunStyle& run) const {
    const std::string id = wval(child(rPr, "rStyle"));
    if (!id.empty())
        for (const Def* d : chain(id)) applyRPr(d->rPr, run);
    applyRPr(rPr, run);
}

// The four margins come in with the caller's starting values, and each layer overwrites only the
// sides it names. The table style chain is applied before the direct tblPr, and a missing or
// unknown style falls back to the default table style.
void StyleSheet::resolveTable(pugi::xml_node tblPr, TableModel& t, double& ml, double& mr,
                              double& mt, double& mb) const {
    auto apply = [&](pugi::xml_node pr) {
        if (!pr) return;
        if (auto b = child(pr, "tblBorders")) {
            auto side = [&](const char* a, const char* alt, Border& out) {
                auto e = child(b, a);
                if (!e && alt) e = child(b, alt);
                if (e) out = readBorder(e);
            };
            side("top", nullptr, t.top);
            side("bottom", nullptr, t.bottom);
            side("left", "start", t.left);
            side("right", "end", t.right);
            side("insideH", nullptr, t.insideH);
            side("insideV", nullptr, t.insideV);
        }
        if (auto m = child(pr, "tblCellMar")) {
            auto side = [&](const char* a, const char* alt, double& out) {
                auto e = child(m, a);
                if (!e && alt) e = child(m, alt);
                // Cell margins are in twips under "w". The current margin converted back to twips
                // is the fallback, so an element without "w" keeps it.
                if (e) out = twips(e, "w", out * 20) / 20;
            };
            side("left", "start", ml);
            side("right", "end", mr);
            side("top", nullptr, mt);
            side("bottom", nullptr, mb);
        }
        if (auto ind = child(pr, "tblInd")) t.indent = twips(ind, "w", 0) / 20;
        if (auto jc = child(pr, "jc")) {
            const std::string v = wval(jc);
            // Tables have no justified alignment. Anything other than center, right or end is
            // Left.
            t.align = v == "center" ? Align::Center
                      : (v == "right" || v == "end") ? Align::Right
                                                     : Align::Left;
        }
    };
    std::string id = wval(child(tblPr, "tblStyle"));
    if (id.empty() || !defs_.count(id)) id = defaultTable_;
    for (const Def* d : chain(id)) apply(d->tblPr);
    apply(tblPr);
}

// ---- blocks -------------------------------------------------------------------------------

namespace {

// Turns body XML into Blocks. One budget is spent per paragraph, table, row, cell and flushed run
// segment. tableDepth counts how deeply tables are nested through Nested, and tableIndex is an
// optional shared counter for top-level tables.
struct Reader {
    const StyleSheet& styles;
    int* tableIndex;
    ReadBudget& budget;
    int tableDepth = 0;

    // pendingBreak and the field state are passed by reference, so they carry across runs and into
    // the recursive call for wrapper elements such as hyperlinks. A break or field that begins in
    // one wrapper therefore still affects text after it.
    void runs(pugi::xml_node n, Para& para, const RunStyle& base, bool& pendingBreak,
              int& fieldDepth, bool& inFieldCode) {
        for (auto c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            const std::string_view name = c.name();
            if (name == "w:r") {
                RunStyle st = base;
                styles.resolveRun(c.child("w:rPr"), st);
                std::string text;
                // Emits the text gathered so far as one span. Text that is hidden or is field code
                // is dropped, but a pending page or column break is still pushed as an empty span
                // so the break is not lost. The budget is spent whether or not a span is kept.
                auto flush = [&] {
                    if (text.empty() && !pendingBreak) return;
                    budget.spend();
                    if (!st.hidden && !inFieldCode)
                        para.spans.push_back(Span{text, st, pendingBreak});
                    else if (pendingBreak)
                        para.spans.push_back(Span{"", st, true});
                    pendingBreak = false;
                    text.clear();
                };
                for (auto e = c.first_child(); e; e = e.next_sibling()) {
                    if (e.type() != pugi::node_element) continue;
                    const std::string_view en = e.name();
                    // Tabs, hyphens, symbols and carriage returns become characters in the same
                    // text, so they share the run's style. A symbol is replaced by a fixed
                    // placeholder character.
                    if (en == "w:t") text += e.text().get();
                    else if (en == "w:tab" || en == "w:ptab") text += '\t';
                    else if (en == "w:noBreakHyphen") text += '-';
                    else if (en == "w:sym") text += "\xE2\x96\xA1";
                    else if (en == "w:cr") text += '\n';
                    else if (en == "w:br") {
                        const std::string type = wattr(e, "type").value();
                        // The text before the break is flushed first, so the break flag attaches
                        // to the span that follows it. Any other break type is just a newline.
                        if (type == "page" || type == "column") {
                            flush();
                            pendingBreak = true;
                        } else {
                            text += '\n';
                        }
                    } else if (en == "w:fldChar") {
                        const std::string type = wattr(e, "fldCharType").value();
                        // Flushing before the field state changes keeps text from before a field
                        // separate from the suppressed code. Code text is hidden from "begin"
                        // until "separate", and a stray "end" cannot push fieldDepth below zero.
                        flush();
                        if (type == "begin") {
                            ++fieldDepth;
                            inFieldCode = true;
                        } else if (type == "separate") {
                            inFieldCode = false;
                        } else if (type == "end") {
                            fieldDepth = std::max(0, fieldDepth - 1);
                            inFieldCode = false;
                        }
                    }
                }
                // Each run ends with its own flush, so a span never mixes the styles of two runs.
                flush();
            } else if (name == "w:pPr" || name == "w:del" || name == "w:moveFrom" ||
                       name == "mc:AlternateContent") {
                // Paragraph properties, deleted and moved-from text, and alternate content are
                // skipped. Every other element is searched recursively for runs.
                continue;
            } else {
                // hyperlinks, insertions, smart tags, simple fields, content controls …
                runs(c, para, base, pendingBreak, fieldDepth, inFieldCode);
            }
        }
    }

    // Each paragraph starts with fresh break and field state.
    std::unique_ptr<Para> paragraph(pugi::xml_node p) {
        budget.spend();
        auto para = std::make_unique<Para>();
        para->node = p;
        auto pPr = p.child("w:pPr");
        RunStyle base;
        styles.resolveParagraph(pPr, para->style, base);
        // The paragraph mark starts from the paragraph's resolved run style and adds pPr's own
        // rPr.
        para->mark = base;
        styles.resolveRun(pPr.child("w:rPr"), para->mark);
        // The mark is forced visible even when its rPr hides it.
        para->mark.hidden = false;
        bool pendingBreak = false, inFieldCode = false;
        int depth = 0;
        runs(p, *para, base, pendingBreak, depth, inFieldCode);
        // A break at the very end of the paragraph has no following text, so it is emitted here as
        // an empty span in the base style.
        if (pendingBreak) para->spans.push_back(Span{"", base, true});
        para->sectionBreak = bool(pPr.child("w:sectPr"));
        return para;
    }

    struct Nested {
        int& depth;
        // The increment is undone before throwing because a destructor does not run when its
        // constructor throws. Without that, tableDepth would stay raised after the error.
        explicit Nested(int& d) : depth(d) {
            if (++depth > kMaxTableNesting) {
                --depth;
                throw Error(kTooComplex);
            }
        }
        // Runs on normal return and during unwinding out of table(), so the depth always returns
        // to its value on entry.
        ~Nested() { --depth; }
    };

    std::unique_ptr<TableModel> table(pugi::xml_node tbl, bool top) {
        const Nested nested(tableDepth);
        budget.spend();
        auto t = std::make_unique<TableModel>();
        t->node = tbl;
        // Only top-level tables are numbered, by pre-incrementing the shared counter, so a counter
        // at 0 gives the first table index 1.
        if (top && tableIndex) t->index = ++*tableIndex;
        // Default cell margins are 5.4 points left and right and none top and bottom. Table styles
        // and tblPr may replace them.
        double ml = 5.4, mr = 5.4, mt = 0, mb = 0;
        styles.resolveTable(tbl.child("w:tblPr"), *t, ml, mr, mt, mb);
        for (auto gc : tbl.child("w:tblGrid").children("w:gridCol")) {
            // The column count is capped before more widths are stored.
            if (t->grid.size() == kMaxColumns) break;
            t->grid.push_back(length(gc, "w"));
        }
        for (auto tr : tbl.children("w:tr")) {
            budget.spend();
            RowModel row;
            auto trPr = tr.child("w:trPr");
            if (auto h = trPr.child("w:trHeight")) {
                row.height = twips(h, "val", 0) / 20;
                const std::string rule = wattr(h, "hRule").value();
                // A missing or unknown hRule means AtLeast, and a height of zero or less forces
                // Auto whatever the rule.
                row.rule = rule == "exact" ? HeightRule::Exact
                           : rule == "auto" ? HeightRule::Auto
                                            : HeightRule::AtLeast;
                if (row.height <= 0) row.rule = HeightRule::Auto;
            }
            if (auto v = onOff(trPr, "cantSplit")) row.cantSplit = *v;
            if (auto v = onOff(trPr, "tblHeader")) row.header = *v;
            // gridBefore gives the first grid column of the row's first cell.
            if (auto gb = trPr.child("w:gridBefore")) row.gridBefore = count(gb, 0, 0, kMaxColumns);
            int col = row.gridBefore;
            for (auto tc : tr.children("w:tc")) {
                budget.spend();
                CellModel cell;
                cell.node = tc;
                cell.marginLeft = ml;
                cell.marginRight = mr;
                cell.marginTop = mt;
                cell.marginBottom = mb;
                auto tcPr = tc.child("w:tcPr");
                // Each cell starts at the running column, and the column then advances by its
                // span, capped at kMaxColumns. For example, gridBefore 1 with spans 2 and 1 gives
                // gridCol 1 and 3.
                if (auto gs = tcPr.child("w:gridSpan")) cell.span = count(gs, 1, 1, kMaxColumns);
                cell.gridCol = col;
                col = std::min(col + cell.span, kMaxColumns);
                if (auto vm = tcPr.child("w:vMerge"))
                    cell.vmerge = std::string(wval(vm)) == "restart" ? 1 : 2;
                if (auto b = tcPr.child("w:tcBorders")) {
                    // Only the sides a cell names are set, and the others stay empty.
                    auto side = [&](const char* a, const char* alt, std::optional<Border>& out) {
                        auto e = child(b, a);
                        if (!e && alt) e = child(b, alt);
                        if (e) out = readBorder(e);
                    };
                    side("top", nullptr, cell.top);
                    side("bottom", nullptr, cell.bottom);
                    side("left", "start", cell.left);
                    side("right", "end", cell.right);
                }
                if (auto m = tcPr.child("w:tcMar")) {
                    // Cell margins start from the table's resolved margins and are overridden per
                    // side.
                    auto side = [&](const char* a, const char* alt, double& out) {
                        auto e = child(m, a);
                        if (!e && alt) e = child(m, alt);
                        if (e) out = twips(e, "w", out * 20) / 20;
                    };
                    side("left", "start", cell.marginLeft);
                    side("right", "end", cell.marginRight);
                    side("top", nullptr, cell.marginTop);
                    side("bottom", nullptr, cell.marginBottom);
                }
                if (auto shd = tcPr.child("w:shd")) {
                    const std::string fill = wattr(shd, "fill").value();
                    // Auto and white fills are ignored, so such a cell keeps no fill.
                    if (fill.size() == 6 && fill != "auto" && fill != "FFFFFF") cell.fill = fill;
                }
                if (auto va = tcPr.child("w:vAlign")) {
                    const std::string v = wval(va);
                    // 0 is top, 1 is center and 2 is bottom. Unknown values count as top.
                    cell.vAlign = v == "center" ? 1 : v == "bottom" ? 2 : 0;
                }
                // Content is read with top false, so nested tables never take a number from
                // tableIndex.
                cell.blocks = blocks(tc, false);
                row.cells.push_back(std::move(cell));
            }
            t->rows.push_back(std::move(row));
        }
        // A table without a usable grid takes its column widths from the first row's cells.
        double sum = 0;
        // The fallback applies when there are no gridCol entries or their widths add up to zero or
        // less. Each first-row cell's tcW is split evenly over its span: tcW 2880 with span 2
        // gives 144 points, so 72 per column.
        for (double w : t->grid) sum += w;
        if (t->grid.empty() || sum <= 0) {
            t->grid.clear();
            if (!t->rows.empty())
                for (const auto& c : t->rows.front().cells) {
                    const double w = length(c.node.child("w:tcPr").child("w:tcW"), "w");
                    for (int k = 0; k < c.span && t->grid.size() < kMaxColumns; ++k)
                        t->grid.push_back(w / c.span);
                }
        }
        return t;
    }

    // Reads paragraphs and tables in document order. The wrappers sdt (through sdtContent) and
    // customXml are flattened into the same list, and other elements are ignored.
    std::vector<Block> blocks(pugi::xml_node container, bool top) {
        std::vector<Block> out;
        for (auto c = container.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            const std::string_view name = c.name();
            if (name == "w:p") {
                Block b;
                b.para = paragraph(c);
                out.push_back(std::move(b));
            } else if (name == "w:tbl") {
                Block b;
                b.table = table(c, top);
                out.push_back(std::move(b));
            } else if (name == "w:sdt" || name == "w:customXml") {
                auto inner = blocks(name == "w:sdt" ? c.child("w:sdtContent") : c, top);
                for (auto& b : inner) out.push_back(std::move(b));
            }
        }
        return out;
    }
};

} // namespace

// Relies on cells being in ascending gridCol, as table() builds them, to stop early. Returns -1
// when col falls inside a span or past the last cell. For example, with cells at 0 and 2, col 1
// gives -1.
int cellAt(const RowModel& row, int col) {
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (row.cells[i].gridCol == col) return static_cast<int>(i);
        if (row.cells[i].gridCol > col) break;
    }
    return -1;
}

std::vector<Block> readBlocks(pugi::xml_node container, const StyleSheet& styles,
                              int* tableIndex, ReadBudget* budget) {
    // Without a caller budget, a fresh local one limits only this call. The Reader holds a
    // reference to it, which stays valid because the Reader does not outlive the function.
    ReadBudget own;
    Reader r{styles, tableIndex, budget ? *budget : own};
    return r.blocks(container, true);
}

std::vector<Block> readBlocks(pugi::xml_node body, const StyleSheet& styles, int* tableIndex,
                              int after, int until, ReadBudget* budget) {
    // Reads only paragraphs and tables that are direct children of body. Elements are skipped
    // until `after` tables have passed, and reading stops after table number `until` when until is
    // positive.
    ReadBudget own;
    Reader r{styles, tableIndex, budget ? *budget : own};
    std::vector<Block> out;
    int tables = 0;
    for (auto c = body.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const bool isTable = std::strcmp(c.name(), "w:tbl") == 0;
        if (tables < after) {
            if (isTable) ++tables;
            continue;
        }
        if (isTable) {
            ++tables;
            // Setting the counter to the zero-based position makes table()'s pre-increment give
            // each table its 1-based position in the body. With after 2, the third table sets 2
            // and gets index 3.
            if (tableIndex) *tableIndex = tables - 1;
            Block b;
            b.table = r.table(c, true);
            out.push_back(std::move(b));
            if (until > 0 && tables >= until) break;
        } else if (std::strcmp(c.name(), "w:p") == 0) {
            Block b;
            b.para = r.paragraph(c);
            out.push_back(std::move(b));
        }
    }
    return out;
}

// Returns a null node when there is no default header, when its part is missing, or when parsing
// it throws Error.
pugi::xml_node defaultHeaderRoot(const Document& document) {
    auto& impl = document.impl();
    const std::string part = impl.defaultHeaderPart();
    if (part.empty()) return {};
    try {
        const XmlPart* h = impl.xml(part);
        return h ? h->xml.document_element() : pugi::xml_node();
    } catch (const Error&) {
        return {};
    }
}

} // namespace doc
