/*
 * Checks the fsx helpers that find an existing file under any upper- or lower-case spelling of its
 * name, and that copy, rename, remove, create directories, list and compare files through that
 * lookup. Each test gets a fresh directory from mkdtemp in SetUp, and TearDown deletes it whole,
 * so files from one test never reach another. The write and read helpers open files by their exact
 * names and bypass fsx, so the expectations see what fsx really did on disk.
 */
#include "fs/filenames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;

class FsNames : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/fsx_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { stdfs::remove_all(dir); }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the next call looks at it.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir;
};

TEST_F(FsNames, ResolvesWithoutRegardToCase) {
    write("xm_sh_xkjj.dbf", "x");
    EXPECT_EQ(fsx::resolve(dir, "XM_SH_XKJJ.DBF"), "xm_sh_xkjj.dbf");
    EXPECT_EQ(fsx::resolve(dir, "xm_sh_xkjj.dbf"), "xm_sh_xkjj.dbf");
    EXPECT_EQ(fsx::resolve(dir, "missing.dbf"), std::nullopt);
    EXPECT_EQ(fsx::resolve(dir, "a/b"), std::nullopt);
    // A name with a case-insensitive match comes back in the spelling found on disk; a name with
    // no match, like new.DBF, comes back unchanged so that it can be created.
    EXPECT_EQ(fsx::resolvePath(dir + "/Xm_Sh_XKJJ.dbf"), dir + "/xm_sh_xkjj.dbf");
    EXPECT_EQ(fsx::resolvePath(dir + "/new.DBF"), dir + "/new.DBF");
    EXPECT_TRUE(fsx::exists(dir + "/XM_SH_XKJJ.DBF"));
    EXPECT_TRUE(fsx::isRegularFile(dir + "/XM_SH_XKJJ.DBF"));
    EXPECT_FALSE(fsx::isRegularFile(dir));

    // Of several spellings the exact one wins.
    write("XM_SH_XKJJ.DBF", "y");
    EXPECT_EQ(fsx::resolve(dir, "XM_SH_XKJJ.DBF"), "XM_SH_XKJJ.DBF");
    EXPECT_EQ(fsx::resolve(dir, "xm_sh_xkjj.dbf"), "xm_sh_xkjj.dbf");
}

TEST_F(FsNames, SameContentOnlyForEqualBytesAndPermissions) {
    // The cases with big are 200000 bytes long, and the one ending in y differs only in its final
    // byte, so it is reported as different only if the comparison reaches the end.
    const std::string big(200000, 'x');
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"hello", "hello", true},
        {"", "", true},
        {big, big, true},
        {"hello", "hellO", false},
        {"hello", "hello!", false},
        {big, big.substr(0, big.size() - 1) + "y", false}, // differs in the last chunk only
    };
    for (const auto& c : cases) {
        write("a.dbf", c.a);
        write("b.dbf", c.b);
        // The first path is spelled A.DBF while the file is a.dbf, so every case also goes through
        // name resolution; the streamed size tells which case failed.
        EXPECT_EQ(fsx::sameContent(dir + "/A.DBF", dir + "/b.dbf"), c.same) << c.a.size();
    }
    write("b.dbf", big);
    // Once b.dbf is read-only for its owner, identical bytes no longer count as the same content.
    // A missing file and a directory are reported as different too, never as equal.
    stdfs::permissions(dir + "/b.dbf", stdfs::perms::owner_read);
    EXPECT_FALSE(fsx::sameContent(dir + "/a.dbf", dir + "/b.dbf"));
    EXPECT_FALSE(fsx::sameContent(dir + "/a.dbf", dir + "/missing.dbf"));
    EXPECT_FALSE(fsx::sameContent(dir, dir));
}

TEST_F(FsNames, FileOperationsGoThroughResolution) {
    write("Source.TXT", "hello");
    write("target.txt", "old");
    ASSERT_TRUE(fsx::copyFile(dir + "/source.txt", dir + "/TARGET.TXT"));
    // copyFile resolved TARGET.TXT to the existing target.txt and overwrote it, and created no
    // second file with the requested spelling.
    EXPECT_EQ(read("target.txt"), "hello"); // replaced, spelling kept
    EXPECT_FALSE(stdfs::exists(dir + "/TARGET.TXT"));
    EXPECT_FALSE(fsx::copyFile(dir + "/nothing.txt", dir + "/x.txt"));
    EXPECT_FALSE(fsx::copyFile(dir + "/source.txt", dir + "/no/such/dir/x.txt"));

    ASSERT_TRUE(fsx::renameFile(dir + "/SOURCE.txt", dir + "/moved.txt"));
    EXPECT_EQ(read("moved.txt"), "hello");
    EXPECT_TRUE(fsx::removeFile(dir + "/MOVED.TXT"));
    EXPECT_FALSE(stdfs::exists(dir + "/moved.txt"));
    // removeFile reports success when the file is already absent, so callers need not check before
    // removing.
    EXPECT_TRUE(fsx::removeFile(dir + "/moved.txt")); // gone already is fine

    ASSERT_TRUE(fsx::makeDirs(dir + "/a/b/c"));
    EXPECT_TRUE(stdfs::is_directory(dir + "/a/b/c"));
    ASSERT_TRUE(fsx::makeDirs(dir + "/A/B/d")); // existing levels found by any spelling
    EXPECT_TRUE(stdfs::is_directory(dir + "/a/b/d"));
    write("file", "");
    // This fails because an intermediate level exists as a regular file and not as a directory.
    EXPECT_FALSE(fsx::makeDirs(dir + "/file/sub"));
}

TEST_F(FsNames, ListsFilesByMask) {
    write("a.DBF", "");
    write("b.dbf", "");
    write("c.fpt", "");
    write(".hidden.dbf", "");
    stdfs::create_directory(dir + "/d.dbf");
    // The mask is compared without regard to case, so a.DBF matches *.dbf; the hidden file and the
    // directory d.dbf are left out, and the order of the vector is part of the comparison.
    EXPECT_EQ(fsx::listFiles(dir, "*.dbf"), (std::vector<std::string>{"a.DBF", "b.dbf"}));
    // With no mask, the listing holds exactly the three visible regular files a.DBF, b.dbf and
    // c.fpt.
    EXPECT_EQ(fsx::listFiles(dir).size(), 3u);
    // A directory that does not exist gives an empty list, not an error.
    EXPECT_TRUE(fsx::listFiles(dir + "/none").empty());
}

// ? stands for exactly one character, * for any run including none, and the whole name must be
// covered, so abc.dbf.bak fails *.dbf, while *.* still matches noext, which has no dot.
TEST(FsMask, Matches) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const Case cases[] = {
        {"x1.txt", "x?.txt", true},
        {"x12.txt", "x?.txt", false},
        {"ABC.Dbf", "*.dbf", true},
        {"abc.dbf.bak", "*.dbf", false},
        {"noext", "*.*", true},
        {"", "*", true},
        {"a", "", false},
        {"aaaaaaaaab", "*a*a*b", true},
        {"aaaaaaaaac", "*a*a*b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fsx::matchMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

// join puts exactly one slash at the seam, whatever slashes the two parts bring, and an empty base
// returns the second part unchanged.
TEST(FsJoin, OneSeparator) {
    EXPECT_EQ(fsx::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(fsx::join("/a", "b"), "/a/b");
    EXPECT_EQ(fsx::join("/", "b"), "/b");
    EXPECT_EQ(fsx::join("", "b"), "b");
}

} // namespace
