// The check benchmark: a full pelcheck of a realistic application with five directions, and of
// one application in a unit table set holding fifty, against dbfsql -f replaying the very
// statements the check runs (recorded from the engine). Whole processes are timed, best of
// three; peak memory is the child's maximum resident set.
//
//   check_bench PELCHECK DBFSQL MODELDB
#include "client/flows/check/checkengine.h"
#include "processtiming.h"
#include "sampleapp.h"

#include "fs/filenames.h"
#include "sql/query.h"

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

// Wall time of one whole process in seconds and its peak resident memory in KiB.
struct Measure {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a program with its output discarded; its wall time and peak memory.
Measure runOnce(const std::vector<std::string>& argv) {
    const benchtiming::Spawned x = benchtiming::spawn(argv);
    // Status 0 and 1 both count as a completed run. Anything above 1 ends the whole benchmark, so
    // a failed child never supplies a time.
    if (x.status > 1) {
        std::cerr << argv[0] << " failed with status " << x.status << "\n";
        std::exit(1);
    }
    return {x.wall, x.peakKiB};
}

Measure best(const std::vector<std::string>& argv, int runs = 3) {
    // The time starts at 1e9 so the first run always replaces it, and the peak starts at 0. The
    // result mixes the fastest time with the largest peak of all runs: runs of 2.1 s at 950 KiB
    // and 1.8 s at 900 KiB give 1.8 s and 950 KiB.
    Measure b{1e9, 0};
    for (int i = 0; i < runs; ++i) {
        Measure m = runOnce(argv);
        if (m.seconds < b.seconds) b.seconds = m.seconds;
        if (m.peakKiB > b.peakKiB) b.peakKiB = m.peakKiB;
    }
    return b;
}

// One folder holding the model and the work tables, as both programs read it.
std::string layout(const std::string& modeldir) {
    std::string dir = (fs::temp_directory_path() / "check_bench-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so the template must end in exactly those six
    // characters.
    dir = ::mkdtemp(dir.data());
    // The whole model folder is copied in, so model and work tables sit side by side and both
    // programs get the one path.
    fs::copy(modeldir, dir, fs::copy_options::recursive);
    fs::create_directories(dir + "/doc");
    // The trailing slash lets callers append names directly, as in dir + "doc" and dir +
    // "replay.sql".
    return dir + "/";
}

// Runs the check in process once, recording every statement into `file`; returns their count.
int record(const std::string& dir, const check::CheckKey& key, const std::string& prefix,
           bool unit, const std::string& file) {
    // Two handles on the same folder serve as the separate model and work databases the engine is
    // given.
    sql::Database model, work;
    model.open(dir);
    work.open(dir);
    // This runs before the engine exists, so it is not among the traced statements.
    work.execute("set null off");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    int n = 0;
    check::CheckSetup s;
    s.model = &model;
    s.work = &work;
    s.key = key;
    s.prefix = prefix;
    s.docdir = dir + "doc";
    s.unitmode = unit;
    s.log = [](const std::string& line) { std::cerr << "check: " << line << "\n"; };
    // Each statement the engine runs is written with a closing semicolon, which makes the file a
    // script for dbfsql -f. n counts them for the report.
    s.trace = [&](const std::string& statement) {
        out << statement << ";\n";
        ++n;
    };
    check::CheckEngine engine(s);
    // Findings do not stop the benchmark; the recorded count is still returned.
    if (!engine.checkxkxx()) std::cerr << "note: the benchmark application has findings\n";
    return n;
}

void report(const char* what, int statements, const Measure& ours, const Measure& peer) {
    // Ratios are pelcheck over the peer, so below 1 means pelcheck is faster: 0.6 s against 0.4 s
    // prints 1.50x.
    std::printf("| %s (%d statements) | %.3f s | %.3f s | %.2fx |\n", what, statements,
                ours.seconds, peer.seconds, ours.seconds / peer.seconds);
    std::printf("| peak memory, %s | %ld KiB | %ld KiB | %.2fx |\n", what, ours.peakKiB,
                peer.peakKiB, static_cast<double>(ours.peakKiB) / peer.peakKiB);
}

std::vector<std::string> pelcheckArgs(const std::string& pelcheck, const std::string& dir,
                                      const sampleapp::Spec& s, bool unit) {
    std::vector<std::string> a = {pelcheck, "--model", dir, "--work", dir, "--xmbh", s.xmbh,
                                  "--xxdm", s.xxdm, "--yjxkm", s.yjxkm, "--ejxkm", s.ejxkm,
                                  "--sqlbm", s.sqlbm};
    if (unit) a.push_back("--unit");
    return a;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: check_bench PELCHECK DBFSQL MODELDB\n";
        return 2;
    }
    const std::string pelcheck = argv[1], dbfsql = argv[2], modeldir = argv[3];
    std::printf("| measurement | pelcheck | dbfsql -f replay | ratio |\n|---|---|---|---|\n");

    {
        std::string dir = layout(modeldir);
        sampleapp::Spec spec;
        spec.directions = 5;
        std::string prefix = sampleapp::tablepre(spec);
        sampleapp::copytables(modeldir, dir, prefix);
        {
            // This block is scoped so the filling handle is gone before the check is recorded and
            // timed.
            sql::Database work;
            work.open(dir);
            work.execute("set null off");
            sampleapp::fill(work, prefix, dir + "doc", spec);
        }
        check::CheckKey key{spec.xmbh, spec.xxdm, spec.yjxkm, spec.ejxkm, spec.sqlbm};
        // The same key and prefix drive the recording and the timed pelcheck runs, so dbfsql
        // replays exactly what pelcheck does.
        int n = record(dir, key, prefix, false, dir + "replay.sql");
        Measure ours = best(pelcheckArgs(pelcheck, dir, spec, false));
        Measure peer = best({dbfsql, dir, "-f", dir + "replay.sql"});
        report("one application, five directions", n, ours, peer);
        fs::remove_all(dir);
    }
    {
        std::string dir = layout(modeldir);
        // This is a fixed prefix, unlike the first case, where the prefix is derived from the
        // spec.
        const std::string prefix = "SH2009_10001_";
        sampleapp::copytables(modeldir, dir, prefix);
        std::vector<std::string> codes;
        {
            sql::Database model;
            model.open(modeldir);
            sql::Query q(&model);
            q.setSql("select distinct yjxkm from dm_xkml order by yjxkm");
            q.open();
            // This collects the first fifty distinct codes in order, or fewer if the model holds
            // fewer.
            for (q.first(); !q.eof() && codes.size() < 50; q.next())
                codes.push_back(q.field(0).asString());
        }
        sql::Database work;
        work.open(dir);
        work.execute("set null off");
        // Each code becomes its own five-direction application in the shared tables.
        for (const auto& code : codes) {
            sampleapp::Spec s;
            s.yjxkm = code;
            s.directions = 5;
            sampleapp::fill(work, prefix, dir + "doc", s);
        }
        // The handle is closed before the preparation and the recording open the folder again.
        work.close();
        sampleapp::Spec spec;
        // The middle code is chosen, index 25 of 50, so the checked application sits among the
        // others rather than at either end.
        spec.yjxkm = codes[codes.size() / 2];
        check::CheckKey key{spec.xmbh, spec.xxdm, spec.yjxkm, spec.ejxkm, spec.sqlbm};
        std::string reason;
        check::preparecheckwork(dir, dir, prefix, true, false, reason);
        int n = record(dir, key, prefix, true, dir + "replay.sql");
        // --unit matches the unit mode the statements were recorded in.
        Measure ours = best(pelcheckArgs(pelcheck, dir, spec, true));
        Measure peer = best({dbfsql, dir, "-f", dir + "replay.sql"});
        report("one of fifty applications in unit tables", n, ours, peer);
        fs::remove_all(dir);
    }
    return 0;
}
