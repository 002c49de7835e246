// The application form benchmark: `pelrun --scenario` opening a fully filled application (the
// table-set check, the layout probes, binding every query, the first page shown) and saving it
// after one edit on each page with a grid or edit box, against `dbfsql` reading all the
// application's tables in one process. pelrun times its own steps with the scenario's clock
// command, so its start and login are left out; dbfsql is timed as a whole process. Best of
// five.
//
//   form_bench PELRUN DBFSQL MODELDB INI
#include "client/flows/form/apptables.h"
#include "processtiming.h"
#include "sampleapp.h"

#include "sql/database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>


namespace {

namespace fs = std::filesystem;

// Runs a program in `dir` with its output into `out`; its wall time. Exits on failure.
double run(const std::vector<std::string>& argv, const std::string& dir, const std::string& out) {
    const benchtiming::Spawned x = benchtiming::spawn(argv, out, dir);
    if (x.status != 0) {
        std::cerr << argv[0] << " failed with status " << x.status << "; its output:\n";
        std::ifstream in(out);
        std::cerr << in.rdbuf();
        std::exit(1);
    }
    return x.wall;
}

// The CLOCK lines of a transcript by label.
std::map<std::string, double> clocks(const std::string& transcript) {
    std::map<std::string, double> m;
    std::ifstream in(transcript);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag, label;
        double seconds = 0;
        if (words >> tag >> label >> seconds && tag == "CLOCK") m[label] = seconds;
    }
    return m;
}

// One edit on each page that has a grid or an edit box, then Save; the open and the save are
// timed. Every value is one the sample application does not hold yet, so each run saves.
std::string scenario(int round) {
    const std::string r = std::to_string(round);
    return "login SH2009;0;10001\n"
           "clock login\n"
           "open 10 0812\n"
           "clock open\n"
           "page Ⅰ-3\ncell 1 mc 重点实验室" + r + "\n"
           "page Ⅲ-1\ncell 1 jszs1 " + r + "\n"
           "page Ⅳ-1-3\ncell 1 lwmc 论文" + r + "\n"
           "page Ⅴ-1\ncell 1 mc 专著" + r + "\n"
           "page Ⅵ-2\ncell 1 cgmc 成果" + r + "\n"
           "page Ⅶ-1\ncell 1 hymc 会议" + r + "\n"
           "page Ⅷ-2\nedit edgczl 1" + r + "\n"
           "clock edits\n"
           "click btSave\n"
           "clock save\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: form_bench PELRUN DBFSQL MODELDB INI\n";
        return 2;
    }
    const std::string pelrun = fs::absolute(argv[1]).string(), dbfsql = fs::absolute(argv[2]).string();
    const std::string modeldir = fs::absolute(argv[3]).string(), ini = fs::absolute(argv[4]).string();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // An installation holding the filled application and its narratives.
    std::string root = (fs::temp_directory_path() / "form_bench-XXXXXX").string();
    root = ::mkdtemp(root.data());
    for (const char* d : {"binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb",
                          "zxworkdb", "downloaddb", "dwdown", "unzipfile", "zipfile", "backup",
                          "sys", "pic"})
        fs::create_directories(root + "/" + d);
    fs::copy_file(pelrun, root + "/binfile/pelrun");
    for (const auto& e : fs::directory_iterator(modeldir))
        if (e.is_regular_file()) fs::copy_file(e.path(), root + "/modeldb/" + e.path().filename().string());
    fs::copy_file(ini, root + "/ravelmark.ini");
    sampleapp::Spec spec;
    spec.directions = 6;
    spec.backbone = 4;
    const std::string prefix = sampleapp::tablepre(spec);
    const std::string work = root + "/xkworkdb/";
    sampleapp::copytables(modeldir, work, prefix);
    {
        sql::Database db;
        db.open(work);
        db.execute("set null off");
        sampleapp::fill(db, prefix, work + "doc", spec);
    }
    // The narratives are real documents made from their templates.
    for (const auto& e : fs::directory_iterator(work + "doc")) {
        const std::string name = e.path().filename().string();
        const char* kind = name.find("xkfxjj") != std::string::npos   ? "xkfxjj.docx"
                           : name.find("bkpyjj") != std::string::npos ? "bkpyjj.docx"
                                                                      : "xkjj.docx";
        fs::copy_file(modeldir + "/" + kind, e.path(), fs::copy_options::overwrite_existing);
    }

    // dbfsql reads every table of the application.
    const std::string statements = root + "/read.sql";
    {
        std::ofstream out(statements);
        for (const form::TableInfo& t : form::applicationtables())
            out << "select * from " << prefix << t.name << ";\n";
    }
    const int tables = static_cast<int>(form::applicationtables().size());

    double open = 1e9, save = 1e9, read = 1e9;
    const int rounds = 5;
    for (int i = 1; i <= rounds; ++i) {
        const std::string file = root + "/bench.scn";
        std::ofstream(file) << scenario(i);
        run({root + "/binfile/pelrun", "--scenario", file}, root, root + "/transcript.txt");
        if (i == 1 && std::getenv("FORM_BENCH_SHOW")) {
            std::ifstream in(root + "/transcript.txt");
            std::cerr << in.rdbuf();
        }
        const auto c = clocks(root + "/transcript.txt");
        open = std::min(open, c.at("open"));
        save = std::min(save, c.at("save"));
        read = std::min(read, run({dbfsql, work, "-f", statements}, root, root + "/read.txt"));
    }
    std::printf("| measurement | pelrun | dbfsql reading the %d tables | ratio |\n|---|---|---|---|\n",
                tables);
    std::printf("| opening the application (check, probes, binding, first page) | %.3f s | %.3f s | %.2fx |\n",
                open, read, open / read);
    std::printf("| saving it after one edit on each page | %.3f s | %.3f s | %.2fx |\n", save, read,
                save / read);
    fs::remove_all(root);
    return 0;
}
