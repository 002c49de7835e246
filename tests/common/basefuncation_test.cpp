/*
 * Checks the program's shared helper functions against table-driven cases. The helpers cover
 * string replacement and splitting, unit-code ranges, date parsing, program-directory paths, the
 * log and recent-file writers, the settings file, file copying and locking, code-table name
 * lookups and the purge of blank rows from a live query. Most tests construct a fresh
 * Installation, whose directories, settings file and message port the assertions read back. The
 * path tests change the global program directory and program name, and set them back to empty
 * before the test ends so later tests see no leftover value.
 */
#include "common/ubasefuncation.h"
#include "installation.h"

#include "dbf/dbf.h"
#include "sql/query.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <sys/stat.h>

using namespace testing_install;
namespace fs = std::filesystem;

namespace {

// ---- text ---------------------------------------------------------------------------------

TEST(Text, ReplacestrCountsNonOverlappingHits) {
    // result is the text written to the output argument; count is the value replacestr returns.
    struct Case {
        std::string text, find, repl, result;
        int count;
    };
    // The scan resumes after each hit. So "aaaa" with "aa" gives two hits ("bb"), while "aaa"
    // gives one, because the second "aa" would overlap the first. An empty search string counts
    // nothing and leaves the text as it was.
    const Case cases[] = {
        {"2009-1-2", "-", "-", "2009-1-2", 2}, // how the date parser counts dashes
        {"aaaa", "aa", "b", "bb", 2},
        {"aaa", "aa", "a", "aa", 1},
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},
        {"/opt/binfile/-", "/binfile/-", "/modeldb/", "/opt/modeldb/", 1},
        {"年月年", "年", "-", "-月-", 2},
    };
    for (const auto& c : cases) {
        std::string out;
        // The input text is streamed with each failure so the failing case can be told apart in
        // the loop.
        EXPECT_EQ(replacestr(c.text, c.find, c.repl, out), c.count) << c.text;
        EXPECT_EQ(out, c.result) << c.text;
    }
}

TEST(Text, SplitAndSides) {
    // An empty piece is kept after a trailing separator, and an empty input yields one empty
    // piece. So two separators give three pieces.
    EXPECT_EQ(splitstr("a;b;", ";"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(splitstr("", ";"), (std::vector<std::string>{""}));
    EXPECT_EQ(splitstr(";;", ";"), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(splitstr("2009;1;10001", ";"), (std::vector<std::string>{"2009", "1", "10001"}));

    // When the separator is absent, getleftstr returns the whole text and getrightstr returns
    // nothing. getrightorall returns the whole text instead, but still returns nothing when the
    // separator is the last character.
    EXPECT_EQ(getleftstr("a;b;c", ";"), "a");
    EXPECT_EQ(getleftstr("abc", ";"), "abc");
    EXPECT_EQ(getrightstr("a;b;c", ";"), "b;c");
    EXPECT_EQ(getrightstr("abc", ";"), "");
    EXPECT_EQ(getrightorall("abc", ";"), "abc");
    EXPECT_EQ(getrightorall("a;", ";"), "");
}

TEST(Text, IsUniversityCode) {
    // The boundary cases accept 10001–19999, 80000 alone, 89600–89699 and 90001–90999. They reject
    // the neighbours of each range, non-digit text and the empty string.
    const std::pair<const char*, bool> cases[] = {
        {"10001", true},  {"19999", true},  {"10000", false}, {"20000", false},
        {"80000", true},  {"80001", false}, {"89600", true},  {"89650", true},
        {"89699", true},  {"89700", false}, {"90001", true},  {"90999", true},
        {"91000", false}, {"1000a", false}, {"", false},      {"abc", false},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(isuniversitycode(code), expected) << code;
}

// ---- dates --------------------------------------------------------------------------------

TEST(Dates, GetDateFromStr) {
    // nullopt marks input that must be rejected: a fourth component, seven digits, month 13,
    // February 30 and non-numeric parts. Inputs with only a year and a month are expected to get
    // day one, except where the Chinese year and month marks are used.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"200506", "2005-06-01"},    {"20050612", "2005-06-12"},      {"2005.6", "2005-06-01"},
        {"2005/6/12", "2005-06-12"}, {"2005-6", "2005-06-01"},        {"2005-06-30", "2005-06-30"},
        {"2005年6月", "2005-06-11"}, {"2005年6月12日", "2005-06-12"}, {"2005-6-1-3", std::nullopt},
        {"2005061", std::nullopt},   {"200513", std::nullopt}, // month 13
        {"2005-2-30", std::nullopt}, {"abcdef", std::nullopt},        {"2005-x-1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        Date d{std::chrono::year{1999}, std::chrono::January, std::chrono::day{1}};
        bool ok = getdatefromstr(text, d);
        EXPECT_EQ(ok, expected.has_value()) << text;
        // Text is compared only when both sides report success, so a wrong return value yields one
        // failure rather than two.
        if (expected && ok) {
            EXPECT_EQ(datetostr(d), *expected) << text;
        }
    }
}

TEST(Dates, BlankTextIsAcceptedAndKeepsTheDate) {
    // Blank or whitespace-only text is accepted, and the date passed in keeps its earlier value.
    Date d{std::chrono::year{2007}, std::chrono::March, std::chrono::day{4}};
    EXPECT_TRUE(getdatefromstr("", d));
    EXPECT_TRUE(getdatefromstr("   ", d));
    EXPECT_EQ(datetostr(d), "2007-03-04");
}

// ---- paths --------------------------------------------------------------------------------

TEST(Paths, GetFullPathReplacesOnlyAFinalBinfile) {
    struct Case {
        std::string programDir, sub, expected;
    };
    // getFullPath swaps only a final "/binfile/" for the subpath, so an inner binfile stays. A
    // program directory ending in anything else, including upper-case BINFILE, just gets "-"
    // appended.
    const Case cases[] = {
        {"/d/app/binfile/", "/modeldb/", "/d/app/modeldb/"},
        {"/c/x/binfile/y/binfile/", "/modeldb/", "/c/x/binfile/y/modeldb/"},
        {"/d/app/bin/", "/modeldb/", "/d/app/bin/-"},
        {"/d/app/BINFILE/", "/modeldb/", "/d/app/BINFILE/-"}, // case-sensitive
    };
    for (const auto& c : cases) {
        setprogramdir(c.programDir);
        EXPECT_EQ(getFullPath(c.sub), c.expected) << c.programDir;
    }
    // The ORA variant strips a final binfileORA directory the same way.
    setprogramdir("/d/app/binfileORA/");
    EXPECT_EQ(getFullPathORA("/sys/"), "/d/app/sys/");
    // The program directory is global, so it is reset for the tests that follow.
    setprogramdir("");
}

TEST(Paths, FilePathAndNameWithoutExtension) {
    std::string dir, name;
    // The directory part keeps its trailing slash. A name without a slash returns false and clears
    // both outputs.
    EXPECT_TRUE(getFilePath("/a/b/c.dbf", dir, name));
    EXPECT_EQ(dir, "/a/b/");
    EXPECT_EQ(name, "c.dbf");
    EXPECT_FALSE(getFilePath("c.dbf", dir, name));
    EXPECT_EQ(dir, "");
    EXPECT_EQ(name, "");
    // Only the last extension is dropped, so "x.tar.gz" becomes "x.tar".
    EXPECT_EQ(getfilenamenoext("/a/b/x.tar.gz"), "x.tar");
    EXPECT_EQ(getfilenamenoext("/a/b/readme"), "readme");
}

// ---- log and recent file ------------------------------------------------------------------

TEST(Log, LinesAreGbkWithCrLf) {
    Installation inst;
    EXPECT_TRUE(writelog("first"));
    EXPECT_TRUE(writelog("数据源"));
    // Lines are stored GBK-encoded and ended with CRLF, although the source text is UTF-8.
    EXPECT_EQ(readFile(inst.dir("binfile") + "log.TXT"),
              "first\r\n" + gbk::fromUtf8("数据源") + "\r\n");
}

TEST(Log, RotatesFromTheExactSize) {
    // The loop probes the threshold from both sides: one byte below it the line is appended, and
    // at exactly the threshold the log rotates.
    for (long long size : {kLogRotateBytes - 1, kLogRotateBytes}) {
        Installation inst;
        const std::string log = inst.dir("binfile") + "log.TXT";
        // The rotated copy is named as the log path followed by today's date text. A copy of the
        // same day is planted first to see whether rotation overwrites it.
        const std::string copy = log + datetostr(today());
        writeFile(copy, "older copy of the same day");
        writeFile(log, std::string(static_cast<size_t>(size), 'x'));
        EXPECT_TRUE(writelog("next"));
        if (size < kLogRotateBytes) {
            // "next\r\n" adds six bytes, and the same-day copy is untouched.
            EXPECT_EQ(fs::file_size(log), static_cast<uintmax_t>(size + 6)) << size;
            EXPECT_EQ(readFile(copy), "older copy of the same day");
        } else {
            // After rotation the log holds only the new line, and the copy holds the full old log
            // in place of the planted text.
            EXPECT_EQ(readFile(log), "next\r\n");
            EXPECT_EQ(fs::file_size(copy), static_cast<uintmax_t>(size));
        }
    }
}

TEST(Log, TheLevelSettingLeavesOutLinesBelowIt) {
    // Setting (absent: no file), then the lines kept of a debug line, an event and a warning.
    const struct {
        const char* ini;
        const char* kept;
    } cases[] = {
        {nullptr, "event\r\nwarning\r\n"},
        {"[log]\nlevel=info\n", "event\r\nwarning\r\n"},
        {"[log]\nlevel=nonsense\n", "event\r\nwarning\r\n"},
        {"[LOG]\nLevel = Debug\n", "debug\r\nevent\r\nwarning\r\n"},
        {"[log]\nlevel=warning\n", "warning\r\n"},
    };
    for (const auto& c : cases) {
        Installation inst;
        // An absent file or an unknown level keeps events and warnings and drops debug lines.
        // Section and key match without regard to case, and spaces around "=" are ignored.
        // writelog lines count as warnings.
        if (c.ini) writeFile(inst.root() + "/ravelmark.ini", c.ini);
        EXPECT_TRUE(logdebug("debug"));
        EXPECT_TRUE(logevent("event"));
        EXPECT_TRUE(writelog("warning"));
        EXPECT_EQ(readFile(inst.dir("binfile") + "log.TXT"), c.kept) << (c.ini ? c.ini : "none");
    }
    // A change of the file is seen by the next line.
    Installation inst;
    // The level starts at warning so the event line is left out.
    writeFile(inst.root() + "/ravelmark.ini", "[log]\nlevel=warning\n");
    logevent("left out");
    // Changing the level through writesetting affects the very next line, so the level is read
    // again for each line and not held from startup.
    EXPECT_TRUE(writesetting("log", "level", "debug"));
    logdebug("kept");
    EXPECT_EQ(readFile(inst.dir("binfile") + "log.TXT"), "kept\r\n");
}

TEST(Log, ZuvivizaEditionLogsIntoBinfileOra) {
    Installation inst;
    fs::create_directories(inst.root() + "/binfileORA");
    setprogramdir(inst.root() + "/binfileORA/");
    // Under this program name the log goes into the binfileORA program directory. The name is
    // cleared before the assertion so later tests log as usual.
    setprogramname("pelrun_zuviviza");
    EXPECT_TRUE(writelog("ora"));
    setprogramname("");
    EXPECT_EQ(readFile(inst.root() + "/binfileORA/log.TXT"), "ora\r\n");
}

TEST(Recent, WritesOneLineAndReadsItBack) {
    Installation inst;
    std::string text;
    // With no recent file yet, reading fails.
    EXPECT_FALSE(readrecent(text));
    EXPECT_TRUE(writerecent("2009;1;10001"));
    EXPECT_TRUE(writerecent("2009;0;10002"));
    // The second write replaces the first, so the file holds one CRLF-ended line. readrecent
    // returns that line without its line ending.
    EXPECT_EQ(readFile(inst.dir("binfile") + "recent.TXT"), "2009;0;10002\r\n");
    EXPECT_TRUE(readrecent(text));
    EXPECT_EQ(text, "2009;0;10002");
}

TEST(Recent, ReadOnlyFileKeepsItsLine) {
    Installation inst;
    const std::string path = inst.dir("binfile") + "RECENT.txt"; // found without regard to case
    writeFile(path, "2009;1;10001\r\n");
    ::chmod(path.c_str(), 0444);
    // A read-only recent file makes the write fail, and its old line can still be read.
    EXPECT_FALSE(writerecent("2010;0;10002"));
    std::string text;
    EXPECT_TRUE(readrecent(text));
    EXPECT_EQ(text, "2009;1;10001");
    // Every entry of binfile is counted; the single expected entry is the recent file itself.
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(inst.dir("binfile")))
        ++files;
    EXPECT_EQ(files, 1); // no temporary file left behind
}

// ---- settings -----------------------------------------------------------------------------

TEST(Settings, RegistryValuesComeFromTheSettingsFile) {
    Installation inst;
    std::string v;
    // Before the settings file exists, a lookup fails.
    EXPECT_FALSE(readregvalue("HTTPADDRESS", v)); // no file
    // Values are taken from the brenvik section only: the same key under [other] is ignored. The
    // section name and value are trimmed and the key matches in any case. Lines without "=" and a
    // trailing unclosed "[" are skipped.
    writeFile(inst.root() + "/ravelmark.ini",
              "garbage line without equals\n[other]\nHTTPADDRESS=wrong\n"
              "[ brenvik ]\r\nhttpaddress = center.example \r\nHTTPSOCKET=\nWORDEDIT=0\n[");
    EXPECT_TRUE(readregvalue("HTTPADDRESS", v));
    EXPECT_EQ(v, "center.example");
    // An empty value counts as not found and clears the output.
    EXPECT_FALSE(readregvalue("HTTPSOCKET", v)); // empty value
    EXPECT_EQ(v, "");
    EXPECT_FALSE(readregvalue("", v));
    EXPECT_TRUE(readregvalue("WORDEDIT", v));
    EXPECT_EQ(v, "0");

    // Writing to a section that does not exist adds it. readsetting then matches section and key
    // in any case, and the existing keys of the file are kept.
    EXPECT_TRUE(writesetting("datasources", "modeldbdsn", "/x/modeldb/"));
    EXPECT_TRUE(writesetting("brenvik", "WORDEDIT", "1"));
    EXPECT_TRUE(readsetting("DataSources", "MODELDBDSN", v));
    EXPECT_EQ(v, "/x/modeldb/");
    EXPECT_TRUE(readregvalue("WORDEDIT", v));
    EXPECT_EQ(v, "1");
    EXPECT_TRUE(readregvalue("HTTPADDRESS", v)); // the rest of the file survives
    EXPECT_EQ(v, "center.example");
}

TEST(Settings, DataSourceNeedsAReadableDirectory) {
    Installation inst;
    // The data-source directory is stored under the datasources section.
    EXPECT_TRUE(createodbcdsn("modeldbdsn", inst.dir("modeldb")));
    std::string v;
    EXPECT_TRUE(readsetting("datasources", "modeldbdsn", v));
    EXPECT_EQ(v, inst.dir("modeldb"));

    // For a missing directory, createodbcdsn returns false, shows the install prompt on the
    // message port and logs the "not exist" line.
    EXPECT_FALSE(createodbcdsn("downdbdsn", inst.root() + "/missing/"));
    EXPECT_TRUE(inst.port.saw("请安装Microsoft Visual Foxpro 6.0"));
    const std::string log = readFile(inst.dir("binfile") + "log.TXT");
    EXPECT_NE(log.find("ifdbffile not exist\r\n"), std::string::npos);
    EXPECT_EQ(log.find("ifdbffile exist?"), std::string::npos); // a debugging line
}

// ---- files --------------------------------------------------------------------------------

TEST(Files, FileInUse) {
    Installation inst;
    const std::string doc = inst.dir("xkworkdb") + "a.docx";
    // Neither an absent file nor a plain existing file counts as in use.
    EXPECT_FALSE(fileinuse(doc)); // absent
    writeFile(doc, "x");
    EXPECT_FALSE(fileinuse(doc));
    {
        // While the lock object lives, the file counts as in use, and the check matches the name
        // in any case.
        FileInUseLock lock(doc);
        EXPECT_TRUE(lock.locked());
        EXPECT_TRUE(fileinuse(inst.dir("xkworkdb") + "A.DOCX"));
    }
    EXPECT_FALSE(fileinuse(doc));
    // A ".~lock.<name>#" file beside the document also marks it as in use.
    writeFile(inst.dir("xkworkdb") + ".~lock.a.docx#", "office");
    EXPECT_TRUE(fileinuse(doc));
}

TEST(Files, CopyDeleteAndEmpty) {
    Installation inst;
    const std::string m = inst.dir("modeldb"), w = inst.dir("xkworkdb");
    // The model holds upper-case A.DBF and lower-case b.fpt. The target already has p_a.dbf, which
    // the copy replaces under its existing spelling.
    writeFile(m + "A.DBF", "a");
    writeFile(m + "b.fpt", "b");
    writeFile(w + "p_a.dbf", "old"); // other spelling, replaced in place

    // The prefix is put before each target name and sources are found in any case. A missing
    // source makes the result false, but the names after it are still copied.
    EXPECT_FALSE(copytablefiles("p_", m, w, {"a.dbf", "missing.dbf", "b.fpt"}));
    EXPECT_EQ(readFile(w + "p_a.dbf"), "a");
    EXPECT_EQ(readFile(w + "p_b.fpt"), "b"); // attempted after the failure
    EXPECT_TRUE(copytablefiles("p_", m, w, {"a.dbf"}));

    // Deletion matches names in any case, and absent files do not count as failures.
    EXPECT_TRUE(deleteexistingfiles("p_", w, {"A.dbf", "absent.dbf"}));
    EXPECT_FALSE(fs::exists(w + "p_a.dbf"));
    EXPECT_TRUE(fs::exists(w + "p_b.fpt"));

    // Mask copying adds no prefix and takes only the files that match the mask.
    copymaskfiles(m, w, "*.dbf");
    EXPECT_EQ(readFile(w + "A.DBF"), "a");
    EXPECT_FALSE(fs::exists(w + "b.fpt"));
    deletemaskfiles(w, "*.DBF");
    EXPECT_FALSE(fs::exists(w + "A.DBF"));
    EXPECT_TRUE(fs::exists(w + "p_b.fpt"));

    writeFile(w + "doc/x.docx", "x");
    writeFile(w + ".keep", "hidden");
    fs::create_directories(w + "doc/sub");
    writeFile(w + "doc/sub/y.docx", "y");
    // The tree is emptied of files in every subdirectory, while the directories themselves and the
    // top-level dot-file stay.
    emptydirtree(w);
    EXPECT_TRUE(fs::is_directory(w + "doc/sub"));
    EXPECT_FALSE(fs::exists(w + "doc/x.docx"));
    EXPECT_FALSE(fs::exists(w + "doc/sub/y.docx"));
    EXPECT_FALSE(fs::exists(w + "p_b.fpt"));
    EXPECT_TRUE(fs::exists(w + ".keep"));
}

// ---- code-table lookups ----------------------------------------------------------------------

TEST(Lookups, UnitAndDisciplineNames) {
    Installation inst;
    const std::string d = inst.dir("modeldb");
    using dbf::FieldType;
    dbf::Table::create(d + "XX_DW.DBF", {{"xxdm", FieldType::Character, 5, 0},
                                         {"xxmc", FieldType::Character, 60, 0}});
    dbf::Table::create(d + "dm_xkml.dbf", {{"xkmlm", FieldType::Character, 2, 0},
                                           {"xkmlmc", FieldType::Character, 20, 0},
                                           {"yjxkm", FieldType::Character, 4, 0},
                                           {"yjxkmc", FieldType::Character, 40, 0},
                                           {"ejxkm", FieldType::Character, 6, 0},
                                           {"ejxkmc", FieldType::Character, 40, 0}});
    dbf::Table::create(d + "DM_ZSXKML.dbf", {{"xxdm", FieldType::Character, 5, 0},
                                             {"ejxkm", FieldType::Character, 6, 0},
                                             {"ejxkmc", FieldType::Character, 40, 0}});
    sql::Database db;
    db.open(d);
    db.execute("insert into XX_DW (xxdm,xxmc) values ('10001','北京大学')");
    db.execute("insert into dm_xkml (xkmlm,xkmlmc,yjxkm,yjxkmc,ejxkm,ejxkmc) values "
               "('01','哲学','0101','哲学','010101','马克思主义哲学')");
    db.execute("insert into DM_ZSXKML (xxdm,ejxkm,ejxkmc) values ('10001','0101Z1','自设学科')");
    sql::Query q(&db);

    // An unknown unit code comes back as the name itself.
    EXPECT_EQ(getxxmc(q, "10001"), "北京大学");
    EXPECT_EQ(getxxmc(q, "99999"), "99999");

    std::string name, mc, m;
    // The level is given either by its name or by its digit. A second-level code missing from
    // dm_xkml is looked up among the unit's own disciplines in DM_ZSXKML, so another unit code
    // finds nothing.
    EXPECT_TRUE(getxkmc(q, "一级学科", "0101", "10001", name));
    EXPECT_EQ(name, "哲学");
    EXPECT_TRUE(getxkmc(q, "2", "010101", "10001", name));
    EXPECT_EQ(name, "马克思主义哲学");
    EXPECT_TRUE(getxkmc(q, "二级学科", "0101Z1", "10001", name));
    EXPECT_EQ(name, "自设学科");
    EXPECT_FALSE(getxkmc(q, "二级学科", "0101Z1", "10002", name)); // another unit's own
    // A unit code made of quotes and an always-true condition matches no row, and the query is
    // left closed after the lookups.
    EXPECT_FALSE(getxkmc(q, "二级学科", "0101Z1", "x' or '1'='1", name));
    EXPECT_FALSE(q.isOpen());

    // getxkml returns the category name and its two-digit code for a first- or second-level code,
    // and false for an unknown one.
    EXPECT_TRUE(getxkml(q, "1", "0101", mc, m));
    EXPECT_EQ(mc, "哲学");
    EXPECT_EQ(m, "01");
    EXPECT_TRUE(getxkml(q, "2", "010101", mc, m));
    EXPECT_FALSE(getxkml(q, "1", "9999", mc, m));
}

// ---- data sets ----------------------------------------------------------------------------

class PurgeRows : public ::testing::Test {
protected:
    Installation inst;
    sql::Database db;

    // The optional xh column is inserted first. The table goes into xkworkdb, and the database is
    // opened on that directory.
    void makeTable(bool withXh) {
        std::vector<dbf::FieldSpec> fields = {{"xmbh", dbf::FieldType::Character, 20, 0},
                                              {"mc", dbf::FieldType::Character, 20, 0},
                                              {"sl", dbf::FieldType::Numeric, 5, 0}};
        if (withXh) fields.insert(fields.begin(), {"xh", dbf::FieldType::Numeric, 4, 0});
        dbf::Table::create(inst.dir("xkworkdb") + "t.dbf", fields);
        db.open(inst.dir("xkworkdb"));
    }
};

TEST_F(PurgeRows, DeletesBlankRowsAndCloses_xhGaps) {
    makeTable(true);
    // rows xh 1..6, rows 3 and 5 blank apart from their keys
    const char* names[] = {"a", "b", "", "d", "", "f"};
    for (int i = 0; i < 6; ++i) {
        sql::Params p;
        p.set("xh", sql::Value{std::int64_t{i + 1}});
        p.set("mc", sql::Value{std::string(names[i])});
        // xh and mc are bound as named parameters; xmbh is the same in every row and sl is 0.
        db.execute("insert into t (xh,xmbh,mc,sl) values (:xh,'2009',:mc,0)", p);
    }
    sql::Query q(&db);
    q.setSql("select * from t");
    // The query must be live for purgeemptyrows to delete through it.
    q.setRequestLive(true);
    q.open();
    // A row counts as empty when every column outside the keys is blank, with sl 0 treated as
    // blank. The key names match in any case. The remaining rows get xh renumbered 1..4 in their
    // old order.
    purgeemptyrows(q, {"xh", "XMBH"});
    q.close();
    q.setRequestLive(false);
    q.setSql("select xh, mc from t order by xh");
    q.open();
    std::vector<std::pair<long long, std::string>> rows;
    for (q.first(); !q.eof(); q.next())
        rows.emplace_back(q.fieldByName("xh").asInteger(), q.fieldByName("mc").asString());
    EXPECT_EQ(rows, (std::vector<std::pair<long long, std::string>>{
                        {1, "a"}, {2, "b"}, {3, "d"}, {4, "f"}}));
}

// Without an xh column, nothing is deleted, and a closed query is ignored.
TEST_F(PurgeRows, WithoutXhBlankRowsStay) {
    makeTable(false);
    db.execute("insert into t (xmbh,mc,sl) values ('2009','',0)");
    sql::Query q(&db);
    q.setSql("select * from t");
    q.setRequestLive(true);
    q.open();
    purgeemptyrows(q, {"XMBH"});
    EXPECT_EQ(q.recordCount(), 1);
    q.close();
    purgeemptyrows(q, {"XMBH"}); // not open: nothing happens
}

} // namespace
