// dbfsql, the shell tool support staff use on installations.
#include "sql_fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace sqltest;

namespace {

// Runs the dbfsql program named by RAVEL_DBFSQL through a shell and checks what it prints and the
// status it exits with. The helper passes the arguments as one shell string, reads standard output
// through a pipe and reads standard error from a file in a scratch directory. The tests cover the
// tab-separated output, scripts given with -f, statements outside the dialect, failures that must
// leave standard output empty, and the time limit.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Arguments reach the shell unescaped, so callers put the SQL in double quotes themselves.
// Standard error goes to tmp/stderr.txt, which each call overwrites and which is read only after
// pclose, once the child has exited.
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
    // A child ended by a signal has no exit code and reports -1, so it can never pass as 0, 1 or
    // 2.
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
    // An unaliased column is headed by the field name as the file spells it (XXDM for xxdm), an
    // alias as written (mc). The memo's tab and newline print as the escapes \t and \n, so each
    // row stays on one line.
    EXPECT_EQ(r.out, "XXDM\tmc\tBZ\n10001\t北京大学\ta\\tb\\nc\n10003\t清华大学\t\n");

    // The temporary stream is closed at the end of this statement, before dbfsql reads the file.
    // Semicolons inside quotes must not split statements; 3 is the two rows plus the one inserted,
    // and only the select prints.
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

TEST(Dbfsql, RefusesWhatIsNotTheDialectAndPrintsNothingOnFailure) {
    TempDir dir, tmp, outside;
    makeTable(dir.path, "t.dbf", {N("N", 4)}, {{std::int64_t{1}}, {std::int64_t{2}}});
    const std::string o = outside.path;
    const char* kinds[][2] = {
        {"vacuum into", "vacuum into '/OUT/copy.db'"},
        {"attach", "attach database '/OUT/other.db' as other"},
        {"pragma", "pragma writable_schema=1"},
        {"recursive query", "with recursive c(x) as (select 1 union all select x+1 from c) "
                            "select count(*) from c"},
        {"schema change", "create table made (a text)"},
    };
    for (const auto& [what, text] : kinds) {
        std::string sqlText = text;
        // Each path in a statement is pointed into the outside directory, which must still be
        // empty once every kind has been refused.
        if (auto at = sqlText.find("/OUT"); at != std::string::npos) sqlText.replace(at, 4, o);
        Result r = dbfsql(dir.path + " \"" + sqlText + "\"", tmp.path);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_NE(r.err.find("not allowed"), std::string::npos) << what << ": " << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path));

    // A script stops at the failing statement and prints none of the earlier results.
    std::ofstream(tmp.path + "/script.sql") << "select n from t;\npragma foreign_keys=1;\n";
    Result r = dbfsql(dir.path + " -f " + tmp.path + "/script.sql", tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 matches only if the message begins with this prefix.
    EXPECT_EQ(r.err.rfind("statement 2: ", 0), 0u) << r.err;

    // A memo that cannot be read fails after the header was known: still nothing on stdout.
    makeTable(dir.path, "m.dbf", {C("K", 2), M("BZ")}, {{std::string("a"), std::string(300, 'x')}});
    // Cutting the memo file short makes reading the 300-byte memo fail after the header has been
    // formed.
    std::filesystem::resize_file(dir.file("m.fpt"), 520);
    r = dbfsql(dir.path + " \"select k, bz from m\"", tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
}

TEST(Dbfsql, StopsAStatementAtTheTimeLimit) {
    TempDir dir, tmp;
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({std::int64_t{i}});
    makeTable(dir.path, "t.dbf", {N("N", 4)}, rows);
    // Five copies of 40 rows make 40^5 = 102,400,000 combinations, far more than 0.2 s allows; the
    // limit is reported back in milliseconds.
    Result r =
        dbfsql("--time-limit 0.2 " + dir.path + " \"select count(*) from t a, t b, t c, t d, t e\"",
               tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ran longer than 200 ms"), std::string::npos) << r.err;

    // A limit of 0 lets the statement finish (40 × 40 = 1600); a value that is not a number is a
    // usage error with status 2.
    r = dbfsql("--time-limit 0 " + dir.path + " \"select count(*) from t a, t b\"", tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "count(*)\n1600\n");
    EXPECT_EQ(dbfsql("--time-limit soon " + dir.path + " \"select 1\"", tmp.path).status, 2);
}

} // namespace
