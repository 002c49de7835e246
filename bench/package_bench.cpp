// Benchmark of the discipline package writer, measured in one run against Info-ZIP's zip on the
// same files, names and order: a filled application (every table of the table-file list with
// rows of GBK text, numbers, dates and memos, and its narrative documents) packed encrypted at
// level 9 by packsubmission, and by "zip -q -9 -X -D -P" (the document zip first, then the
// package of the tables and the document zip). Ours includes reading the package back.
// Then the same package unpacked as an import unpacks it — every check of the names and
// limits, and the verification of what it holds (every table read through, every row's key,
// every narrative opened and laid out) — against "unzip -q -P" extracting the package and its
// document zip. Prints Markdown tables. Usage: package_bench MODELDB [rows per table]
#include "../tests/packages/application_fixture.h"

#include "common/packages.h"
#include "common/udbmodel.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kPassword = "K731586209dmqh";

constexpr int kRounds = 9;

// CPU time (user and system) of this process (`who` RUSAGE_SELF) or of its waited-for
// children (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Timing {
    double wall = 1e100;
    double cpu = 1e100;
};

// Best wall-clock and CPU times of two jobs over rounds that alternate them, so that a load
// that comes and goes on the machine touches both alike. `a` runs in this process, `b` in
// child processes.
std::pair<Timing, Timing> bestOfAlternating(const std::function<void()>& a,
                                            const std::function<void()>& b) {
    Timing ta, tb;
    for (int i = 0; i < kRounds; ++i) {
        const double c0 = cpuSeconds(RUSAGE_SELF);
        auto t0 = Clock::now();
        a();
        auto t1 = Clock::now();
        const double c1 = cpuSeconds(RUSAGE_SELF), k1 = cpuSeconds(RUSAGE_CHILDREN);
        b();
        auto t2 = Clock::now();
        const double k2 = cpuSeconds(RUSAGE_CHILDREN);
        ta.wall = std::min(ta.wall, std::chrono::duration<double>(t1 - t0).count());
        tb.wall = std::min(tb.wall, std::chrono::duration<double>(t2 - t1).count());
        ta.cpu = std::min(ta.cpu, c1 - c0);
        tb.cpu = std::min(tb.cpu, k2 - k1);
    }
    return {ta, tb};
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: package_bench MODELDB [rows]\n");
        return 1;
    }
    // The narratives are laid out when the package is verified.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string model = std::string(argv[1]) + "/";
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200;
    char tmpl[] = "/tmp/ravel_package_bench_XXXXXX";
    const std::string root = std::string(::mkdtemp(tmpl)) + "/";
    const std::string work = root + "xkworkdb/";
    const std::string ours = root + "ours/";
    const std::string peer = root + "peer/";
    for (const auto& d : {work + "doc", ours, peer})
        fs::create_directories(d);

    const app_fixture::Key key;
    const std::vector<std::string> tables = Tdbmodule::tablefilenames();
    const std::vector<std::string> docs = app_fixture::build(model, work, tables, key, rows, 6);
    const std::string base = key.tablepre() + "240101_0930";
    std::uintmax_t input = 0;
    for (const auto& t : tables)
        input += fs::file_size(work + key.tablepre() + t);
    for (const auto& d : docs)
        input += fs::file_size(work + "doc/" + d);

    auto packOurs = [&] {
        if (!packsubmission(ours, work, key.tablepre(), base, docs, nullptr, kPassword)) {
            std::fprintf(stderr, "packsubmission failed\n");
            std::exit(1);
        }
    };

    std::string docNames, tableNames;
    for (const auto& d : docs)
        docNames += " '" + d + "'";
    for (const auto& t : tables)
        tableNames += " '" + key.tablepre() + t + "'";
    const std::string zip = "zip -q -9 -X -D -P " + kPassword + " ";
    auto packPeer = [&] {
        fs::remove(peer + base + ".zip");
        run("cd '" + work + "doc' && " + zip + "'" + work + base + "_doc.zip'" + docNames);
        run("cd '" + work + "' && " + zip + "'" + peer + base + ".zip'" + tableNames + " '" + base +
            "_doc.zip'");
        fs::remove(work + base + "_doc.zip");
    };
    const auto [oursTime, peerTime] = bestOfAlternating(packOurs, packPeer);

    const auto oursSize = fs::file_size(ours + base + ".zip");
    const auto peerSize = fs::file_size(peer + base + ".zip");
    std::printf("Packing an encrypted discipline package: %zu tables of %d rows and %zu documents, "
                "%.1f MiB of files\n\n",
                tables.size(), rows, docs.size(), static_cast<double>(input) / (1 << 20));
    std::printf("| measurement | ours | zip -q -9 -X -D -P | ratio |\n|---|---|---|---|\n");
    std::printf("| time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, oursTime.wall,
                peerTime.wall, oursTime.wall / peerTime.wall);
    std::printf("| CPU time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, oursTime.cpu,
                peerTime.cpu, oursTime.cpu / peerTime.cpu);
    std::printf("| package size | %ju bytes | %ju bytes | %.4f |\n", oursSize, peerSize,
                static_cast<double>(oursSize) / static_cast<double>(peerSize));

    // Unpacking it again, with the import's checks, and without the verification of what it
    // holds (names and limits only).
    const std::string pkg = ours + base + ".zip";
    const std::string into = root + "into/", peerInto = root + "peerinto/";
    const PackageRules verified = disciplinepackagerules(
        {key.xmbh, key.xxdm, key.yjxkm, key.ejxkm, key.sqlbm});
    PackageRules namesOnly = verified;
    namesOnly.key.reset();
    auto unpack = [&](const PackageRules& rules) {
        return [&, rules] {
            fs::remove_all(into);
            fs::create_directories(into);
            std::string why;
            if (!unpacksubmission(pkg, into, "", true, kPassword, rules, {}, &why)) {
                std::fprintf(stderr, "unpacksubmission failed: %s\n", why.c_str());
                std::exit(1);
            }
        };
    };
    auto unzipPeer = [&] {
        fs::remove_all(peerInto);
        fs::create_directories(peerInto + "doc");
        run("unzip -q -o -P " + kPassword + " '" + pkg + "' -d '" + peerInto + "'");
        run("unzip -q -o -P " + kPassword + " '" + peerInto + base + "_doc.zip' -d '" + peerInto +
            "doc'");
    };
    const auto [checkedTime, unzipTime] = bestOfAlternating(unpack(verified), unzipPeer);
    const auto [namesTime, unzipTime2] = bestOfAlternating(unpack(namesOnly), unzipPeer);
    std::printf("\nUnpacking it as an import does, against unzip -q -P on the package and its "
                "document zip\n\n");
    std::printf("| measurement | ours | unzip -q -P | ratio |\n|---|---|---|---|\n");
    std::printf("| time, content verified (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds,
                checkedTime.wall, unzipTime.wall, checkedTime.wall / unzipTime.wall);
    std::printf("| CPU time, content verified | %.3f s | %.3f s | %.2fx |\n", checkedTime.cpu,
                unzipTime.cpu, checkedTime.cpu / unzipTime.cpu);
    std::printf("| time, names and limits only (best of %d) | %.3f s | %.3f s | %.2fx |\n",
                kRounds, namesTime.wall, unzipTime2.wall, namesTime.wall / unzipTime2.wall);
    fs::remove_all(root);
    return 0;
}
