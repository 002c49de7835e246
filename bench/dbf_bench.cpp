// Benchmark of the SQL engine over table files, measured in one run against peers:
//   - a native SQLite table holding the same rows (same statements, same process);
//   - Debian's python3-dbf doing the same work on the same file (bench/python_peer.py);
//   - dbfsql, the shell tool, timed as a whole process like the python peer.
// Every time is CPU time (best of several runs), which a machine shared with other work
// disturbs far less than wall time.
// Prints a Markdown table of ratios. Usage: dbf_bench [rows] [dbfsql path] [python peer script]
#include "dbf/dbf.h"
#include "sql/engine.h"
#include "sql/query.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The CPU time this process spends in f, best of `repeat`: on a machine shared with other work
// its wall time mostly measures the wait for a core.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const std::function<void()>& f, int repeat = 7) {
    double best = 1e100;
    for (int i = 0; i < repeat; ++i) {
        const double t0 = cpuSeconds();
        f();
        best = std::min(best, cpuSeconds() - t0);
    }
    return best;
}

const char* kUnits[] = {"10001", "10003", "10055", "10284", "10335", "80000", "90002", "10486"};
const char* kNames[] = {"北京大学", "清华大学", "南开大学",     "南京大学",
                        "浙江大学", "研究生院", "国防科技大学", "武汉大学"};

const char* kScan = "select xh,mc,jf from big where xxdm='10284' and jf>500";
const char* kGroup = "select xxdm,count(*),sum(jf),max(mc) from big group by xxdm";

void buildTable(const std::string& dir, int rows) {
    dbf::Table::create(dir + "/big.dbf", {{"XMBH", dbf::FieldType::Character, 20, 0},
                                          {"XXDM", dbf::FieldType::Character, 5, 0},
                                          {"XH", dbf::FieldType::Numeric, 8, 0},
                                          {"MC", dbf::FieldType::Character, 100, 0},
                                          {"JF", dbf::FieldType::Numeric, 10, 2}});
    sql::Database db;
    db.open(dir);
    db.begin();
    sql::Params p;
    for (int i = 0; i < rows; ++i) {
        p.set("xmbh", std::string("SH2009"));
        p.set("xxdm", std::string(kUnits[i % 8]));
        p.set("xh", static_cast<std::int64_t>(i + 1));
        p.set("mc", std::string(kNames[(i / 8) % 8]) + " 项目 " + std::to_string(i));
        p.set("jf", (i % 1000) + 0.25);
        db.execute("insert into big (xmbh,xxdm,xh,mc,jf) values (:xmbh,:xxdm,:xh,:mc,:jf)", p);
    }
    db.commit();
}

long long countRows(sql::Database& db, const char* text) {
    sql::Statement st(db, text, {});
    long long n = 0;
    while (st.step())
        ++n;
    return n;
}

// The same rows in an ordinary SQLite table, queried with the same (translated) statements.
sqlite3* nativeCopy(sql::Database& db) {
    sqlite3* n = nullptr;
    sqlite3_open(":memory:", &n);
    sqlite3_exec(n, "create table big(xmbh text, xxdm text, xh integer, mc text, jf real);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(n, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(n, "insert into big values (?,?,?,?,?)", -1, &ins, nullptr);
    sql::Statement st(db, "select xmbh,xxdm,xh,mc,jf from big", {});
    while (st.step()) {
        for (int i = 0; i < 5; ++i) {
            sql::Value v = st.value(i);
            if (auto* s = std::get_if<std::string>(&v))
                sqlite3_bind_text(ins, i + 1, s->c_str(), -1, SQLITE_TRANSIENT);
            else if (auto* x = std::get_if<std::int64_t>(&v))
                sqlite3_bind_int64(ins, i + 1, *x);
            else if (auto* d = std::get_if<double>(&v))
                sqlite3_bind_double(ins, i + 1, *d);
        }
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(n, "commit", nullptr, nullptr, nullptr);
    return n;
}

long long countNative(sqlite3* n, const char* text) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(n, text, -1, &st, nullptr);
    long long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            sqlite3_column_text(st, i);
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

// Runs a command, returns wall seconds and the child's peak resident memory in KiB.
std::pair<double, long> runCommand(const std::string& cmd) {
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (rc != 0) std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return {s, ru.ru_maxrss};
}

// The CPU time (user and system) of the processes a command runs, best of `repeat`.
double bestCommand(const std::string& cmd, int repeat = 3) {
    auto childCpu = [] {
        rusage ru{};
        getrusage(RUSAGE_CHILDREN, &ru);
        return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    };
    double best = 1e100;
    for (int i = 0; i < repeat; ++i) {
        const double before = childCpu();
        runCommand(cmd);
        best = std::min(best, childCpu() - before);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string dbfsql = argc > 2 ? argv[2] : "";
    std::string peer = argc > 3 ? argv[3] : "";
    std::string dir = (std::filesystem::temp_directory_path() / "dbf-bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    double tAppend = seconds([&] { buildTable(dir, rows); }, 1);
    sql::Database db;
    db.open(dir);
    sqlite3* native = nativeCopy(db);

    long long scanRows = countRows(db, kScan);
    double tScan = seconds([&] { countRows(db, kScan); });
    double tGroup = seconds([&] { countRows(db, kGroup); });
    std::string scanNative = "select xh,mc,jf from big where xxdm='10284' and jf>500";
    std::string groupNative = "select xxdm,count(*),sum(jf),max(mc) from big group by xxdm";
    double nScan = seconds([&] { countNative(native, scanNative.c_str()); });
    double nGroup = seconds([&] { countNative(native, groupNative.c_str()); });
    sqlite3_close(native);

    // 1 000 cached edits applied in one go.
    sql::Query q(&db);
    q.setSql("select * from big where xxdm='10001'");
    q.setRequestLive(true);
    q.setCachedUpdates(true);
    q.open();
    int edits = 0;
    for (q.first(); !q.eof() && edits < 1000; q.next(), ++edits) {
        q.edit();
        q.fieldByName("JF").setAsFloat(1.5);
        q.post();
    }
    double tApply = seconds([&] { q.applyUpdates(); }, 1);

    std::printf("| measurement (%d rows) | ours | peer | ratio |\n|---|---|---|---|\n", rows);
    std::printf(
        "| filtered scan (%lld rows out), in process | %.4f s | native SQLite %.4f s | %.2fx |\n",
        scanRows, tScan, nScan, tScan / nScan);
    std::printf("| GROUP BY, in process | %.4f s | native SQLite %.4f s | %.2fx |\n", tGroup,
                nGroup, tGroup / nGroup);
    if (!dbfsql.empty() && !peer.empty()) {
        std::string q1 = dbfsql + " " + dir + " \"" + kScan + "\" > /dev/null";
        std::string q2 = dbfsql + " " + dir + " \"" + kGroup + "\" > /dev/null";
        std::string p1 = "/usr/bin/python3 " + peer + " " + dir + "/big.dbf scan > /dev/null";
        std::string p2 = "/usr/bin/python3 " + peer + " " + dir + "/big.dbf group > /dev/null";
        double d1 = bestCommand(q1), d2 = bestCommand(q2);
        double py1 = bestCommand(p1, 2), py2 = bestCommand(p2, 2);
        std::printf("| filtered scan, dbfsql vs python3-dbf | %.3f s | %.3f s | %.0fx faster |\n",
                    d1, py1, py1 / d1);
        std::printf("| GROUP BY, dbfsql vs python3-dbf | %.3f s | %.3f s | %.0fx faster |\n", d2,
                    py2, py2 / d2);
        // Memory: a statement returning one row over the whole table and over a tenth of it.
        std::string small = dir + "-small";
        std::filesystem::create_directories(small);
        buildTable(small, rows / 10);
        long rssSmall = 0, rssBig = 0;
        {
            pid_t pid = fork();
            if (pid == 0) {
                execl(dbfsql.c_str(), "dbfsql", small.c_str(), "select count(*) from big", nullptr);
                _exit(127);
            }
            int status;
            rusage ru{};
            wait4(pid, &status, 0, &ru);
            rssSmall = ru.ru_maxrss;
            pid = fork();
            if (pid == 0) {
                execl(dbfsql.c_str(), "dbfsql", dir.c_str(), "select count(*) from big", nullptr);
                _exit(127);
            }
            wait4(pid, &status, 0, &ru);
            rssBig = ru.ru_maxrss;
        }
        std::printf(
            "| peak memory of a count(*) over %d vs %d rows | %ld KiB | %ld KiB | %.2fx |\n", rows,
            rows / 10, rssBig, rssSmall, static_cast<double>(rssBig) / rssSmall);
        std::filesystem::remove_all(small);
    }
    std::printf("| appending %d rows through SQL (one transaction) | %.3f s | | |\n", rows,
                tAppend);
    std::printf("| applying %d cached edits | %.4f s | | |\n", edits, tApply);
    if (!std::getenv("DBF_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
