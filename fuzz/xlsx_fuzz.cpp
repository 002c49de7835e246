// Fuzz target for the .xlsx reader: every input is read or refused with workbook::Error;
// anything else (a crash, a sanitizer report, another exception) is a finding.
//
// An input starting with "P" is a whole package. Any other input is the text of the package's
// parts, separated by byte 0x01 - the worksheet, then optionally the shared strings, the styles
// and the workbook - which the target zips (stored, so mutations reach the XML) around fixed
// relationships; the XML gets the fuzzer's attention without it having to learn deflate.
#include "workbook/workbook.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Relationships named after their type ("worksheet" has the id "worksheet").
std::string relationships(const std::vector<std::pair<std::string, std::string>>& rels) {
    std::string s = "<Relationships>";
    for (const auto& [type, target] : rels)
        s += "<Relationship Id=\"" + type + "\" Type=\"" + kRels + "/" + type + "\" Target=\"" + target + "\"/>";
    return s + "</Relationships>";
}

std::string package(const std::string& input) {
    std::vector<std::string> parts(1);
    for (const char c : input) {
        if (c == '\x01' && parts.size() < 4) parts.emplace_back();
        else parts.back() += c;
    }
    parts.resize(4);
    if (parts[3].empty())
        parts[3] = std::string("<workbook xmlns:r=\"") + kRels +
                   "\"><sheets><sheet name=\"S\" r:id=\"worksheet\"/></sheets></workbook>";
    std::vector<std::pair<std::string, std::string>> entries = {
        {"_rels/.rels", relationships({{"officeDocument", "xl/workbook.xml"}})},
        {"xl/workbook.xml", parts[3]},
        {"xl/_rels/workbook.xml.rels",
         relationships({{"worksheet", "worksheets/sheet1.xml"}, {"sharedStrings", "sharedStrings.xml"},
                        {"styles", "/xl/styles.xml"}})},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/sharedStrings.xml", parts[1]},
        {"xl/styles.xml", parts[2]},
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    std::string out;
    if (!src) return out;
    zip_source_keep(src);
    if (zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error)) {
        for (const auto& [name, data] : entries) {
            if (data.empty()) continue;
            zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
            const zip_int64_t i = s ? zip_file_add(z, name.c_str(), s, 0) : -1;
            if (i < 0) {
                zip_source_free(s);
                continue;
            }
            zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        }
        if (zip_close(z) != 0) zip_discard(z);
    }
    if (zip_source_open(src) == 0) {
        char buf[65536];
        for (zip_int64_t n; (n = zip_source_read(src, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        zip_source_close(src);
    }
    zip_source_free(src);
    zip_error_fini(&error);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    workbook::Limits limits;
    limits.maxPartBytes = 1u << 20;
    limits.maxTotalBytes = 4u << 20;
    limits.maxRows = 5000;
    try {
        auto book = workbook::openxlsx(input[0] == 'P' ? input.substr(1) : package(input), limits);
        for (const std::string& name : book->sheetnames()) {
            const workbook::Sheet sheet = book->sheet(name);
            (void)workbook::dump(sheet, true);
            for (const workbook::Row& row : sheet.rows)
                for (const workbook::Cell& cell : row.cells)
                    (void)cell.month();
        }
    } catch (const workbook::Error&) {
    }
    return 0;
}
