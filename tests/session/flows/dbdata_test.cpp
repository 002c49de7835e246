// The login's and the version check's statements on real table files.
#include "client/flows/session/versioncheck.h"
#include "common/udbmodel.h"
#include "dbf/dbf.h"
#include "fakes.h"
#include "sql/query.h"
#include "ui/scriptedport.h"

namespace {

using Rows = std::vector<std::vector<dbf::Value>>;

// Creates the table with the given fields, reopens it and appends one record per row. Each value
// is encoded into field i by its position, so a row shorter than the field list leaves the
// remaining fields as the blank record had them. flush runs before the handle is released.
void maketable(const std::filesystem::path& path, const std::vector<dbf::FieldSpec>& fields,
               const Rows& rows) {
    dbf::Table::create(path.string(), fields);
    auto table = dbf::Table::open(path.string(), true);
    for (const auto& row : rows) {
        std::string raw = table->blankRecord();
        for (std::size_t i = 0; i < row.size(); ++i)
            table->encode(raw, static_cast<int>(i), row[i]);
        table->append(raw);
    }
    table->flush();
}

// A character field of the given width with zero decimals.
dbf::FieldSpec text(const char* name, int width) {
    return {name, dbf::FieldType::Character, width, 0};
}

class DbDataTest : public ShellFixture {
protected:
    // Builds a small model database under root/modeldb before opening it: projects with a kgzt
    // flag, project kinds, units, the zsdw list and per-program versions. The file names
    // deliberately mix upper and lower case.
    void SetUp() override {
        ShellFixture::SetUp();
        const auto model = root / "modeldb";
        std::filesystem::create_directories(model);
        using V = dbf::Value;
        // Only 2024A and 2024C have kgzt "1". The login test expects exactly those two, each
        // paired with the name of its xmlbm kind.
        maketable(model / "XM_GG_BH.DBF", {text("xmbh", 10), text("xmlbm", 4), text("kgzt", 1)},
                  {{V{"2024A"}, V{"SH"}, V{"1"}},
                   {V{"2023B"}, V{"SH"}, V{"0"}},
                   {V{"2024C"}, V{"PG"}, V{"1"}}});
        maketable(model / "xm_gg_lb.dbf", {text("xmlbm", 4), text("xmlb", 20)},
                  {{V{"SH"}, V{"学位授权审核"}}, {V{"PG"}, V{"专项评估"}}});
        maketable(model / "XX_DW.dbf", {text("xxdm", 10), text("xxmc", 40)},
                  {{V{"10001"}, V{"北方大学"}}, {V{"50002"}, V{"南方研究所"}}});
        maketable(model / "xm_sh_xt_zsdw.dbf", {text("zsdwdm", 10)}, {{V{"10001"}}});
        // versionnum is numeric with width 8 and 2 decimals. The dw row is stored from an integer
        // and must still read back as 2.0.
        maketable(model / "xt_bbh.dbf",
                  {text("prgtype", 20), {"versionnum", dbf::FieldType::Numeric, 8, 2}},
                  {{V{"xk"}, V{1.5}}, {V{"dw"}, V{std::int64_t{2}}}});
        // Opened only after every table file exists.
        module.DbModel.open(model.string());
    }
    Tdbmodule module;
};

TEST_F(DbDataTest, LoginStatements) {
    TDbLoginData logindata(module);
    auto projects = logindata.startedprojects();
    // Sorted so the comparison does not depend on the order the query returns rows in.
    std::sort(projects.begin(), projects.end());
    EXPECT_EQ(projects, (std::vector<std::pair<std::string, std::string>>{{"2024A", "学位授权审核"},
                                                                          {"2024C", "专项评估"}}));
    EXPECT_EQ(logindata.unitname("10001"), std::optional<std::string>("北方大学"));
    // Must not match even though character fields are blank-padded to their width on disk.
    EXPECT_EQ(logindata.unitname("10001 "), std::nullopt); // typed with a trailing blank
    EXPECT_EQ(logindata.unitname("99999"), std::nullopt);
    // A quoted condition returns nothing rather than every unit, so the code is not spliced into
    // the statement text.
    EXPECT_EQ(logindata.unitname("' or '1'='1"), std::nullopt);
    EXPECT_TRUE(logindata.iszsdw("10001"));
    EXPECT_FALSE(logindata.iszsdw("50002"));
}

TEST_F(DbDataTest, LocalVersions) {
    // 1.5 survives the two-decimal numeric field unchanged.
    EXPECT_DOUBLE_EQ(xtbbhversion(module.qModel, "xk"), 1.5);
    EXPECT_DOUBLE_EQ(xtbbhversion(module.qModel, "dw"), 2.0);
    EXPECT_DOUBLE_EQ(xtbbhversion(module.qModel, "updater"), 0.0); // no row
    // A program type from the reply cannot change the statement.
    EXPECT_DOUBLE_EQ(xtbbhversion(module.qModel, "x' or prgtype<>'"), 0.0);
}

} // namespace

#ifdef RAVEL_MODELDB
namespace {

// A whole installation with the shipped model: the data module starts as in the program and
// a unit logs in from the command line for the first time.
class ShippedModelTest : public ShellFixture {};

// Lays out the installation's folders, copies every shipped model file into modeldb and writes an
// ini pointing at 127.0.0.1. It then runs the data module's start and a command-line login as the
// program does.
TEST_F(ShippedModelTest, FirstCommandLineLoginOfAUnit) {
    for (const char* dir : {"modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb", "zxworkdb",
                            "downloaddb", "dwdown", "unzipfile", "zipfile", "backup", "sys", "pic"})
        std::filesystem::create_directories(root / dir);
    for (const auto& entry : std::filesystem::directory_iterator(RAVEL_MODELDB))
        std::filesystem::copy_file(entry.path(), root / "modeldb" / entry.path().filename());
    std::ofstream(root / "ravelmark.ini") << "[brenvik]\nHTTPADDRESS=127.0.0.1\nHTTPSOCKET=1\n";

    ui::ScriptedPort port;
    port.setAcceptNotices(true);
    ui::ScopedPort scoped(port);
    Tdbmodule module;
    setdbmodule(&module);
    ASSERT_TRUE(module.DataModuleCreate()) << port.report();
    ASSERT_FALSE(module.terminaterequested);

    TDbLoginData logindata(module);
    TLoginFlow flow(logindata);
    ASSERT_TRUE(flow.FormCreate());
    // The command line is project;level;code, and level 1 leads to yhlx "2", a unit user.
    ASSERT_TRUE(flow.autologin("SH2009;1;10001")) << port.report();
    EXPECT_EQ(LoginSession.yhlx, "2");
    EXPECT_EQ(LoginSession.xmlb, "学位授权审核");
    EXPECT_EQ(LoginSession.xxmc, "北京大学");
    EXPECT_TRUE(LoginSession.isuniversity);
    EXPECT_EQ(recentline(), "SH2009;1;10001");
    std::vector<std::string> missing;
    // Uses the prefix the login produced to confirm that every unit table now exists in dwworkdb.
    module.checkunittablefiles(LoginSession.dwtablepre, (root / "dwworkdb").string() + "/",
                               missing);
    EXPECT_TRUE(missing.empty()) << missing.size() << " unit tables missing";
    EXPECT_TRUE(port.failures().empty()) << port.report();
}

} // namespace
#endif
