// Opening, editing in place and saving a document.
#include "doc/fileio.h"
#include "doc/model.h"
#include "doc/xmlparts.h"
#include "fs/filenames.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <functional>

namespace doc {

namespace {

// Content-types part for a new package, written by Document::blank. It gives defaults for the
// .rels and .xml extensions and overrides for the main document, styles and settings parts that
// blank() also writes, so each of those parts has a declared type.
const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
    R"(</Types>)";

// Package-level relationships of a new package. Its officeDocument relationship is the one
// mainPartOf looks for, so a blank document resolves its main part to word/document.xml.
const char* kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Relationships of the main document part in a new package, linking it to the styles and settings
// parts by ids rId1 and rId2.
const char* kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
    R"(</Relationships>)";

// Style part of a new package: document-wide run and paragraph defaults, plus the default
// paragraph style and the default table style.
const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体" w:cs="Times New Roman"/>)"
    R"(<w:kern w:val="2"/><w:sz w:val="21"/><w:szCs w:val="21"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/>)"
    R"(</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:jc w:val="both"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="a1"><w:name w:val="Normal Table"/>)"
    R"(<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/>)"
    R"(<w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/>)"
    R"(</w:tblCellMar></w:tblPr></w:style>)"
    R"(</w:styles>)";

// Settings part of a new package; settingsRoot and the protection, proofing and variable methods
// edit this part.
const char* kSettings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:defaultTabStop w:val="420"/><w:characterSpacingControl w:val="compressPunctuation"/>)"
    R"(<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)"
    R"(</w:settings>)";

// Main document part of a new package: a body with one empty paragraph followed by its section
// properties, which pageSetup and setHeaderText read and edit.
const char* kDocument =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<w:body><w:p/><w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/>)"
    R"(</w:sectPr></w:body></w:document>)";

// Location of the main document from the package relationships.
std::string mainPartOf(const Package& pkg) {
    // Falls back to word/document.xml when the package has no root relationships part, when that
    // part does not parse, or when no relationship has the officeDocument type.
    const std::string* rels = pkg.part("_rels/.rels");
    if (!rels) return "word/document.xml";
    pugi::xml_document x;
    if (!x.load_buffer(rels->data(), rels->size())) return "word/document.xml";
    for (auto r : x.document_element().children("Relationship")) {
        const std::string type = r.attribute("Type").value();
        // Matches on the last 15 characters ("/officeDocument"), so the namespace before that
        // suffix is not checked. The first matching relationship wins.
        if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0) {
            std::string target = r.attribute("Target").value();
            // Part names are kept without a leading slash, so an absolute target such as
            // "/word/document.xml" becomes "word/document.xml". An empty Target is returned as it
            // is.
            if (!target.empty() && target[0] == '/') target.erase(0, 1);
            return target;
        }
    }
    return "word/document.xml";
}

// Depth-first walk in document order over every element below `n`, not `n` itself. It calls `f` on
// each element whose qualified name equals `name` and still descends into matches, so nested
// matches are reported as well. Non-element nodes are skipped.
void forEach(pugi::xml_node n, const char* name, const std::function<void(pugi::xml_node)>& f) {
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (std::strcmp(c.name(), name) == 0) f(c);
        forEach(c, name, f);
    }
}

// The first run format of a container (for text written into it).
pugi::xml_node firstRunProps(pugi::xml_node container) {
    // Keeps the rPr of the first run that has one, in document order; runs without rPr are passed
    // over. Returns a null node when no run in the container has properties.
    pugi::xml_node found;
    forEach(container, "w:r", [&](pugi::xml_node r) {
        if (!found && r.child("w:rPr")) found = r.child("w:rPr");
    });
    return found;
}

// Changes only the fields of `f` that hold a value, so an empty RunFormat leaves `rPr` untouched.
void applyFormat(pugi::xml_node rPr, const RunFormat& f) {
    if (f.font) {
        auto fonts = ensureChild(rPr, "rFonts");
        // The theme-font attributes are removed so that only the explicit family names set next
        // remain on rFonts.
        for (const char* a : {"w:asciiTheme", "w:hAnsiTheme", "w:eastAsiaTheme", "w:cstheme"})
            fonts.remove_attribute(a);
        for (const char* a : {"ascii", "hAnsi", "eastAsia", "cs"}) setWAttr(fonts, a, *f.font);
    }
    if (f.bold) {
        // A bold or italic value of false removes the element rather than writing an off value.
        if (*f.bold) ensureChild(rPr, "b");
        else rPr.remove_child("w:b");
    }
    if (f.italic) {
        if (*f.italic) ensureChild(rPr, "i");
        else rPr.remove_child("w:i");
    }
    if (f.size) {
        // Points become half-points, rounded half up: 10.25 pt gives 20.5 + 0.5 = 21, written as
        // "21" to both sz and szCs.
        const std::string hp = std::to_string(static_cast<int>(*f.size * 2 + 0.5));
        setWAttr(ensureChild(rPr, "sz"), "val", hp);
        setWAttr(ensureChild(rPr, "szCs"), "val", hp);
    }
}

// Appends a run holding `text` (tabs and line breaks as their elements) to a paragraph.
void appendRun(pugi::xml_node p, const std::string& text, pugi::xml_node rPrTemplate,
               const RunFormat& format) {
    // The template is copied before anything else, so it becomes the run's first child, where run
    // properties belong.
    auto r = p.append_child("w:r");
    if (rPrTemplate) r.append_copy(rPrTemplate);
    if (format.font || format.size || format.bold || format.italic)
        applyFormat(r.child("w:rPr") ? r.child("w:rPr") : r.prepend_child("w:rPr"), format);
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        auto t = r.append_child("w:t");
        // Marked space-preserving because XML readers may otherwise drop leading or trailing
        // blanks in the text.
        if (piece.front() == ' ' || piece.back() == ' ')
            t.append_attribute("xml:space") = "preserve";
        t.text().set(piece.c_str());
        piece.clear();
    };
    // '\t' becomes w:tab and '\v' becomes w:br, each splitting the text. For "a\tb " this gives t
    // "a", tab, t "b " with preserve. '\n' and '\r' get no special handling here and stay inside
    // the text.
    for (char c : text) {
        if (c == '\t') {
            flush();
            r.append_child("w:tab");
        } else if (c == '\v') {
            flush();
            r.append_child("w:br");
        } else {
            piece += c;
        }
    }
    flush();
}

// Lines of a text split at "\r\n", "\n" and "\r".
std::vector<std::string> splitLines(const std::string& text) {
    // Always returns at least one line: "" gives {""}. "\r\n" counts as one break, "\n\r" as two.
    // A trailing break adds an empty last line, so "a\r\nb\n" gives {"a", "b", ""}.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

std::string base64(const QByteArray& b) { return b.toBase64().toStdString(); }

QByteArray protectionHash(const std::string& password, const QByteArray& salt, int spin) {
    // The password is taken as UTF-8 and rewritten as UTF-16 little-endian bytes, low byte first,
    // for each code unit.
    const QString pw = QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size()));
    QByteArray utf16;
    for (QChar c : pw) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    // First round: SHA-512 over the salt followed by the password bytes.
    QByteArray h = QCryptographicHash::hash(salt + utf16, QCryptographicHash::Sha512);
    QCryptographicHash hash(QCryptographicHash::Sha512);
    // Each further round hashes the previous hash followed by the round number as 4 little-endian
    // bytes. A spin of 0 returns the first-round hash unchanged.
    for (int i = 0; i < spin; ++i) {
        const char it[4] = {static_cast<char>(i & 0xFF), static_cast<char>((i >> 8) & 0xFF),
                            static_cast<char>((i >> 16) & 0xFF),
                            static_cast<char>((i >> 24) & 0xFF)};
        hash.reset();
        hash.addData(h);
        hash.addData(QByteArrayView(it, 4));
        h = hash.result();
    }
    return h;
}

} // namespace

// ---- construction ------------------------------------------------------------------------

Document::Document() : d_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// A fresh Impl is built first so the copy assignment below has a target to fill.
Document::Document(const Document& other) : d_(std::make_unique<Impl>()) { *this = other; }

// Returns early on self-assignment, because the loop below clears `parts` before reading from it.
Document& Document::operator=(const Document& other) {
    if (this == &other) return *this;
    d_->package = other.d_->package;
    d_->maxXmlBytes = other.d_->maxXmlBytes;
    d_->mainPart = other.d_->mainPart;
    d_->parts.clear();
    for (const auto& [name, part] : other.d_->parts) {
        XmlPart& p = d_->parts[name];
        // Each parsed part's XML tree is deep-copied into a new pugixml document, so the copy
        // shares no nodes with `other`. Nodes taken from the original, such as Table and Cell,
        // still point into the original.
        p.xml.reset(part.xml);
        p.dirty = part.dirty;
        p.baseline = part.baseline;
    }
    return *this;
}

void Document::Impl::adopt(Package pkg, const ReadLimits& limits) {
    package = std::move(pkg);
    maxXmlBytes = limits.maxXmlBytes;
    mainPart = mainPartOf(package);
    XmlPart* main = xml(mainPart);
    // Throws Error with a user-facing message when the main part cannot be obtained. The next
    // check rejects a root that is not w:document or that has no w:body.
    if (!main) throw Error("文件不是有效的Word文档（缺少正文部件）。");
    auto root = main->xml.document_element();
    if (std::strcmp(root.name(), "w:document") != 0 || !root.child("w:body"))
        throw Error("文件不是有效的Word文档（正文部件格式不受支持）。");
}

Document Document::fromBytes(const std::string& zip, const ReadLimits& limits) {
    Document doc;
    // The same limits go to the package reader and to adopt, which keeps maxXmlBytes for parts
    // that are parsed later.
    doc.d_->adopt(Package::fromBytes(zip, limits), limits);
    return doc;
}

Document Document::open(const std::string& path, const ReadLimits& limits) {
    Document doc;
    doc.d_->adopt(Package::read(fsx::resolvePath(path), limits), limits);
    return doc;
}

Document Document::blank() {
    Document doc;
    Package& p = doc.d_->package;
    // Writes the six template parts directly, without going through adopt.
    p.setPart("[Content_Types].xml", kContentTypes);
    p.setPart("_rels/.rels", kRootRels);
    p.setPart("word/document.xml", kDocument);
    p.setPart("word/_rels/document.xml.rels", kDocumentRels);
    p.setPart("word/styles.xml", kStyles);
    p.setPart("word/settings.xml", kSettings);
    return doc;
}

// Serializes the whole package to memory first, then hands the bytes to writeFileAtomic.
void Document::save(const std::string& path) const { writeFileAtomic(path, toBytes()); }

std::string Document::toBytes() const { return d_->serialized().toBytes(); }

// True as soon as any parsed part reports a change. Parts that were never parsed do not count.
bool Document::modified() const {
    for (const auto& [name, part] : d_->parts)
        if (part.changed()) return true;
    return false;
}

pugi::xml_node Document::body() const {
    return d_->xml(d_->mainPart)->xml.document_element().child("w:body");
}

pugi::xml_node Document::settings() const { return d_->settingsRoot(true); }

const Package& Document::package() const { return d_->package; }

// ---- content ------------------------------------------------------------------------------

std::string Document::text() const { return containerText(body()); }

int Document::tableCount() const {
    int n = 0;
    // Counts only tables that are direct children of the body; tables nested in cells are not
    // counted.
    for (auto t : body().children("w:tbl")) {
        (void)t;
        ++n;
    }
    return n;
}

// The index is 1-based: 1 is the first body-level table. 0 or an index past the end yields a
// default-constructed Table, which callers test with valid().
Table Document::table(int index) const {
    int n = 0;
    for (auto t : body().children("w:tbl"))
        if (++n == index) return Table(t);
    return Table();
}

// Picks the first cell of the last row of the first body-level table, or the body itself when
// there is no table.
pugi::xml_node Document::editableRegion() const {
    auto tbl = body().child("w:tbl");
    if (!tbl) return body();
    pugi::xml_node last;
    // A table without rows leaves `last` null; child() on a null node is null too, so the body is
    // returned.
    for (auto tr : tbl.children("w:tr")) last = tr;
    auto tc = last.child("w:tc");
    return tc ? tc : body();
}

// ---- bookmarks ----------------------------------------------------------------------------

std::vector<std::string> Document::bookmarks() const {
    // Lists names in document order, only from the main body. Duplicate names appear once per
    // bookmarkStart.
    std::vector<std::string> names;
    forEach(body(), "w:bookmarkStart",
            [&](pugi::xml_node b) { names.push_back(wattr(b, "name").value()); });
    return names;
}

bool Document::hasBookmark(const std::string& name) const {
    bool found = false;
    // Scans every bookmarkStart even after a match; the result is the same either way.
    forEach(body(), "w:bookmarkStart", [&](pugi::xml_node b) {
        if (name == wattr(b, "name").value()) found = true;
    });
    return found;
}

namespace {

// `end` stays null when no bookmarkEnd carries the start's id.
struct BookmarkSpan {
    pugi::xml_node start, end;
};

// Takes the first bookmarkStart with the name, then the first bookmarkEnd anywhere in the body
// with the same w:id, even one that comes before the start.
BookmarkSpan findBookmark(pugi::xml_node body, const std::string& name) {
    BookmarkSpan s;
    forEach(body, "w:bookmarkStart", [&](pugi::xml_node b) {
        if (!s.start && name == wattr(b, "name").value()) s.start = b;
    });
    if (!s.start) return s;
    const std::string id = wattr(s.start, "id").value();
    forEach(body, "w:bookmarkEnd", [&](pugi::xml_node e) {
        if (!s.end && id == wattr(e, "id").value()) s.end = e;
    });
    return s;
}

// Runs lying in document order strictly between two nodes.
std::vector<pugi::xml_node> runsBetween(pugi::xml_node body, pugi::xml_node from,
                                        pugi::xml_node to) {
    std::vector<pugi::xml_node> runs;
    // The walk runs in document order. When `to` is reached, state 2 stops every loop up the
    // recursion. When `to` is null, nothing matches it, so runs are collected to the end of the
    // body.
    int state = 0; // 0 before, 1 inside, 2 after
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        for (auto c = n.first_child(); c && state < 2; c = c.next_sibling()) {
            // `from` itself is not entered; collection starts with the nodes that follow it.
            if (c == from) {
                state = 1;
                continue;
            }
            // If `to` comes before `from`, state 2 is reached first and the result is empty.
            if (c == to) {
                state = 2;
                return;
            }
            // A run is taken whole and not searched further. Any other element is walked into, so
            // runs inside hyperlinks and in later paragraphs or cells are collected.
            if (state == 1 && std::strcmp(c.name(), "w:r") == 0) runs.push_back(c);
            else walk(c);
        }
    };
    walk(body);
    return runs;
}

} // namespace

std::optional<std::string> Document::bookmarkText(const std::string& name) const {
    // Returns nullopt only when the name is unknown. A bookmark with no end yields the text up to
    // the end of the body.
    auto span = findBookmark(body(), name);
    if (!span.start) return std::nullopt;
    std::string out;
    // Paragraph boundaries add no separator, so text from consecutive paragraphs runs together.
    for (auto r : runsBetween(body(), span.start, span.end)) out += paragraphText(r);
    return out;
}

bool Document::setBookmarkText(const std::string& name, const std::string& text) {
    auto span = findBookmark(body(), name);
    if (!span.start) return false;
    auto runs = runsBetween(body(), span.start, span.end);
    // The first run's properties become the format of the replacement text.
    pugi::xml_node rPr = runs.empty() ? pugi::xml_node() : runs.front().child("w:rPr");
    // The rPr is copied into a separate document before the runs are removed, since removing a run
    // frees its nodes.
    pugi::xml_document keep;
    if (rPr) keep.append_copy(rPr);
    for (auto r : runs) r.parent().remove_child(r);
    // Paragraphs emptied entirely between the ends go as well.
    if (!text.empty()) {
        auto p = span.start.parent();
        pugi::xml_document tmp;
        auto holder = tmp.append_child("w:p");
        // The new run is built in a scratch paragraph and then copied right after the
        // bookmarkStart, so it sits in the start's paragraph. Empty text only clears the range,
        // and the call still returns true.
        appendRun(holder, text, keep.first_child(), {});
        p.insert_copy_after(holder.first_child(), span.start);
    }
    d_->markOwner(span.start);
    return true;
}

namespace {

void dropBookmarksOf(pugi::xml_node root, pugi::xml_node subtree);

// Whether a paragraph holds text (w:t with characters, tabs, breaks or symbols).
bool hasText(pugi::xml_node p) {
    // Checks every element without stopping early. A w:t counts only when it holds characters,
    // while any tab, break, symbol or embedded object counts by being present.
    bool found = false;
    forEach(p, "w:t", [&](pugi::xml_node t) {
        if (*t.text().get()) found = true;
    });
    for (const char* e : {"w:tab", "w:br", "w:sym", "w:drawing", "w:pict", "w:object"})
        forEach(p, e, [&](pugi::xml_node) { found = true; });
    return found;
}

// The body-level (or cell-level) ancestor of a node: its paragraph or table in `container`.
pugi::xml_node blockOf(pugi::xml_node n) {
    // Climbs until the parent is w:body or w:tc, so a run inside a table cell maps to the cell's
    // paragraph, not to the table. A node under neither climbs to the top of its tree.
    while (n && n.parent() && std::strcmp(n.parent().name(), "w:body") != 0 &&
           std::strcmp(n.parent().name(), "w:tc") != 0)
        n = n.parent();
    return n;
}

} // namespace

bool Document::deleteBookmarkRange(const std::string& name) {
    auto span = findBookmark(body(), name);
    if (!span.start) return false;
    // The blocks are found before any node is removed, while the bookmark markers are still in the
    // tree.
    const pugi::xml_node first = blockOf(span.start);
    const pugi::xml_node last = span.end ? blockOf(span.end) : first;
    // Runs between the markers go first. Which blocks were left textless is judged after that.
    for (auto r : runsBetween(body(), span.start, span.end)) r.parent().remove_child(r);
    // Blocks from the start's to the end's: the ones left without text go, unless a container
    // would be left without its last paragraph.
    std::vector<pugi::xml_node> blocks;
    // Blocks are gathered only when start and end sit in the same container. Otherwise only the
    // runs and the markers go. A missing end makes `last` equal `first`, so only that block is
    // considered.
    if (first && last && first.parent() == last.parent()) {
        for (auto b = first; b; b = b.next_sibling()) {
            blocks.push_back(b);
            if (b == last) break;
        }
    }
    // The markers are removed before hasText runs, although markers alone would not count as text
    // anyway.
    if (span.end) span.end.parent().remove_child(span.end);
    span.start.parent().remove_child(span.start);
    for (auto b : blocks) {
        const bool paragraph = std::strcmp(b.name(), "w:p") == 0;
        const bool table = std::strcmp(b.name(), "w:tbl") == 0;
        if (!(paragraph || table) || hasText(b)) continue;
        // A paragraph whose properties carry section properties is kept, since its section
        // settings would go with it.
        if (paragraph && b.child("w:pPr").child("w:sectPr")) continue;
        auto parent = b.parent();
        // Paragraphs are counted again for each block, so earlier removals are seen. With three
        // empty body paragraphs and nothing else, two are removed and the last one stays.
        int paragraphs = 0;
        for (auto p : parent.children("w:p")) {
            (void)p;
            ++paragraphs;
        }
        if (paragraph && paragraphs <= 1) continue;
        // Bookmarks that have one half inside the removed block lose their other half too, so no
        // unpaired marker remains.
        dropBookmarksOf(parent.root(), b);
        parent.remove_child(b);
    }
    d_->markDirty(d_->mainPart);
    return true;
}

bool Document::deleteTable(int index) {
    Table t = table(index);
    if (!t.valid()) return false;
    // Removes both halves of every bookmark that has either half inside the table before the table
    // goes.
    dropBookmarksOf(body(), t.node());
    body().remove_child(t.node());
    d_->markDirty(d_->mainPart);
    return true;
}

// ---- page ---------------------------------------------------------------------------------

namespace {
// A length of the page in points: `fallback` when absent, NaN when the file gives something
// that is not a finite number (the layout refuses such a page).
double pageLength(pugi::xml_node n, const char* attr, double fallback) {
    // Attribute values are in twentieths of a point, so "1440" gives 72. A missing attribute
    // returns the fallback.
    auto a = wattr(n, attr);
    if (!a) return fallback;
    char* end = nullptr;
    const double v = std::strtod(a.value(), &end);
    // strtod reads the longest numeric prefix, so "12abc" gives 0.6. Only text with no numeric
    // start, or a result that is infinite or NaN, becomes NaN.
    if (end == a.value() || !std::isfinite(v)) return std::nan("");
    return v / 20;
}
} // namespace

PageSetup Document::pageSetup() const {
    PageSetup s;
    auto sect = body().child("w:sectPr");
    if (auto sz = sect.child("w:pgSz")) {
        s.width = pageLength(sz, "w", s.width);
        s.height = pageLength(sz, "h", s.height);
        // Width and height are swapped only for landscape when width is less than height, so sizes
        // already given wide stay as they are.
        if (std::string(wattr(sz, "orient").value()) == "landscape" && s.width < s.height)
            std::swap(s.width, s.height);
    }
    if (auto m = sect.child("w:pgMar")) {
        // Top and bottom margins are taken as magnitudes. NaN from pageLength passes through
        // unchanged.
        s.top = std::abs(pageLength(m, "top", s.top));
        s.bottom = std::abs(pageLength(m, "bottom", s.bottom));
        // The gutter is added to the left margin; a missing gutter adds 0.
        s.left = pageLength(m, "left", s.left) + pageLength(m, "gutter", 0);
        s.right = pageLength(m, "right", s.right);
        s.header = pageLength(m, "header", s.header);
        s.footer = pageLength(m, "footer", s.footer);
    }
    return s;
}

std::string Document::headerText() const {
    const std::string part = d_->defaultHeaderPart();
    // Empty when there is no default header, or when its part cannot be obtained.
    if (part.empty()) return {};
    const XmlPart* h = d_->xml(part);
    return h ? containerText(h->xml.document_element()) : std::string();
}

void Document::setHeaderText(const std::string& text, Align align) {
    std::string part = d_->defaultHeaderPart();
    XmlPart* h = part.empty() ? nullptr : d_->xml(part);
    if (!h) {
        // Picks the first unused headerN.xml name: with header1 and header2 present, it creates
        // header3.xml.
        int n = 1;
        while (d_->package.has("word/header" + std::to_string(n) + ".xml")) ++n;
        const std::string file = "header" + std::to_string(n) + ".xml";
        part = "word/" + file;
        // Creates the part with a w:hdr root and registers its content type. addRel links it from
        // the main part and returns the new relationship id.
        h = &d_->ensure(part, "w:hdr",
                        "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
        const std::string id = d_->addRel(
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header", file);
        auto sect = body().child("w:sectPr");
        if (!sect) sect = body().append_child("w:sectPr");
        // Removes every existing default header reference, or one with no type, so the section
        // points only to the new part.
        for (auto old = sect.child("w:headerReference"); old;) {
            auto next = old.next_sibling("w:headerReference");
            const std::string type = wattr(old, "type").value();
            if (type.empty() || type == "default") sect.remove_child(old);
            old = next;
        }
        // Prepended because header references lead the section properties.
        auto ref = sect.prepend_child("w:headerReference");
        setWAttr(ref, "type", "default");
        ref.append_attribute("r:id") = id.c_str();
        auto docRoot = d_->xml(d_->mainPart)->xml.document_element();
        // The reference uses the r: prefix, so the prefix is declared on the document root if it
        // is not already there.
        if (!docRoot.attribute("xmlns:r")) docRoot.append_attribute("xmlns:r") = kRelNs;
        d_->markDirty(d_->mainPart);
    }
    auto root = h->xml.document_element();
    // The first paragraph's properties and the first run format are copied out before the header
    // is emptied, and then reused.
    pugi::xml_document keep;
    auto firstP = root.child("w:p");
    if (firstP && firstP.child("w:pPr")) keep.append_copy(firstP.child("w:pPr"));
    pugi::xml_document keepR;
    if (auto rp = firstRunProps(root)) keepR.append_copy(rp);
    while (auto c = root.first_child()) root.remove_child(c);
    // The header ends up as a single paragraph. The text is not split at line ends; only '\t' and
    // '\v' become tab and break elements.
    auto p = root.append_child("w:p");
    auto pPr = keep.first_child() ? p.append_copy(keep.first_child()) : p.append_child("w:pPr");
    // Any value other than Left, Center or Right is written as "both".
    const char* jc = align == Align::Left     ? "left"
                     : align == Align::Center ? "center"
                     : align == Align::Right  ? "right"
                                              : "both";
    setWAttr(ensureChild(pPr, "jc"), "val", jc);
    // With empty text the header keeps one paragraph with no run.
    if (!text.empty()) appendRun(p, text, keepR.first_child(), {});
    h->dirty = true;
}

void Document::setFontAll(const std::string& family) {
    RunFormat f;
    f.font = family;
    // Every run gets explicit fonts, including runs without properties, which get a new rPr.
    // Paragraph-mark properties and styles are not changed.
    auto apply = [&](pugi::xml_node root) {
        forEach(root, "w:r", [&](pugi::xml_node r) {
            auto rPr = r.child("w:rPr");
            if (!rPr) rPr = r.prepend_child("w:rPr");
            applyFormat(rPr, f);
        });
    };
    apply(body());
    d_->markDirty(d_->mainPart);
    const std::string hp = d_->defaultHeaderPart();
    // Only the default header part is changed. Other headers and footers keep their fonts.
    if (!hp.empty())
        if (XmlPart* h = d_->xml(hp)) {
            apply(h->xml.document_element());
            h->dirty = true;
        }
}

// ---- settings -----------------------------------------------------------------------------

Protection Document::protection() const {
    auto s = d_->settingsRoot(false);
    auto p = child(s, "documentProtection");
    if (!p) return Protection::None;
    const std::string enforcement = wattr(p, "enforcement").value();
    // Protection counts only when enforcement is "1", "true" or "on". A missing or other value
    // reads as no protection.
    if (!(enforcement == "1" || enforcement == "true" || enforcement == "on"))
        return Protection::None;
    const std::string edit = wattr(p, "edit").value();
    if (edit == "readOnly") return Protection::ReadOnly;
    if (edit == "forms") return Protection::Forms;
    if (edit == "comments") return Protection::Comments;
    if (edit == "trackedChanges") return Protection::TrackedChanges;
    // An edit value not listed above also reads as no protection.
    return Protection::None;
}

void Document::protect(Protection kind, const std::string& password, int spinCount) {
    // The old protection element is removed first so hash attributes from an earlier password
    // cannot survive. Passing None only removes it.
    unprotect();
    if (kind == Protection::None) return;
    auto s = d_->settingsRoot(true);
    auto p = ensureChild(s, "documentProtection");
    const char* edit = kind == Protection::ReadOnly ? "readOnly"
                       : kind == Protection::Forms  ? "forms"
                       : kind == Protection::Comments ? "comments"
                                                      : "trackedChanges";
    setWAttr(p, "edit", edit);
    setWAttr(p, "enforcement", "1");
    if (!password.empty()) {
        // A 16-byte salt is drawn from the system random generator, one byte at a time.
        QByteArray salt(16, '\0');
        for (auto& b : salt) b = static_cast<char>(QRandomGenerator::system()->bounded(256));
        setWAttr(p, "algorithmName", "SHA-512");
        setWAttr(p, "hashValue", base64(protectionHash(password, salt, spinCount)));
        setWAttr(p, "saltValue", base64(salt));
        // The spin count is stored so that checkPassword can repeat the same number of rounds.
        setWAttr(p, "spinCount", std::to_string(spinCount));
    }
    d_->markOwner(s);
}

void Document::unprotect() {
    auto s = d_->settingsRoot(false);
    // Reads settings without creating them, so an absent settings part stays absent.
    if (!s) return;
    if (auto p = child(s, "documentProtection")) {
        s.remove_child(p);
        d_->markOwner(s);
    }
}

bool Document::checkPassword(const std::string& password) const {
    auto p = child(d_->settingsRoot(false), "documentProtection");
    // Without protection, or with protection but no hash, any password is accepted.
    if (!p) return true;
    const std::string hash = wattr(p, "hashValue").value();
    if (hash.empty()) return true;
    // Any algorithm name other than SHA-512 is rejected, since protectionHash computes only that.
    if (std::string(wattr(p, "algorithmName").value()) != "SHA-512") return false;
    const QByteArray salt = QByteArray::fromBase64(wattr(p, "saltValue").value());
    // A missing spin count is taken as 100000.
    const int spin = wattr(p, "spinCount").as_int(100000);
    // Spin counts outside 0 to 10000000 are refused, which keeps the number of hash rounds
    // bounded.
    if (spin < 0 || spin > 10000000) return false;
    return base64(protectionHash(password, salt, spin)) == hash;
}

void Document::setProofing(bool showGrammar, bool showSpelling) {
    auto s = d_->settingsRoot(true);
    auto set = [&](const char* name, bool hide) {
        // The hide element is present to hide the marks; showing them removes the element.
        if (hide) ensureChild(s, name);
        else s.remove_child((std::string("w:") + name).c_str());
    };
    set("hideSpellingErrors", !showSpelling);
    set("hideGrammaticalErrors", !showGrammar);
    d_->markOwner(s);
}

bool Document::showsGrammar() const {
    // A missing element counts as not hidden, so the marks are shown by default.
    return !onOff(d_->settingsRoot(false), "hideGrammaticalErrors").value_or(false);
}
bool Document::showsSpelling() const {
    return !onOff(d_->settingsRoot(false), "hideSpellingErrors").value_or(false);
}

std::optional<std::string> Document::variable(const std::string& name) const {
    auto vars = child(d_->settingsRoot(false), "docVars");
    // Returns the value of the first docVar with the name. Missing settings or docVars yield null
    // nodes, so the result is nullopt.
    for (auto v : vars.children("w:docVar"))
        if (name == wattr(v, "name").value()) return std::string(wattr(v, "val").value());
    return std::nullopt;
}

void Document::setVariable(const std::string& name, const std::string& value) {
    auto s = d_->settingsRoot(true);
    auto vars = ensureChild(s, "docVars");
    pugi::xml_node v;
    // The loop continues past a match, so among duplicate names the last entry is updated.
    for (auto c : vars.children("w:docVar"))
        if (name == wattr(c, "name").value()) v = c;
    if (!v) {
        v = vars.append_child("w:docVar");
        setWAttr(v, "name", name);
    }
    setWAttr(v, "val", value);
    d_->markOwner(s);
}

// ---- cells --------------------------------------------------------------------------------

std::string Cell::text() const { return containerText(tc_); }

void Cell::setText(const std::string& text, const RunFormat& format) {
    if (!tc_) return;
    pugi::xml_document keepP, keepR;
    // The cell's first paragraph properties and first run format are copied out before the cell is
    // emptied, and reused for each new line.
    auto firstP = tc_.child("w:p");
    if (firstP && firstP.child("w:pPr")) keepP.append_copy(firstP.child("w:pPr"));
    if (auto rp = firstRunProps(tc_)) keepR.append_copy(rp);
    // Everything except the cell properties is removed, including nested tables.
    for (auto c = tc_.first_child(); c;) {
        auto next = c.next_sibling();
        if (std::strcmp(c.name(), "w:tcPr") != 0) tc_.remove_child(c);
        c = next;
    }
    // One paragraph per line. Empty text still gives one empty paragraph, because splitLines
    // returns at least one line.
    for (const auto& line : splitLines(text)) {
        auto p = tc_.append_child("w:p");
        if (keepP.first_child()) p.append_copy(keepP.first_child());
        // Empty lines get a paragraph without a run. The explicit format is applied on top of the
        // kept run format.
        if (!line.empty()) appendRun(p, line, keepR.first_child(), format);
    }
}

void Cell::appendParagraph(const std::string& text, const RunFormat& format) {
    if (!tc_) return;
    pugi::xml_node last;
    for (auto p : tc_.children("w:p")) last = p;
    pugi::xml_document keepP, keepR;
    // The new paragraph copies the last paragraph's properties.
    if (last && last.child("w:pPr")) keepP.append_copy(last.child("w:pPr"));
    // The run format comes from the last paragraph, or from the whole cell when it has no
    // paragraph.
    if (auto rp = firstRunProps(last ? last : tc_)) keepR.append_copy(rp);
    auto p = tc_.append_child("w:p");
    if (keepP.first_child()) p.append_copy(keepP.first_child());
    if (!text.empty()) appendRun(p, text, keepR.first_child(), format);
}

void Cell::setFontSize(double points, std::optional<double> exactLineSpacing) {
    RunFormat f;
    f.size = points;
    // Sets the size on every run below the cell, including runs in nested tables.
    forEach(tc_, "w:r", [&](pugi::xml_node r) {
        auto rPr = r.child("w:rPr");
        if (!rPr) rPr = r.prepend_child("w:rPr");
        applyFormat(rPr, f);
    });
    if (exactLineSpacing) {
        forEach(tc_, "w:p", [&](pugi::xml_node p) {
            auto pPr = p.child("w:pPr");
            if (!pPr) pPr = p.prepend_child("w:pPr");
            auto sp = ensureChild(pPr, "spacing");
            // Exact spacing in twentieths of a point, rounded: 12 pt gives 240.
            setWAttr(sp, "line", std::to_string(static_cast<int>(*exactLineSpacing * 20 + 0.5)));
            setWAttr(sp, "lineRule", "exact");
        });
    }
}

void Cell::setBorders(int sides, bool on, double width) {
    if (!tc_) return;
    auto tcPr = tc_.child("w:tcPr");
    if (!tcPr) tcPr = tc_.prepend_child("w:tcPr");
    auto borders = ensureChild(tcPr, "tcBorders");
    // `sides` is a bit mask; only sides whose bit is set are touched.
    const std::pair<int, const char*> names[] = {{Top, "top"},         {Bottom, "bottom"},
                                                 {Left, "left"},       {Right, "right"},
                                                 {InsideH, "insideH"}, {InsideV, "insideV"}};
    for (const auto& [bit, name] : names) {
        if (!(sides & bit)) continue;
        auto b = ensureChild(borders, name);
        // Turning a side off writes "nil" and strips size, space and color, so the side explicitly
        // shows no border.
        setWAttr(b, "val", on ? "single" : "nil");
        if (on) {
            // Width in eighths of a point, rounded: 0.5 pt gives 4.
            setWAttr(b, "sz", std::to_string(static_cast<int>(width * 8 + 0.5)));
            setWAttr(b, "space", "0");
            setWAttr(b, "color", "auto");
        } else {
            for (const char* a : {"w:sz", "w:space", "w:color"}) b.remove_attribute(a);
        }
    }
}

int Cell::gridSpan() const {
    auto span = tc_.child("w:tcPr").child("w:gridSpan");
    // A missing span gives 1. Values are clamped to 1 through kMaxColumns, so 0, a negative value
    // or unparsed text all become 1.
    return span ? std::clamp(wattr(span, "val").as_int(1), 1, kMaxColumns) : 1;
}

namespace {

// Points to twentieths of a point, rounded to nearest: 12.5 gives 250.
std::string points(double v) { return std::to_string(static_cast<long>(std::lround(v * 20))); }

void directRunProps(pugi::xml_node rPr, const RunStyle& st);

// A paragraph's properties written out as direct formatting.
void directParagraph(pugi::xml_node p, const ParaStyle& ps, const RunStyle& mark) {
    pugi::xml_node old = p.child("w:pPr");
    // The existing paragraph properties are emptied completely, including any style reference, and
    // rewritten from the resolved values.
    auto pPr = old ? old : p.prepend_child("w:pPr");
    while (auto c = pPr.first_child()) pPr.remove_child(c);
    auto spacing = ensureChild(pPr, "spacing");
    setWAttr(spacing, "before", points(ps.before));
    setWAttr(spacing, "after", points(ps.after));
    // The line value is written only rounded, not scaled, so ps.line must already be in the file's
    // units.
    setWAttr(spacing, "line", std::to_string(static_cast<long>(std::lround(ps.line))));
    setWAttr(spacing, "lineRule", ps.rule == LineRule::Exact     ? "exact"
                                  : ps.rule == LineRule::AtLeast ? "atLeast"
                                                                 : "auto");
    auto ind = ensureChild(pPr, "ind");
    setWAttr(ind, "left", points(ps.left));
    setWAttr(ind, "right", points(ps.right));
    // A negative first-line indent is written as a hanging indent of the same size.
    if (ps.firstLine >= 0) setWAttr(ind, "firstLine", points(ps.firstLine));
    else setWAttr(ind, "hanging", points(-ps.firstLine));
    setWAttr(ensureChild(pPr, "jc"), "val", ps.align == Align::Center  ? "center"
                                            : ps.align == Align::Right ? "right"
                                            : ps.align == Align::Justify ? "both"
                                                                         : "left");
    // snapToGrid is written only when it is off.
    if (!ps.snapToGrid) setWAttr(ensureChild(pPr, "snapToGrid"), "val", "0");
    // The resolved paragraph-mark format goes into the paragraph properties' rPr.
    directRunProps(ensureChild(pPr, "rPr"), mark);
}

// A run format written out as direct formatting into an emptied rPr.
void directRunProps(pugi::xml_node rPr, const RunStyle& st) {
    while (auto c = rPr.first_child()) rPr.remove_child(c);
    // The Latin family fills ascii, hAnsi and cs, and the East Asian family fills eastAsia.
    auto fonts = ensureChild(rPr, "rFonts");
    setWAttr(fonts, "ascii", st.latin);
    setWAttr(fonts, "hAnsi", st.latin);
    setWAttr(fonts, "eastAsia", st.eastAsia);
    setWAttr(fonts, "cs", st.latin);
    if (st.hintEastAsia) setWAttr(fonts, "hint", "eastAsia");
    if (st.bold) ensureChild(rPr, "b");
    if (st.italic) ensureChild(rPr, "i");
    if (st.strike) ensureChild(rPr, "strike");
    if (st.hidden) ensureChild(rPr, "vanish");
    if (!st.color.empty()) setWAttr(ensureChild(rPr, "color"), "val", st.color);
    const std::string hp = std::to_string(static_cast<int>(st.size * 2 + 0.5));
    setWAttr(ensureChild(rPr, "sz"), "val", hp);
    setWAttr(ensureChild(rPr, "szCs"), "val", hp);
    if (st.underline) setWAttr(ensureChild(rPr, "u"), "val", "single");
    // A positive vertAlign gives superscript, a negative one subscript; zero writes nothing.
    if (st.vertAlign) setWAttr(ensureChild(rPr, "vertAlign"), "val", st.vertAlign > 0 ? "superscript" : "subscript");
}

void directRun(pugi::xml_node r, const RunStyle& st) {
    pugi::xml_node old = r.child("w:rPr");
    directRunProps(old ? old : r.prepend_child("w:rPr"), st);
}

// Replaces an element by its children.
void unwrap(pugi::xml_node n) {
    auto parent = n.parent();
    // The children are moved before `n` in their original order. The wrapper's own property child
    // is dropped rather than moved.
    while (auto c = n.first_child()) {
        if (std::strcmp(c.name(), "w:hyperlinkPr") == 0 || std::strcmp(c.name(), "w:sdtPr") == 0 ||
            std::strcmp(c.name(), "w:sdtEndPr") == 0 || std::strcmp(c.name(), "w:fldSimplePr") == 0) {
            n.remove_child(c);
            continue;
        }
        parent.insert_move_before(c, n);
    }
    parent.remove_child(n);
}

bool referencesPart(pugi::xml_node n) {
    // Any attribute with the r: prefix refers by relationship id to another part of the source
    // package.
    for (auto a = n.first_attribute(); a; a = a.next_attribute())
        if (std::strncmp(a.name(), "r:", 2) == 0) return true;
    return false;
}

// Leaves in a copied subtree only what stands on its own in another document.
void cleanCopy(pugi::xml_node n) {
    // Listed elements are removed with their subtrees. Elements in the second list are replaced by
    // their children.
    static const char* const dropped[] = {
        "w:bookmarkStart", "w:bookmarkEnd",     "w:commentRangeStart", "w:commentRangeEnd",
        "w:commentReference", "w:footnoteReference", "w:endnoteReference", "w:drawing",
        "w:pict",          "w:object",          "mc:AlternateContent", "w:instrText",
        "w:del",           "w:moveFrom",        "w:proofErr",          "w:permStart",
        "w:permEnd",       "w:sectPr"};
    static const char* const unwrapped[] = {"w:hyperlink", "w:fldSimple", "w:ins", "w:moveTo",
                                            "w:smartTag", "w:customXml", "w:sdt", "w:sdtContent"};
    for (auto c = n.first_child(); c;) {
        auto next = c.next_sibling();
        if (c.type() == pugi::node_element) {
            bool drop = false, flat = false;
            for (const char* d : dropped) drop = drop || std::strcmp(c.name(), d) == 0;
            for (const char* u : unwrapped) flat = flat || std::strcmp(c.name(), u) == 0;
            // Elements that refer to other parts are dropped unless they are being unwrapped, so a
            // hyperlink with an r:id keeps its runs.
            if (drop || (!flat && referencesPart(c))) {
                n.remove_child(c);
            } else if (flat) {
                // Its children take its place and are looked at next.
                auto before = c.previous_sibling();
                unwrap(c);
                // Resumes at the first moved child. If the wrapper had none, it resumes at
                // whatever followed it.
                c = before ? before.next_sibling() : n.first_child();
                continue;
            } else {
                cleanCopy(c);
            }
        }
        c = next;
    }
}

// Makes the formats of every paragraph and run below `n` direct, from the source's styles.
void resolveFormats(pugi::xml_node n, const StyleSheet& styles) {
    // Covers paragraphs at any depth, including those in nested tables.
    forEach(n, "w:p", [&](pugi::xml_node p) {
        ParaStyle ps;
        RunStyle base;
        // Everything is resolved from the paragraph's properties before directParagraph empties
        // them.
        styles.resolveParagraph(p.child("w:pPr"), ps, base);
        RunStyle mark = base;
        styles.resolveRun(p.child("w:pPr").child("w:rPr"), mark);
        // Only runs that are direct children of the paragraph are rewritten, each from the
        // paragraph's base format plus its own properties.
        for (auto r : p.children("w:r")) {
            RunStyle st = base;
            styles.resolveRun(r.child("w:rPr"), st);
            directRun(r, st);
        }
        // The paragraph comes last because the run resolution above still reads its original
        // properties.
        directParagraph(p, ps, mark);
    });
}

} // namespace

void Cell::setContent(const Document& source, pugi::xml_node region) {
    if (!tc_) return;
    pugi::xml_document keepP;
    // The first paragraph's properties are kept for a trailing paragraph that may have to be
    // added.
    if (auto firstP = tc_.child("w:p"); firstP && firstP.child("w:pPr"))
        keepP.append_copy(firstP.child("w:pPr"));
    for (auto c = tc_.first_child(); c;) {
        auto next = c.next_sibling();
        if (std::strcmp(c.name(), "w:tcPr") != 0) tc_.remove_child(c);
        c = next;
    }
    // The source's own formats are resolved before anything is taken out of it.
    pugi::xml_document scratch;
    auto holder = scratch.append_child("holder");
    // Only paragraphs, tables and content controls at the top level of the region are copied, into
    // a scratch tree so the source is left unchanged.
    for (auto c = region.first_child(); c; c = c.next_sibling())
        if (std::strcmp(c.name(), "w:p") == 0 || std::strcmp(c.name(), "w:tbl") == 0 ||
            std::strcmp(c.name(), "w:sdt") == 0)
            holder.append_copy(c);
    // The style sheet is built from the source document, so the formats are resolved against the
    // source's styles.
    const StyleSheet styles(source);
    cleanCopy(holder);
    resolveFormats(holder, styles);
    std::vector<pugi::xml_node> tableStyles;
    // Table style references name styles of the source, so they are removed once the formats are
    // direct.
    forEach(holder, "w:tblStyle", [&](pugi::xml_node t) { tableStyles.push_back(t); });
    for (auto t : tableStyles) t.parent().remove_child(t);
    for (auto c = holder.first_child(); c; c = c.next_sibling()) tc_.append_copy(c);
    // A cell ends with a paragraph.
    pugi::xml_node last = tc_.last_child();
    if (!last || std::strcmp(last.name(), "w:p") != 0) {
        auto p = tc_.append_child("w:p");
        if (keepP.first_child()) p.append_copy(keepP.first_child());
    }
}

// ---- tables -------------------------------------------------------------------------------

pugi::xml_node Table::row(int r) const {
    // Rows are 1-based; an index that does not exist gives a null node.
    int n = 0;
    for (auto tr : tbl_.children("w:tr"))
        if (++n == r) return tr;
    return {};
}

int Table::rowCount() const {
    int n = 0;
    for (auto tr : tbl_.children("w:tr")) {
        (void)tr;
        ++n;
    }
    return n;
}

// A missing row counts 0 cells, since children() of a null node is empty.
int Table::cellCount(int r) const {
    int n = 0;
    for (auto tc : row(r).children("w:tc")) {
        (void)tc;
        ++n;
    }
    return n;
}

// Row and cell are 1-based; a missing one gives a default Cell, whose methods return early.
Cell Table::cell(int r, int c) const {
    int n = 0;
    for (auto tc : row(r).children("w:tc"))
        if (++n == c) return Cell(tc);
    return Cell();
}

namespace {
// Removes the other half of every bookmark that starts or ends inside `subtree`.
void dropBookmarksOf(pugi::xml_node root, pugi::xml_node subtree) {
    // Ids from both starts and ends inside the subtree are collected, so half-contained bookmarks
    // are found either way.
    std::vector<std::string> ids;
    forEach(subtree, "w:bookmarkStart",
            [&](pugi::xml_node b) { ids.push_back(wattr(b, "id").value()); });
    forEach(subtree, "w:bookmarkEnd",
            [&](pugi::xml_node b) { ids.push_back(wattr(b, "id").value()); });
    if (ids.empty()) return;
    std::vector<pugi::xml_node> doomed;
    // The search covers all of `root`, the subtree included, and collects matches before removing
    // any so the walk is not disturbed.
    for (const char* kind : {"w:bookmarkStart", "w:bookmarkEnd"})
        forEach(root, kind, [&](pugi::xml_node b) {
            const std::string id = wattr(b, "id").value();
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) doomed.push_back(b);
        });
    for (auto b : doomed) b.parent().remove_child(b);
}
} // namespace

bool Table::deleteRow(int r) {
    auto tr = row(r);
    if (!tr) return false;
    // tbl_.root() is the document node, so matching bookmark halves anywhere in the part are
    // removed.
    dropBookmarksOf(tbl_.root(), tr);
    tbl_.remove_child(tr);
    return true;
}

int Table::insertRowBelow(int r) {
    auto tr = row(r);
    if (!tr) return 0;
    // The new row is a full copy of row `r`, placed right after it.
    auto copy = tbl_.insert_copy_after(tr, tr);
    std::vector<pugi::xml_node> marks;
    forEach(copy, "w:bookmarkStart", [&](pugi::xml_node b) { marks.push_back(b); });
    forEach(copy, "w:bookmarkEnd", [&](pugi::xml_node b) { marks.push_back(b); });
    // Copied bookmark markers are removed so no bookmark name or id appears twice.
    for (auto b : marks) b.parent().remove_child(b);
    // Each cell is emptied to one paragraph, keeping its paragraph and run formatting; nested
    // tables in the copy go too.
    for (auto tc : copy.children("w:tc")) Cell(tc).setText("");
    // Returns the new row's 1-based index, or 0 when row `r` does not exist.
    return r + 1;
}

void Table::setRowHeight(int r, double points, HeightRule rule) {
    auto tr = row(r);
    if (!tr) return;
    auto trPr = tr.child("w:trPr");
    if (!trPr) trPr = ensureChild(tr, "trPr");
    auto h = ensureChild(trPr, "trHeight");
    // Height in twentieths of a point, rounded: 15 pt gives 300.
    setWAttr(h, "val", std::to_string(static_cast<int>(points * 20 + 0.5)));
    setWAttr(h, "hRule", rule == HeightRule::Exact     ? "exact"
                         : rule == HeightRule::AtLeast ? "atLeast"
                                                       : "auto");
}

std::optional<double> Table::rowHeight(int r, HeightRule* rule) const {
    auto h = row(r).child("w:trPr").child("w:trHeight");
    if (!h) return std::nullopt;
    if (rule) {
        // A missing or unknown hRule reads as AtLeast.
        const std::string hr = wattr(h, "hRule").value();
        *rule = hr == "exact" ? HeightRule::Exact : hr == "auto" ? HeightRule::Auto
                                                                 : HeightRule::AtLeast;
    }
    // Converts twentieths of a point back to points; a missing value reads as 0.
    return twips(h, "val", 0) / 20;
}

} // namespace doc
