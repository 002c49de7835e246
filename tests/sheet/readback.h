/*
 * Runs external programs through the shell and parses what they print. run() is the base that
 * captures stdout and the wait status, and every other helper builds on it. havetool and
 * havepythondocx only look at the status. readdocx writes a Python script into a scratch folder,
 * runs it with RAVEL_SYSTEM_PYTHON and turns its single JSON line into a DocxDump, whose accessors
 * index tables 1-based. pdfpages and pdftext read PDFs with pdfinfo and pdftotext.
 */
#pragma once
// Generated sheets read back by other programs: python3-docx for the .docx (page header,
// tables cell by cell as their w:tc elements, font sizes, bookmarks, protection, body text),
// poppler's pdfinfo and pdftotext for the PDF.
#include "common/installation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace sheettest {

// Reads the pipe in 4096-byte chunks until fread returns 0 and appends exactly n bytes each time,
// so zero bytes are kept. If popen fails, the result is empty and status is left untouched.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
    return out;
}

// command -v succeeds only when the shell can resolve the name; all its output is discarded and
// only the status counts.
inline bool havetool(const std::string& name) {
    int status = 0;
    run("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// Checks the import under the same interpreter that readdocx runs its script with.
inline bool havepythondocx() {
    int status = 0;
    run(std::string(RAVEL_SYSTEM_PYTHON) + " -c 'import docx' >/dev/null 2>&1", &status);
    return status == 0;
}

// The .docx as python-docx reads it.
struct DocxDump {
    std::string header;
    std::vector<std::vector<std::vector<std::string>>> tables; // [table][row][cell] text
    // For each cell, the w:sz values of its runs in document order; half-points, so 21 means 10.5
    // pt.
    std::vector<std::vector<std::vector<std::vector<int>>>> sizes; // half-points of the runs
    std::vector<std::string> bookmarks;
    std::string protection; // w:edit of w:documentProtection
    std::string text;       // every paragraph of the body, tables included, one per line
    bool ok = false;
    std::string error;

    // Text of cell (row, column) of table `t`, all 1-based; "<none>" when absent.
    std::string cell(int t, int row, int column) const {
        if (t < 1 || t > static_cast<int>(tables.size())) return "<none>";
        const auto& rows = tables[static_cast<std::size_t>(t - 1)];
        if (row < 1 || row > static_cast<int>(rows.size())) return "<none>";
        const auto& cells = rows[static_cast<std::size_t>(row - 1)];
        if (column < 1 || column > static_cast<int>(cells.size())) return "<none>";
        return cells[static_cast<std::size_t>(column - 1)];
    }
    // rows() and size() go through at(), so a bad index throws std::out_of_range instead of
    // returning a marker.
    int rows(int t) const { return static_cast<int>(tables.at(static_cast<std::size_t>(t - 1)).size()); }
    const std::vector<int>& size(int t, int row, int column) const {
        return sizes.at(static_cast<std::size_t>(t - 1))
            .at(static_cast<std::size_t>(row - 1))
            .at(static_cast<std::size_t>(column - 1));
    }
};

inline DocxDump readdocx(const std::string& path, const std::string& scratchdir) {
    // The script is rewritten on each call. scratchdir is joined to the name directly, so it must
    // end with a separator.
    const std::string script = scratchdir + "dump_docx.py";
    // Cells are taken one per w:tc element of each w:tr, so a cell spanning several columns
    // appears once. A size is kept only when the w:sz element's grandparent is a run. Protection
    // joins every w:edit value with commas.
    testing_install::writeFile(script, R"(
import docx, json, sys
from docx.table import _Cell
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
d = docx.Document(sys.argv[1])
out = {'header': '\n'.join(p.text for p in d.sections[0].header.paragraphs), 'tables': [], 'sizes': []}
for t in d.tables:
    rows, sizes = [], []
    for tr in t._tbl.tr_lst:
        rows.append([_Cell(tc, t).text for tc in tr.tc_lst])
        sizes.append([[int(s.get(W + 'val')) for s in tc.iter(W + 'sz') if s.getparent().getparent().tag == W + 'r'] for tc in tr.tc_lst])
    out['tables'].append(rows)
    out['sizes'].append(sizes)
out['bookmarks'] = [b.get(W + 'name') for b in d.element.body.iter(W + 'bookmarkStart')]
out['protection'] = ','.join(d.settings.element.xpath('w:documentProtection/@w:edit'))
lines = []
for p in d.element.body.iter(W + 'p'):
    lines.append(''.join(t.text or '' for t in p.iter(W + 't')))
out['text'] = '\n'.join(lines)
print(json.dumps(out))
)");
    DocxDump dump;
    int status = 0;
    // stderr is merged, so when the script fails its traceback becomes the error text.
    const std::string out = run(std::string(RAVEL_SYSTEM_PYTHON) + " '" + script + "' '" + path + "' 2>&1", &status);
    // On a failing status only error is set; ok stays false and every other field stays empty.
    if (status != 0) {
        dump.error = out;
        return dump;
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    dump.header = o["header"].toString().toStdString();
    for (const auto& t : o["tables"].toArray()) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& r : t.toArray()) {
            std::vector<std::string> cells;
            for (const auto& c : r.toArray()) cells.push_back(c.toString().toStdString());
            rows.push_back(cells);
        }
        dump.tables.push_back(rows);
    }
    // sizes follows the same table, row and cell nesting as tables, with one int list per cell.
    for (const auto& t : o["sizes"].toArray()) {
        std::vector<std::vector<std::vector<int>>> rows;
        for (const auto& r : t.toArray()) {
            std::vector<std::vector<int>> cells;
            for (const auto& c : r.toArray()) {
                std::vector<int> s;
                for (const auto& v : c.toArray()) s.push_back(v.toInt());
                cells.push_back(s);
            }
            rows.push_back(cells);
        }
        dump.sizes.push_back(rows);
    }
    for (const auto& b : o["bookmarks"].toArray()) dump.bookmarks.push_back(b.toString().toStdString());
    dump.protection = o["protection"].toString().toStdString();
    dump.text = o["text"].toString().toStdString();
    dump.ok = true;
    return dump;
}

// Pages of a PDF as pdfinfo tells them; -1 when it cannot.
inline int pdfpages(const std::string& path) {
    int status = 0;
    const std::string out = run("pdfinfo '" + path + "' 2>/dev/null", &status);
    // atoi skips the spaces after the label, so "Pages:          12" gives 12. The result is -1
    // when the status is nonzero or the label is missing.
    const auto p = out.find("Pages:");
    if (status != 0 || p == std::string::npos) return -1;
    return std::atoi(out.c_str() + p + 6);
}

// Writes UTF-8 text to stdout ("-") and ignores the status, so a failure yields whatever was
// printed, often nothing.
inline std::string pdftext(const std::string& path) {
    return run("pdftotext -enc UTF-8 '" + path + "' - 2>/dev/null");
}

} // namespace sheettest
