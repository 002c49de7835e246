/*
 * Implements the data module that the rest of the program reaches through dm(): one registered
 * Tdbmodule holds the open data sources, the file and table lists, and the settings read at
 * start-up. DataModuleCreate reads the settings file and registry values, opens the seven
 * directory-based sources, fills the lists through buildlists and creates the document
 * directories. The table routines then rely on those lists: prepretable copies code and temp
 * tables out of the model directory, and refreshstalelayout probes a unit's tables against the
 * model and rebuilds them through refreshtableset. refreshtableset copies the model files under a
 * "new" prefix, moves the project's rows across and swaps the files in under a journal.
 * createnewrec inserts the blank rows that the rules table in the model source asks for.
 */
#include "common/udbmodel.h"

#include "common/stagedswap.h"
#include "common/tablefilelist.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <unistd.h>

namespace {

// The instance dm() returns. setdbmodule sets it, and the destructor clears it only while it still
// points at the object being destroyed.
Tdbmodule* g_module = nullptr;

using tablefilelist::kTableFiles;

// Temp table files that prepretable copies, unprefixed, from the model directory into the work
// directories (through temptablelist).
const char* const kTempTables[] = {"temp_xsxx.dbf",
                                   "temp_sctszf.dbf",
                                   "temp_tcfxx.dbf",
                                   "temp_dwdr.dbf",
                                   "temp_dwhz.dbf",
                                   "temp_xkshdr.dbf",
                                   "temp_xkshdr1.dbf",
                                   "temp_xkhz.dbf",
                                   "temp_xxtj.dbf",
                                   "temp_checkxx.dbf",
                                   "temp_check.dbf",
                                   "temp_checkdt.dbf",
                                   "temp_cfccaction.dbf",
                                   "temp_xxdr.dbf",
                                   "temp_checkm.dbf",
                                   "temp_checky.dbf",
                                   "temp_importerr.dbf",
                                   "temp_lhxx.dbf",
                                   "temp_sh_yqsb.dbf",
                                   "temp_XM_SH_XKFX_KYXM.DBF",
                                   "temp_XM_SH_KXYJ_ZZZL.DBF",
                                   "temp_XM_SH_RCPY_JXCG.DBF",
                                   "temp_XM_SH_RCPY_XSDBCG.DBF",
                                   "temp_XM_SH_XKFX_DTRKYXM.DBF",
                                   "temp_XM_SH_XSJL_JXBG.DBF",
                                   "temp_XM_SH_XSJL_JLXM.DBF",
                                   "temp_xm_sh_xkfx_dtrcg.dbf",
                                   "temp_xm_sh_xkfx_fblw.dbf",
                                   "temp_xm_sh_GZTJ_YQSB.dbf"};

// Code tables that prepretable copies together with the temp tables (through codetablelist).
const char* const kCodeTables[] = {
    "DM_BZJCDM.DBF",  "DM_XKML.DBF",    "DM_ZSXKML.dbf", "XM_GG_BH.DBF", "XM_GG_CPFW.DBF",
    "xm_gg_jlsd.dbf", "xm_XK_TJSJ.dbf", "XM_GG_LB.DBF",  "XX_DW.DBF",    "xm_xk_check.dbf",
    "xm_gg_dwxg.DBF", "xm_gg_bbh.DBF",  "xm_xk_ccpz.DBF"};

} // namespace

// Only stores the pointer and takes no ownership. A later call replaces an earlier registration.
void setdbmodule(Tdbmodule* module) {
    g_module = module;
}

// Throws std::logic_error both before any module is registered and after the registered one has
// been destroyed.
Tdbmodule& dm() {
    if (!g_module) throw std::logic_error("the data module has not been created");
    return *g_module;
}

Tdbmodule::Tdbmodule() = default;
Tdbmodule::~Tdbmodule() {
    if (g_module == this) g_module = nullptr;
}

// The column is upper-cased before the search, so "zyjszwx" finds the "ZYJSZWX" entry that
// buildlists puts in importcodemap. A missing key returns an empty string, the same as an empty
// mapped value.
std::string Tdbmodule::lookup(const std::unordered_map<std::string, std::string>& map,
                              const std::string& column) {
    auto it = map.find(text::upper(column));
    return it == map.end() ? std::string() : it->second;
}

std::vector<std::string> Tdbmodule::tablefilenames() {
    return {std::begin(kTableFiles), std::end(kTableFiles)};
}

// Rebuilds every list from scratch, so calling it again gives the same state. Each entry ending in
// ".dbf" (any case) loses those four characters and gets ":tablepre" in front, so
// "xm_sh_dwxkhz.dbf" becomes ":tableprexm_sh_dwxkhz". Files without that ending are still copied
// and swapped by refreshtableset, but no rows are moved for them.
void Tdbmodule::buildlists() {
    tablefilelist.assign(std::begin(kTableFiles), std::end(kTableFiles));
    extrafilelist.clear();
    tableprelist.clear();
    for (const auto& f : tablefilelist) {
        if (text::iendsWith(f, ".dbf"))
            tableprelist.push_back(":tablepre" + f.substr(0, f.size() - 4));
    }
    dtrtables = {"XM_SH_XKFX_DTRCG", "XM_SH_XKFX_DTRKC", "XM_SH_XKFX_DTRKYXM", "XM_SH_XKFX_DTRXS"};
    fxtables = {"XM_SH_XKFX_FXDTR", "XM_SH_XKFX_FBLW", "XM_SH_XKFX_KYXM"};
    exportcodemap = {{"XMLYM", "DM_XMLY"}, {"ZJCWM", "DM_ZJLB"}, {"ZYJSZWM", "DM_ZYJSZW"}};
    importcodemap = {{"ZYJSZWX", "DM_ZYJSZW"}};
    importcolumnmap = {{"ZYJSZWX", "ZYJSZW"}};
    doclist = {"XKJJ.rtf"};
    temptablelist.assign(std::begin(kTempTables), std::end(kTempTables));
    codetablelist.assign(std::begin(kCodeTables), std::end(kCodeTables));
    ccpzlist = {"xm_xk_ccpz.dbf"};
    unitsummarylist = {"xm_sh_dwxkhz"};
    emptyrowkeys = {"XH", "XMBH", "EJXKM", "XXDM", "YJXKM", "DTRNM", "FXNM", "SQLBM", "PZBM"};
    // The literal is not in order, since XH comes first. After sorting it reads DTRNM, EJXKM,
    // FXNM, PZBM, SQLBM, XH, XMBH, XXDM, YJXKM.
    std::sort(emptyrowkeys.begin(), emptyrowkeys.end());
}

namespace {

// [database] timelimit: seconds one statement may run before the engine stops it (0: none).
std::chrono::milliseconds statementtimelimit() {
    std::string text;
    // A missing setting silently gives the engine default. Only a value that is present but cannot
    // be parsed is logged.
    if (!readsetting("database", "timelimit", text)) return sql::Database::kDefaultTimeLimit;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // This rejects empty text, trailing characters such as "30s", negative values, NaN (a
    // comparison with NaN is false) and anything over a day.
    if (end == text.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
        writelog("[database] timelimit is not a number of seconds: " + text);
        return sql::Database::kDefaultTimeLimit;
    }
    // Fractions are truncated toward zero: "2.5" gives 2500 ms, while "0.0004" gives 0 ms, which
    // means no limit.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

} // namespace

// Opens one directory source and, when a query is given, runs "set null off" on it. An open error
// is shown to the user and reported as false.
bool Tdbmodule::opendatabase(sql::Database& db, sql::Query* q, const std::string& dsn,
                             const std::string& sub) {
    std::string dir = getFullPath(sub);
    // createodbcdsn runs for every source. The terminaterequested flag only keeps onterminate from
    // firing more than once. The directory is opened even after a termination request.
    if (!createodbcdsn(dsn, dir) && !terminaterequested) {
        terminaterequested = true;
        if (onterminate) onterminate();
    }
    try {
        db.open(dir);
        db.setTimeLimit(statementtimelimit());
        if (q) {
            q->close();
            q->setSql("set null off");
            q->execSql();
        }
        return true;
    } catch (const std::exception& e) {
        ui::showException(e.what());
        return false;
    }
}

// Settings are read before any source is opened. The first source that fails to open stops the
// loop, so later sources stay closed, buildlists does not run and the earlier sources remain open.
bool Tdbmodule::DataModuleCreate() {
    LoginSession.iszsdw = false;
    unitsession = {};
    if (!readsetting("center", "docpassword", docpassword))
        writelog("docpassword missing from " + settingsfilepath());

    // Without the registry value, the host falls back to [center] defaulthost and then to
    // "localhost".
    if (!readregvalue("HTTPADDRESS", centerhost)) {
        writelog("服务器域名或IP错误，本采集系统不能连接服务器!");
        if (!readsetting("center", "defaulthost", centerhost)) centerhost = "localhost";
    }
    if (!readregvalue("HTTPSOCKET", centerport)) {
        writelog("服务器服务端口错误，本采集系统不能连接服务器!");
        centerport = "80";
    }
    if (!readregvalue("WORDEDIT", wordedit)) wordedit = "1";
    // This defaults to centerhost after that host's own fallbacks have been applied.
    if (!readsetting("center", "publichost", centerwebsite)) centerwebsite = centerhost;
    // The result is ignored, so contacttelephone keeps its previous value when the key is missing.
    readsetting("center", "telephone", contacttelephone);

    std::string skin = fsx::resolvePath(getFullPath("/modeldb/") + "myskin1.mskn");
    // An empty string means no skin file: the path is missing or is not a regular file.
    skinfile = fsx::isRegularFile(skin) ? skin : std::string();

    struct Source {
        const char* sub;
        const char* dsn;
        sql::Database* db;
        sql::Query* q;
    };
    // ssworkdb has no query, so "set null off" is not run for that source.
    const Source sources[] = {
        {"/downloaddb/", "downdbdsn", &dbdown, &qdown},
        {"/xkworkdb/", "xkworkdbdsn", &dbxkwork, &qxkwork},
        {"/modeldb/", "modeldbdsn", &DbModel, &qModel},
        {"/dwworkdb/", "dwworkdbdsn", &dbdwwork, &qdwwork},
        {"/ssworkdb/", "ssworkdbdsn", &dbsswork, nullptr},
        {"/zxworkdb/", "zxworkdbdsn", &dbzxwork, &qzxwork},
        {"/unzipfile/", "inputdsn", &dbinput, &qinput},
    };
    for (const auto& s : sources) {
        if (!opendatabase(*s.db, s.q, s.dsn, s.sub)) return false;
    }

    buildlists();

    // Creates the doc directory under each of the two work directories. A failure is shown to the
    // user and fails start-up.
    for (const char* sub : {"/dwworkdb/", "/xkworkdb/"}) {
        std::string doc = getFullPath(sub) + "doc";
        if (!fsx::makeDirs(doc)) {
            ui::showException("I/O error: cannot create directory " + doc);
            return false;
        }
    }
    return true;
}

// ---- working tables -----------------------------------------------------------------------

void Tdbmodule::prepretable(const std::string& yhlx, const std::string& dwtablepre) {
    // yhlx "1" fills four directories. "2" fills six directories and adds the unit's check tables.
    // "3" fills only xkworkdb. Any other value copies nothing, and copy results are not checked.
    const std::string model = getFullPath("/modeldb/");
    // Copies the code and temp tables from the model directory without a prefix.
    auto fill = [&](const char* sub) {
        std::string dir = getFullPath(sub);
        copytablefiles("", model, dir, codetablelist);
        copytablefiles("", model, dir, temptablelist);
    };
    if (yhlx == "1") {
        for (const char* sub : {"/xkworkdb/", "/dwworkdb/", "/ssworkdb/", "/unzipfile/"})
            fill(sub);
    } else if (yhlx == "2") {
        fill("/xkworkdb/");
        fill("/dwworkdb/");
        const std::string dw = getFullPath("/dwworkdb/");
        // With dwtablepre "u1_", for example, the file looked for is the dwworkdb path followed by
        // "u1_temp_checkdw.dbf".
        for (const char* name : {"temp_checkdw.dbf", "temp_checkdtdw.dbf"}) {
            // The unit's check results survive a login.
            if (!fsx::exists(dw + dwtablepre + name))
                copytablefiles(dwtablepre, model, dw, {name});
        }
        for (const char* sub : {"/dwdown/", "/unzipfile/", "/downloaddb/"})
            fill(sub);
    } else if (yhlx == "3") {
        fill("/xkworkdb/");
    }
}

bool Tdbmodule::checktablefiles(const std::string& prefix, const std::string& dir,
                                std::vector<std::string>& missing) const {
    // The list is cleared first and holds unprefixed names. A name that appears in both lists is
    // reported twice.
    missing.clear();
    for (const auto* list : {&tablefilelist, &extrafilelist}) {
        for (const auto& name : *list) {
            if (!fsx::exists(dir + prefix + name)) missing.push_back(name);
        }
    }
    return missing.empty();
}

bool Tdbmodule::checkunittablefiles(const std::string& prefix, const std::string& dir,
                                    std::vector<std::string>& missing) {
    // The boolean is dropped because emptiness is tested again after the ccpz files are added to
    // the same list.
    checktablefiles(prefix, dir, missing);
    for (const auto& name : ccpzlist) {
        if (!fsx::exists(dir + prefix + name)) missing.push_back(name);
    }
    return missing.empty();
}

namespace {

// Declared width of `column` in the (empty) result of `sql`.
int columnSize(sql::Query& q, const std::string& sql, const std::string& column) {
    // "where 1=2" returns no rows, so only the layout is read. Unlike opens, this lets exceptions
    // reach the caller.
    q.close();
    q.setSql(sql);
    q.params().clear();
    q.open();
    int size = q.fieldByName(column).size();
    q.close();
    return size;
}

// True when `sql` can be opened (the probed column exists).
bool opens(sql::Query& q, const std::string& sql) {
    // Any exception counts as "cannot open", and the query is closed before returning false.
    try {
        q.close();
        q.setSql(sql);
        q.params().clear();
        q.open();
        q.close();
        return true;
    } catch (const std::exception&) {
        q.close();
        return false;
    }
}

// A failing close is logged and swallowed so that the two flags are still reset.
void resetQuery(sql::Query& q) {
    try {
        q.close();
    } catch (...) {
        logfailure("close " + q.name());
    }
    q.setCachedUpdates(false);
    q.setRequestLive(false);
}

} // namespace

// The unit set uses the dwworkdb source and directory. Its main query is qdwwork and it has no
// other queries.
Tdbmodule::TTableSet Tdbmodule::unittableset(const TLoginSession& login) {
    TTableSet set;
    set.db = &dbdwwork;
    set.dir = getFullPath("/dwworkdb/");
    set.pre = login.dwtablepre;
    set.xmbh = login.xmbh;
    set.main = &qdwwork;
    set.others = {};
    return set;
}

// The journal is recovered before any leftovers are deleted, so parked files are moved back before
// the .refresh-old mask can remove them.
void Tdbmodule::recovertablesetrefresh(const TTableSet& set) {
    const std::string& pre = set.pre;
    const std::string& dir = set.dir;
    // A swap interrupted by a crash is undone: every parked old file goes back.
    if (recoverstagedswap(dir + pre + "refresh.journal", dir))
        writelog("模板表替换未完成，已恢复：" + dir);
    // Without a journal the swap had completed: leftovers are parked old files and staged
    // new ones.
    deletemaskfiles(dir, pre + "*.refresh-old");
    // Removes the staged copies, which carry "new" in front of the set prefix.
    deleteexistingfiles("new" + pre, dir, tablefilelist);
}

// Built once on first call and shared afterwards. bysize entries compare column widths against the
// model, and the other entries fire when the column cannot be selected.
const std::vector<Tdbmodule::LayoutProbe>& Tdbmodule::layoutprobes() {
    // The marker lines support staff know from the log of a refresh, before and after probes.
    static const std::vector<LayoutProbe> probes = {
        {"XM_SH_JBQK_ZDXK", "mc", true, nullptr, nullptr},
        {"xm_sh_dwxkhz", "jss", false, "befor dwxkhz open", "after size"},
        {"xm_sh_gztj_yqsb", "sbms", true, nullptr, nullptr},
        {"xm_sh_kxyj_hjqd", "hjdj", false, "befor gzdw open", "after size"},
        {"XM_SH_RCPY_JXCG", "zrs", false, "befor gzdw open", "after size"},
        {"XM_SH_RCPY_XSDBCG", "zwcx", false, "befor gzdw open", nullptr},
        {"XM_SH_GZTJ_DGDZQK", "ZLMC", true, nullptr, "after size"},
    };
    return probes;
}

bool Tdbmodule::refreshstalelayout(const TTableSet& set, sql::Query& probe, sql::Query& source,
                                   sql::Query& target, bool widthbymodel, bool withfirstprobe) {
    const std::string& pre = set.pre;
    // Any interrupted earlier swap is settled before the probes read the unit's files.
    recovertablesetrefresh(set);
    probe.close();
    probe.setSql("set null off");
    probe.params().clear();
    probe.execSql();
    bool first = true;
    for (const LayoutProbe& p : layoutprobes()) {
        // Only the first entry, the XM_SH_JBQK_ZDXK width probe, is affected by withfirstprobe.
        const bool skip = first && !withfirstprobe;
        first = false;
        if (skip) continue;
        if (p.before) logdebug(p.before);
        const std::string column = p.column;
        bool fires;
        // Example: if the unit's column is declared 40 wide and the model's column 60, the widths
        // differ and the refresh fires. The model side is read through qModel without the prefix.
        if (p.bysize) {
            fires = columnSize(probe, "select " + column + " from " + pre + p.table + " where 1=2",
                               column) !=
                    columnSize(qModel, "select " + column + " from " + p.table + " where 1=2",
                               column);
        } else {
            fires = !opens(probe, "select " + column + " from " + pre + p.table + " where 1=2");
            if (fires) logdebug("begin 摸班");
        }
        // Each probe that fires runs its own full refresh, so several may run in one call. The
        // first failing refresh stops the remaining probes.
        if (fires) {
            logevent("表结构更新：" + pre + p.table + "." + column);
            // After a width probe the unit's tables are copied by the model's columns; every
            // other refresh copies by the set's own columns.
            if (!refreshtableset(set, source, target, p.bysize && widthbymodel)) return false;
        }
        if (p.after) logdebug(p.after);
    }
    return true;
}

bool Tdbmodule::updatedwmodel(const TLoginSession& login, sql::Query& source, sql::Query& target,
                              bool withfirstprobe) {
    const TTableSet set = unittableset(login);
    // The unit set is probed with qdwwork and with model widths for width probes.
    if (!refreshstalelayout(set, qdwwork, source, target, true, withfirstprobe)) return false;
    const std::string binfile = getFullPath("/binfile/");
    // The change of working directory is skipped when the refresh fails. Its own failure is only
    // logged.
    if (::chdir(binfile.c_str()) != 0) writelog("chdir " + binfile + " failed");
    return true;
}

bool Tdbmodule::refreshtableset(const TTableSet& set, sql::Query& source, sql::Query& target,
                                bool variantA) {
    const std::string& pre = set.pre;
    const std::string newpre = "new" + pre;
    const std::string& dir = set.dir;
    const std::string model = getFullPath("/modeldb/");
    // In variantA rows go into the caller's target query. Otherwise they go into the set's main
    // query.
    sql::Query& into = variantA ? target : *set.main;

    // Both lists take part in copying, staging cleanup and the swap.
    std::vector<std::string> files = tablefilelist;
    files.insert(files.end(), extrafilelist.begin(), extrafilelist.end());

    // Resets both queries and deletes every staged file, so the live tables stay untouched on any
    // early exit.
    auto dropStaged = [&] {
        resetQuery(into);
        resetQuery(source);
        deleteexistingfiles(newpre, dir, files);
    };

    if (!copytablefiles(newpre, model, dir, files)) {
        writelog("模板表复制失败：" + model);
        dropStaged();
        return false;
    }

    into.close();
    source.close();
    // Both queries buffer their edits, and nothing is written until applyUpdates runs.
    into.setCachedUpdates(true);
    into.setRequestLive(true);
    source.setCachedUpdates(true);
    source.setRequestLive(true);

    for (const auto& tpl : tableprelist) {
        try {
            into.close();
            // With pre "u1_", the template ":tablepreXM_SH_RCPY_JXCG" reads from
            // "newu1_XM_SH_RCPY_JXCG" here and from "u1_XM_SH_RCPY_JXCG" for the source.
            into.setSql("select * from " + replacestr(tpl, ":tablepre", newpre));
            into.open();
            source.close();
            source.setSql("select * from " + replacestr(tpl, ":tablepre", pre) + " where " +
                          " xmbh=:xmbh");
            source.params().clear();
            // Only the rows of the set's project (xmbh) are carried into the new tables.
            source.setParam("xmbh", sql::Value{set.xmbh});
            source.open();
        } catch (...) {
            dropStaged();
            throw;
        }
        // Copying uses the target's column count only in variantA, so the check applies there and
        // only when there are rows.
        if (variantA && !source.isEmpty() && into.fieldCount() > source.fieldCount()) {
            // Copying by the target's count needs a source column that is not there: the
            // caller's error, as any unguarded one.
            dropStaged();
            throw sql::Error("Field index out of range: " + replacestr(tpl, ":tablepre", pre));
        }
        bool copied = true;
        try {
            // Values are copied by position, not by name, so the new layout must keep the old
            // column order for the columns it shares.
            for (source.first(); !source.eof(); source.next()) {
                into.append();
                int n = variantA ? into.fieldCount() : source.fieldCount();
                for (int i = 0; i < n; ++i)
                    into.field(i).setValue(source.field(i).value());
                into.post();
            }
            into.applyUpdates();
        } catch (const sql::Error& e) {
            writelog(tpl + " " + e.what());
            copied = false;
        } catch (const dbf::Error& e) {
            writelog(tpl + " " + e.what());
            copied = false;
        } catch (...) {
            dropStaged();
            throw;
        }
        if (!copied) {
            dropStaged();
            if (!variantA) ui::port().inform(tpl);
            return false;
        }
    }

    // Every query and the source are closed so that no table file is held open while the files are
    // moved.
    resetQuery(into);
    resetQuery(source);
    set.main->close();
    for (sql::Query* q : set.others)
        q->close();
    set.db->close();

    // Swap: old -> parked, new -> old name, for every file, journaled (common/stagedswap.h),
    // so that a crash in between is rolled back at the next refresh (recovertablesetrefresh)
    // and a failure here is undone at once.
    std::vector<StagedMove> plan;
    // A live file that does not exist yet gets no parked name, so the staged file is only moved
    // into place.
    for (const auto& name : files) {
        StagedMove e;
        e.live = fsx::resolvePath(dir + pre + name);
        e.staged = fsx::resolvePath(dir + newpre + name);
        if (fsx::exists(e.live)) e.parked = e.live + ".refresh-old";
        plan.push_back(std::move(e));
    }
    const bool ok = swapstagedfiles(dir + pre + "refresh.journal", plan);
    if (!ok) {
        deleteexistingfiles(newpre, dir, files);
        writelog("模板表替换失败：" + dir);
    }

    // The source is reopened, and "set null off" reapplied, whether the swap succeeded or not.
    set.db->open(dir);
    set.main->close();
    set.main->setSql("set null off");
    set.main->execSql();
    return ok;
}

// For each table file, reads the rules in xm_sh_xt_shjls that match the key's sqlbm, the table
// name and jlxzfs=1, ordered by jllbxh. Each rule then inserts zxjls blank rows into the prefixed
// table named by its ywbm.
void Tdbmodule::createnewrec(const std::vector<std::string>& files, const AppKey& key,
                            const std::string& tablepre) {
    struct Rule {
        std::string ywbm, jllb, jllbzd, jlxhzd, jllbxhzd;
        long long jllbxh = 0;
        long long zxjls = 0;
    };
    for (const auto& file : files) {
        // The extension test is case-insensitive, so "XM_SH_JXCG.dbf" and ".DBF" both pass.
        if (file.size() < 4 || text::upper(file.substr(file.size() - 3)) != "DBF") continue;
        if (text::upper(file).find("XM_SH_XSDW_XKFX") != std::string::npos) continue;
        const std::string table = text::upper(file.substr(0, file.size() - 4));

        std::vector<Rule> rules;
        qModel.close();
        qModel.setSql("select * from xm_sh_xt_shjls where sqlbm=:sqlbm  and jlxzfs=1 and "
                      "ywbm=:ywbm order by jllbxh");
        qModel.params().clear();
        qModel.setParam("sqlbm", sql::Value{key.sqlbm});
        qModel.setParam("ywbm", sql::Value{table});
        qModel.open();
        for (qModel.first(); !qModel.eof(); qModel.next()) {
            // Null columns read as empty, and other values are trimmed, so an empty column name
            // means the rule does not set it.
            auto text = [&](const char* col) {
                sql::Field& f = qModel.fieldByName(col);
                return f.isNull() ? std::string() : text::trim(f.asString());
            };
            Rule r;
            r.ywbm = text("ywbm");
            r.jllb = text("jllb");
            r.jllbzd = text("jllbzd");
            r.jlxhzd = text("jlxhzd");
            r.jllbxhzd = text("jllbxhzd");
            r.jllbxh = qModel.fieldByName("jllbxh").asInteger();
            r.zxjls = qModel.fieldByName("zxjls").asInteger();
            rules.push_back(std::move(r));
        }
        qModel.close();

        // Shared by all rules of one file, so numbering runs on from one rule to the next.
        long long counter = 0;
        for (const auto& r : rules) {
            std::string columns = "xmbh,xxdm,yjxkm,ejxkm,sqlbm,";
            std::string values = ":xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm,";
            for (const std::string* col : {&r.jllbzd, &r.jlxhzd, &r.jllbxhzd}) {
                if (!col->empty()) {
                    columns += *col + ",";
                    values += ":" + *col + ",";
                }
            }
            // Drops the trailing comma. The five fixed columns mean the lists are never empty.
            columns.pop_back();
            values.pop_back();
            const std::string insert = "insert into " + tablepre + r.ywbm +
                                       " (" + columns + ") values (" + values + ")";
            for (long long j = 0; j < r.zxjls; ++j) {
                try {
                    qxkwork.close();
                    qxkwork.setSql(insert);
                    qxkwork.params().clear();
                    qxkwork.setParam("xmbh", sql::Value{key.xmbh});
                    qxkwork.setParam("xxdm", sql::Value{key.xxdm});
                    qxkwork.setParam("yjxkm", sql::Value{key.yjxkm});
                    qxkwork.setParam("ejxkm", sql::Value{key.ejxkm});
                    qxkwork.setParam("sqlbm", sql::Value{key.sqlbm});
                    if (!r.jllbzd.empty()) qxkwork.setParam(r.jllbzd, sql::Value{r.jllb});
                    if (!r.jlxhzd.empty()) {
                        // Without a category column, each rule numbers from 1. Example: rules with
                        // zxjls 2 and 3 give 1,2 and then 1,2,3 without jllbzd, but 1,2 and then
                        // 3,4,5 with it.
                        std::int64_t seq = r.jllbzd.empty() ? j + 1 : counter + 1;
                        qxkwork.setParam(r.jlxhzd, sql::Value{seq});
                    }
                    if (!r.jllbxhzd.empty())
                        qxkwork.setParam(r.jllbxhzd, sql::Value{std::int64_t{r.jllbxh}});
                    qxkwork.execSql();
                } catch (const std::exception& e) {
                    writelog("保存方向顺序：" + r.ywbm + "错误");
                    writelog(e.what());
                }
                ++counter;
            }
        }
    }
}
