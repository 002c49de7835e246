// Benchmark of the summary sheet, measured in one run: `peldoc sheet` making the whole sheet
// (DOCX, HTML and PDF) of a fully filled category-10 application with six directions, against
// LibreOffice converting the same generated .docx to PDF where LibreOffice is installed, and
// against poppler's pdftotext reading our PDF otherwise; and against python-docx filling the
// template alone (opening the generated .docx, writing every cell's text again and saving it,
// without HTML or PDF). All run as processes, best of the rounds, alternating. Prints a
// Markdown table.
// Usage: sheet_bench MODELDB PELDOC
#include "../tests/sheet/sheetdata.h"

#include "client/flows/sheet/sheetrules.h"
#include "common/session.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "processtiming.h"
#include "fs/filenames.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

using benchtiming::Timing;
using benchtiming::timed;
constexpr int kRounds = 5;

bool have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sheet_bench MODELDB PELDOC\n");
        return 1;
    }
    const std::string model = std::string(argv[1]) + "/";
    const std::string peldoc = argv[2];
    char tmpl[] = "/tmp/ravel_sheet_bench_XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    for (const char* d : {"binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb",
                          "zxworkdb", "downloaddb", "dwdown", "unzipfile", "zipfile", "backup"})
        fs::create_directories(root + "/" + d);
    for (const auto& e : fs::directory_iterator(model))
        fs::copy_file(e.path(), root + "/modeldb/" + e.path().filename().string());
    std::ofstream(root + "/ravelmark.ini") << "[center]\ndocpassword=K731586209dmqh\n";

    // The application: every list filled beyond the sheet's limits, six directions of four
    // persons, narratives near their word limits.
    setprogramdir(root + "/binfile/");
    {
        Tdbmodule module;
        setdbmodule(&module);
        if (!module.DataModuleCreate()) return 1;
        LoginSession = {};
        LoginSession.xmbh = "SH2009";
        LoginSession.xxdm = "10001";
        LoginSession.yhlx = "3";
        CurrentApplication = {};
        CurrentApplication.xxdm = "10001";
        CurrentApplication.yjxkm = "0812";
        CurrentApplication.ejxkm = "000000";
        CurrentApplication.sqlbm = "10";
        const std::string pre = CurrentApplication.maketablepre("SH2009");
        for (const auto& name : Tdbmodule::tablefilenames()) {
            const auto found = fsx::resolve(model, name);
            if (found) fs::copy_file(model + *found, root + "/xkworkdb/" + pre + name);
        }
        form::AppKey key{"SH2009", "10001", "0812", "000000", "10"};
        sheetdata::Filler f(module.dbxkwork, pre, key);
        sheetdata::Options o;
        o.directions = 6;
        o.rows = 20;
        o.narrativechars = 750;
        f.fill(o);
        f.narratives(o, root + "/modeldb/", root + "/xkworkdb/doc/", pre);
        setdbmodule(nullptr);
    }
    const std::string base = sheet::sheetbase("SH2009", "10001", "0812", "000000", "10");
    const std::string docx = root + "/xkworkdb/doc/" + base + ".docx";
    const std::string pdf = root + "/xkworkdb/doc/" + base + ".pdf";
    const std::string ours = "'" + peldoc + "' sheet '" + root + "' 'SH2009;0;10001' 10 0812 000000";
    timed(ours); // the files the peer reads

    const bool office = have("soffice");
    const std::string outdir = root + "/office";
    fs::create_directories(outdir);
    const std::string peer = office ? "soffice --headless --convert-to pdf --outdir '" + outdir + "' '" + docx + "'"
                                    : "pdftotext -enc UTF-8 '" + pdf + "' /dev/null";
    const std::string script = root + "/fill.py";
    std::ofstream(script) << "import sys, docx\n"
                             "d = docx.Document(sys.argv[1])\n"
                             "for t in d.tables:\n"
                             "    for r in t.rows:\n"
                             "        for c in r.cells:\n"
                             "            c.text = c.text\n"
                             "d.save(sys.argv[2])\n";
    const std::string filler = "/usr/bin/python3 '" + script + "' '" + docx + "' '" + root + "/filled.docx'";
    const bool pythondocx = std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0;
    Timing a, b, c;
    for (int i = 0; i < kRounds; ++i) {
        a.best(timed(ours));
        b.best(timed(peer));
        if (pythondocx) c.best(timed(filler));
    }
    int pages = 0;
    {
        FILE* p = ::popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
        char line[256];
        while (p && std::fgets(line, sizeof line, p))
            if (std::string(line).rfind("Pages:", 0) == 0) pages = std::atoi(line + 6);
        if (p) ::pclose(p);
    }
    const char* peerName = office ? "LibreOffice converting the .docx to PDF" : "pdftotext reading our PDF";
    std::printf("The summary sheet of a filled category-10 application with six directions (%d pages)\n\n",
                pages);
    std::printf("| measurement | peldoc sheet (DOCX, HTML, PDF) | %s | ratio |\n|---|---|---|---|\n", peerName);
    std::printf("| time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, a.wall, b.wall, a.wall / b.wall);
    std::printf("| CPU time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, a.cpu, b.cpu, a.cpu / b.cpu);
    if (pythondocx) {
        std::printf("\n| measurement | peldoc sheet (DOCX, HTML, PDF) | python-docx filling the .docx alone | ratio |\n"
                    "|---|---|---|---|\n");
        std::printf("| time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, a.wall, c.wall, a.wall / c.wall);
        std::printf("| CPU time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, a.cpu, c.cpu, a.cpu / c.cpu);
    }
    fs::remove_all(root);
    return 0;
}
