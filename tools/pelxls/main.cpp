// pelxls: workbooks from the command line - their sheets and cells as the import reads them,
// the import templates of the application form's lists, and the import itself.
//
//   pelxls sheets FILE
//   pelxls dump FILE [--sheet NAME] [--types]
//   pelxls template --model DIR --sqlbm X (--grid VIEW OUT.xlsx | --all OUTDIR)
//   pelxls check|import --model DIR --work DIR --xmbh X --xxdm X --yjxkm X --ejxkm X
//          --sqlbm X --grid VIEW [--fxnm N] [--dtrnm N] [--unit] [--sheet NAME] FILE
//
// sheets and dump exit 0, or 1 with the refusal on standard error. check and import print the
// problems (header XH SHEET ROW COLUMN CAPTION VALUE REASON) and "rows A ok N problems M" on
// standard error; exit 0 without problems, 1 with problems, 2 when the file is refused whole
// or the command cannot run (the reason on standard error, nothing changed).
#include "tools/pelxls/listcmd.h"
#include "workbook/workbook.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage(const std::string& why) {
    std::cerr << "pelxls: " << why << "\n"
              << "usage: pelxls sheets FILE\n"
                 "       pelxls dump FILE [--sheet NAME] [--types]\n"
                 "       pelxls template --model DIR --sqlbm X (--grid VIEW OUT.xlsx | --all OUTDIR)\n"
                 "       pelxls check|import --model DIR --work DIR --xmbh X --xxdm X --yjxkm X --ejxkm X\n"
                 "              --sqlbm X --grid VIEW [--fxnm N] [--dtrnm N] [--unit] [--sheet NAME] FILE\n";
    return 2;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int sheets(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("sheets takes one FILE");
    try {
        auto book = workbook::open(args[0]);
        std::string out;
        for (const std::string& name : book->sheetnames())
            out += workbook::escapefield(name) + "\n";
        print(out);
        return 0;
    } catch (const workbook::Error& e) {
        std::cerr << "pelxls: " << e.what() << "\n";
        return 1;
    }
}

int dump(const std::vector<std::string>& args) {
    std::string file, sheet;
    bool types = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--types") {
            types = true;
        } else if (args[i] == "--sheet") {
            if (i + 1 >= args.size()) return usage("--sheet needs a NAME");
            sheet = args[++i];
        } else if (file.empty() && args[i].rfind("--", 0) != 0) {
            file = args[i];
        } else {
            return usage("unknown argument " + args[i]);
        }
    }
    if (file.empty()) return usage("dump needs a FILE");
    try {
        auto book = workbook::open(file);
        print(workbook::dump(book->sheet(sheet), types));
        return 0;
    } catch (const workbook::Error& e) {
        std::cerr << "pelxls: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "sheets") return sheets(args);
    if (command == "dump") return dump(args);
    if (command == "template") return templatecommand(args);
    if (command == "check" || command == "import") return listcommand(args, command == "import");
    return usage("unknown command " + command);
}
