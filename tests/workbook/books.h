/*
 * Builds .xlsx workbooks in memory for the reader tests: book() assembles the named XML parts of a
 * one-sheet package as a list of (name, bytes) pairs, part() and drop() let a test edit or remove
 * one, and zip() packs the list into the bytes of a real archive through libzip. worksheet(),
 * sharedstrings() and styles() produce the texts of the sheet, shared-string and style parts that
 * book() takes. dumpof() opens such bytes with the reader and returns either the sheet's dump or
 * the text of the reader's refusal, so a test compares one string either way. TempDir gives each
 * caller a private folder that is removed with it.
 */
#pragma once
// Workbooks made by hand for the reader tests: the parts of a minimal .xlsx package, zipped
// with libzip, and a temporary folder for files.
#include "workbook/workbook.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace books {

struct TempDir {
    std::string path;
    // mkdtemp replaces the trailing XXXXXX of the pattern in place and creates the folder, so each
    // instance gets its own path.
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "workbookXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // Removes the folder and all it holds, including the archive zip() writes there.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline void writefile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed before the function returns, and a
    // following read sees every byte.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readfile(const std::string& path) {
    // A path that cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Parts = std::vector<std::pair<std::string, std::string>>;

inline const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// `before` lands between <worksheet> and <sheetData`, and `after` follows the data, for elements
// such as mergeCells that come after it.
inline std::string worksheet(const std::string& sheetdata, const std::string& after = "",
                             const std::string& before = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
           "\">" + before + "<sheetData>" + sheetdata + "</sheetData>" + after + "</worksheet>";
}

inline std::string sharedstrings(const std::vector<std::string>& items) {
    std::string s = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMain + "\">";
    // Each item is inserted unescaped as the inner XML of one <si>, so callers pass markup such as
    // "<t>x</t>"; an item's position in the vector is the number a t="s" cell refers to.
    for (const std::string& i : items)
        s += "<si>" + i + "</si>";
    return s + "</sst>";
}

// cellXfs with these number format ids, and custom formats (id, code).
inline std::string styles(const std::vector<int>& xfs, const Parts& custom = {}) {
    std::string s = std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + kMain + "\">";
    if (!custom.empty()) {
        s += "<numFmts>";
        for (const auto& [id, code] : custom)
            s += "<numFmt numFmtId=\"" + id + "\" formatCode=\"" + code + "\"/>";
        s += "</numFmts>";
    }
    s += "<cellXfs>";
    // The position in xfs is the style index a cell's s attribute names: styles({14}) makes s="0"
    // use format 14.
    for (int id : xfs)
        s += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
    return s + "</cellXfs></styleSheet>";
}

// The parts of a workbook of one sheet "Sheet1" holding `sheet`; shared strings and styles
// when given; `workbookpr` is written inside <workbook> before <sheets>.
inline Parts book(const std::string& sheet, const std::string& strings = "", const std::string& style = "",
                  const std::string& workbookpr = "") {
    Parts p;
    p.emplace_back("[Content_Types].xml",
                   "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "content-types\"/>");
    p.emplace_back("_rels/.rels", std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"http://"
                                              "schemas.openxmlformats.org/package/2006/relationships\">"
                                              "<Relationship Id=\"rId1\" Type=\"") +
                                      kRels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    p.emplace_back("xl/workbook.xml", std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMain +
                                          "\" xmlns:r=\"" + kRels + "\">" + workbookpr +
                                          "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                          "</sheets></workbook>");
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                       "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                       std::string(kRels) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // rId1 always points at the sheet; rId2 and rId3 are added only together with their parts, so
    // a book without them names no absent part.
    if (!strings.empty())
        rels += "<Relationship Id=\"rId2\" Type=\"" + std::string(kRels) +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!style.empty())
        rels += "<Relationship Id=\"rId3\" Type=\"" + std::string(kRels) + "/styles\" Target=\"styles.xml\"/>";
    p.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    p.emplace_back("xl/worksheets/sheet1.xml", sheet);
    if (!strings.empty()) p.emplace_back("xl/sharedStrings.xml", strings);
    if (!style.empty()) p.emplace_back("xl/styles.xml", style);
    return p;
}

// The pointer refers into the vector and stays valid only until the vector changes size; it is
// null when no part has that name.
inline std::string* part(Parts& parts, const std::string& name) {
    for (auto& [n, data] : parts)
        if (n == name) return &data;
    return nullptr;
}

inline void drop(Parts& parts, const std::string& name) {
    // Removes every part of that name, so duplicates go too.
    std::erase_if(parts, [&](const auto& p) { return p.first == name; });
}

// Zips the parts (deflated; `encrypt` names a part written with traditional encryption).
inline std::string zip(const Parts& parts, const std::string& encrypt = "") {
    TempDir dir;
    const std::string path = dir.file("book.zip");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, data] : parts) {
        // With freep 0 libzip neither copies nor frees the buffer and reads it only at zip_close,
        // so the parts must outlive that call, which they do as the caller's argument.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(i, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
        if (name == encrypt) {
            // Traditional PKWARE encryption with a fixed password, enough for the entry to carry
            // the encrypted flag.
            EXPECT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE, "pw"), 0);
        }
    }
    // The archive reaches the disk only on close; it is read back before the TempDir deletes it at
    // the end of the scope.
    EXPECT_EQ(zip_close(z), 0);
    return readfile(path);
}

// The dump of a sheet, or the refusal's text.
inline std::string dumpof(const std::string& bytes, const std::string& sheet = "",
                          const workbook::Limits& limits = {}) {
    try {
        auto b = workbook::openxlsx(bytes, limits);
        // Any workbook::Error, from opening or from picking the sheet, becomes its message; other
        // exceptions propagate.
        return workbook::dump(b->sheet(sheet), true);
    } catch (const workbook::Error& e) {
        return e.what();
    }
}

} // namespace books
