/*
 * Runs the pelpkg command-line tool as a separate process against the test installation and checks
 * its exit status, its standard output and its error text. The pelpkg helper builds a shell
 * command and reads stdout through a pipe. It collects stderr from a file inside the installation.
 * The first test runs pack, list, check and unpack in that order, each step using the package an
 * earlier one wrote. The second test packs sources altered by two hostile content cases and
 * expects both check and unpack to refuse them without touching the target folder.
 */
#include "fixture.h"
#include "hostile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace testing_install;
using namespace packages_testing;

namespace {

// Result of one run: status is the exit code, or -1 when the process did not exit normally; out
// holds all of stdout and err the contents of the stderr file.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs pelpkg with the arguments (quoted for the shell) and the test installation.
Outcome pelpkg(const std::string& install, const std::vector<std::string>& args) {
    // Each argument is wrapped in single quotes, so the shell passes it as one word even when it
    // contains spaces.
    std::string cmd = std::string(RAVEL_PELPKG) + " --install '" + install + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    // popen reads only stdout, so stderr is redirected to a file in the installation; each run
    // overwrites it.
    const std::string errFile = install + "/pelpkg.err";
    cmd += " 2>'" + errFile + "'";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    // Loops until fread returns 0 at end of stream, appending only the bytes actually read.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        r.out.append(buf, n);
    int st = ::pclose(p);
    // A run killed by a signal reports -1, which never matches the 0 or 1 the tests expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Read after pclose, when the process has finished writing the file.
    r.err = readFile(errFile);
    return r;
}

TEST_F(Packages, PelpkgPacksChecksListsAndUnpacks) {
    // pack writes its package as out + base() + ".zip"; the later steps address it by this path.
    const std::string pkg = out + base() + ".zip";
    std::vector<std::string> packArgs = {"pack", out, inst.dir("xkworkdb"), key.tablepre(), base(),
                                         "--docs"};
    // Each document follows --docs as its own argument.
    packArgs.insert(packArgs.end(), docs.begin(), docs.end());
    Outcome r = pelpkg(inst.root(), packArgs);
    ASSERT_EQ(r.status, 0) << r.err;

    r = pelpkg(inst.root(), {"list", pkg});
    EXPECT_EQ(r.status, 0);
    // The member name is followed by a tab, so a name that is only a prefix of a longer one does
    // not match.
    EXPECT_NE(r.out.find(key.tablepre() + "XM_SH_XKJJ.dbf\t"), std::string::npos);
    EXPECT_NE(r.out.find("deflated\tzip password"), std::string::npos);
    // Checks that no line of the listing ends in a column reading none.
    EXPECT_EQ(r.out.find("\tnone\n"), std::string::npos);

    EXPECT_EQ(pelpkg(inst.root(), {"check", pkg, key.xmbh, key.xxdm}).status, 0);
    // A unit code other than key.xxdm must fail with status 1 and be named in the error.
    r = pelpkg(inst.root(), {"check", pkg, key.xmbh, "10002"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("10002"), std::string::npos);

    const std::string target = inst.root() + "/unpacked";
    r = pelpkg(inst.root(), {"unpack", pkg, target, "--require-encryption"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(target + "/" + key.tablepre() + "XM_SH_XKJJ.fpt"),
              readFile(inst.dir("xkworkdb") + key.tablepre() + "XM_SH_XKJJ.fpt"));
    // Both the table's memo file and the first document must come out byte for byte equal to their
    // sources.
    EXPECT_EQ(readFile(target + "/doc/" + docs[0]), readFile(inst.dir("xkworkdb") + "doc/" + docs[0]));

    // A plain package is refused where encryption is required.
    r = pelpkg(inst.root(), {"pack", out, inst.dir("xkworkdb"), key.tablepre(), base() + "p",
                             "--docs", docs[0], "--plain"});
    // Packed under base() + "p" so the encrypted package above is not overwritten.
    ASSERT_EQ(r.status, 0) << r.err;
    r = pelpkg(inst.root(), {"unpack", out + base() + "p.zip", target, "--require-encryption"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not encrypted"), std::string::npos);

    // The password never comes from the command line, and without one nothing encrypted is
    // written.
    EXPECT_EQ(pelpkg(inst.root(), {"pack", out, inst.dir("xkworkdb"), key.tablepre(), base(),
                                   "--password", "x"})
                  .status,
              1);
    // With docpassword cleared, pack must fail naming that setting, leave no zip behind, and the
    // log must never contain kPassword.
    writesetting("center", "docpassword", "");
    r = pelpkg(inst.root(), {"pack", out, inst.dir("xkworkdb"), key.tablepre(), base() + "n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("docpassword"), std::string::npos);
    EXPECT_FALSE(fs::exists(out + base() + "n.zip"));
    EXPECT_EQ(readFile(inst.dir("binfile") + "log.TXT").find(kPassword), std::string::npos);
}

// A package with another discipline's narrative, or another unit's rows, is no valid package
// to `check`, and `unpack` leaves what lies in the target alone.
TEST_F(Packages, PelpkgCheckAndUnpackVerifyWhatThePackageHolds) {
    // The target already holds a document and a table file; before records them so each refused
    // unpack can be compared against it.
    const std::string target = inst.root() + "/target/";
    fs::create_directories(target + "doc");
    writeFile(target + "doc/SH2009_10001_0102_10_XKJJ.docx", "the other discipline's own");
    writeFile(target + key.tablepre() + "XM_SH_XKJJ.dbf", "kept");
    const auto before = snapshot(target);
    int n = 0;
    for (const auto& c : hostile::contentCases(key)) {
        const std::string what = c.what;
        // Only these two hostile cases apply here; n gives each a fresh source folder so they
        // share no files.
        if (what != "a narrative of another discipline" && what != "a row of another unit") continue;
        SCOPED_TRACE(what);
        const std::string dir = inst.root() + "/src" + std::to_string(++n) + "/";
        fs::create_directories(dir + "doc");
        for (const auto& t : m.tablefilelist)
            fs::copy_file(inst.dir("xkworkdb") + key.tablepre() + t, dir + key.tablepre() + t);
        for (const auto& d : docs) fs::copy_file(inst.dir("xkworkdb") + "doc/" + d, dir + "doc/" + d);
        std::vector<std::string> d = docs;
        // change alters the copied sources and may change the document list d.
        c.change(dir, d);
        // Every case writes the same package path, replacing the previous case's package.
        ASSERT_TRUE(packsubmission(out, dir, key.tablepre(), base(), d, nullptr, kPassword, {},
                                   &reason))
            << reason;
        const std::string pkg = out + base() + ".zip";
        Outcome r = pelpkg(inst.root(), {"check", pkg, key.xmbh, key.xxdm});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        r = pelpkg(inst.root(), {"unpack", pkg, target, "--require-encryption"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        // A refused unpack must leave the target exactly as it was before any case ran.
        EXPECT_EQ(snapshot(target), before);
    }
}

} // namespace
