/*
 * Tests Tdbmodule, the data module that reads the settings at startup, opens the model, unit and
 * working databases, and holds the lists of table files. It also copies code and temporary tables
 * by user level, refreshes a unit's table set whose layout lags the model, and seeds initial rows
 * from rule records. The model is synthetic: fieldsOf and createTableSet build each listed table
 * from a Layout, so the same code yields either the current model or an older unit layout. The
 * DataModule fixture resets the global LoginSession and CurrentApplication before each test.
 * createAndStart builds the model from a throwaway module's lists and only then starts the module
 * under test. Refresh tests compare directory snapshots and row contents around updatedwmodel.
 */
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "installation.h"

#include "sql/query.h"
#include "text/gbk.h"
#include "text/textutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace testing_install;
namespace fs = std::filesystem;
using dbf::FieldSpec;
using dbf::FieldType;

namespace {

const std::string kXmbh = "2009";
const std::string kUnit = "10001";
// The unit table prefix, "2009_10001_".
const std::string kPre = kXmbh + "_" + kUnit + "_";

// Layout knobs of the application tables: the current model, or an older unit layout.
struct Layout {
    // Whether the summary table has its jss column; false mimics an older unit layout.
    bool dwxkhzHasJss = true;
    // Width of the mc column of the key-discipline table; 10 mimics a narrower old column.
    int zdxkMcWidth = 100;
    // Width of zrs in the academic-meeting table. 2 cannot hold the 12345 seeded by the refresh
    // tests, which forces a failed copy.
    int xshyZrsWidth = 6;
};

// Each table gets the six key columns, then extras chosen by its upper-cased name. A memo column
// nr is added when the list holds a matching .fpt, and jss comes last for the summary table.
std::vector<FieldSpec> fieldsOf(const std::string& table, const Layout& layout, bool withMemo) {
    std::vector<FieldSpec> f = {
        {"xmbh", FieldType::Character, 20, 0}, {"xxdm", FieldType::Character, 5, 0},
        {"yjxkm", FieldType::Character, 4, 0}, {"ejxkm", FieldType::Character, 6, 0},
        {"sqlbm", FieldType::Character, 2, 0}, {"xh", FieldType::Numeric, 6, 0}};
    const std::string t = text::upper(table);
    auto add = [&](FieldSpec s) { f.push_back(std::move(s)); };
    if (t == "XM_SH_JBQK_ZDXK") add({"mc", FieldType::Character, layout.zdxkMcWidth, 0});
    if (t == "XM_SH_GZTJ_YQSB") add({"sbms", FieldType::Character, 200, 0});
    if (t == "XM_SH_KXYJ_HJQD") add({"hjdj", FieldType::Character, 120, 0});
    if (t == "XM_SH_RCPY_JXCG") add({"zrs", FieldType::Numeric, 4, 0});
    if (t == "XM_SH_RCPY_XSDBCG") add({"zwcx", FieldType::Character, 20, 0});
    if (t == "XM_SH_GZTJ_DGDZQK") add({"ZLMC", FieldType::Character, 100, 0});
    if (t == "XM_SH_XSJL_XSHY") add({"zrs", FieldType::Numeric, layout.xshyZrsWidth, 0});
    if (t == "XM_SH_XSDW_NLJG") add({"zyjszw", FieldType::Character, 6, 0});
    if (t == "XM_SH_KXYJ_HJQK") {
        add({"hjjb", FieldType::Character, 20, 0});
        add({"hjjbxh", FieldType::Numeric, 3, 0});
    }
    if (withMemo) add({"nr", FieldType::Memo, 4, 0});
    if (t == "XM_SH_DWXKHZ" && layout.dwxkhzHasJss) add({"jss", FieldType::Numeric, 6, 0});
    return f;
}

// Creates every table of the table-file list as dir + prefix + name.
void createTableSet(const Tdbmodule& m, const std::string& dir, const std::string& prefix,
                    const Layout& layout) {
    // These are the upper-cased base names that have an .fpt entry in the list; they decide which
    // tables get the memo column.
    std::set<std::string> memo;
    for (const auto& name : m.tablefilelist) {
        if (text::upper(name).ends_with(".FPT"))
            memo.insert(text::upper(name.substr(0, name.size() - 4)));
    }
    for (const auto& name : m.tablefilelist) {
        // Only .dbf entries create tables; the .fpt entries serve only to flag memo columns.
        if (!text::upper(name).ends_with(".DBF")) continue;
        const std::string table = name.substr(0, name.size() - 4);
        dbf::Table::create(dir + prefix + name,
                           fieldsOf(table, layout, memo.count(text::upper(table)) > 0));
    }
}

// The modeldb of a test installation: the application templates, the check-configuration
// table and the record-count rules.
void createModel(const Tdbmodule& m, const std::string& dir, const Layout& layout = {}) {
    // The templates carry no prefix; the check-configuration and rule tables below are not in the
    // table-file list.
    createTableSet(m, dir, "", layout);
    dbf::Table::create(dir + "xm_xk_ccpz.DBF", {{"xmbh", FieldType::Character, 20, 0}});
    dbf::Table::create(dir + "xm_sh_xt_shjls.dbf", {{"sqlbm", FieldType::Character, 2, 0},
                                                    {"ywbm", FieldType::Character, 40, 0},
                                                    {"jlxzfs", FieldType::Numeric, 1, 0},
                                                    {"jllb", FieldType::Character, 20, 0},
                                                    {"jllbzd", FieldType::Character, 10, 0},
                                                    {"jllbxh", FieldType::Numeric, 3, 0},
                                                    {"jllbxhzd", FieldType::Character, 10, 0},
                                                    {"jlxhzd", FieldType::Character, 10, 0},
                                                    {"zxjls", FieldType::Numeric, 3, 0}});
}

// Maps each regular file name to its bytes, so equal snapshots show that no top-level file was
// changed, added or removed.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path().string());
    }
    return files;
}

class DataModule : public ::testing::Test {
protected:
    Installation inst;
    Tdbmodule m;

    // The session globals outlive a test, so they are cleared and set to unit 10001 of project
    // 2009, with user type 2 and the unit prefix.
    void SetUp() override {
        LoginSession = {};
        CurrentApplication = {};
        LoginSession.xmbh = kXmbh;
        LoginSession.xxdm = kUnit;
        LoginSession.yhlx = "2";
        LoginSession.dwtablepre = kPre;
    }

    void createAndStart(const Layout& model = {}) {
        // This module is started only to get its lists, so the model files exist before the real
        // module opens its databases over them.
        Tdbmodule lists; // only for its lists, before the real module opens anything
        lists.DataModuleCreate();
        createModel(lists, inst.dir("modeldb"), model);
        ASSERT_TRUE(m.DataModuleCreate());
        // Messages shown during startup are cleared so assertions see only later ones.
        inst.port.texts.clear();
    }

    std::string log() const { return readFile(inst.dir("binfile") + "log.TXT"); }
    bool logged(const std::string& line) const {
        // The text is searched GBK-encoded and followed by CRLF, so it must end a log line.
        return log().find(gbk::fromUtf8(line) + "\r\n") != std::string::npos;
    }
};

TEST_F(DataModule, StartupReadsSettingsAndBuildsTheLists) {
    // Center host and port come from the brenvik section; the document password, website and
    // telephone come from the center section.
    writeFile(inst.root() + "/ravelmark.ini", "[brenvik]\nHTTPADDRESS=127.0.0.1\nHTTPSOCKET=8731\n"
                                              "[center]\ndocpassword=secret-from-settings\n"
                                              "publichost=www.example.org\ntelephone=123\n");
    writeFile(inst.dir("modeldb") + "MYSKIN1.MSKN", "QWidget { color: black; }");
    // The doc directory is removed to show that startup creates it again.
    fs::remove_all(inst.dir("xkworkdb") + "doc");

    ASSERT_TRUE(m.DataModuleCreate());
    EXPECT_FALSE(m.terminaterequested);
    // With every setting present, startup shows no message; wordedit defaults to "1" when no
    // WORDEDIT key is given.
    EXPECT_TRUE(inst.port.texts.empty());
    EXPECT_EQ(m.centerhost, "127.0.0.1");
    EXPECT_EQ(m.centerport, "8731");
    EXPECT_EQ(m.wordedit, "1");
    EXPECT_EQ(m.docpassword, "secret-from-settings");
    EXPECT_EQ(m.centerwebsite, "www.example.org");
    EXPECT_EQ(m.contacttelephone, "123");
    EXPECT_EQ(m.skinfile, inst.dir("modeldb") + "MYSKIN1.MSKN");
    EXPECT_TRUE(fs::is_directory(inst.dir("xkworkdb") + "doc"));
    EXPECT_TRUE(m.DbModel.isOpen() && m.dbdwwork.isOpen() && m.dbinput.isOpen());
    std::string dsn;
    EXPECT_TRUE(readsetting("datasources", "inputdsn", dsn));
    // Startup registers the inputdsn data source on the unzipfile directory.
    EXPECT_EQ(dsn, inst.dir("unzipfile"));

    EXPECT_EQ(m.tablefilelist.size(), 49u);
    EXPECT_EQ(m.tablefilelist.front(), "XM_SH_GZTJ_DGDZQK.dbf");
    EXPECT_EQ(m.tablefilelist.back(), "XM_SH_GZTJ_YQSB.fpt");
    // tableprelist entries carry the ":tablepre" placeholder before the table name.
    EXPECT_EQ(m.tableprelist.size(), 34u);
    EXPECT_EQ(m.tableprelist.back(), ":tableprexm_sh_dwxkhz");
    EXPECT_EQ(m.temptablelist.size(), 29u);
    EXPECT_EQ(m.codetablelist.size(), 13u);
    EXPECT_TRUE(std::is_sorted(m.emptyrowkeys.begin(), m.emptyrowkeys.end()));
    EXPECT_EQ(Tdbmodule::lookup(m.exportcodemap, "zjcwm"), "DM_ZJLB");
    EXPECT_EQ(Tdbmodule::lookup(m.importcolumnmap, "ZYJSZWX"), "ZYJSZW");
    // lookup returns an empty string for an unknown key.
    EXPECT_EQ(Tdbmodule::lookup(m.importcodemap, "nothing"), "");
}

TEST_F(DataModule, MissingSettingsAreLoggedAndDefaulted) {
    // Without a settings file, both server lines are logged, the port falls back to 80, and no
    // skin or document password is set.
    ASSERT_TRUE(m.DataModuleCreate());
    EXPECT_TRUE(logged("服务器域名或IP错误，本采集系统不能连接服务器!"));
    EXPECT_TRUE(logged("服务器服务端口错误，本采集系统不能连接服务器!"));
    EXPECT_EQ(m.centerport, "80");
    EXPECT_EQ(m.wordedit, "1");
    EXPECT_EQ(m.skinfile, "");
    EXPECT_EQ(m.docpassword, ""); // never built in
}

TEST_F(DataModule, MissingWorkingDirectoryRequestsTermination) {
    // With downloaddb gone, startup fails and requests termination through onterminate exactly
    // once. The first message is the install prompt, and dbxkwork is never opened.
    fs::remove_all(inst.dir("downloaddb"));
    int calls = 0;
    m.onterminate = [&] { ++calls; };
    EXPECT_FALSE(m.DataModuleCreate()); // the connection cannot open either
    EXPECT_TRUE(m.terminaterequested);
    EXPECT_EQ(calls, 1);
    ASSERT_GE(inst.port.texts.size(), 1u);
    EXPECT_EQ(inst.port.texts.front(), "请安装Microsoft Visual Foxpro 6.0");
    EXPECT_FALSE(m.dbxkwork.isOpen()); // the sequence stopped there
}

TEST_F(DataModule, PrepretableCopiesByUserLevel) {
    Tdbmodule lists;
    lists.DataModuleCreate();
    // Each code and temporary table is planted in modeldb with its own name as content, so the
    // copy source can be told apart.
    for (const auto* list : {&lists.codetablelist, &lists.temptablelist})
        for (const auto& name : *list)
            writeFile(inst.dir("modeldb") + name, "fresh " + name);
    writeFile(inst.dir("modeldb") + "temp_checkdw.dbf", "fresh");
    writeFile(inst.dir("modeldb") + "temp_checkdtdw.dbf", "fresh");
    writeFile(inst.dir("dwworkdb") + kPre + "temp_checkdw.dbf", "kept");
    writeFile(inst.dir("xkworkdb") + "xx_dw.dbf", "stale");

    // At level 3 the code tables are copied into xkworkdb, replacing the stale lower-case copy
    // under its existing name, and temp_check is created there but not in dwworkdb.
    lists.prepretable("3", kPre);
    EXPECT_EQ(readFile(inst.dir("xkworkdb") + "xx_dw.dbf"), "fresh XX_DW.DBF");
    EXPECT_TRUE(fs::exists(inst.dir("xkworkdb") + "temp_check.dbf"));
    EXPECT_FALSE(fs::exists(inst.dir("dwworkdb") + "temp_check.dbf"));

    // At level 2 the code tables go into each of the four directories. The prefixed temp_checkdw
    // is kept because it exists, while temp_checkdtdw is copied because it is absent.
    lists.prepretable("2", kPre);
    for (const char* d : {"dwworkdb", "dwdown", "unzipfile", "downloaddb"})
        EXPECT_TRUE(fs::exists(inst.dir(d) + "DM_XKML.DBF")) << d;
    EXPECT_EQ(readFile(inst.dir("dwworkdb") + kPre + "temp_checkdw.dbf"), "kept");
    EXPECT_EQ(readFile(inst.dir("dwworkdb") + kPre + "temp_checkdtdw.dbf"), "fresh");

    // A level not handled here copies nothing into ssworkdb.
    lists.prepretable("9", kPre);
    EXPECT_FALSE(fs::exists(inst.dir("ssworkdb") + "DM_XKML.DBF"));
}

// ---- unit tables ----------------------------------------------------------------------------

TEST_F(DataModule, FirstLoginCreatesTheUnitSetAndNoProbeFires) {
    createAndStart();
    std::vector<std::string> missing;
    // A new unit lacks all 49 listed files plus the check-configuration table, which is reported
    // last.
    EXPECT_FALSE(m.checkunittablefiles(kPre, inst.dir("dwworkdb"), missing));
    EXPECT_EQ(missing.size(), 50u);
    EXPECT_EQ(missing.back(), "xm_xk_ccpz.dbf");
    EXPECT_TRUE(copytablefiles(kPre, inst.dir("modeldb"), inst.dir("dwworkdb"), missing));
    EXPECT_TRUE(m.checkunittablefiles(kPre, inst.dir("dwworkdb"), missing));
    EXPECT_TRUE(missing.empty());

    // The probes' trace is recorded at the debugging level.
    ASSERT_TRUE(writesetting("log", "level", "debug"));
    // updatedwmodel takes two queries on the unit database.
    sql::Query a(&m.dbdwwork), b(&m.dbdwwork);
    EXPECT_TRUE(m.updatedwmodel(LoginSession, a, b));
    // With a current layout, the probe trace is logged but no refresh begins, no staged "new" file
    // appears, and the working directory is binfile.
    EXPECT_FALSE(logged("begin 摸班"));
    EXPECT_TRUE(logged("befor dwxkhz open"));
    for (const auto& e : fs::directory_iterator(inst.dir("dwworkdb")))
        EXPECT_FALSE(e.path().filename().string().starts_with("new")) << e.path();
    EXPECT_EQ(fs::current_path().string() + "/", inst.dir("binfile"));
}

TEST_F(DataModule, ChecktablefilesIgnoresCcpz) {
    createAndStart();
    // Copying under "P_" and checking under "p_" shows that the prefix matches in any case.
    copytablefiles("P_", inst.dir("modeldb"), inst.dir("xkworkdb"), m.tablefilelist);
    std::vector<std::string> missing{"stale"};
    // The stale entry is cleared, and the check-configuration table is not required here, unlike
    // in checkunittablefiles.
    EXPECT_TRUE(m.checktablefiles("P_", inst.dir("xkworkdb"), missing));
    EXPECT_TRUE(missing.empty());
    fs::remove(inst.dir("xkworkdb") + "P_XM_SH_XKJJ.fpt");
    EXPECT_FALSE(m.checktablefiles("p_", inst.dir("xkworkdb"), missing));
    // Missing names are reported without the prefix, in the list's spelling.
    EXPECT_EQ(missing, std::vector<std::string>{"XM_SH_XKJJ.fpt"});
}

class UnitRefresh : public DataModule {
protected:
    // A unit set of an older layout holding rows of this project and of another one.
    void createOldUnit(const Layout& old) {
        // The old set gets the unit prefix, and the check-configuration table is created by hand
        // because it is not in the list.
        createTableSet(m, inst.dir("dwworkdb"), kPre, old);
        dbf::Table::create(inst.dir("dwworkdb") + kPre + "xm_xk_ccpz.dbf",
                           {{"xmbh", FieldType::Character, 20, 0}});
        auto& db = m.dbdwwork;
        // The rows hold a memo text, a discipline name, a summary row with xh 7 and a zrs of
        // 12345; the refresh must carry all of them over.
        db.execute("insert into " + kPre +
                   "XM_SH_XKJJ (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,nr) values "
                   "('2009','10001','0101','000000','10',1,'学科简介正文')");
        db.execute("insert into " + kPre +
                   "XM_SH_JBQK_ZDXK (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,mc) values "
                   "('2009','10001','0101','000000','10',1,'重点学科')");
        db.execute("insert into " + kPre +
                   "xm_sh_dwxkhz (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh) values "
                   "('2009','10001','0101','000000','10',7)");
        db.execute("insert into " + kPre +
                   "XM_SH_XSJL_XSHY (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,zrs) values "
                   "('2009','10001','0101','000000','10',1,12345)");
    }

    // Returns one column of every row of the query, as text.
    std::vector<std::string> column(const std::string& sql, const std::string& col) {
        sql::Query q(&m.dbdwwork);
        q.setSql(sql);
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next())
            out.push_back(q.fieldByName(col).asString());
        return out;
    }
};

TEST_F(UnitRefresh, MissingJssRefreshesAndKeepsTheProjectRows) {
    createAndStart();
    Layout old;
    old.dwxkhzHasJss = false;
    createOldUnit(old);

    sql::Query a(&m.dbdwwork), b(&m.dbdwwork);
    EXPECT_TRUE(m.updatedwmodel(LoginSession, a, b));
    // The event line names the prefixed table and the added column.
    EXPECT_TRUE(logged("表结构更新：" + kPre + "xm_sh_dwxkhz.jss")); // an event, logged by default
    EXPECT_FALSE(logged("begin 摸班"));                              // a debugging line

    // The summary row keeps its xh, and the new jss column can be selected.
    EXPECT_EQ(column("select jss, xh from " + kPre + "xm_sh_dwxkhz", "xh"),
              std::vector<std::string>{"7"});
    EXPECT_EQ(column("select nr from " + kPre + "XM_SH_XKJJ", "nr"),
              std::vector<std::string>{"学科简介正文"});
    EXPECT_EQ(column("select mc from " + kPre + "XM_SH_JBQK_ZDXK", "mc"),
              std::vector<std::string>{"重点学科"});
    std::vector<std::string> missing;
    EXPECT_TRUE(m.checkunittablefiles(kPre, inst.dir("dwworkdb"), missing));
    for (const auto& e : fs::directory_iterator(inst.dir("dwworkdb"))) {
        const std::string name = e.path().filename().string();
        // No staged "new" file or parked "-old" file remains after the swap.
        EXPECT_FALSE(name.starts_with("new") || name.ends_with("-old")) << name;
    }
    // A second login finds the current layout and leaves the tables alone.
    writeFile(inst.dir("binfile") + "log.TXT", "");
    EXPECT_TRUE(m.updatedwmodel(LoginSession, a, b));
    EXPECT_EQ(log().find(gbk::fromUtf8("表结构更新")), std::string::npos);
}

TEST_F(UnitRefresh, WidenedColumnIsCarriedOverByPosition) {
    createAndStart();
    Layout old;
    old.zdxkMcWidth = 10;
    createOldUnit(old);

    sql::Query a(&m.dbdwwork), b(&m.dbdwwork);
    EXPECT_TRUE(m.updatedwmodel(LoginSession, a, b));
    const std::string longName(30, 'x');
    // A 30-character value is stored and read back whole, so mc now has the model's width of 100
    // and not the old 10.
    m.dbdwwork.execute("update " + kPre + "XM_SH_JBQK_ZDXK set mc='" + longName + "'");
    EXPECT_EQ(column("select mc from " + kPre + "XM_SH_JBQK_ZDXK", "mc"),
              std::vector<std::string>{longName});
}

// A crash during the swap of an earlier refresh left one table exchanged and its old file
// parked: the next refresh puts the old file back before it probes.
TEST_F(UnitRefresh, InterruptedSwapIsRolledBack) {
    createAndStart();
    createOldUnit(Layout{});
    // This stages the state of an earlier crash. The live table is renamed to its parked name and
    // junk is written in its place. The journal line holds live, staged and parked paths separated
    // by tabs.
    const std::string live = inst.dir("dwworkdb") + kPre + "XM_SH_XKJJ.dbf";
    const std::string parked = live + ".refresh-old";
    const std::string original = readFile(live);
    fs::rename(live, parked);
    writeFile(live, "half-swapped");
    writeFile(inst.dir("dwworkdb") + kPre + "refresh.journal",
              live + "\t" + inst.dir("dwworkdb") + "new" + kPre + "XM_SH_XKJJ.dbf\t" + parked +
                  "\n");

    sql::Query a(&m.dbdwwork), b(&m.dbdwwork);
    EXPECT_TRUE(m.updatedwmodel(LoginSession, a, b));
    // The original bytes are back, and both the parked file and the journal are removed.
    EXPECT_EQ(readFile(live), original);
    EXPECT_FALSE(fs::exists(parked));
    EXPECT_FALSE(fs::exists(inst.dir("dwworkdb") + kPre + "refresh.journal"));
    EXPECT_EQ(column("select nr from " + kPre + "XM_SH_XKJJ", "nr"),
              std::vector<std::string>{"学科简介正文"});
}

// A refresh that fails half-way (after some tables have been copied, or while the files are
// being swapped) leaves every file of the unit exactly as it was and removes what it staged.
TEST(UnitRefreshFailure, LeavesTheOldTablesUntouched) {
    // DamagedTable cuts a record short. ValueOutOfBounds narrows the model's zrs to 2 digits so
    // 12345 cannot be copied. SwapFails blocks the parking of the summary table.
    enum class Fault { DamagedTable, ValueOutOfBounds, SwapFails };
    for (Fault fault : {Fault::DamagedTable, Fault::ValueOutOfBounds, Fault::SwapFails}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // There is no fixture here, so the session globals are set by hand for each case.
        LoginSession = {};
        LoginSession.xmbh = kXmbh;
        LoginSession.xxdm = kUnit;
        LoginSession.dwtablepre = kPre;
        Installation local;
        Tdbmodule mod;
        {
            // The throwaway module goes out of scope before the real one starts.
            Tdbmodule lists;
            lists.DataModuleCreate();
            Layout model;
            if (fault == Fault::ValueOutOfBounds) model.xshyZrsWidth = 2;
            createModel(lists, local.dir("modeldb"), model);
        }
        ASSERT_TRUE(mod.DataModuleCreate());
        Layout old;
        old.dwxkhzHasJss = false;
        createTableSet(mod, local.dir("dwworkdb"), kPre, old);
        dbf::Table::create(local.dir("dwworkdb") + kPre + "xm_xk_ccpz.dbf",
                           {{"xmbh", FieldType::Character, 20, 0}});
        mod.dbdwwork.execute("insert into " + kPre +
                             "XM_SH_XKJJ (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,nr) values "
                             "('2009','10001','0101','000000','10',1,'正文')");
        mod.dbdwwork.execute("insert into " + kPre +
                             "XM_SH_XSJL_XSHY (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh,zrs) values "
                             "('2009','10001','0101','000000','10',1,12345)");
        const std::string xshy = local.dir("dwworkdb") + kPre + "XM_SH_XSJL_XSHY.dbf";
        if (fault == Fault::DamagedTable) {
            std::string data = readFile(xshy);
            writeFile(xshy, data.substr(0, data.size() - 10)); // record cut short
        }
        if (fault == Fault::SwapFails) {
            // Where the old summary table would be parked lies a directory that cannot be
            // replaced: the swap fails late, after most files have been exchanged.
            const std::string park = local.dir("dwworkdb") + kPre + "xm_sh_dwxkhz.dbf.refresh-old";
            fs::create_directories(park + "/x");
        }
        // Taken after every fault is in place, so any change made by the failed refresh shows up
        // as a difference.
        const auto before = snapshot(local.dir("dwworkdb"));

        sql::Query a(&mod.dbdwwork), b(&mod.dbdwwork);
        bool ok = true;
        // A thrown exception counts the same as a false result.
        try {
            ok = mod.updatedwmodel(LoginSession, a, b);
        } catch (const std::exception&) {
            ok = false;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(snapshot(local.dir("dwworkdb")), before);
        if (fault == Fault::ValueOutOfBounds) {
            // The message names the table with its placeholder prefix.
            EXPECT_TRUE(local.port.saw(":tablepreXM_SH_XSJL_XSHY"));
        }
        // The old tables are still in use.
        EXPECT_TRUE(mod.dbdwwork.isOpen());
        sql::Query q(&mod.dbdwwork);
        q.setSql("select nr from " + kPre + "XM_SH_XKJJ");
        q.open();
        EXPECT_EQ(q.fieldByName("nr").asString(), "正文");
    }
}

// ---- initial rows of an application ---------------------------------------------------------

TEST_F(DataModule, CreatenewrecSeedsRowsFromTheRules) {
    createAndStart();
    // Each call inserts one seeding rule into xm_sh_xt_shjls of the model database, with every
    // value bound as a parameter.
    auto rule = [&](const char* sqlbm, const char* ywbm, int jlxzfs, const char* jllb,
                    const char* jllbzd, int jllbxh, const char* jllbxhzd, const char* jlxhzd,
                    int zxjls) {
        sql::Params p;
        p.set("sqlbm", sql::Value{std::string(sqlbm)});
        p.set("ywbm", sql::Value{std::string(ywbm)});
        p.set("jlxzfs", sql::Value{std::int64_t{jlxzfs}});
        p.set("jllb", sql::Value{std::string(jllb)});
        p.set("jllbzd", sql::Value{std::string(jllbzd)});
        p.set("jllbxh", sql::Value{std::int64_t{jllbxh}});
        p.set("jllbxhzd", sql::Value{std::string(jllbxhzd)});
        p.set("jlxhzd", sql::Value{std::string(jlxhzd)});
        p.set("zxjls", sql::Value{std::int64_t{zxjls}});
        m.DbModel.execute("insert into xm_sh_xt_shjls "
                          "(sqlbm,ywbm,jlxzfs,jllb,jllbzd,jllbxh,jllbxhzd,jlxhzd,zxjls) values "
                          "(:sqlbm,:ywbm,:jlxzfs,:jllb,:jllbzd,:jllbxh,:jllbxhzd,:jlxhzd,:zxjls)",
                          p);
    };
    // NLJG asks for 3 rows in category 10. HJQK asks for 2 rows each of two award levels, ordered
    // by jllbxh. The other rules are excluded as their comments note, or name a column the table
    // lacks.
    rule("10", "XM_SH_XSDW_NLJG", 1, "", "", 0, "", "xh", 3);
    rule("10", "XM_SH_KXYJ_HJQK", 1, "省部级", "hjjb", 2, "hjjbxh", "xh", 2);
    rule("10", "XM_SH_KXYJ_HJQK", 1, "国家级", "hjjb", 1, "hjjbxh", "xh", 2);
    rule("10", "XM_SH_KXYJ_HJQK", 0, "不用", "hjjb", 3, "hjjbxh", "xh", 5); // not by count
    rule("20", "XM_SH_XSDW_NLJG", 1, "", "", 0, "", "xh", 4);               // other category
    rule("10", "XM_SH_XSDW_XKFX", 1, "", "", 0, "", "xh", 2);               // never seeded
    rule("10", "XM_SH_JBQK_XWD", 1, "", "nosuchcol", 0, "", "xh", 2);       // inserts fail

    LoginSession.xxdm = kUnit;
    CurrentApplication.xxdm = kUnit;
    CurrentApplication.yjxkm = "0101";
    CurrentApplication.ejxkm = "000000";
    CurrentApplication.sqlbm = "10";
    CurrentApplication.tablepre = CurrentApplication.maketablepre(kXmbh);
    // With ejxkm 000000 the prefix holds project, unit, first-level discipline and category.
    EXPECT_EQ(CurrentApplication.tablepre, "2009_10001_0101_10_");
    copytablefiles(CurrentApplication.tablepre, inst.dir("modeldb"), inst.dir("xkworkdb"),
                   m.tablefilelist);

    // Each row's fields are joined with "|", in xh order.
    auto rows = [&](const std::string& table, const std::string& cols) {
        sql::Query q(&m.dbxkwork);
        q.setSql("select " + cols + " from " + CurrentApplication.tablepre + table +
                 " order by xh");
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next()) {
            std::string row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row += (i ? "|" : "") + q.field(i).asString();
            out.push_back(row);
        }
        return out;
    };

    const AppKey key = applicationkey(LoginSession, CurrentApplication);
    // Memo file names alone seed nothing.
    m.createnewrec({"XM_SH_XSDW_NLJG.fpt", "XM_SH_KXYJ_HJQK.FPT"}, key,
                   CurrentApplication.tablepre); // memo files only
    EXPECT_TRUE(rows("XM_SH_XSDW_NLJG", "xh").empty());

    m.createnewrec({"XM_SH_XSDW_NLJG.dbf", "XM_SH_KXYJ_HJQK.DBF", "XM_SH_XSDW_XKFX.dbf",
                    "XM_SH_JBQK_XWD.dbf"},
                   key, CurrentApplication.tablepre);
    // Key columns come from the application and xh runs from 1.
    EXPECT_EQ(
        rows("XM_SH_XSDW_NLJG", "xh, xmbh, xxdm, yjxkm, ejxkm, sqlbm"),
        (std::vector<std::string>{"1|2009|10001|0101|000000|10", "2|2009|10001|0101|000000|10",
                                  "3|2009|10001|0101|000000|10"}));
    // Rows follow jllbxh order, so the level with jllbxh 1 gets xh 1–2 and the level with 2 gets
    // 3–4; hjjbxh receives the rule's jllbxh.
    EXPECT_EQ(rows("XM_SH_KXYJ_HJQK", "xh, hjjb, hjjbxh"),
              (std::vector<std::string>{"1|国家级|1", "2|国家级|1", "3|省部级|2", "4|省部级|2"}));
    EXPECT_TRUE(rows("XM_SH_XSDW_XKFX", "xh").empty());
    // A failing insert leaves its table empty and logs the error line naming the table.
    EXPECT_TRUE(rows("XM_SH_JBQK_XWD", "xh").empty());
    EXPECT_TRUE(logged("保存方向顺序：XM_SH_JBQK_XWD错误"));
}

} // namespace
