// dbfsql, the shell tool support staff use on installations.
#include "sql_fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

using namespace sqltest;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result dbfsql(const std::string& args, const std::string& tmp) {
    std::string errFile = tmp + "/stderr.txt";
    std::string cmd = std::string(RAVEL_DBFSQL) + " " + args + " 2>" + errFile;
    FILE* p = popen(cmd.c_str(), "r");
    Result r{};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = readBytes(errFile);
    return r;
}

TEST(Dbfsql, PrintsHeaderAndRowsRunsScriptsAndFailsCleanly) {
    TempDir dir, tmp;
    makeTable(dir.path, "XX_DW.DBF", {C("XXDM", 5), C("XXMC", 60), M("BZ")},
              {{std::string("10001"), std::string("北京大学"), std::string("a\tb\nc")},
               {std::string("10003"), std::string("清华大学"), std::string("")}});
    Result r =
        dbfsql(dir.path + " \"select xxdm, xxmc as mc, bz from xx_dw order by xxdm\"", tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "XXDM\tmc\tBZ\n10001\t北京大学\ta\\tb\\nc\n10003\t清华大学\t\n");

    std::ofstream(tmp.path + "/script.sql")
        << "set null off;\n"
           "insert into xx_dw (xxdm,xxmc) values ('1;2','分号;内');\n"
           "select count(*) n from xx_dw;\n";
    r = dbfsql(dir.path + " -f " + tmp.path + "/script.sql", tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "n\n3\n");

    r = dbfsql(dir.path + " \"select * from nosuch\"", tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nosuch"), std::string::npos);
    r = dbfsql(tmp.path + "/missing-dir \"select 1\"", tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
}

} // namespace
