/*
 * Tests the package routines end to end on the fixture's installation. It covers packing an
 * application and unpacking it byte for byte, refusing missing inputs, judging package names and
 * entry lists, refusing foreign or incomplete packages, unit packages, numbered backups, small
 * helpers, unit document lists, and checking an unpacked folder. Several tests write zips directly
 * with zipx to build entry lists that pack never makes. Refusal checks look at both the returned
 * flag and the reason text. Where a folder must stay as it was, they compare snapshots taken
 * before and after.
 */
#include "fixture.h"
#include "hostile.h"

#include "common/packages.h"
#include "text/textutil.h"
#include "zip/zipx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace testing_install;
using namespace packages_testing;
namespace fs = std::filesystem;

namespace {

TEST_F(Packages, PackedApplicationUnpacksByteForByte) {
    int steps = 0;
    ASSERT_TRUE(packsubmission(out, inst.dir("xkworkdb"), key.tablepre(), base(), docs, nullptr,
                               kPassword, [&](const std::string&) { ++steps; }, &reason))
        << reason;
    // The progress callback runs once per step, and a full pack of the application reports exactly
    // 4.
    EXPECT_EQ(steps, 4);
    // Only the package is left in the output folder.
    EXPECT_EQ(snapshot(out).size(), 1u);

    // Entries come back in archive order: the tables in tablefilelist order, then the inner
    // document zip last, so there is one more entry than the table list.
    const auto entries = zipx::list(out + base() + ".zip");
    ASSERT_EQ(entries.size(), m.tablefilelist.size() + 1);
    for (std::size_t i = 0; i < m.tablefilelist.size(); ++i)
        EXPECT_EQ(entries[i].name, key.tablepre() + m.tablefilelist[i]);
    EXPECT_EQ(entries.back().name, base() + "_doc.zip");
    // Every entry, the inner document zip included, must be both encrypted and deflated.
    for (const auto& e : entries) {
        EXPECT_TRUE(e.encrypted()) << e.name;
        EXPECT_EQ(e.method, zipx::kDeflated) << e.name;
    }
    EXPECT_TRUE(isvalidpackage(out + base() + ".zip", key.xxdm, &reason)) << reason;

    const std::string target = inst.dir("unzipfile");
    // Here the first argument is the output folder and the third the base name; other tests pass
    // the zip's own path with an empty base. true makes encryption required.
    ASSERT_TRUE(unpacksubmission(out, target, base(), true, kPassword, rules(), {}, &reason))
        << reason;
    for (const auto& n : m.tablefilelist)
        EXPECT_EQ(readFile(target + key.tablepre() + n),
                  readFile(inst.dir("xkworkdb") + key.tablepre() + n))
            << n;
    // Narratives land in the target's doc/ folder, not beside the tables.
    for (const auto& d : docs)
        EXPECT_EQ(readFile(target + "doc/" + d), readFile(inst.dir("xkworkdb") + "doc/" + d)) << d;
    // No staging folder is left behind.
    for (const auto& e : fs::directory_iterator(target))
        EXPECT_NE(e.path().filename().string().rfind(".unpack", 0), 0u);
}

TEST_F(Packages, PackRefusesMissingFilesAndKeepsTheOldPackage) {
    // A package with known content is already present; each failing pack below must leave the
    // output folder exactly as this snapshot, old package included.
    writeFile(out + base() + ".zip", "old package");
    const auto before = snapshot(out);
    {
        SCOPED_TRACE("missing table file");
        // The table is moved out rather than deleted so the block can put it back, and later cases
        // still see a complete application.
        fs::rename(inst.dir("xkworkdb") + key.tablepre() + "XM_SH_SHYJ.fpt", inst.root() + "/x");
        EXPECT_FALSE(pack());
        EXPECT_NE(reason.find("XM_SH_SHYJ.fpt"), std::string::npos);
        EXPECT_EQ(snapshot(out), before);
        fs::rename(inst.root() + "/x", inst.dir("xkworkdb") + key.tablepre() + "XM_SH_SHYJ.fpt");
    }
    {
        SCOPED_TRACE("missing document");
        // The name is listed as a narrative, but no such file exists in doc/.
        docs.push_back(key.tablepre() + "9_XKFXJJ.docx");
        EXPECT_FALSE(pack());
        EXPECT_EQ(snapshot(out), before);
        docs.pop_back();
    }
    {
        SCOPED_TRACE("stale inner zip that cannot be removed");
        // A directory with content sits where the inner zip would be written, so it cannot be
        // removed as a stale file; the port records kOldZipNotDeletable and the old package
        // survives.
        fs::create_directories(out + base() + "_doc.zip/locked");
        EXPECT_FALSE(pack());
        EXPECT_TRUE(inst.port.saw(kOldZipNotDeletable));
        EXPECT_EQ(readFile(out + base() + ".zip"), "old package");
        fs::remove_all(out + base() + "_doc.zip");
    }
    // The log names the step and the file, never the password.
    const std::string log = readFile(inst.dir("binfile") + "log.TXT");
    // The log is read after three failed packs, each of which may have logged its step.
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    // With every obstacle gone, the same pack succeeds and replaces the old package.
    ASSERT_TRUE(pack()) << reason;
    EXPECT_NE(readFile(out + base() + ".zip"), "old package");
}

// Renames and foreign packages: the name's prefix decides, and every entry must carry it.
TEST_F(Packages, ValidPackageIsTheUnchangedDisciplinePackage) {
    ASSERT_TRUE(pack()) << reason;
    const std::string good = out + base() + ".zip";
    // Copying onto the good package itself is skipped; overwrite lets a case name that already
    // exists be replaced.
    auto copyAs = [&](const std::string& name) {
        if (out + name != good) fs::copy_file(good, out + name, fs::copy_options::overwrite_existing);
        return out + name;
    };
    struct Case {
        std::string name;
        bool valid;
    };
    // The expected results show that only the part of the name before the stamp is judged. A
    // suffix after it, another stamp or other letter case still pass; a changed project, unit,
    // discipline or category fails, and so does text after ".zip".
    const std::vector<Case> cases = {
        {base() + ".zip", true},
        {base() + "(1).zip", true},                      // renamed after the prefix
        {key.tablepre() + "240102_0800.zip", true},      // another stamp
        {text::lower(base()) + ".ZIP", true},            // letter case
        {"SH2009_10001_0102_10_240101_0930.zip", false}, // another discipline
        {"SH2009_10001_0101_20_240101_0930.zip", false}, // another category
        {"SH2009_10002_0101_10_240101_0930.zip", false}, // another school
        {"DQ2009_10001_0101_10_240101_0930.zip", false}, // another project
        {base() + ".zip.bak", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(isvalidpackage(copyAs(c.name), key.xxdm, &why), c.valid) << c.name << " " << why;
    }

    // 49 entries (the document zip left out), another application's entries, an extra entry.
    std::vector<zipx::Source> tables;
    for (const auto& n : m.tablefilelist)
        tables.push_back({key.tablepre() + n, inst.dir("xkworkdb") + key.tablepre() + n});
    // Each call rewrites the package at the base path with the given entries, encrypted with
    // kPassword, so every variant replaces the one before.
    auto variant = [&](std::vector<zipx::Source> s) {
        zipx::WriteOptions o;
        o.password = kPassword;
        zipx::write(out + base() + ".zip", s, o);
        return isvalidpackage(out + base() + ".zip", key.xxdm, &reason);
    };
    // The tables alone lack the document zip entry, so the package is refused.
    EXPECT_FALSE(variant(tables));
    auto withDoc = tables;
    writeFile(out + "d", "doc");
    withDoc.push_back({base() + "_doc.zip", out + "d"});
    // The inner entry holds three plain bytes rather than a zip, yet the package is valid, so this
    // check is decided without opening the inner zip.
    EXPECT_TRUE(variant(withDoc)) << reason;
    auto foreign = withDoc;
    // One table entry is renamed to carry another unit's prefix.
    foreign[3].name = "SH2009_10002_0101_10_" + m.tablefilelist[3];
    EXPECT_FALSE(variant(foreign));
    auto extra = withDoc;
    // The extra entry has the right prefix but is not among the application's tables.
    extra.push_back({key.tablepre() + "evil.dbf", out + "d"});
    EXPECT_FALSE(variant(extra));
    // A path that does not exist is refused.
    EXPECT_FALSE(isvalidpackage(out + "nothing.zip", key.xxdm, &reason));
}

// Packages that must be refused by the unpack, leaving the target untouched.
TEST_F(Packages, UnpackRefusesForeignOrIncompletePackages) {
    const std::string target = inst.dir("unzipfile");
    // These files stand for what was already in the target; every refusal must leave them and
    // everything else as they were.
    writeFile(target + "keep.dbf", "kept");
    fs::create_directories(target + "doc");
    writeFile(target + "doc/keep.docx", "kept doc");

    std::vector<zipx::Source> tables;
    for (const auto& n : m.tablefilelist)
        tables.push_back({key.tablepre() + n, inst.dir("xkworkdb") + key.tablepre() + n});
    std::vector<zipx::Source> docSources;
    for (const auto& d : docs)
        docSources.push_back({d, inst.dir("xkworkdb") + "doc/" + d});
    const std::string scratch = inst.root() + "/scratch/";
    fs::create_directories(scratch);
    auto writeZip = [&](const std::string& path, const std::vector<zipx::Source>& s,
                        const std::string& pw) {
        zipx::WriteOptions o;
        o.password = pw;
        zipx::write(path, s, o);
        return path;
    };
    // goodDoc is encrypted with the package password, plainDoc has no password, and corruptDoc is
    // goodDoc with its middle byte altered.
    const std::string goodDoc = writeZip(scratch + "doc.zip", docSources, kPassword);
    const std::string plainDoc = writeZip(scratch + "plaindoc.zip", docSources, "");
    const std::string corruptDoc = scratch + "corrupt.zip";
    {
        std::string bytes = readFile(goodDoc);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        writeFile(corruptDoc, bytes);
    }
    // A package named `name` from the tables `s` and the document zip `docZip` (none when
    // empty).
    auto package = [&](const std::string& name, std::vector<zipx::Source> s,
                       const std::string& docZip, const std::string& pw = kPassword) {
        const std::string b = key.tablepre() + name;
        // An empty docZip leaves the document entry out, which gives the "no document zip" case.
        if (!docZip.empty()) s.push_back({b + "_doc.zip", docZip});
        return writeZip(out + b + ".zip", s, pw);
    };
    auto foreign = tables;
    foreign[0].name = "SH2009_10002_0101_10_" + m.tablefilelist[0];
    auto extra = tables;
    // The extra entry reuses goodDoc's bytes; only its unexpected name is under test.
    extra.push_back({key.tablepre() + "autorun.sh", goodDoc});

    struct Case {
        const char* what;
        std::string path;
        std::string password = kPassword;
    };
    // Each package is written into out under its own name. The wrong-password case reads the good
    // package with a password that does not match. The last case reads the same package with an
    // empty password, i.e. none configured.
    const std::vector<Case> cases = {
        {"unencrypted package", package("plain", tables, plainDoc, "")},
        {"unencrypted document zip", package("plaindoc", tables, plainDoc)},
        {"corrupt document zip", package("corrupt", tables, corruptDoc)},
        {"no document zip", package("nodoc", tables, "")},
        {"another school's entry", package("foreign", foreign, goodDoc)},
        {"unexpected entry", package("extra", extra, goodDoc)},
        {"wrong password", package("good", tables, goodDoc), "wrong password"},
        {"no password configured", out + key.tablepre() + "good.zip", ""},
    };

    // A stale document zip of an earlier unpack must not stand in for the missing one.
    const std::string stale = key.tablepre() + "nodoc_doc.zip";
    // A document zip named as the nodoc package's would be sits in the target, so an unpack that
    // looked for it there could wrongly succeed.
    fs::copy_file(goodDoc, target + stale);
    const auto before = snapshot(target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty base means c.path is the zip itself, and true requires encryption.
        EXPECT_FALSE(unpacksubmission(c.path, target, "", true, c.password, rules(), {}, &reason));
        EXPECT_FALSE(reason.empty());
        auto now = snapshot(target);
        // A refused unpack may remove the stale document zip; putting its entry back in the
        // snapshot makes that the only change tolerated.
        now[stale] = before.at(stale); // removed as stale: allowed
        EXPECT_EQ(now, before);
    }
    // At least one refusal removed the stale zip.
    EXPECT_FALSE(fs::exists(target + stale));
    EXPECT_EQ(readFile(inst.dir("binfile") + "log.TXT").find(kPassword), std::string::npos);

    // Without the encryption requirement (restores, center copies) a plain package is read.
    EXPECT_TRUE(unpacksubmission(out + key.tablepre() + "plain.zip", target, "", false, kPassword, rules(), {},
                                 &reason))
        << reason;
    // keep.docx is still in doc/ after the plain package's narratives were added, so this unpack
    // adds to doc/ without clearing it.
    EXPECT_EQ(readFile(target + "doc/keep.docx"), "kept doc");
    EXPECT_TRUE(fs::exists(target + "doc/" + docs[0]));
}

TEST_F(Packages, CenterCopyMayCarryItsVersionTable) {
    // The unit prefix, "SH2009_10001_" for the fixture's session.
    const std::string unitpre = LoginSession.dwtablepre;
    std::vector<zipx::Source> s;
    writeFile(out + "t", "table");
    for (const auto& n : m.tablefilelist)
        s.push_back({unitpre + n, out + "t"});
    // The version table is not among the application's tables, so only rules that name it let it
    // in.
    s.push_back({unitpre + "xm_gg_bbh.dbf", out + "t"});
    writeFile(out + "d", "");
    // The inner document zip is empty and, like the outer zip, written with no options and so
    // without a password.
    zipx::write(out + "d.zip", {});
    s.push_back({"SH2009_10001_doc.zip", out + "d.zip"});
    zipx::write(out + "SH2009_10001.zip", s);
    const std::string target = inst.dir("downloaddb");
    // With rules that list no extra table the copy is refused; listing "xm_gg_bbh.dbf" accepts it.
    // The second call also shows the base may carry an upper-case ".ZIP".
    EXPECT_FALSE(unpacksubmission(out, target, "SH2009_10001", false, "", {unitpre, {}}, {}, &reason));
    EXPECT_TRUE(unpacksubmission(out, target, "SH2009_10001.ZIP", false, "",
                                 {unitpre, {"xm_gg_bbh.dbf"}}, {}, &reason))
        << reason;
    EXPECT_EQ(readFile(target + unitpre + "xm_gg_bbh.dbf"), "table");
}

// backupname appends a two-digit sequence to prefix and day, one past the highest number that day
// and unit already use. With 01 to 09 present it gives 10. Once 99 exists it gives 100 even though
// 10 to 98 are free, and then 101.
TEST(BackupNumbering, CountsOnPastNinetyNineAndNeverReusesAName) {
    Installation inst;
    const std::string dir = inst.dir("backup");
    const std::string pre = "SH2009_10001_";
    EXPECT_EQ(backupname(dir, pre, "20240101"), pre + "2024010101");
    for (int n = 1; n <= 9; ++n)
        writeFile(dir + pre + "202401010" + std::to_string(n) + ".zip", "");
    EXPECT_EQ(backupname(dir, pre, "20240101"), pre + "2024010110");
    writeFile(dir + pre + "2024010199.zip", "");
    EXPECT_EQ(backupname(dir, pre, "20240101"), pre + "20240101100");
    writeFile(dir + pre + "20240101100.zip", "");
    EXPECT_EQ(backupname(dir, pre, "20240101"), pre + "20240101101");
    // Other days and other units do not count.
    writeFile(dir + pre + "2024010250.zip", "");
    writeFile(dir + "SH2009_10002_2024010160.zip", "");
    EXPECT_EQ(backupname(dir, pre, "20240102"), pre + "2024010251");
    EXPECT_EQ(backupname(dir, pre, "20240103"), pre + "2024010301");
}

TEST_F(Packages, SmallRoutines) {
    // The folder holds a lower- and an upper-case name, a hidden file, a symlink to a file outside
    // it, and a subfolder.
    const std::string dir = inst.root() + "/small/";
    fs::create_directories(dir + "sub");
    writeFile(dir + "a.txt", "a");
    writeFile(dir + "B.TXT", "b");
    writeFile(dir + ".hidden", "h");
    fs::create_symlink("/etc/passwd", dir + "link.txt");
    // Only the two regular, visible files are listed, sorted by byte value so "B.TXT" comes before
    // "a.txt"; the hidden file, symlink and subfolder are left out.
    EXPECT_EQ(listdirfiles(dir), (std::vector<std::string>{"B.TXT", "a.txt"}));

    // "*.txt" yields exactly two unencrypted entries, so B.TXT matches despite its case and
    // link.txt is not zipped.
    ASSERT_TRUE(zipfolder(dir, "*.txt", out + "f.zip"));
    const auto entries = zipx::list(out + "f.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].encrypted());
    // For a missing folder zipfolder must not produce a non-empty zip: it may fail, write nothing,
    // or write an empty one.
    EXPECT_FALSE(zipfolder(dir + "missing/", "*.*", out + "g.zip") && fs::exists(out + "g.zip") &&
                 !zipx::list(out + "g.zip").empty());

    const std::string target = inst.root() + "/unz/";
    fs::create_directories(target);
    // Asking for a password on an unencrypted zip is refused, and nothing is written to the
    // target.
    EXPECT_FALSE(unzipto(out + "f.zip", target, "", kPassword)); // not encrypted
    EXPECT_TRUE(fs::is_empty(target));
    // Given a folder and the base "f" with no password, the same zip opens.
    EXPECT_TRUE(unzipto(out, target, "f", ""));
    EXPECT_EQ(readFile(target + "B.TXT"), "b");

    // With an empty prefix, names that do not exist are no failure, and "B.txt" removes B.TXT, so
    // the target ends empty.
    EXPECT_TRUE(deletetablefiles("", target, {"a.txt", "B.txt", "never.txt"}));
    EXPECT_TRUE(fs::is_empty(target));
    // A table name that is a directory with contents cannot be deleted, so the call fails.
    fs::create_directories(target + "x.dbf/y");
    EXPECT_FALSE(deletetablefiles("", target, {"x.dbf"}));
}

// Category 20 carries the undergraduate narrative, category 10 does not; a sheet with a
// resources folder brings its zip.
TEST_F(Packages, UnitDocumentLists) {
    const std::string pre = LoginSession.dwtablepre;
    // Copies the model tables into dwworkdb under the unit prefix so the unit database has rows to
    // list.
    copytablefiles(pre, inst.dir("modeldb"), inst.dir("dwworkdb"), m.tablefilelist);
    // For each of categories 10 and 20, one discipline row and one direction row numbered 7 are
    // added.
    for (const char* sqlbm : {"10", "20"}) {
        m.dbdwwork.execute("insert into " + pre +
                           "XM_SH_XSDW_XWJG (xmbh,xxdm,yjxkm,ejxkm,sqlbm) values ('SH2009','10001',"
                           "'0101','000000','" + sqlbm + "')");
        m.dbdwwork.execute("insert into " + pre +
                           "XM_SH_XSDW_XKFX (xmbh,xxdm,yjxkm,ejxkm,sqlbm,fxnm) values "
                           "('SH2009','10001','0101','000000','" + sqlbm + "',7)");
    }
    fs::create_directories(inst.dir("dwworkdb") + "doc/SH2009_10001_0101_20.files");
    writeFile(inst.dir("dwworkdb") + "doc/SH2009_10001_0101_20.files/image1.png", "png");

    std::vector<std::string> d, x;
    sql::Query q(&m.dbdwwork);
    unitdoclists(q, pre, d, x);
    // Each category gets its XKJJ narrative and one per direction number, and only category 20
    // adds the bkpyjj narrative.
    EXPECT_EQ(d, (std::vector<std::string>{
                     "SH2009_10001_0101_10_XKJJ.DOCX", "SH2009_10001_0101_10_7_XKFXJJ.docx",
                     "SH2009_10001_0101_20_XKJJ.DOCX", "SH2009_10001_0101_20_7_XKFXJJ.docx",
                     "SH2009_10001_0101_20_bkpyjj.docx"}));
    // Each category gets a sheet document and an HTM; only category 20, whose .files folder
    // exists, adds a _FILES.ZIP.
    EXPECT_EQ(x, (std::vector<std::string>{"SH2009_10001_0101_10.docx", "SH2009_10001_0101_10.HTM",
                                           "SH2009_10001_0101_20.docx", "SH2009_10001_0101_20.HTM",
                                           "SH2009_10001_0101_20_FILES.ZIP"}));
    // The resources zip holds the single image in that folder.
    EXPECT_EQ(zipx::list(inst.dir("dwworkdb") + "doc/SH2009_10001_0101_20_FILES.ZIP").size(), 1u);
}

} // namespace

namespace {

// The unit-level kinds: the unit package with both document zips and no password, local
// backups encrypted and numbered, automatic backups plain; each read back under the unit's
// rules.
TEST_F(Packages, UnitPackageAndBackups) {
    const std::string dw = inst.dir("dwworkdb");
    const std::string pre = LoginSession.dwtablepre;
    app_fixture::build(inst.dir("modeldb"), dw, m.tablefilelist, key, 3, 0, pre);
    // The direction rows are removed, and a category 20 row for discipline 0102 is added beside
    // the built application.
    m.dbdwwork.execute("delete from " + pre + "XM_SH_XSDW_XKFX");
    m.dbdwwork.execute("insert into " + pre +
                       "XM_SH_XSDW_XWJG (xmbh,xxdm,yjxkm,ejxkm,sqlbm) values "
                       "('SH2009','10001','0102','000000','20')");
    std::vector<std::string> d, x;
    {
        sql::Query q(&m.dbdwwork);
        unitdoclists(q, pre, d, x);
    }
    // Each listed file is written with content naming it, so a read after the round trip shows
    // which file came through.
    for (const auto& name : d)
        writeFile(dw + "doc/" + name, "narrative " + name);
    for (const auto& name : x)
        writeFile(dw + "doc/" + name, "sheet " + name);

    sql::Query q(&m.dbdwwork);
    ASSERT_TRUE(packunitpackage(q, {}, &reason)) << reason;
    const std::string unitZip = inst.dir("zipfile") + "SH2009_10001.zip";
    const auto entries = zipx::list(unitZip);
    // The unit zip holds every table plus two document zips at the end, the doc zip then the xkdoc
    // zip, and none of its entries is encrypted.
    ASSERT_EQ(entries.size(), m.tablefilelist.size() + 2);
    EXPECT_EQ(entries[entries.size() - 2].name, "SH2009_10001_doc.zip");
    EXPECT_EQ(entries.back().name, "SH2009_10001_xkdoc.zip");
    for (const auto& e : entries)
        EXPECT_FALSE(e.encrypted()) << e.name;
    EXPECT_TRUE(unpacksubmission(unitZip, inst.dir("unzipfile"), "", false, "",
                                 unitpackagerules(PackageKind::Unit), {}, &reason))
        << reason;
    EXPECT_EQ(readFile(inst.dir("unzipfile") + "doc/SH2009_10001_0102_20_bkpyjj.docx"),
              "narrative SH2009_10001_0102_20_bkpyjj.docx");
    // Discipline 0101 has only a category 10 row, so it brings no bkpyjj narrative.
    EXPECT_FALSE(fs::exists(inst.dir("unzipfile") + "doc/SH2009_10001_0101_10_bkpyjj.docx"));
    EXPECT_EQ(readFile(inst.dir("unzipfile") + "doc/SH2009_10001_0101_10.HTM"),
              "sheet SH2009_10001_0101_10.HTM");

    std::string day = datetostr(today());
    // The dashes are stripped so the date text joins backup names as digits only.
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    const std::string backup = inst.dir("backup");
    std::string first, second, automatic;
    // Three backups on one day are numbered 01, 02, 03, with the automatic backup sharing the same
    // sequence. The local backup is encrypted; the automatic one is not.
    ASSERT_TRUE(packunitbackup(PackageKind::LocalBackup, backup, first, {}, &reason)) << reason;
    ASSERT_TRUE(packunitbackup(PackageKind::LocalBackup, backup, second, {}, &reason)) << reason;
    ASSERT_TRUE(packunitbackup(PackageKind::AutomaticBackup, backup, automatic, {}, &reason));
    EXPECT_EQ(first, pre + day + "01");
    EXPECT_EQ(second, pre + day + "02");
    EXPECT_EQ(automatic, pre + day + "03");
    EXPECT_TRUE(zipx::list(backup + first + ".zip").front().encrypted());
    EXPECT_FALSE(zipx::list(backup + automatic + ".zip").front().encrypted());
    // A backup carries every document of the unit.
    const auto docEntries = [&] {
        const std::string scratch = inst.root() + "/restore/";
        fs::create_directories(scratch);
        EXPECT_TRUE(unpacksubmission(backup + first + ".zip", scratch, "", false, kPassword,
                                     unitpackagerules(PackageKind::LocalBackup), {}, &reason))
            << reason;
        return listdirfiles(scratch + "doc/");
    }();
    EXPECT_EQ(docEntries, listdirfiles(dw + "doc/"));
    // Another unit's rules refuse it.
    EXPECT_FALSE(unpacksubmission(backup + first + ".zip", inst.dir("unzipfile"), "", false,
                                  kPassword, {"SH2009_10002_", {}}, {}, &reason));

    // Without a password a local backup is refused, not written plain.
    m.docpassword.clear();
    std::string none;
    EXPECT_FALSE(packunitbackup(PackageKind::LocalBackup, backup, none, {}, &reason));
    EXPECT_TRUE(inst.port.saw(kNoPackagePassword));
    EXPECT_EQ(listdirfiles(backup).size(), 3u);
}

} // namespace

namespace {

// The application's files as an unpacked package lays them out: tables in `dir`, narratives
// in dir + "doc/".
void copyApplication(const std::string& from, const std::string& dir, const std::string& pre,
                     const std::vector<std::string>& tables, const std::vector<std::string>& docs) {
    // copy_file fails when the target exists, so each call needs a folder not used before.
    fs::create_directories(dir + "doc");
    for (const auto& n : tables) fs::copy_file(from + pre + n, dir + pre + n);
    for (const auto& d : docs) fs::copy_file(from + "doc/" + d, dir + "doc/" + d);
}

// The reusable check of an unpacked package: every table read through, every row the
// package's own, every narrative its own and a document that lays out.
TEST_F(Packages, VerificationReadsEveryTableRowAndNarrative) {
    // The key is built from the fixture's project, unit, discipline, sub-discipline and category,
    // in that order.
    const PackageKey pk{key.xmbh, key.xxdm, key.yjxkm, key.ejxkm, key.sqlbm};
    {
        const std::string dir = inst.root() + "/sound/";
        copyApplication(inst.dir("xkworkdb"), dir, key.tablepre(), m.tablefilelist, docs);
        EXPECT_TRUE(verifyunpackedpackage(dir, pk, docs, &reason)) << reason;
        // The same files checked against another key are refused at the first row.
        PackageKey other = pk;
        other.ejxkm = "010101";
        other.sqlbm = "11";
        // Another sub-discipline and category, even with no narratives listed, refuse the same
        // tables.
        EXPECT_FALSE(verifyunpackedpackage(dir, other, {}, &reason));
    }
    int n = 0;
    for (const auto& c : hostile::contentCases(key)) {
        SCOPED_TRACE(c.what);
        // Each case gets its own numbered folder, because copyApplication cannot copy over earlier
        // files.
        const std::string dir = inst.root() + "/case" + std::to_string(++n) + "/";
        copyApplication(inst.dir("xkworkdb"), dir, key.tablepre(), m.tablefilelist, docs);
        // A case may add narratives, so it changes a copy and docs stays intact for the next case.
        std::vector<std::string> d = docs;
        c.change(dir, d);
        const auto before = snapshot(dir);
        reason.clear();
        // Accepted exactly when no refusal is expected; an empty refusal text is found in any
        // reason, so only refusals are checked by the next line.
        EXPECT_EQ(verifyunpackedpackage(dir, pk, d, &reason), c.refusal.empty()) << reason;
        EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
        // Whether it accepts or refuses, verification must leave the folder byte for byte as it
        // was.
        EXPECT_EQ(snapshot(dir), before);
    }
}

} // namespace
