// peldoc: documents from the command line, laid out exactly as the programs lay them out.
//
//   peldoc count FILE.docx          words N / pages N / "limit ok" or the refusal messages
//   peldoc pdf FILE.docx OUT.pdf    the PDF of our layout; prints "pages N"
//   peldoc sheet INSTALLDIR "XMBH;INDEX;XXDM" SQLBM YJXKM EJXKM
//                                   the summary sheet of an application (tools/peldoc/sheetcmd.h)
//   peldoc restamp INSTALLDIR "XMBH;INDEX;XXDM" SQLBM YJXKM EJXKM
//                                   the user's stamp on that sheet again
//
// Exit status: 0 done (and within the limits), 1 the file could not be read or written,
// 2 wrong arguments, 3 the narrative is over its word or page limit.
#include "common/ubasefuncation.h"
#include "doc/docx.h"
#include "client/flows/narrative/narrative.h"
#include "tools/peldoc/sheetcmd.h"

#include <QGuiApplication>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

int peldoc::usage() {
    std::cerr << "usage: peldoc count FILE.docx\n"
                 "       peldoc pdf FILE.docx OUT.pdf\n"
                 "       peldoc sheet INSTALLDIR \"XMBH;INDEX;XXDM\" SQLBM YJXKM EJXKM\n"
                 "       peldoc restamp INSTALLDIR \"XMBH;INDEX;XXDM\" SQLBM YJXKM EJXKM\n";
    return 2;
}

namespace {

using peldoc::usage;

std::string basename(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int count(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    const auto d = doc::Document::open(args[0]);
    const auto c = narrative::count(d);
    if (!c.error.empty()) throw doc::Error(c.error);
    std::cout << "words " << c.words << "\npages " << c.pages << '\n';
    const auto refused = narrative::refusals(c, narrative::wordlimit(basename(args[0])));
    if (refused.empty()) {
        std::cout << "limit ok\n";
        return 0;
    }
    for (const auto& m : refused) std::cout << m << '\n';
    return 3;
}

int pdf(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage();
    const auto d = doc::Document::open(args[0]);
    const doc::Layout layout(d);
    layout.writePdf(args[1]);
    std::cout << "pages " << layout.pageCount() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    FileInUseLock inuse("/proc/self/exe"); // the updater waits until it ends
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc < 2) return usage();
    const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
        {"count", count},
        {"pdf", pdf},
        {"sheet", peldoc::sheet},
        {"restamp", peldoc::restamp},
    };
    auto it = commands.find(argv[1]);
    if (it == commands.end()) return usage();
    for (const auto& f : doc::missingFonts())
        std::cerr << "peldoc: font " << f << " is not installed; counts may differ\n";
    try {
        return it->second(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "peldoc: " << e.what() << '\n';
        return 1;
    }
}
