// The scale benchmark: a unit's table set holding N filled applications of the four categories
// (the application of tests/check/sampleapp.h, varied by discipline and school code, with its
// narratives), and on it, as whole processes, the work on one application:
//   - `pelcheck --unit` of one application (its time and the bytes it reads);
//   - `peldoc sheet` of that application as a unit user;
//   - the form opening it as a unit user (`pelrun --scenario`, timed by its clock command);
//   - `pelunit list` and `pelunit import --overwrite` of its package, when binfile/pelunit exists.
// Each at every N, reported as a ratio of its time at N = 1. Then the check run again and again on
// one folder: its time after the runs against its time at the start (work tables that are
// emptied and filled on every run must not pile up deleted rows). Best of three, rounds of the
// sizes alternate nothing: each N is built once, then measured. Processes are timed by their CPU
// time, the form's opening by pelrun's own clock (wall time).
//
//   scale_bench PELCHECK PELDOC PELRUN PELPKG MODELDB INI [PELUNIT]
//   environment: SCALE_SIZES (default "1,100,1000"), SCALE_CHECKS (default 200)
#include "processtiming.h"
#include "sampleapp.h"

#include "dbf/dbf.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/textutil.h"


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
#include <thread>
#include <vector>


namespace {

namespace fs = std::filesystem;

const std::string kXmbh = "SH2009";
const std::string kUnit = "10001";
const std::string kUnitPrefix = kXmbh + "_" + kUnit + "_";
const char* kLogin = "SH2009;1;10001";

struct Run {
    double seconds = 0;      // CPU time of the process
    double wall = 0;
    long long bytesRead = 0; // rchar of the process
    int status = 0;
};

Run run(const std::vector<std::string>& argv, const std::string& out = "/dev/null",
        const std::string& cwd = {}) {
    const benchtiming::Spawned x = benchtiming::spawn(argv, out, cwd);
    Run r;
    // CPU time (user and system): on a machine shared with other work, wall time mostly
    // measures the wait for a core.
    r.seconds = x.cpu;
    r.wall = x.wall;
    r.bytesRead = x.bytesRead;
    r.status = x.status;
    return r;
}

Run best(const std::vector<std::string>& argv, int rounds = 3, int okUpTo = 0) {
    Run b;
    b.seconds = 1e9;
    for (int i = 0; i < rounds; ++i) {
        Run r = run(argv);
        if (r.status > okUpTo) {
            std::cerr << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " failed ("
                      << r.status << ")\n";
            std::exit(1);
        }
        if (r.seconds < b.seconds) b = r;
    }
    return b;
}

// An application of the unit: its key and the template it is filled like.
struct App {
    std::string xxdm, yjxkm, ejxkm, sqlbm;
    std::string xkm() const { return sqlbm == "11" || sqlbm == "21" ? ejxkm : yjxkm; }
    std::string tablepre() const { return kXmbh + "_" + xxdm + "_" + xkm() + "_" + sqlbm + "_"; }
};

// The keys of N applications, the measured one first: each category in turn over the
// catalogue's codes, then the same codes under further school codes.
std::vector<App> applications(const std::string& modeldir, std::size_t n) {
    std::vector<std::string> firsts;
    std::vector<std::pair<std::string, std::string>> seconds;
    sql::Database model;
    model.open(modeldir);
    sql::Query q(&model);
    q.setSql("select yjxkm, ejxkm from dm_xkml order by yjxkm, ejxkm");
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const std::string y = text::trim(q.field(0).asString());
        const std::string e = text::trim(q.field(1).asString());
        if (firsts.empty() || firsts.back() != y) firsts.push_back(y);
        if (!e.empty() && e != "000000") seconds.emplace_back(y, e);
    }
    std::vector<App> out = {{kUnit, "0812", "000000", "10"}};
    const char* categories[] = {"10", "11", "20", "21"};
    for (std::size_t k = 0; out.size() < n; ++k) {
        const std::string sqlbm = categories[k % 4];
        const std::size_t i = k / 4;
        const bool second = sqlbm == "11" || sqlbm == "21";
        const std::size_t per = second ? seconds.size() : firsts.size();
        App a;
        a.sqlbm = sqlbm;
        a.xxdm = std::to_string(10001 + i / per);
        if (second) {
            a.yjxkm = seconds[i % per].first;
            a.ejxkm = seconds[i % per].second;
        } else {
            a.yjxkm = firsts[i % per];
            a.ejxkm = "000000";
        }
        if (a.xxdm == out[0].xxdm && a.yjxkm == out[0].yjxkm && a.ejxkm == out[0].ejxkm &&
            a.sqlbm == out[0].sqlbm)
            continue;
        out.push_back(a);
    }
    return out;
}

class UnitTables {
public:
    UnitTables(std::string root, std::string modeldir)
        : root_(std::move(root)), model_(std::move(modeldir)), work_(root_ + "/dwworkdb/"),
          scratch_(root_ + "/scratch/") {
        fs::create_directories(scratch_ + "doc");
        sampleapp::copytables(model_, work_, kUnitPrefix);
        for (const auto& f : sampleapp::tablefiles(model_))
            if (text::lower(f).ends_with(".dbf")) tables_.push_back(f.substr(0, f.size() - 4));
        // One filled application of each category, the templates of all others.
        sql::Database db;
        db.open(scratch_);
        db.execute("set null off");
        for (const char* sqlbm : {"10", "11", "20", "21"}) {
            sampleapp::Spec s;
            s.sqlbm = sqlbm;
            s.ejxkm = s.sqlbm == "11" || s.sqlbm == "21" ? "081201" : "000000";
            const App t{s.xxdm, s.yjxkm, s.ejxkm, s.sqlbm};
            sampleapp::copytables(model_, scratch_, t.tablepre());
            sampleapp::fill(db, t.tablepre(), scratch_ + "doc", s);
            templates_[sqlbm] = t;
        }
        // The narratives are real documents, made from the model's.
        for (const auto& e : fs::directory_iterator(scratch_ + "doc")) {
            const std::string name = e.path().filename().string();
            const char* kind = name.find("xkfxjj") != std::string::npos   ? "xkfxjj.docx"
                               : name.find("bkpyjj") != std::string::npos ? "bkpyjj.docx"
                                                                          : "xkjj.docx";
            fs::copy_file(model_ + "/" + kind, e.path(), fs::copy_options::overwrite_existing);
        }
    }

    // The narratives of the template of `t`, by name.
    std::vector<std::string> documents(const App& t) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(scratch_ + "doc"))
            if (e.path().filename().string().rfind(t.tablepre(), 0) == 0)
                out.push_back(e.path().filename().string());
        return out;
    }

    const std::string& scratch() const { return scratch_; }
    const App& templateOf(const std::string& sqlbm) const { return templates_.at(sqlbm); }

    // Adds the applications [from, to) of `apps`: each template's rows under the new key, and
    // its narratives made from the model's documents.
    void add(const std::vector<App>& apps, std::size_t from, std::size_t to) {
        // The unit's tables live in the work folder: the copies are made there, template files
        // linked in for the time it takes.
        std::vector<std::string> linked;
        for (const auto& [sqlbm, t] : templates_)
            for (const auto& e : fs::directory_iterator(scratch_))
                if (e.is_regular_file() && e.path().filename().string().rfind(t.tablepre(), 0) == 0) {
                    const std::string to = work_ + e.path().filename().string();
                    if (!fs::exists(to)) {
                        fs::create_hard_link(e.path(), to);
                        linked.push_back(to);
                    }
                }
        sql::Database unit;
        unit.open(work_);
        unit.setTimeLimit(std::chrono::milliseconds(0));
        unit.execute("set null off");
        for (std::size_t i = from; i < to; ++i) {
            const App& a = apps[i];
            const App& t = templates_.at(a.sqlbm);
            unit.begin();
            for (const std::string& table : tables_) {
                auto src = dbf::Table::open(work_ + t.tablepre() + table + ".dbf");
                std::string cols, values;
                for (const dbf::Field& f : src->fields()) {
                    if (f.system) continue;
                    const std::string name = text::lower(f.name);
                    cols += (cols.empty() ? "" : ",") + f.name;
                    values += values.empty() ? "" : ",";
                    if (name == "xxdm") values += sql::quote(a.xxdm);
                    else if (name == "yjxkm") values += sql::quote(a.yjxkm);
                    else if (name == "ejxkm") values += sql::quote(a.ejxkm);
                    else if (name == "sqlbm") values += sql::quote(a.sqlbm);
                    else values += f.name;
                }
                unit.execute("insert into " + kUnitPrefix + table + " (" + cols + ") select " +
                             values + " from " + t.tablepre() + table);
            }
            unit.commit();
            narratives(t, a);
        }
        unit.close();
        for (const auto& f : linked)
            fs::remove(f);
    }

private:
    void narratives(const App& t, const App& a) {
        for (const std::string& name : documents(t)) {
            const std::string to = work_ + "doc/" + a.tablepre() + name.substr(t.tablepre().size());
            if (!fs::exists(to)) fs::create_hard_link(scratch_ + "doc/" + name, to);
        }
    }

    std::string root_, model_, work_, scratch_;
    std::vector<std::string> tables_;
    std::map<std::string, App> templates_;
};

double clockOf(const std::string& transcript, const std::string& label) {
    std::ifstream in(transcript);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag, l;
        double s = 0;
        if (words >> tag >> l >> s && tag == "CLOCK" && l == label) return s;
    }
    return -1;
}

struct Figures {
    std::size_t n = 0;
    Run check, sheet, list, import;
    double open = 0;
};

std::string ratio(double a, double base) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2fx", a / base);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::cerr << "usage: scale_bench PELCHECK PELDOC PELRUN PELPKG MODELDB INI [PELUNIT]\n";
        return 2;
    }
    const std::string pelcheck = fs::absolute(argv[1]), peldoc = fs::absolute(argv[2]);
    const std::string pelrun = fs::absolute(argv[3]), pelpkg = fs::absolute(argv[4]);
    const std::string modeldir = fs::absolute(argv[5]), ini = fs::absolute(argv[6]);
    const std::string pelunit = argc > 7 && fs::exists(argv[7]) ? fs::absolute(argv[7]).string() : "";
    std::vector<std::size_t> sizes;
    {
        std::stringstream list(std::getenv("SCALE_SIZES") ? std::getenv("SCALE_SIZES") : "1,100,1000");
        for (std::string s; std::getline(list, s, ',');)
            sizes.push_back(static_cast<std::size_t>(std::stoul(s)));
    }
    const int checks = std::getenv("SCALE_CHECKS") ? std::atoi(std::getenv("SCALE_CHECKS")) : 200;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::string root = (fs::temp_directory_path() / "scale_bench-XXXXXX").string();
    root = ::mkdtemp(root.data());
    for (const char* d : {"binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb",
                          "zxworkdb", "downloaddb", "dwdown", "unzipfile", "zipfile", "backup",
                          "sys", "pic"})
        fs::create_directories(root + "/" + d);
    fs::copy_file(pelrun, root + "/binfile/pelrun");
    if (!pelunit.empty()) fs::copy_file(pelunit, root + "/binfile/pelunit");
    for (const auto& e : fs::directory_iterator(modeldir))
        if (e.is_regular_file())
            fs::copy_file(e.path(), root + "/modeldb/" + e.path().filename().string());
    fs::copy_file(ini, root + "/ravelmark.ini");
    const std::string model = root + "/modeldb";
    const std::string work = root + "/dwworkdb";

    const std::vector<App> apps = applications(model, sizes.back());
    const App& measured = apps.front();
    UnitTables unit(root, model);

    // The measured application's discipline package, for the import.
    const std::string packages = root + "/packages";
    fs::create_directories(packages);
    {
        const App& t = unit.templateOf(measured.sqlbm);
        std::vector<std::string> pack = {pelpkg, "pack", packages, unit.scratch(), t.tablepre(),
                                         t.tablepre() + "20091231", "--install", root};
        const std::vector<std::string> docs = unit.documents(t);
        if (!docs.empty()) pack.push_back("--docs");
        pack.insert(pack.end(), docs.begin(), docs.end());
        if (run(pack).status != 0) std::cerr << "note: the package could not be made\n";
    }
    std::string package;
    for (const auto& e : fs::directory_iterator(packages))
        package = e.path().string();

    const std::vector<std::string> check = {pelcheck, "--model", model, "--work", work,
                                            "--xmbh", kXmbh, "--xxdm", measured.xxdm,
                                            "--yjxkm", measured.yjxkm, "--ejxkm", measured.ejxkm,
                                            "--sqlbm", measured.sqlbm, "--unit"};
    const std::vector<std::string> sheet = {peldoc, "sheet", root, kLogin, measured.sqlbm,
                                            measured.yjxkm, measured.ejxkm};
    const std::string scenario = root + "/open.scn";
    std::ofstream(scenario) << "login " << kLogin << "\nclock login\nopen " << measured.sqlbm
                            << " " << measured.yjxkm << "\nclock open\nclick btExit\n";

    std::vector<Figures> figures;
    std::size_t have = 0;
    for (std::size_t n : sizes) {
        unit.add(apps, have, n);
        have = n;
        // Tables written a moment ago are read without an index (their times may not yet tell
        // one write from the next); those of a unit are older than that.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        Figures f;
        f.n = n;
        f.check = best(check, 3, 1);
        f.sheet = best(sheet, 3, 1);
        f.open = 1e9;
        for (int i = 0; i < 3; ++i) {
            const std::string out = root + "/transcript.txt";
            Run r = run({root + "/binfile/pelrun", "--scenario", scenario}, out, root);
            const double s = clockOf(out, "open");
            if (r.status != 0 || s < 0) {
                std::cerr << "pelrun --scenario failed (" << r.status << "); its transcript:\n"
                          << std::ifstream(out).rdbuf();
                return 1;
            }
            f.open = std::min(f.open, s);
        }
        if (!pelunit.empty()) {
            const std::string bin = root + "/binfile/pelunit";
            f.list = best({bin, "list", root, kLogin});
            f.import = best({bin, "import", root, kLogin, "--overwrite", package});
        }
        figures.push_back(f);
        std::fprintf(stderr, "N = %zu measured\n", n);
    }

    // The check again and again on one folder holding one application.
    double first = 0, last = 0;
    if (checks > 0) {
        const std::string one = root + "/one";
        fs::create_directories(one + "/doc");
        const App& t = unit.templateOf("10");
        sampleapp::copytables(model, one, t.tablepre());
        for (const auto& e : fs::directory_iterator(unit.scratch()))
            if (e.path().filename().string().rfind(t.tablepre(), 0) == 0)
                fs::copy_file(e.path(), one + "/" + e.path().filename().string(),
                              fs::copy_options::overwrite_existing);
        const std::vector<std::string> own = {pelcheck, "--model", model, "--work", one,
                                              "--xmbh", kXmbh, "--xxdm", t.xxdm,
                                              "--yjxkm", t.yjxkm, "--ejxkm", t.ejxkm,
                                              "--sqlbm", t.sqlbm};
        first = best(own, 5, 1).seconds;
        for (int i = 5; i < checks - 5; ++i)
            run(own);
        last = best(own, 5, 1).seconds;
    }

    const Figures& base = figures.front();
    std::printf("| measurement |");
    for (const Figures& f : figures)
        std::printf(" N = %zu |", f.n);
    for (std::size_t i = 1; i < figures.size(); ++i)
        std::printf(" N = %zu / N = %zu |", figures[i].n, base.n);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < 2 * figures.size() - 1; ++i)
        std::printf("---|");
    std::printf("\n");
    auto row = [&](const char* what, auto get, const char* unitText) {
        std::printf("| %s |", what);
        for (const Figures& f : figures)
            std::printf(unitText, get(f));
        for (std::size_t i = 1; i < figures.size(); ++i)
            std::printf(" %s |", ratio(get(figures[i]), get(base)).c_str());
        std::printf("\n");
    };
    row("pelcheck --unit, one application", [](const Figures& f) { return f.check.seconds; },
        " %.3f s |");
    row("bytes read by that check", [](const Figures& f) {
        return static_cast<double>(f.check.bytesRead) / (1024 * 1024); }, " %.1f MiB |");
    row("peldoc sheet, one application", [](const Figures& f) { return f.sheet.seconds; },
        " %.3f s |");
    row("the form opening it (pelrun --scenario)", [](const Figures& f) { return f.open; },
        " %.3f s |");
    if (!pelunit.empty()) {
        row("pelunit list", [](const Figures& f) { return f.list.seconds; }, " %.3f s |");
        row("pelunit import --overwrite of one package",
            [](const Figures& f) { return f.import.seconds; }, " %.3f s |");
    } else {
        std::printf("\n(no pelunit beside the programs: the unit list and the import of one "
                    "package are not measured)\n");
    }
    if (checks > 0)
        std::printf("\nThe check of one application, run %d times on one folder: %.3f s at the "
                    "start, %.3f s at the end (%.2fx).\n",
                    checks, first, last, last / first);
    if (!std::getenv("SCALE_KEEP")) fs::remove_all(root);
    return 0;
}
