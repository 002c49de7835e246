// Benchmark of the unit's overview report, measured in one run: `pelunit report` writing the
// doctoral and the master's report as PDF for 60 rows each, against LibreOffice converting a
// workbook of the same rows to PDF (what a unit's staff would otherwise do). Both run as
// processes, best of the rounds, alternating. Prints a Markdown table.
// Usage: unitreport_bench MODELDB PELUNIT
#include "client/flows/check/checkresult.h"
#include "common/session.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "processtiming.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using benchtiming::Timing;
using benchtiming::timed;
constexpr int kRounds = 5;
constexpr int kRows = 60;


} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: unitreport_bench MODELDB PELUNIT\n");
        return 1;
    }
    const std::string model = std::string(argv[1]) + "/";
    const std::string pelunit = argv[2];
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "unitreport_bench: LibreOffice (soffice) is not installed\n");
        return 1;
    }
    char tmpl[] = "/tmp/ravel_unitreport_bench_XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    for (const char* d : {"binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb",
                          "zxworkdb", "downloaddb", "dwdown", "unzipfile", "zipfile", "backup"})
        fs::create_directories(root + "/" + d);
    for (const auto& e : fs::directory_iterator(model))
        fs::copy_file(e.path(), root + "/modeldb/" + e.path().filename().string());
    std::ofstream(root + "/ravelmark.ini") << "[center]\ndocpassword=K731586209dmqh\n";
    const std::string login = "'SH2009;1;10001'";
    // The unit's tables are made by the first login.
    timed("'" + pelunit + "' list '" + root + "' " + login);

    // 60 doctoral and 60 master's rows, and the same rows as a workbook.
    std::vector<std::vector<std::string>> rows;
    setprogramdir(root + "/binfile/");
    {
        Tdbmodule module;
        setdbmodule(&module);
        if (!module.DataModuleCreate()) return 1;
        for (const char* sqlbm : {"10", "20"}) {
            for (int i = 0; i < kRows; ++i) {
                char code[8];
                std::snprintf(code, sizeof code, "%04d", 101 + i);
                const std::string n = std::to_string(10 + i);
                module.dbdwwork.execute(
                    "insert into SH2009_10001_xm_sh_dwxkhz (xmbh,xxdm,yjxkm,ejxkm,sqlbm,jss,bss,"
                    "kyjf,zxkyjf,sbkyjls,sbbxws,sssxws) values ('SH2009','10001','" +
                    std::string(code) + "','000000','" + sqlbm + "'," + n + "," + n + "," + n +
                    "," + n + "," + n + "," + n + "," + n + ")");
                rows.push_back({sqlbm, "学科" + std::string(code), code, n, n, n, n, n, n, n});
            }
        }
        setdbmodule(nullptr);
    }
    const std::string xlsx = root + "/汇总表.xlsx";
    if (!check::gridtoexcel({"类别", "名称", "代码", "教授数", "博士数", "科研经费（万元）",
                             "纵向科研经费（万元）", "省部级以上科研奖励数", "授博士学位数",
                             "授硕士学位数"},
                            rows, xlsx))
        return 1;

    const std::string ours = "'" + pelunit + "' report '" + root + "' " + login + " '" + root + "/out'";
    const std::string peer = "soffice -env:UserInstallation=file://" + root +
                             "/lo --headless --convert-to pdf --outdir '" + root + "/office' '" + xlsx + "'";
    timed(peer); // LibreOffice's first start sets its profile up
    Timing a, b;
    for (int i = 0; i < kRounds; ++i) {
        a.best(timed(ours));
        b.best(timed(peer));
    }
    std::printf("The unit's overview reports of %d doctoral and %d master's rows\n\n", kRows, kRows);
    std::printf("| measurement | pelunit report (two PDFs) | LibreOffice converting a workbook of the rows | ratio |\n"
                "|---|---|---|---|\n");
    std::printf("| time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, a.wall, b.wall, a.wall / b.wall);
    std::printf("| CPU time (best of %d) | %.3f s | %.3f s | %.2fx |\n", kRounds, a.cpu, b.cpu, a.cpu / b.cpu);
    fs::remove_all(root);
    return 0;
}
