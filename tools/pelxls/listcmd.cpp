// pelxls template | check | import: the import templates and the import of the application
// form's lists, on any table set, without a window, a settings file or the center.
#include "tools/pelxls/listcmd.h"

#include "client/flows/form/apptables.h"
#include "client/flows/form/excelimport.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/database.h"
#include "sql/query.h"
#include "text/textutil.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

namespace {

// Exit codes as main.cpp documents them: 0 no problems, 1 problems found, 2 refused or cannot run.
constexpr int kNone = 0, kProblems = 1, kRefused = 2;

const char* kUsage =
    "usage: pelxls template --model DIR --sqlbm X (--grid VIEW OUT.xlsx | --all OUTDIR)\n"
    "       pelxls check|import --model DIR --work DIR --xmbh X --xxdm X --yjxkm X --ejxkm X\n"
    "              --sqlbm X --grid VIEW [--fxnm N] [--dtrnm N] [--unit] [--sheet NAME] FILE\n";

struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    bool unit = false;
    bool all = false;
    std::string error;

    // Uses the map's operator[], so reading an option that was never given inserts it and yields
    // an empty string; an empty value and an absent option are therefore treated alike as missing.
    const std::string& operator[](const std::string& name) { return values[name]; }
};

// --unit and --all are flags; any other "--name" must be in kValued and takes the next argument as
// its value, even one starting with "--". A repeated option keeps its last value, and the first
// error stops parsing, e.g. a trailing "--grid" gives "--grid needs a value".
Options parse(const std::vector<std::string>& args) {
    static const char* kValued[] = {"model", "work", "xmbh", "xxdm", "yjxkm", "ejxkm", "sqlbm",
                                    "grid", "fxnm", "dtrnm", "sheet"};
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--unit") {
            o.unit = true;
        } else if (a == "--all") {
            o.all = true;
        } else if (a.rfind("--", 0) == 0) {
            const std::string name = a.substr(2);
            if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
                o.error = "unknown argument " + a;
            } else if (i + 1 >= args.size()) {
                o.error = a + " needs a value";
            } else {
                o.values[name] = args[++i];
            }
        } else {
            o.positional.push_back(a);
        }
        if (!o.error.empty()) break;
    }
    return o;
}

int usage(const std::string& why) {
    std::cerr << "pelxls: " << why << "\n" << kUsage;
    return kRefused;
}

// The window's message on standard error, its line breaks written "\r".
int refused(const std::string& message) {
    std::string line;
    // Each CR and LF becomes a backslash plus a letter, so "a\r\nb" prints as one line holding a,
    // \r, \n, b.
    for (const char c : message) {
        if (c == '\r') line += "\\r";
        else if (c == '\n') line += "\\n";
        else line += c;
    }
    std::cerr << line << "\n";
    return kRefused;
}

bool plaincode(const std::string& s) {
    // Non-empty and made only of characters std::isalnum accepts; spaces, dots, dashes and
    // separators fail.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::optional<long long> number(const std::string& s) {
    // Digits only, 1 to 12 of them, so std::stoll cannot overflow; "007" gives 7, while "" and
    // "-1" give nullopt.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) || s.size() > 12)
        return std::nullopt;
    return std::stoll(s);
}

// The view must name a known, importable grid, and the category's layout must have a page for it;
// otherwise why explains and nullptr is returned.
const form::GridDesc* importgrid(const std::string& view, const form::FormLayout& layout, std::string& why) {
    const form::GridDesc* g = form::findgrid(view);
    if (!g || !form::importable(view)) {
        why = "no list to import into is shown by the grid " + view;
        return nullptr;
    }
    if (!form::importpage(view, layout)) {
        why = "category " + layout.sqlbm + " has no list " + view;
        return nullptr;
    }
    return g;
}

} // namespace

// Exactly one positional: an output file with --grid, or an output folder with --all; the equality
// test refuses both or neither. With --all every importable grid on the layout gets a template
// named by templatename. The first failed write refuses, leaving earlier files in place. Each
// written path goes to standard output, and templates are built with no rows.
int templatecommand(const std::vector<std::string>& args) {
    Options o = parse(args);
    if (!o.error.empty()) return usage(o.error);
    if (o["model"].empty() || o["sqlbm"].empty()) return usage("--model and --sqlbm are needed");
    if (form::categoryflag(o["sqlbm"]) == 0) return usage("--sqlbm must be one of 10, 11, 20, 21");
    if (o.positional.size() != 1 || o.all == !o["grid"].empty())
        return usage("either --grid VIEW OUT.xlsx or --all OUTDIR");
    sql::Database model("DbModel");
    try {
        model.open(o["model"]);
    } catch (const std::exception& e) {
        return refused(e.what());
    }
    const form::FormLayout layout = form::getlayout(o["sqlbm"]);
    const form::ListSources sources = form::loadlistsources(model);
    std::vector<std::pair<const form::GridDesc*, std::string>> targets; // grid, file
    if (o.all) {
        for (const form::GridDesc& g : form::formgrids())
            if (form::importable(g.view) && form::importpage(g.view, layout)) targets.emplace_back(&g, "");
    } else {
        std::string why;
        const form::GridDesc* g = importgrid(o["grid"], layout, why);
        if (!g) return usage(why);
        targets.emplace_back(g, o.positional[0]);
    }
    for (auto& [grid, file] : targets) {
        const form::ImportList list = form::importlistof(*grid, layout, model, sources, {}, today());
        if (file.empty()) file = fsx::join(o.positional[0], form::templatename(list));
        std::string error;
        if (!form::writetemplate(list, file, error)) return refused(file + ": " + error);
        std::cout << file << "\n";
    }
    return kNone;
}

// Order matters: arguments are validated, the grid and its table resolved, both connections
// opened, the table set ensured, the existing rows queried, the import list built from them, the
// workbook checked, and only with apply are rows written and the error list rewritten.
int listcommand(const std::vector<std::string>& args, bool apply) {
    Options o = parse(args);
    if (!o.error.empty()) return usage(o.error);
    for (const char* name : {"model", "work", "xmbh", "xxdm", "yjxkm", "ejxkm", "sqlbm", "grid"})
        if (o[name].empty()) return usage(std::string("--") + name + " is missing");
    if (o.positional.size() != 1) return usage("one workbook FILE");
    for (const char* name : {"xmbh", "xxdm", "yjxkm", "ejxkm", "sqlbm"})
        if (!plaincode(o[name])) return usage(std::string("--") + name + " may hold letters and digits only");
    if (form::categoryflag(o["sqlbm"]) == 0) return usage("--sqlbm must be one of 10, 11, 20, 21");
    const form::FormLayout layout = form::getlayout(o["sqlbm"]);
    std::string why;
    const form::GridDesc* grid = importgrid(o["grid"], layout, why);
    if (!grid) return usage(why);
    const form::TableInfo* table = form::tableinfo(grid->table);
    std::optional<long long> fxnm, dtrnm;
    // A list owned by a direction needs --fxnm and one owned by a person needs --dtrnm, each a
    // number of at most 12 digits; the value also narrows the query below.
    if (table->owner == form::Owner::Direction && !(fxnm = number(o["fxnm"])))
        return usage("--fxnm N names the direction of this list");
    if (table->owner == form::Owner::Person && !(dtrnm = number(o["dtrnm"])))
        return usage("--dtrnm N names the leader of this list");

    // Joining with an empty part gives folder paths onto which table file names are appended
    // directly, as in the .dbf test below.
    const std::string modeldir = fsx::join(o["model"], "");
    const std::string workdir = fsx::join(o["work"], "");
    std::error_code ec;
    if (!std::filesystem::is_directory(modeldir, ec)) return refused("no model folder " + modeldir);
    if (!std::filesystem::is_directory(workdir, ec)) return refused("no work folder " + workdir);

    TLoginSession session;
    session.xmbh = o["xmbh"];
    session.xxdm = session.logincode = o["xxdm"];
    // yhlx is "2" with --unit and "3" otherwise; the table prefix and key are then derived from
    // the session and application.
    session.yhlx = o.unit ? "2" : "3";
    TCurrentApplication app;
    app.xxdm = o["xxdm"];
    app.yjxkm = o["yjxkm"];
    app.ejxkm = o["ejxkm"];
    app.sqlbm = o["sqlbm"];
    app.tablepre = form::tableprefix(session, app);
    const form::AppKey key = form::applicationkey(session, app);

    // The data module's two connections, as the form uses them.
    Tdbmodule module;
    // --unit selects the unit connection, otherwise the subject connection; only that one and
    // DbModel are opened.
    sql::Database& work = o.unit ? module.dbdwwork : module.dbxkwork;
    try {
        module.DbModel.open(modeldir);
        work.open(workdir);
        work.execute("set null off");
    } catch (const std::exception& e) {
        return refused(e.what());
    }
    module.tablefilelist = Tdbmodule::tablefilenames();
    std::vector<std::string> missing;
    // When tables are missing, --unit refuses, a check goes on without them, and an import copies
    // them from the model, deleting partial copies on failure, then creates the key's new records.
    if (!module.checktablefiles(app.tablepre, workdir, missing)) {
        if (o.unit) return refused("the unit's tables are missing in " + workdir + " (" + app.tablepre + missing.front() + ")");
        if (apply) {
            // a missing table set is made as the form makes it
            if (!copytablefiles(app.tablepre, modeldir, workdir, missing)) {
                deleteexistingfiles(app.tablepre, workdir, missing);
                return refused("the application's tables could not be made in " + workdir);
            }
            module.createnewrec(missing, key, app.tablepre);
        }
    }

    // The list's rows; a check without the table set reads the model's empty table for the
    // columns' types and widths.
    const bool present = fsx::exists(workdir + app.tablepre + grid->table + ".dbf");
    sql::Query q(present ? &work : &module.DbModel);
    try {
        // Live, cached updates keep the rows applyimport adds inside q until applyUpdates writes
        // them, so applyUpdates must follow applyimport.
        q.setRequestLive(true);
        q.setCachedUpdates(true);
        // The statement is select * from the table where the key condition holds, with "and
        // fxnm=:fxnm" and "and dtrnm=:dtrnm" added only when given; parameters are bound after
        // setSql.
        std::string sql = "select * from " + (present ? app.tablepre : std::string()) + grid->table + " where " +
                          form::keywhere();
        if (fxnm) sql += " and fxnm=:fxnm";
        if (dtrnm) sql += " and dtrnm=:dtrnm";
        q.setSql(sql);
        form::bindkey(q, key);
        if (fxnm) q.setParam("fxnm", sql::Value{std::int64_t{*fxnm}});
        if (dtrnm) q.setParam("dtrnm", sql::Value{std::int64_t{*dtrnm}});
        q.open();
    } catch (const std::exception& e) {
        return refused(e.what());
    }
    const form::RowList rows = form::rowlist(q, *table, key, fxnm, dtrnm);
    const form::ListSources sources = form::loadlistsources(module.DbModel);
    const form::ImportList list = form::importlistof(*grid, layout, module.DbModel, sources, rows, today());
    // A negative maxrecords means no limit; e.g. a limit of 5 with 5 rows already present refuses
    // the file with kListFull before it is read.
    if (list.maxrecords >= 0 && q.recordCount() >= list.maxrecords) return refused(form::kListFull);

    const form::ImportCheck check = form::checkimportfile(list, o.positional[0], o["sheet"]);
    // A non-empty refusal rejects the whole file before anything is written.
    if (!check.refusal.empty()) return refused(check.refusal);
    // Data changes only on import with at least one accepted row; a failure in either step is
    // reported as nothing imported.
    if (apply && !check.rows.empty()) {
        std::string error;
        if (!form::applyimport(list, check, error)) return refused("nothing was imported: " + error);
        try {
            q.applyUpdates();
        } catch (const std::exception& e) {
            return refused(std::string("nothing was imported: ") + e.what());
        }
    }
    // On every import, even with no rows, the error list is cleared and rewritten; a failure here
    // is only a warning and leaves the exit code unchanged.
    if (apply && (!form::clearimporterrors(work, workdir, modeldir) || !form::writeimporterrors(work, check.problems)))
        std::cerr << "pelxls: the error list temp_importerr could not be written\n";

    // The problems go to standard output under a fixed header and the counts to standard error;
    // any problem gives exit 1 even when rows were imported.
    std::string out = "XH\tSHEET\tROW\tCOLUMN\tCAPTION\tVALUE\tREASON\n";
    for (const form::ImportProblem& p : check.problems)
        out += form::problemline(p) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::cerr << "rows " << check.rows.size() << " ok " << check.rowsok << " problems " << check.rowswithproblems
              << "\n";
    return check.problems.empty() ? kNone : kProblems;
}
