// doc_bench MODELDB: times the document module against poppler reading what it writes, in
// one run on one machine.
//   1. words and pages of a full discipline introduction (1030 words, one page), ours
//      against pdfinfo telling the pages of its PDF;
//   2. laying out and writing the PDF of a 40-page document, ours against pdftotext reading
//      that PDF back.
// Prints one table row per measurement with the ratio ours / peer (below 1: faster).
#include "doc/docx.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double best(int runs, F&& f) {
    double b = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        b = std::min(b, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return b;
}

std::string cjk(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const char32_t c = 0x4E00 + 0x100 + static_cast<char32_t>(i % 0x4000);
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void row(const char* what, double ours, const char* peer, double theirs) {
    std::printf("| %s | %.4f s | %s %.4f s | %.3fx |\n", what, ours, peer, theirs, ours / theirs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: doc_bench MODELDB\n";
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string modeldb = argv[1];
    const std::string tmp = "/tmp/ravel_doc_bench";
    std::system(("mkdir -p " + tmp).c_str());

    // 1. A full narrative.
    auto narrative = doc::Document::open(modeldb + "/xkjj.docx");
    doc::Cell(narrative.editableRegion()).setText(cjk(1026));
    int words = 0, pages = 0;
    const double count = best(10, [&] {
        words = narrative.wordCount();
        pages = doc::Layout(narrative).pageCount();
    });
    doc::Layout(narrative).writePdf(tmp + "/narrative.pdf");
    const double info = best(5, [&] {
        std::system(("pdfinfo " + tmp + "/narrative.pdf > /dev/null 2>&1").c_str());
    });
    std::printf("narrative: %d words, %d page(s)\n", words, pages);

    // 2. Forty pages.
    auto big = doc::Document::blank();
    auto body = big.body();
    body.remove_child(body.child("w:p"));
    auto sect = body.child("w:sectPr");
    for (int i = 0; i < 620; ++i)
        body.insert_child_before("w:p", sect).append_child("w:r").append_child("w:t").text().set(
            cjk(120).c_str());
    int bigPages = 0;
    const double pdf = best(3, [&] {
        doc::Layout layout(big);
        bigPages = layout.pageCount();
        layout.writePdf(tmp + "/forty.pdf");
    });
    const double text = best(3, [&] {
        std::system(("pdftotext " + tmp + "/forty.pdf /dev/null > /dev/null 2>&1").c_str());
    });
    std::printf("long document: %d pages\n\n", bigPages);

    std::printf("| measurement | ours | peer | ratio |\n|---|---|---|---|\n");
    row("words and pages of a full narrative", count, "pdfinfo on its PDF", info);
    row("layout and PDF of a 40-page document", pdf, "pdftotext reading it", text);
    std::system(("rm -rf " + tmp).c_str());
    return 0;
}
