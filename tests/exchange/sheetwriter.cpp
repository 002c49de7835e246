// A helper of the kill -9 trials: writes a summary sheet's three files again and again, the
// text of each run being "RUN-N", until it has written COUNT runs (or forever).
//   sheetwriter DIR BASE FIRST [COUNT]
#include "client/flows/sheet/sheetgen.h"
#include "doc/docx.h"

#include <QGuiApplication>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const sheet::SheetFiles files = sheet::sheetfiles(argv[1], argv[2]);
    const long first = std::atol(argv[3]);
    const long count = argc > 4 ? std::atol(argv[4]) : -1;
    for (long n = first; count < 0 || n < first + count; ++n) {
        const std::string marker = "RUN-" + std::to_string(n);
        doc::Document d = doc::Document::blank();
        d.body().child("w:p").append_child("w:r").append_child("w:t").text().set(marker.c_str());
        const doc::Layout layout(d);
        sheet::writesheet(d, layout, files, marker);
    }
    return 0;
}
