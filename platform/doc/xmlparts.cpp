// Parsing, writing and ordered editing of the XML parts of a document.
#include "doc/xmlparts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace doc {

// The options keep whitespace-only text, the declaration, comments and processing instructions, so
// writeXml reproduces the parsed tree closely; the encoding is detected from the buffer.
void parseXml(pugi::xml_document& doc, const std::string& text, const std::string& partName) {
    const unsigned opts = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration |
                          pugi::parse_comments | pugi::parse_pi;
    auto r = doc.load_buffer(text.data(), text.size(), opts, pugi::encoding_auto);
    if (!r) throw Error("文档已损坏（" + partName + "：" + r.description() + "）。");
    // Everything that walks a tree may recurse into it, so the depth is bounded here, by a
    // walk that does not recurse itself.
    int depth = 0;
    // The walk goes depth-first without recursion: it descends to the first child when there is
    // one, otherwise it climbs until some ancestor has a next sibling. depth counts levels below
    // the top-level nodes and ends below zero once the climb passes the document node.
    for (pugi::xml_node n = doc.first_child(); n;) {
        if (n.first_child()) {
            n = n.first_child();
            if (++depth > kMaxXmlDepth) {
                // Clearing the tree before throwing means the caller is never left holding the
                // over-deep content.
                doc.reset();
                throw Error("文档的嵌套层次过深（" + partName + "），拒绝打开。");
            }
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n) n = n.next_sibling();
    }
}

namespace {
// Collects everything pugixml writes into one string.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};
} // namespace

std::string writeXml(const pugi::xml_document& doc) {
    StringWriter w;
    // A tree that was parsed with its own declaration keeps it. Other trees get a fixed UTF-8
    // standalone declaration ending in CRLF, and format_no_declaration stops pugixml from adding a
    // second one. format_raw adds no indentation, so the text matches the tree exactly.
    bool hasDecl = doc.first_child().type() == pugi::node_declaration;
    if (!hasDecl) w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return w.out;
}

// This only looks the child up under the "w:" prefix; it returns a null node when the child is
// absent and never creates one.
pugi::xml_node child(pugi::xml_node parent, const char* name) {
    return parent.child((std::string("w:") + name).c_str());
}

namespace {

// Schema order of the children of the property elements this module creates.
const std::vector<std::string>& orderOf(std::string_view parent) {
    // The names are stored without the prefix; each list is a static built on first call, and an
    // unknown parent gets the empty list.
    static const std::vector<std::string> rPr = {
        "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike",
        "outline", "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden",
        "color", "spacing", "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect",
        "bdr", "shd", "fitText", "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout",
        "specVanish", "oMath"};
    static const std::vector<std::string> pPr = {
        "pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl",
        "numPr", "suppressLineNumbers", "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku",
        "wordWrap", "overflowPunct", "topLinePunct", "autoSpaceDE", "autoSpaceDN", "bidi",
        "adjustRightInd", "snapToGrid", "spacing", "ind", "contextualSpacing", "mirrorIndents",
        "suppressOverlap", "jc", "textDirection", "textAlignment", "textboxTightWrap",
        "outlineLvl", "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"};
    static const std::vector<std::string> tcPr = {
        "cnfStyle", "tcW", "gridSpan", "hMerge", "vMerge", "tcBorders", "shd", "noWrap",
        "tcMar", "textDirection", "tcFitText", "vAlign", "hideMark"};
    static const std::vector<std::string> trPr = {
        "cnfStyle", "divId", "gridBefore", "gridAfter", "wBefore", "wAfter", "cantSplit",
        "trHeight", "tblHeader", "tblCellSpacing", "jc", "hidden"};
    static const std::vector<std::string> tcBorders = {"top", "start", "left", "bottom", "end",
                                                       "right", "insideH", "insideV", "tl2br",
                                                       "tr2bl"};
    static const std::vector<std::string> sectPr = {
        "headerReference", "footerReference", "footnotePr", "endnotePr", "type", "pgSz",
        "pgMar", "paperSrc", "pgBorders", "lnNumType", "pgNumType", "cols", "formProt",
        "vAlign", "noEndnote", "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid",
        "printerSettings", "sectPrChange"};
    static const std::vector<std::string> settings = {
        "writeProtection", "view", "zoom", "removePersonalInformation", "removeDateAndTime",
        "doNotDisplayPageBoundaries", "displayBackgroundShape", "printPostScriptOverText",
        "printFractionalCharacterWidth", "printFormsData", "embedTrueTypeFonts",
        "embedSystemFonts", "saveSubsetFonts", "saveFormsData", "mirrorMargins",
        "alignBordersAndEdges", "bordersDoNotSurroundHeader", "bordersDoNotSurroundFooter",
        "gutterAtTop", "hideSpellingErrors", "hideGrammaticalErrors", "activeWritingStyle",
        "proofState", "formsDesign", "attachedTemplate", "linkStyles", "stylePaneFormatFilter",
        "stylePaneSortMethod", "documentType", "mailMerge", "revisionView", "trackRevisions",
        "doNotTrackMoves", "doNotTrackFormatting", "documentProtection", "autoFormatOverride",
        "styleLockTheme", "styleLockQFSet", "defaultTabStop", "autoHyphenation",
        "consecutiveHyphenLimit", "hyphenationZone", "doNotHyphenateCaps", "showEnvelope",
        "summaryLength", "clickAndTypeStyle", "defaultTableStyle", "evenAndOddHeaders",
        "bookFoldRevPrinting", "bookFoldPrinting", "bookFoldPrintingSheets",
        "drawingGridHorizontalSpacing", "drawingGridVerticalSpacing",
        "displayHorizontalDrawingGridEvery", "displayVerticalDrawingGridEvery",
        "doNotUseMarginsForDrawingGridOrigin", "drawingGridHorizontalOrigin",
        "drawingGridVerticalOrigin", "doNotShadeFormData", "noPunctuationKerning",
        "characterSpacingControl", "printTwoOnOne", "strictFirstAndLastChars",
        "noLineBreaksAfter", "noLineBreaksBefore", "savePreviewPicture",
        "doNotValidateAgainstSchema", "saveInvalidXml", "ignoreMixedContent",
        "alwaysShowPlaceholderText", "doNotDemarcateInvalidXml", "saveXmlDataOnly",
        "useXSLTWhenSaving", "saveThroughXslt", "showXMLTags", "alwaysMergeEmptyNamespace",
        "updateFields", "hdrShapeDefaults", "footnotePr", "endnotePr", "compat", "docVars",
        "rsids", "mathPr", "attachedSchema", "themeFontLang", "clrSchemeMapping",
        "doNotIncludeSubdocsInStats", "doNotAutoCompressPictures", "forceUpgrade", "captions",
        "readModeInkLockDown", "smartTagType", "schemaLibrary", "shapeDefaults",
        "doNotEmbedSmartTags", "decimalSymbol", "listSeparator"};
    static const std::vector<std::string> none;
    if (parent == "w:rPr") return rPr;
    if (parent == "w:pPr") return pPr;
    if (parent == "w:tcPr") return tcPr;
    if (parent == "w:trPr") return trPr;
    // Table borders use the same child order as cell borders.
    if (parent == "w:tcBorders" || parent == "w:tblBorders") return tcBorders;
    if (parent == "w:sectPr") return sectPr;
    if (parent == "w:settings") return settings;
    return none;
}

// Returns -1 for a name without the "w:" prefix or one missing from the list.
int rankIn(const std::vector<std::string>& order, std::string_view qname) {
    if (qname.substr(0, 2) != "w:") return -1;
    auto it = std::find(order.begin(), order.end(), qname.substr(2));
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

} // namespace

// An existing child is returned untouched. Otherwise the new element goes before the first sibling
// that ranks later, and unranked siblings (-1) are stepped over. For example, adding "b" to an rPr
// holding rFonts then sz: b ranks 2, rFonts ranks 1, sz ranks 23, so b goes between them.
pugi::xml_node ensureChild(pugi::xml_node parent, const char* name) {
    const std::string q = std::string("w:") + name;
    if (auto c = parent.child(q.c_str())) return c;
    const auto& order = orderOf(parent.name());
    const int mine = rankIn(order, q);
    if (mine >= 0) {
        for (auto c = parent.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (rankIn(order, c.name()) > mine) return parent.insert_child_before(q.c_str(), c);
        }
    }
    // Paragraph and run properties come first in their element.
    const std::string_view pn = parent.name();
    // This is reached when the parent has no order list, the name is unlisted, or no later-ranked
    // sibling exists. Only these five property elements are put first; anything else is appended.
    if ((q == "w:pPr" && pn == "w:p") || (q == "w:rPr" && pn == "w:r") ||
        (q == "w:tcPr" && pn == "w:tc") || (q == "w:trPr" && pn == "w:tr") ||
        (q == "w:tblPr" && pn == "w:tbl"))
        return parent.prepend_child(q.c_str());
    return parent.append_child(q.c_str());
}

// An existing w:NAME attribute is overwritten in place; an unprefixed NAME is neither read nor
// removed, unlike in wattr.
void setWAttr(pugi::xml_node n, const char* name, const std::string& value) {
    const std::string q = std::string("w:") + name;
    auto a = n.attribute(q.c_str());
    if (!a) a = n.append_attribute(q.c_str());
    a.set_value(value.c_str());
}

// A present element with no val attribute reads as "" and so counts as on; only "0", "false",
// "off" and "none" mean off.
std::optional<bool> onOff(pugi::xml_node props, const char* name) {
    auto e = child(props, name);
    if (!e) return std::nullopt;
    const std::string v = wval(e);
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// strtod reads the leading number and ignores anything after it, so "720pt" gives 720. Text with
// no number, NaN and infinity fall back, and large values are clamped, so "1e9" becomes 1e7.
double twips(pugi::xml_node n, const char* attr, double fallback) {
    auto a = wattr(n, attr);
    if (!a) return fallback;
    const char* s = a.value();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return fallback;
    // Far beyond any length or size of the format, and small enough that nothing computed
    // from it overflows.
    constexpr double kMax = 1e7;
    return std::clamp(v, -kMax, kMax);
}

namespace {

// Any element not named here, such as w:r, is searched recursively. Deleted and moved-from text,
// field instructions, property blocks, drawings and embedded objects add nothing.
void runText(pugi::xml_node n, std::string& out) {
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view name = c.name();
        // text() takes the first text child; an empty w:t adds nothing.
        if (name == "w:t") out += c.text().get();
        else if (name == "w:tab" || name == "w:ptab") out += '\t';
        else if (name == "w:br" || name == "w:cr") out += '\n';
        else if (name == "w:noBreakHyphen") out += '-';
        else if (name == "w:sym") out += "\xE2\x96\xA1"; // a symbol glyph: one visible mark
        else if (name == "w:delText" || name == "w:instrText" || name == "w:del" ||
                 name == "w:rPr" || name == "w:pPr" || name == "w:drawing" ||
                 name == "w:pict" || name == "mc:AlternateContent" || name == "w:object" ||
                 name == "w:fldData" || name == "w:moveFrom")
            continue;
        else runText(c, out);
    }
}

} // namespace

std::string paragraphText(pugi::xml_node p) {
    std::string s;
    runText(p, s);
    return s;
}

namespace {

// first tracks whether a block has already been written, so '\n' goes only between blocks. An
// empty paragraph still takes a line, and other element kinds are ignored. Table rows become lines
// and cells are joined by tabs, so a 2x2 table A,B / C,D gives "A\tB\nC\tD". A cell holding two
// paragraphs puts a '\n' inside its row.
void appendContainerText(pugi::xml_node container, std::string& out) {
    bool first = true;
    for (auto c = container.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view name = c.name();
        if (name == "w:p") {
            if (!first) out += '\n';
            runText(c, out);
            first = false;
        } else if (name == "w:tbl") {
            for (auto tr : c.children("w:tr")) {
                if (!first) out += '\n';
                first = false;
                bool firstCell = true;
                for (auto tc : tr.children("w:tc")) {
                    if (!firstCell) out += '\t';
                    appendContainerText(tc, out);
                    firstCell = false;
                }
            }
        } else if (name == "w:sdt" || name == "w:customXml") {
            // A control's content sits under w:sdtContent, and a missing one is a null node that
            // adds nothing; customXml is searched directly.
            auto content = name == "w:sdt" ? c.child("w:sdtContent") : c;
            // An empty control adds no line.
            const std::size_t mark = out.size();
            if (!first) out += '\n';
            const std::size_t innerStart = out.size();
            appendContainerText(content, out);
            // When the control added no text, the separator is cut off again and first is left
            // unchanged, so the next block does not start with a blank line.
            if (out.size() == innerStart) out.resize(mark);
            else first = false;
        }
    }
}

} // namespace

std::string containerText(pugi::xml_node container) {
    std::string out;
    appendContainerText(container, out);
    return out;
}

// ---- Document::Impl ----------------------------------------------------------------------

XmlPart* Document::Impl::xml(const std::string& name) {
    // The part is parsed once and the same XmlPart is returned afterwards; the pointer stays valid
    // because std::map never moves its elements.
    auto it = parts.find(name);
    if (it != parts.end()) return &it->second;
    const std::string* text = package.part(name);
    if (!text) return nullptr;
    // An oversized part throws rather than returning nullptr, so callers cannot mistake it for an
    // absent part.
    if (text->size() > maxXmlBytes) throw Error("文档中的部件“" + name + "”过大，拒绝打开。");
    XmlPart& p = parts[name];
    try {
        parseXml(p.xml, *text, name);
        // The baseline is the re-serialized tree, not the raw text, so an untouched part compares
        // equal in changed() even when its input was formatted differently.
        p.baseline = writeXml(p.xml);
    } catch (...) {
        // Dropping the half-built entry means a later call parses again and throws again, instead
        // of finding an empty cached tree.
        parts.erase(name);
        throw;
    }
    return &p;
}

XmlPart& Document::Impl::ensure(const std::string& name, const char* root,
                                const char* contentType) {
    // A part already in the cache or the package is returned as it is; only a missing one is
    // created.
    if (XmlPart* p = xml(name)) return *p;
    XmlPart& p = parts[name];
    // The explicit declaration makes writeXml keep it instead of adding its own; the root declares
    // the w and r namespaces.
    auto decl = p.xml.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    auto r = p.xml.append_child(root);
    r.append_attribute("xmlns:w") = kMainNs;
    r.append_attribute("xmlns:r") = kRelNs;
    p.dirty = true;
    package.setPart(name, writeXml(p.xml));
    // Overrides take a leading slash, so "word/settings.xml" is registered as
    // "/word/settings.xml".
    if (contentType) addOverride("/" + name, contentType);
    return p;
}

namespace {
// "word/document.xml" gives "word/_rels/document.xml.rels". Without a slash, rfind returns npos
// and npos + 1 wraps to 0, so "x.xml" gives "_rels/x.xml.rels".
std::string relsPartOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}
} // namespace

// An absolute target loses its leading slash. A relative one is placed in the main part's
// directory, so "header1.xml" becomes "word/header1.xml". An unknown id or a missing rels part
// gives "".
std::string Document::Impl::relTarget(const std::string& id) const {
    const XmlPart* rels = xml(relsPartOf(mainPart));
    if (!rels) return {};
    for (auto r : rels->xml.document_element().children("Relationship")) {
        if (id == r.attribute("Id").value()) {
            std::string target = r.attribute("Target").value();
            if (!target.empty() && target[0] == '/') return target.substr(1);
            const auto slash = mainPart.rfind('/');
            return mainPart.substr(0, slash + 1) + target;
        }
    }
    return {};
}

// When the main part has no rels part, one is created both in the cache and in the package. The id
// is the smallest free rIdN, so with rId1 and rId3 taken the new id is rId2.
std::string Document::Impl::addRel(const std::string& type, const std::string& target) {
    const std::string relsName = relsPartOf(mainPart);
    XmlPart* rels = xml(relsName);
    if (!rels) {
        XmlPart& p = parts[relsName];
        auto decl = p.xml.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        decl.append_attribute("standalone") = "yes";
        p.xml.append_child("Relationships").append_attribute("xmlns") =
            "http://schemas.openxmlformats.org/package/2006/relationships";
        package.setPart(relsName, writeXml(p.xml));
        rels = &p;
    }
    int n = 1;
    auto taken = [&](const std::string& id) {
        for (auto r : rels->xml.document_element().children("Relationship"))
            if (id == r.attribute("Id").value()) return true;
        return false;
    };
    while (taken("rId" + std::to_string(n))) ++n;
    const std::string id = "rId" + std::to_string(n);
    auto r = rels->xml.document_element().append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = type.c_str();
    r.append_attribute("Target") = target.c_str();
    rels->dirty = true;
    return id;
}

// Nothing happens when the package has no content types part or when the part name already has an
// override.
void Document::Impl::addOverride(const std::string& partName, const std::string& contentType) {
    XmlPart* ct = xml("[Content_Types].xml");
    if (!ct) return;
    auto types = ct->xml.document_element();
    for (auto o : types.children("Override"))
        if (partName == o.attribute("PartName").value()) return;
    auto o = types.append_child("Override");
    o.append_attribute("PartName") = partName.c_str();
    o.append_attribute("ContentType") = contentType.c_str();
    ct->dirty = true;
}

// Only the sectPr that is a direct child of w:body is read, and the first default reference found
// is returned; a missing type attribute counts as default.
std::string Document::Impl::defaultHeaderPart() const {
    const XmlPart* main = xml(mainPart);
    auto body = main->xml.document_element().child("w:body");
    auto sect = body.child("w:sectPr");
    for (auto h : sect.children("w:headerReference")) {
        const std::string type = wattr(h, "type").value();
        if (type.empty() || type == "default") return relTarget(h.attribute("r:id").value());
    }
    return {};
}

// The settings part is found through the main part's relationships. When none exists and create is
// set, word/settings.xml is used, and a relationship is added only if the package lacks that part.
// Without create, a missing part gives a null node.
pugi::xml_node Document::Impl::settingsRoot(bool create) {
    std::string name;
    const XmlPart* rels = xml(relsPartOf(mainPart));
    if (rels) {
        for (auto r : rels->xml.document_element().children("Relationship")) {
            const std::string type = r.attribute("Type").value();
            // 9 is the length of "/settings"; the type URI only has to end with it, and when
            // several match the last one wins.
            if (type.size() >= 9 && type.compare(type.size() - 9, 9, "/settings") == 0)
                name = relTarget(r.attribute("Id").value());
        }
    }
    if (name.empty()) {
        if (!create) return {};
        name = "word/settings.xml";
        if (!package.has(name))
            addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings",
                   "settings.xml");
    }
    XmlPart* p = xml(name);
    if (!p) {
        if (!create) return {};
        p = &ensure(name, "w:settings",
                    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
    }
    return p->xml.document_element();
}

// Comparing against the baseline also catches edits made through raw nodes that never set dirty.
bool XmlPart::changed() const { return dirty || writeXml(xml) != baseline; }

// The package is copied, and a parsed part replaces its bytes only when it is dirty or serializes
// differently now, so unedited parts keep their original text.
Package Document::Impl::serialized() const {
    Package out = package;
    for (const auto& [name, part] : parts) {
        if (part.dirty) {
            out.setPart(name, writeXml(part.xml));
        } else {
            std::string now = writeXml(part.xml);
            if (now != part.baseline) out.setPart(name, std::move(now));
        }
    }
    return out;
}

} // namespace doc
