// pelcheck: checks one application's tables with the client's check engine, without a window,
// a settings file or the center.
//
//   pelcheck --model DIR --work DIR --xmbh X --xxdm X --yjxkm X --ejxkm X --sqlbm X
//            [--unit] [--zdyq] [--xlsx FILE]
//
// The tables are WORK/{xmbh}_{xxdm}_{xkm}_{sqlbm}_NAME (with --unit the unit's set
// WORK/{xmbh}_{xxdm}_NAME), the narratives WORK/doc. The findings stay in WORK/temp_check.dbf
// and are printed as dbfsql prints rows. Exit status 0 passed, 1 findings, 2 could not check.
// WORK is recovered first (common/stagedswap.h): a journal a crash left there is rolled back.
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "client/flows/check/checkengine.h"
#include "client/flows/check/checkresult.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

namespace {

constexpr int kPassed = 0, kFindings = 1, kCannotCheck = 2;

int usage(const std::string& why) {
    std::cerr << "pelcheck: " << why << "\n"
              << "usage: pelcheck --model DIR --work DIR --xmbh X --xxdm X --yjxkm X --ejxkm X "
                 "--sqlbm X [--unit] [--zdyq] [--xlsx FILE]\n";
    return kCannotCheck;
}

int cannot(const std::string& why) {
    std::cerr << "pelcheck: " << why << "\n";
    return kCannotCheck;
}

void escaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
}

void print(const std::vector<check::CheckResultRow>& rows) {
    std::string out = "XH\tSFTG\tCWLX\tJCXM\tYJXKM\tEJXKM\tSQLBM\tSQLB\n";
    for (const auto& r : rows) {
        out += std::to_string(r.xh);
        for (const std::string* v : {&r.sftg, &r.cwlx, &r.jcxm, &r.yjxkm, &r.ejxkm, &r.sqlbm,
                                     &r.sqlb}) {
            out += '\t';
            escaped(out, *v);
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Diagnostics go to stderr, and to the installation's log when the program lies in binfile.
void logline(const std::string& line) {
    std::cerr << "pelcheck: " << line << "\n";
    if (text::iendsWith(programdir(), "/binfile/")) writelog(line);
}

} // namespace

int main(int argc, char** argv) {
    FileInUseLock inuse("/proc/self/exe"); // the updater waits until it ends
    std::map<std::string, std::string> opt;
    bool unit = false, zdyq = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--unit") {
            unit = true;
        } else if (a == "--zdyq") {
            zdyq = true;
        } else if (a == "--model" || a == "--work" || a == "--xmbh" || a == "--xxdm" ||
                   a == "--yjxkm" || a == "--ejxkm" || a == "--sqlbm" || a == "--xlsx") {
            if (i + 1 >= argc) return usage(a + " needs a value");
            opt[a.substr(2)] = argv[++i];
        } else {
            return usage("unknown argument " + a);
        }
    }
    for (const char* name : {"model", "work", "xmbh", "xxdm", "yjxkm", "ejxkm", "sqlbm"})
        if (opt[name].empty()) return usage(std::string("--") + name + " is missing");

    check::CheckKey key{opt["xmbh"], opt["xxdm"], opt["yjxkm"], opt["ejxkm"], opt["sqlbm"]};
    if (!check::isvalidsqlbm(key.sqlbm))
        return cannot("--sqlbm must be one of 10, 11, 20, 21, not " + key.sqlbm);
    for (const std::string* code : {&key.xmbh, &key.xxdm, &key.yjxkm, &key.ejxkm})
        for (char c : *code)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return cannot("a code may hold letters and digits only: " + *code);
    const std::string modeldir = opt["model"];
    const std::string workdir = opt["work"];
    std::error_code ec;
    if (!std::filesystem::is_directory(modeldir, ec)) return cannot("no model folder " + modeldir);
    if (!std::filesystem::is_directory(workdir, ec)) return cannot("no work folder " + workdir);
    // A replacement of the table set that a crash interrupted is rolled back first.
    if (const FolderRecovery r = recoverworkfolder(workdir); !r.ok) return cannot(r.problem);
    const std::string prefix = unit ? key.xmbh + "_" + key.xxdm + "_" : key.tablepre();

    std::string reason;
    if (!check::preparecheckwork(modeldir, workdir, prefix, unit, zdyq, reason))
        return cannot(reason);

    sql::Database model("DbModel"), work("dbwork");
    try {
        model.open(modeldir);
        work.open(workdir);
        work.execute("set null off");
    } catch (const std::exception& e) {
        return cannot(e.what());
    }

    check::CheckSetup setup;
    setup.model = &model;
    setup.work = &work;
    setup.key = key;
    setup.prefix = prefix;
    setup.docdir = fsx::join(workdir, "doc");
    setup.unitmode = unit;
    setup.log = logline;
    check::CheckEngine engine(setup);

    std::vector<check::CheckResultRow> rows;
    try {
        bool passed;
        if (zdyq) {
            work.execute("delete from temp_check");
            int xh = 1;
            passed = engine.checkxkzdyq(xh);
        } else {
            passed = engine.checkxkxx();
        }
        if (!engine.state().fatal.empty()) return cannot(engine.state().fatal);
        sql::Query q(&work);
        if (zdyq || !passed) check::setchecksqlb(q);
        if (unit && !zdyq && !passed) {
            std::string xkmc = key.xkm();
            try {
                sql::Query mq(&model);
                bool second = key.sqlbm == "11" || key.sqlbm == "21";
                getxkmc(mq, second ? "2" : "1", key.xkm(), key.xxdm, xkmc);
            } catch (const std::exception&) {
                // the code stands for its name
            }
            check::recordunitcheckstate(work, prefix, key, xkmc, check::sqlbname(key.sqlbm));
        }
        rows = check::readcheckresults(work);
    } catch (const std::exception& e) {
        return cannot(e.what());
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.xh < b.xh; });
    print(rows);
    if (!opt["xlsx"].empty() && !check::savecheckresultsto(rows, opt["xlsx"]))
        return cannot("the findings could not be saved to " + opt["xlsx"]);
    return rows.empty() ? kPassed : kFindings;
}
