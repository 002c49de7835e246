// The unit import benchmark: `pelunit import` of 100 encrypted filled applications (all four
// categories) into an empty unit, then again with --overwrite, against what a unit's staff would
// otherwise do by hand: `unzip -q -o -P` of each package and of its document zip, and `cp` of
// the table files and documents into a unit folder. Whole processes are timed; rounds alternate
// ours and the peer, best of three.
//
//   unit_bench PELUNIT MODELDB [COUNT]
#include "processtiming.h"
#include "sampleapp.h"

#include "common/packages.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>


namespace {

namespace fs = std::filesystem;

// The same password encrypts every package, is passed to the peer's `unzip -P`, and is written
// into the installation's ini as its document password.
const char* const kPassword = "K731586209dmqh";

// Runs a program with its output discarded; its wall time. Exit status above 1 ends the run.
double runOnce(const std::vector<std::string>& argv) {
    const benchtiming::Spawned x = benchtiming::spawn(argv);
    if (x.status > 1) {
        std::cerr << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " failed with status "
                  << x.status << "\n";
        std::exit(1);
    }
    // Wall seconds from the start of the process until it exits, taken before it is reaped; unlike
    // scale_bench, this benchmark compares wall time, not CPU time.
    return x.wall;
}

// mkdtemp replaces the XXXXXX of the buffer in place, so every call gets a new empty root; only
// regular files of the model folder are copied, not subfolders.
std::string makeinstallation(const std::string& modeldir) {
    std::string root = (fs::temp_directory_path() / "unit_bench-XXXXXX").string();
    root = ::mkdtemp(root.data());
    // Beyond an installation's own folders, src/doc holds the applications before packing,
    // packages the zips, and peer/unit with peer/stage are the working folders of the peer script.
    for (const char* d : {"binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb",
                          "zxworkdb", "downloaddb", "dwdown", "unzipfile", "zipfile", "backup",
                          "sys", "pic", "src/doc", "packages", "peer/unit/doc", "peer/stage"})
        fs::create_directories(root + "/" + d);
    for (const auto& e : fs::directory_iterator(modeldir))
        if (e.is_regular_file()) fs::copy_file(e.path(), root + "/modeldb/" + e.path().filename().string());
    std::ofstream(root + "/ravelmark.ini") << "[center]\ndocpassword=" << kPassword << "\n";
    return root;
}

// The codes of the catalogue: first-level ones, and second-level ones.
void catalogue(const std::string& modeldir, std::vector<std::string>& first,
               std::vector<std::string>& second) {
    sql::Database db;
    db.open(modeldir);
    sql::Query q(&db);
    // Each first-level code appears once; the second query leaves out the '000000' rows, so
    // `second` holds only real second-level codes.
    q.setSql("select distinct yjxkm from DM_XKML order by yjxkm");
    q.open();
    for (q.first(); !q.eof(); q.next())
        first.push_back(q.field(0).asString());
    q.close();
    q.setSql("select ejxkm from DM_XKML where ejxkm<>'000000' order by ejxkm");
    q.open();
    for (q.first(); !q.eof(); q.next())
        second.push_back(q.field(0).asString());
}

// Packs `count` filled applications; returns the packages' paths.
std::vector<std::string> packages(const std::string& root, const std::string& modeldir, int count) {
    std::vector<std::string> first, second, out;
    catalogue(modeldir, first, second);
    const char* const categories[] = {"10", "20", "11", "21"};
    const std::string src = root + "/src/";
    // Categories cycle 10, 20, 11, 21, and k = i / 4 picks the code: i = 6 gives category 11 with
    // k = 1, so second[7 % second.size()]. first.at(k) throws when count / 4 reaches the number of
    // first-level codes.
    for (int i = 0; i < count; ++i) {
        sampleapp::Spec s;
        s.sqlbm = categories[i % 4];
        const std::size_t k = static_cast<std::size_t>(i / 4);
        if (s.sqlbm == "10" || s.sqlbm == "20") {
            s.yjxkm = first.at(k);
            s.ejxkm = "000000";
        } else {
            s.ejxkm = second.at(k * 7 % second.size());
            // The first-level code of a second-level application is the first four characters of
            // its own code.
            s.yjxkm = s.ejxkm.substr(0, 4);
        }
        const std::string pre = sampleapp::tablepre(s);
        sampleapp::copytables(modeldir, src, pre);
        {
            sql::Database work;
            work.open(src);
            work.execute("set null off");
            sampleapp::fill(work, pre, src + "doc", s);
        }
        // The narratives as real documents: the model's templates.
        std::vector<std::string> docs;
        // The narratives that fill() made are replaced by the model's template of the same kind:
        // names ending in _xkfxjj.docx or bkpyjj.docx take those templates, and all others take
        // xkjj.docx.
        for (const auto& d : fsx::listFiles(src + "doc", pre + "*")) {
            std::string kind = "xkjj.docx";
            if (text::iendsWith(d, "_xkfxjj.docx")) kind = "xkfxjj.docx";
            else if (text::iendsWith(d, "bkpyjj.docx")) kind = "bkpyjj.docx";
            fs::copy_file(modeldir + kind, src + "doc/" + d, fs::copy_options::overwrite_existing);
            docs.push_back(d);
        }
        std::string reason;
        // Every package gets the same date and time suffix, so package names differ only by their
        // table prefix.
        const std::string base = pre + "240101_0930";
        if (!packsubmission(root + "/packages/", src, pre, base, docs, nullptr, kPassword, {},
                            &reason)) {
            std::cerr << "pack " << base << ": " << reason << "\n";
            std::exit(1);
        }
        out.push_back(root + "/packages/" + base + ".zip");
    }
    return out;
}

// The unit's data of the installation removed, as before a unit's first import.
void emptyunit(const std::string& root) {
    // Removing and recreating the folders, rather than emptying them, also drops any files that an
    // earlier import left beside the tables.
    for (const char* d : {"dwworkdb", "backup", "zipfile", "unzipfile"}) {
        fs::remove_all(root + "/" + d);
        fs::create_directories(root + "/" + d);
    }
    fs::create_directories(root + "/dwworkdb/doc");
}

std::string peerscript(const std::string& root, const std::vector<std::string>& pkgs) {
    const std::string script = root + "/peer.sh";
    std::ofstream s(script);
    // With set -e the script stops at the first failing command; for each package the stage is
    // emptied, the outer zip is unpacked, then its inner <base>_doc.zip, and the tables and
    // documents are copied into peer/unit.
    s << "set -e\ncd '" << root << "/peer'\n";
    for (const auto& p : pkgs) {
        const std::string base = fs::path(p).stem().string();
        s << "rm -rf stage && mkdir -p stage/doc\n"
          << "unzip -q -o -P " << kPassword << " '" << p << "' -d stage\n"
          << "unzip -q -o -P " << kPassword << " stage/" << base << "_doc.zip -d stage/doc\n"
          << "cp stage/*.dbf stage/*.fpt unit/\ncp stage/doc/* unit/doc/\n";
    }
    return script;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: unit_bench PELUNIT MODELDB [COUNT]\n";
        return 2;
    }
    const std::string pelunit = argv[1];
    std::string modeldir = argv[2];
    // packages() joins modeldir and a document name with no separator, so the path must end in a
    // slash.
    if (modeldir.back() != '/') modeldir += '/';
    // A COUNT that is not a number gives 0, and no packages are made.
    const int count = argc > 3 ? std::atoi(argv[3]) : 100;
    const std::string root = makeinstallation(modeldir);
    setprogramdir(root + "/binfile/");
    std::cerr << "packing " << count << " applications ...\n";
    const std::vector<std::string> pkgs = packages(root, modeldir, count);
    const std::string script = peerscript(root, pkgs);

    std::vector<std::string> fresh{pelunit, "import", root, "SH2009;1;10001"};
    fresh.insert(fresh.end(), pkgs.begin(), pkgs.end());
    std::vector<std::string> overwrite{pelunit, "import", root, "SH2009;1;10001", "--overwrite"};
    overwrite.insert(overwrite.end(), pkgs.begin(), pkgs.end());

    // Every package must be imported, or the times mean nothing.
    emptyunit(root);
    {
        // Unlike runOnce, which accepts exit status 1, this check treats any nonzero status as
        // failure and shows the whole combined output.
        std::string cmd = "'" + pelunit + "' import '" + root + "' 'SH2009;1;10001'";
        for (const auto& p : pkgs)
            cmd += " '" + p + "'";
        FILE* out = ::popen((cmd + " 2>&1").c_str(), "r");
        std::string text;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, out))
            text.append(buf, n);
        const int status = ::pclose(out);
        if (status != 0) {
            std::cerr << "pelunit import did not import everything:\n" << text << "\n";
            return 1;
        }
    }
    double bestfresh = 1e9, bestover = 1e9, bestpeer = 1e9;
    // Each round starts from an empty unit for the fresh import; the --overwrite run then finds
    // all of its applications already present; the peer gets a new empty unit folder before its
    // script.
    for (int round = 0; round < 3; ++round) {
        emptyunit(root);
        bestfresh = std::min(bestfresh, runOnce(fresh));
        bestover = std::min(bestover, runOnce(overwrite));
        fs::remove_all(root + "/peer/unit");
        fs::create_directories(root + "/peer/unit/doc");
        bestpeer = std::min(bestpeer, runOnce({"/bin/bash", script}));
        // The numbers printed are the best so far, not the times of this round.
        std::cerr << "round " << round + 1 << ": " << bestfresh << " " << bestover << " "
                  << bestpeer << "\n";
    }
    std::printf("| measurement (%d applications) | pelunit import | unzip -P + cp | ratio |\n"
                "|---|---|---|---|\n",
                count);
    // A ratio below 1 means pelunit was faster: 2.00 s against 4.00 s prints 0.50x.
    std::printf("| into an empty unit | %.2f s | %.2f s | %.2fx |\n", bestfresh, bestpeer,
                bestfresh / bestpeer);
    std::printf("| again, --overwrite | %.2f s | %.2f s | %.2fx |\n", bestover, bestpeer,
                bestover / bestpeer);
    // UNIT_BENCH_KEEP=1 keeps the installation and its packages for a closer look.
    if (std::getenv("UNIT_BENCH_KEEP"))
        std::cerr << "kept " << root << "\n";
    else
        fs::remove_all(root);
    return 0;
}
