// Fuzz target for the document module: every input is opened, its words counted, its pages
// laid out and painted, written as HTML, turned into editable text and back, edited as the
// summary sheet edits documents and written again - or refused with doc::Error on the way.
// Anything else (a crash, a sanitizer report, another exception, a hang) is a finding.
//
// An input starting with "PK" is a whole package. Any other input is the text of the parts,
// separated by byte 0x01 - the main document, then optionally the styles, the default page
// header and the settings - which the target zips around fixed relationships, so that the
// fuzzer works on the XML without having to learn deflate.
#include "doc/docx.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A zip of the entries, stored (the module's own writer deflates, which costs more than
// everything else a small input does under the sanitizers).
std::string zipStored(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    for (const auto& [name, data] : entries) {
        if (data.empty()) continue;
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    zip_close(z);
    std::string bytes;
    if (zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(zip_source_tell(out)));
        zip_source_seek(out, 0, SEEK_SET);
        zip_source_read(out, bytes.data(), bytes.size());
        zip_source_close(out);
    }
    zip_source_free(out);
    return bytes;
}

std::string package(const std::string& input) {
    std::vector<std::string> parts(1);
    for (const char c : input) {
        if (c == '\x01' && parts.size() < 4) parts.emplace_back();
        else parts.back() += c;
    }
    parts.resize(4);
    auto rel = [](const char* id, const char* type, const char* target) {
        return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRelNs + "/" + type +
               "\" Target=\"" + target + "\"/>";
    };
    return zipStored({
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships>" + rel("rId1", "officeDocument", "word/document.xml") + "</Relationships>"},
        {"word/_rels/document.xml.rels",
         "<Relationships>" + rel("rIdS", "styles", "styles.xml") + rel("rIdH", "header", "header1.xml") +
             rel("rIdT", "settings", "settings.xml") + "</Relationships>"},
        {"word/document.xml", parts[0]},
        {"word/styles.xml", parts[1]},
        {"word/header1.xml", parts[2]},
        {"word/settings.xml", parts[3]},
    });
}

// Smaller than the programs' bounds, so that each input takes milliseconds; the bounds
// themselves are tested on their own.
doc::ReadLimits readLimits() {
    doc::ReadLimits r;
    r.maxPartBytes = r.maxXmlBytes = 1 << 20;
    r.maxTotalBytes = 4 << 20;
    r.maxParts = 64;
    return r;
}

doc::LayoutLimits layoutLimits() {
    doc::LayoutLimits l;
    l.maxElements = 5000;
    l.maxChars = 100000;
    l.maxPages = 40;
    l.maxOps = 200000;
    return l;
}

template <typename F>
void attempt(F f) {
    try {
        f();
    } catch (const doc::Error&) {
    }
}

void exercise(const doc::Document& d) {
    (void)d.wordCount();
    attempt([&] { (void)d.headerText(); });
    attempt([&] { (void)d.toHtml("t"); });
    attempt([&] {
        const doc::Layout layout(d, {}, layoutLimits());
        QImage image(60, 85, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.scale(0.01, 0.01);
        layout.paintPage(painter, 1);
        for (int t = 1; t <= 2; ++t) {
            (void)layout.pageOfTable(t);
            (void)layout.freeSpaceAfterTable(t);
            (void)layout.clipped(t, 1, 1);
        }
    });
    attempt([&] { const doc::Layout part(d, {1, 2}, layoutLimits()); });
}

} // namespace

// Qt's font database keeps fontconfig patterns it never frees; they are not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "docx_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // Qt's font caches fill once here, so that libFuzzer's leak check is not run for every
    // input that is the first to use a font.
    attempt([] {
        exercise(doc::Document::fromBytes(package(
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:body><w:p><w:r><w:t>Warm 字体</w:t></w:r><w:r><w:rPr><w:b/><w:i/></w:rPr>"
            "<w:t>Warm 字体</w:t></w:r></w:p></w:body></w:document>")));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    attempt([&] {
        const std::string bytes = input.rfind("PK", 0) == 0 ? input : package(input);
        doc::Document d = doc::Document::fromBytes(bytes, readLimits());
        exercise(d);
        // The editor's round trip and the summary sheet's edits, then the document again.
        QTextDocument text;
        d.regionToTextDocument(d.editableRegion(), text);
        doc::Document edited = d;
        edited.textDocumentToRegion(text, edited.editableRegion());
        if (doc::Table t = edited.table(1); t.valid()) {
            t.insertRowBelow(1);
            t.cell(1, 1).setContent(d, d.body());
            t.deleteRow(t.rowCount());
        }
        const auto marks = edited.bookmarks();
        if (!marks.empty()) edited.deleteBookmarkRange(marks.front());
        edited.setFontAll("宋体");
        edited.setHeaderText("版本号");
        edited.protect(doc::Protection::ReadOnly, "p", 1);
        exercise(doc::Document::fromBytes(edited.toBytes(), readLimits()));
    });
    return 0;
}
