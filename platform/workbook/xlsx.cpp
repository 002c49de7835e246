// The .xlsx reader: the package's parts read from memory with libzip under caps, their XML
// parsed with pugixml, relationships followed from _rels/.rels to the workbook, its sheets,
// shared strings and styles.
#include "workbook/workbook.h"
#include "workbook/detail.h"

#include <pugixml.hpp>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace workbook {
namespace {

// ---- the zip package ------------------------------------------------------------------------

class Package {
public:
    // bytes_ is declared before zip_, so the buffer given to libzip outlives the archive; members
    // are destroyed in reverse order, which discards the archive first.
    Package(std::string bytes, const Limits& limits) : bytes_(std::move(bytes)), limits_(limits) {
        if (bytes_.size() > limits_.maxFileBytes) refuse(kTooLarge);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
        if (src) {
            // If opening fails the source is still owned here, so it is freed; on success the
            // archive owns it.
            zip_.reset(zip_open_from_source(src, ZIP_RDONLY, &error));
            if (!zip_) zip_source_free(src);
        }
        zip_error_fini(&error);
        if (!zip_) refuse(kDamaged);
        const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
        // A package with no entries cannot hold a workbook. Too many entries count as too large.
        if (n <= 0) refuse(kDamaged);
        if (static_cast<std::uint64_t>(n) > limits_.maxEntries) refuse(kTooLarge);
    }

    bool has(const std::string& name) const {
        // The lookup ignores letter case, as tryread's does.
        return zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // The inflated part; nothing when the package has no such entry.
    std::optional<std::string> tryread(const std::string& name) {
        // Each part is checked before it is inflated. Encryption means a password. A method other
        // than stored or deflate is refused. A declared size over the part cap, or over what
        // remains of the total, fails at once.
        const zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_NOCASE);
        if (index < 0) return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) refuse(kDamaged);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            refuse(kPassword);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
            st.comp_method != ZIP_CM_DEFLATE)
            refuse(kDamaged);
        if ((st.valid & ZIP_STAT_SIZE) &&
            (st.size > limits_.maxPartBytes || total_ + st.size > limits_.maxTotalBytes))
            refuse(kTooLarge);
        zip_file_t* f = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0);
        if (!f) refuse(kDamaged);
        // The declared size may lie: inflating stops as soon as the data passes it (or the caps).
        const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : limits_.maxPartBytes;
        std::string data;
        data.reserve(static_cast<std::size_t>(declared));
        char buf[65536];
        for (;;) {
            // Reads 64 KiB at a time and checks the running size after every chunk. A part
            // declaring 1 MiB is refused as soon as it inflates past 1 MiB.
            const zip_int64_t got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                zip_fclose(f);
                refuse(kDamaged);
            }
            if (got == 0) break;
            const std::uint64_t size = data.size() + static_cast<std::uint64_t>(got);
            if (size > declared || size > limits_.maxPartBytes || total_ + size > limits_.maxTotalBytes) {
                zip_fclose(f);
                refuse(kTooLarge);
            }
            data.append(buf, static_cast<std::size_t>(got));
        }
        zip_fclose(f);
        // total_ grows with every part read over the life of the package: relationships, workbook,
        // strings, styles and each sheet opened. With the default 96 MiB, three 32 MiB sheet reads
        // fit and a fourth is refused.
        total_ += data.size();
        return data;
    }

    std::string read(const std::string& name) {
        auto data = tryread(name);
        // Refuses with kMissingPart followed by the part's name.
        if (!data) refuse(kMissingPart + name);
        return std::move(*data);
    }

private:
    std::string bytes_;
    Limits limits_;
    struct Discard {
        void operator()(zip_t* z) const { zip_discard(z); }
    };
    std::unique_ptr<zip_t, Discard> zip_;
    // Bytes inflated so far by tryread.
    std::uint64_t total_ = 0;
};

// ---- XML ----------------------------------------------------------------------------------------

// Parses a part in place (the text must outlive the document). A document type declaration is
// refused whatever it declares; pugixml never expands an entity of one anyway.
void parse(pugi::xml_document& doc, std::string& data) {
    // parse_doctype keeps a declaration as a node, so the loop below can find it.
    // parse_ws_pcdata_single keeps text that is only whitespace when it is an element's only
    // content, so <t> </t> reads a space. parse_embed_pcdata stores such text in the element
    // itself instead of in a child node.
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single |
                             pugi::parse_embed_pcdata;
    // Parsing in place writes into `data`, and node names and values point into it.
    if (!doc.load_buffer_inplace(data.data(), data.size(), options)) refuse(kDamaged);
    // Only top-level nodes are checked, since that is where a declaration appears.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype) refuse(kDtd);
    // A document without a root element.
    if (!doc.document_element()) refuse(kDamaged);
}

// Drops a namespace prefix: "x:row" gives "row". A name without a colon is returned whole.
std::string_view local(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

bool is(pugi::xml_node n, std::string_view name) {
    // Only elements match; text and other node types never do.
    return n.type() == pugi::node_element && local(n.name()) == name;
}

// Returns the first matching child element, or an empty node. An empty node again yields empty
// nodes, so chains such as child(child(root, "sheets"), "sheet") simply end with nothing.
pugi::xml_node child(pugi::xml_node n, std::string_view name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (is(c, name)) return c;
    return {};
}

// An attribute by its local name (r:id, x:r ...).
pugi::xml_attribute attr(pugi::xml_node n, std::string_view name, bool prefixed = false) {
    // `prefixed` chooses between the plain and the namespaced form: attr(s, "id", true) finds r:id
    // and ignores a plain id on the same element.
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const bool hasprefix = std::strchr(a.name(), ':') != nullptr;
        if (hasprefix == prefixed && local(a.name()) == name) return a;
    }
    return {};
}

// ---- relationships ------------------------------------------------------------------------------

struct Rel {
    std::string id, type, target; // target resolved to a part name
};

bool endswith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::vector<Rel> readrels(Package& pkg, const std::string& source) {
    // The relationships of "xl/workbook.xml" live in "xl/_rels/workbook.xml.rels", and those of
    // the package itself (source "") in "_rels/.rels". Targets resolve against the source's
    // folder.
    const std::size_t slash = source.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : source.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    const std::string relspart = dir + "_rels/" + file + ".rels";
    auto data = pkg.tryread(relspart);
    // A part without a relationships part simply has no relationships; this is not an error.
    if (!data) return {};
    pugi::xml_document doc;
    parse(doc, *data);
    std::vector<Rel> rels;
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
        if (!is(r, "Relationship")) continue;
        // An external target is not a part of the package.
        if (std::string_view(attr(r, "TargetMode").value()) == "External") continue;
        Rel rel{attr(r, "Id").value(), attr(r, "Type").value(),
                resolvetarget(dir, attr(r, "Target").value())};
        // A target that is empty or climbs above the package root.
        if (rel.target.empty()) refuse(kDamaged);
        rels.push_back(std::move(rel));
    }
    return rels;
}

// ---- strings ------------------------------------------------------------------------------------

// The text of a shared or inline string: its own <t>, or its runs' <t> joined; phonetic runs
// (<rPh>) are left out.
std::string richtext(pugi::xml_node si) {
    // Only <t> and <r> children are read, so <rPh> is skipped. Escapes are decoded after joining,
    // so one split across two runs still decodes.
    std::string out;
    for (pugi::xml_node n = si.first_child(); n; n = n.next_sibling()) {
        if (is(n, "t")) {
            out += n.text().get();
        } else if (is(n, "r")) {
            for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
                if (is(t, "t")) out += t.text().get();
        }
    }
    return decodeescapes(out);
}

// ---- the book -----------------------------------------------------------------------------------

class XlsxBook : public Book {
public:
    XlsxBook(std::string bytes, const Limits& limits) : pkg_(std::move(bytes), limits), limits_(limits) {
        std::string workbookpart;
        // The package's relationships lead to the workbook part. If several officeDocument
        // relationships exist, the last one wins.
        if (!pkg_.has("_rels/.rels")) refuse(std::string(kMissingPart) + "_rels/.rels");
        for (const Rel& r : readrels(pkg_, ""))
            if (endswith(r.type, "/officeDocument")) workbookpart = r.target;
        if (workbookpart.empty()) refuse(std::string(kMissingPart) + "xl/workbook.xml");
        std::string data = pkg_.read(workbookpart);
        pugi::xml_document doc;
        parse(doc, data);
        const pugi::xml_node root = doc.document_element();
        if (pugi::xml_node pr = child(root, "workbookPr")) {
            const std::string_view v = attr(pr, "date1904").value();
            // Either "1" or "true" turns on the 1904 system; a missing attribute keeps the 1900
            // system.
            date1904_ = v == "1" || v == "true";
        }
        std::map<std::string, Rel> rels;
        for (Rel& r : readrels(pkg_, workbookpart)) {
            if (endswith(r.type, "/sharedStrings")) stringspart_ = r.target;
            else if (endswith(r.type, "/styles")) stylespart_ = r.target;
            // Sheet elements refer to relationships by id; a repeated id keeps the later
            // relationship.
            rels[r.id] = std::move(r);
        }
        // Walks every sibling after the first <sheet> and skips elements with other names.
        for (pugi::xml_node s = child(child(root, "sheets"), "sheet"); s; s = s.next_sibling()) {
            if (!is(s, "sheet")) continue;
            auto it = rels.find(attr(s, "id", true).value());
            // A sheet without a matching relationship makes the workbook inconsistent.
            if (it == rels.end()) refuse(kDamaged);
            if (!endswith(it->second.type, "/worksheet")) continue; // chart and macro sheets
            names_.push_back(attr(s, "name").value());
            // names_ and parts_ grow together, so the index from indexof selects both.
            parts_.push_back(it->second.target);
        }
        // A workbook without any worksheet has nothing to read.
        if (names_.empty()) refuse(kDamaged);
    }

    Sheet sheet(const std::string& name) override {
        const std::size_t index = indexof(name);
        // Shared strings and styles are read at the first sheet request, not when the book opens.
        loadshared();
        // Every call reads and parses the part again, which adds to the package's total.
        std::string data = pkg_.read(parts_[index]);
        pugi::xml_document doc;
        parse(doc, data);
        Sheet sheet;
        sheet.name = names_[index];
        readcells(doc.document_element(), sheet);
        readmerges(doc.document_element(), sheet);
        return sheet;
    }

private:
    void loadshared() {
        if (loaded_) return;
        // The flag is set before the parts are read, so they are read at most once per book.
        loaded_ = true;
        if (!stringspart_.empty()) {
            std::string data = pkg_.read(stringspart_);
            pugi::xml_document doc;
            parse(doc, data);
            for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling())
                if (is(si, "si")) strings_.push_back(richtext(si));
        }
        if (!stylespart_.empty()) {
            std::string data = pkg_.read(stylespart_);
            pugi::xml_document doc;
            parse(doc, data);
            const pugi::xml_node root = doc.document_element();
            std::map<int, bool> custom;
            for (pugi::xml_node f = child(child(root, "numFmts"), "numFmt"); f; f = f.next_sibling())
                if (is(f, "numFmt"))
                    custom[attr(f, "numFmtId").as_int(-1)] = isdateformat(attr(f, "formatCode").value());
            for (pugi::xml_node xf = child(child(root, "cellXfs"), "xf"); xf; xf = xf.next_sibling()) {
                if (!is(xf, "xf")) continue;
                const int id = attr(xf, "numFmtId").as_int(0);
                auto it = custom.find(id);
                // datestyles_ follows the order of cellXfs, which a cell's s attribute counts:
                // s="3" reads the fourth <xf>.
                datestyles_.push_back(it != custom.end() ? it->second : isdateformatid(id));
            }
        }
    }

    Cell readcell(pugi::xml_node c, int column) const {
        Cell cell;
        cell.column = column;
        const std::string_view t = attr(c, "t").value();
        const pugi::xml_node v = child(c, "v");
        const pugi::xml_node f = child(c, "f");
        // An inline string without <is> gives an empty cell.
        if (t == "inlineStr") {
            if (pugi::xml_node is = child(c, "is")) {
                cell.type = CellType::String;
                cell.text = richtext(is);
            }
            return cell;
        }
        // a formula saved without its value (some writers leave an empty <v>)
        const bool novalue = !v || (t != "str" && std::string_view(v.text().get()).find_first_not_of(
                                                      " \t\r\n") == std::string_view::npos);
        // For t="str" only a missing <v> counts as no value, so an empty <v> gives a String cell
        // with empty text, which is kept. A cell with neither a value nor a formula stays Empty
        // and readcells drops it.
        if (novalue) {
            if (f) {
                cell.type = CellType::Formula;
                cell.text = f.text().get();
            }
            return cell;
        }
        const std::string_view value = v.text().get();
        if (t == "s") {
            std::size_t index = 0;
            // The index must be the whole text in decimal and must name an existing shared string.
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
            if (ec != std::errc() || end != value.data() + value.size() || index >= strings_.size())
                refuse(kDamaged);
            cell.type = CellType::String;
            cell.text = strings_[index];
        } else if (t == "str") {
            cell.type = CellType::String;
            cell.text = decodeescapes(value);
        } else if (t == "b") {
            cell.type = CellType::Boolean;
            // Only 1/true and 0/false are accepted; anything else is refused.
            if (value == "1" || value == "true") cell.number = 1;
            else if (value != "0" && value != "false") refuse(kDamaged);
            cell.text = cell.number ? "TRUE" : "FALSE";
        } else if (t == "e") {
            cell.type = CellType::Error;
            // The code is kept as stored, such as "#N/A".
            cell.text = value;
        } else if (t == "d") {
            cell.type = CellType::Date;
            if (!isodate(value, cell.text)) refuse(kDamaged);
        } else if (t.empty() || t == "n") {
            const std::string trimmed = trimxml(value);
            if (trimmed.empty()) return cell;
            double d = 0;
            auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), d);
            // from_chars accepts no surrounding whitespace, hence the trim. An infinite result is
            // refused.
            if (ec != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(d))
                refuse(kDamaged);
            cell.number = d;
            const int style = attr(c, "s").as_int(0);
            // A date style turns the number into a date only if serialdate accepts it. A serial
            // outside its range falls back to Number, so a value of -1 in a date style reads "-1".
            if (style >= 0 && static_cast<std::size_t>(style) < datestyles_.size() &&
                datestyles_[static_cast<std::size_t>(style)] && serialdate(d, date1904_, cell.text)) {
                cell.type = CellType::Date;
            } else {
                cell.type = CellType::Number;
                cell.text = formatnumber(d);
            }
        } else {
            // Any other t value.
            refuse(kDamaged);
        }
        return cell;
    }

    // Each row's nodes are freed once it is read, so the cells reuse the parsed document's
    // memory instead of adding to it.
    void readcells(pugi::xml_node root, Sheet& sheet) const {
        pugi::xml_node data = child(root, "sheetData");
        int previousrow = 0;
        // next is taken before the node is removed. Drop removes r at the end of every iteration,
        // those left by continue included.
        for (pugi::xml_node r = data.first_child(), next; r; r = next) {
            next = r.next_sibling();
            struct Drop {
                pugi::xml_node parent, node;
                ~Drop() { parent.remove_child(node); }
            } drop{data, r};
            if (!is(r, "row")) continue;
            int number = 0;
            if (pugi::xml_attribute a = attr(r, "r")) {
                // An explicit row number must be a positive decimal no greater than kMaxRow.
                number = positive(a.value());
            } else {
                // a row without its number: the first cell's reference, else the next row
                number = previousrow + 1;
                // Only the first <c> decides the number; if it has no r, the guessed number stays.
                for (pugi::xml_node c = child(r, "c"); c; c = c.next_sibling()) {
                    if (!is(c, "c")) continue;
                    int row = 0, column = 0;
                    if (attr(c, "r")) number = reference(attr(c, "r").value(), row, column);
                    break;
                }
            }
            if (number > kMaxRow) refuse(kSheetTooLarge);
            // Rows must strictly ascend, so a repeated or smaller number is refused; this keeps
            // sheet.rows sorted.
            if (number <= previousrow) refuse(kDamaged);
            previousrow = number;
            Row row;
            row.number = number;
            int previouscolumn = 0;
            for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
                if (!is(c, "c")) continue;
                // A cell without r sits right after the previous one: after r="B5", the next bare
                // <c> is column 3 (C).
                int column = previouscolumn + 1;
                if (pugi::xml_attribute a = attr(c, "r")) {
                    int cellrow = 0;
                    // A cell reference naming a row other than its row element's is refused.
                    if (reference(a.value(), cellrow, column) != number) refuse(kDamaged);
                }
                if (column > kMaxColumn) refuse(kSheetTooLarge);
                // Columns must strictly ascend within a row.
                if (column <= previouscolumn) refuse(kDamaged);
                previouscolumn = column;
                Cell cell = readcell(c, column);
                // Empty cells are not stored, as Row requires.
                if (!cell.empty()) row.cells.push_back(std::move(cell));
            }
            if (row.cells.empty()) continue;
            // Only rows holding a cell count toward maxRows.
            if (sheet.rows.size() >= static_cast<std::size_t>(limits_.maxRows)) refuse(kSheetTooLarge);
            sheet.rows.push_back(std::move(row));
        }
    }

    static void readmerges(pugi::xml_node root, Sheet& sheet) {
        for (pugi::xml_node m = child(child(root, "mergeCells"), "mergeCell"); m; m = m.next_sibling()) {
            if (!is(m, "mergeCell")) continue;
            const std::string ref = attr(m, "ref").value();
            const std::size_t colon = ref.find(':');
            if (colon == std::string::npos) continue; // one cell merges nothing
            Range range;
            if (reference(ref.substr(0, colon), range.firstrow, range.firstcolumn) < 0 ||
                reference(ref.substr(colon + 1), range.lastrow, range.lastcolumn) < 0 ||
                range.lastrow < range.firstrow || range.lastcolumn < range.firstcolumn)
                refuse(kDamaged);
            // A one-cell range such as "A1:A1" is accepted but not kept.
            if (range.lastrow > range.firstrow || range.lastcolumn > range.firstcolumn)
                sheet.merges.push_back(range);
        }
    }

    // Reads a cell reference; returns its row. Past the sheet's limits or malformed: refused.
    static int reference(const std::string& ref, int& row, int& column) {
        bool toolarge = false;
        // parsecellref sets toolarge when a reference is well formed but lies past kMaxRow or
        // column XFD.
        if (!parsecellref(ref, row, column, &toolarge)) refuse(toolarge ? kSheetTooLarge : kDamaged);
        return row;
    }

    static int positive(std::string_view text) {
        long long n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // "2000000" is past kMaxRow and counts as too large; "0", "-3" or "5a" count as damaged.
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && n > kMaxRow))
            refuse(kSheetTooLarge);
        if (ec != std::errc() || end != text.data() + text.size() || n < 1) refuse(kDamaged);
        return static_cast<int>(n);
    }

    static std::string trimxml(std::string_view s) {
        const std::size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string_view::npos) return {};
        // Trims spaces, tabs, CR and LF at both ends only.
        return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
    }

    // pkg_ is declared first, so it is built before limits_ and the other members.
    Package pkg_;
    Limits limits_;
    bool date1904_ = false;
    std::string stringspart_, stylespart_;
    std::vector<std::string> parts_; // worksheet part by sheet index
    bool loaded_ = false;
    std::vector<std::string> strings_;
    // One entry per <xf>, true when that style shows a date or time.
    std::vector<bool> datestyles_;
};

} // namespace

std::unique_ptr<Book> openxlsx(std::string bytes, const Limits& limits) {
    // The same limit Package checks, tested here before the package is built.
    if (bytes.size() > limits.maxFileBytes) refuse(kTooLarge);
    // An encrypted .xlsx is stored as a compound file. A compound file here is therefore either
    // password protected or not an .xlsx package.
    if (iscompoundfile(bytes)) refuse(isencryptedpackage(bytes) ? kPassword : kDamaged);
    return std::make_unique<XlsxBook>(std::move(bytes), limits);
}

} // namespace workbook
