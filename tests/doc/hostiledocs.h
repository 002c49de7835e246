#pragma once
// Documents built to break the document module: deep nesting of every kind, counts far beyond
// what a word processor writes, words longer than any line, pages without room, sizes that
// would take the layout's time and memory. Each is small as a file; the helpers write them
// with the module's own zip writer.
#include "doc/docx.h"

#include <string>

namespace hostile {

inline std::string times(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Opening and closing tags nested n deep around `inner`.
inline std::string nest(const std::string& open, const std::string& close, int n,
                        const std::string& inner) {
    return times(open, n) + inner + times(close, n);
}

inline const std::string kSect =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" )"
    R"(w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";

// A section with the given page size and margins (attribute values as written in the file).
inline std::string section(const std::string& w, const std::string& h,
                           const std::string& left = "1800", const std::string& right = "1800") {
    return R"(<w:sectPr><w:pgSz w:w=")" + w + R"(" w:h=")" + h + R"("/><w:pgMar w:top="1440" w:right=")" +
           right + R"(" w:bottom="1440" w:left=")" + left + R"("/></w:sectPr>)";
}

inline std::string para(const std::string& text) {
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A one-cell table `width` twips wide holding `content`.
inline std::string cell(const std::string& content, int width = 8306) {
    const std::string w = std::to_string(width);
    return R"(<w:tbl><w:tblGrid><w:gridCol w:w=")" + w + R"("/></w:tblGrid><w:tr><w:tc>)" +
           content + "</w:tc></w:tr></w:tbl>";
}

// The .docx bytes of a document whose body is `body` then `sect`; a `header` (the children of
// w:hdr) becomes the default page header.
inline std::string docx(const std::string& body, const std::string& sect = kSect,
                        const std::string& header = {}) {
    const std::string ns = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    doc::Package p;
    p.setPart("[Content_Types].xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
              R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
              R"(<Default Extension="xml" ContentType="application/xml"/>)"
              R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
    p.setPart("_rels/.rels",
              R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
              R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    std::string s = sect;
    if (!header.empty()) {
        p.setPart("word/_rels/document.xml.rels",
                  R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                  R"(<Relationship Id="rIdH" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/></Relationships>)");
        p.setPart("word/header1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr" + ns + ">" +
                                          header + "</w:hdr>");
        s.insert(s.find('>') + 1, R"(<w:headerReference w:type="default" r:id="rIdH"/>)");
    }
    p.setPart("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document" + ns +
                                       "><w:body>" + body + s + "</w:body></w:document>");
    return p.toBytes();
}

} // namespace hostile
