/*
 * Exercises zipx writing, listing, testing and extracting. Encrypted round trips check GBK entry
 * names and file modes, and the zip, 7z and unzip tools, when installed, are used both ways.
 * Hostile archives are built byte by byte with rawzip or through libzip, along with damaged
 * archives and wrong passwords. For each of these, `snapshot` must show the disk unchanged after
 * the refusal. Later tests cover a `Usage` shared between extractions, a caller's `check`
 * callback, and replacing a file whose name differs only in case. Each test works in a fresh
 * temporary root with src, out and target directories.
 */
#include "rawzip.h"

#include "text/gbk.h"
#include "zip/zipx.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One password is used to write, to read, and to drive the command-line tools.
const std::string kPassword = "K731586209dmqh";

// A missing file reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Every file below `root` with its content.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Keys are paths relative to `root`. Comparing two snapshots therefore detects any file,
    // directory or link that was added, removed or changed.
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // Checked before `is_regular_file`, which would follow the link. A planted link is
        // recorded by its target even when the target does not exist.
        if (e.is_symlink())
            m[rel] = "->" + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            m[rel] = readFile(e.path().string());
        else
            m[rel] = "<dir>";
    }
    return m;
}

// By default there is no password and encrypted entries are not required.
zipx::ExtractOptions opts(const std::string& password = {}, bool require = false) {
    zipx::ExtractOptions o;
    o.password = password;
    o.requireEncryption = require;
    return o;
}

zipx::WriteOptions wopts(const std::string& password = {}) {
    zipx::WriteOptions o;
    o.password = password;
    return o;
}

// The shell's `command -v` succeeds only when the tool is on PATH.
bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The output is discarded, and the return value is `std::system`'s status, zero on success.
int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place with a unique name. The directory paths end in "/" so
        // that names can be appended directly.
        char tmpl[] = "/tmp/ravel_zip_XXXXXX";
        root = ::mkdtemp(tmpl);
        src = root + "/src/";
        out = root + "/out/";
        target = root + "/target/";
        for (const auto& d : {src, out, target})
            fs::create_directories(d);
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns the full path, ready for use as a `zipx::Source` file.
    std::string source(const std::string& name, const std::string& data) {
        writeFile(src + name, data);
        return src + name;
    }

    std::string root, src, out, target;
};

// Text that compresses like a table file: repeated records with varying numbers.
std::string tableLike(int rows) {
    // i*7919%1000 varies the numbers while the rest repeats, so the text deflates well but not
    // trivially.
    std::string s;
    for (int i = 0; i < rows; ++i)
        s += " 2009 10001 0101 000000 10 " + std::to_string(i * 7919 % 1000) + " 北京大学 学科方向 ";
    return s;
}

TEST_F(ZipTest, WritesEncryptedDeflatedGbkEntriesAndReadsThemBack) {
    // "隆x" is GBK bytes C2 A1 78, which also form valid UTF-8: it must still be stored as GBK.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"2009_10001_0101_10_XM_SH_XKJJ.dbf", tableLike(300)},
        {"学科简介.docx", "narrative"},
        {"隆x.txt", "gbk that looks like utf-8"},
        {"empty.fpt", ""}};
    std::vector<zipx::Source> sources;
    for (const auto& [name, data] : files)
        sources.push_back({name, source("f" + std::to_string(sources.size()), data)});
    zipx::write(out + "p.zip", sources, wopts(kPassword));

    const auto entries = zipx::list(out + "p.zip");
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(entries[i].name, files[i].first);
        // The stored name bytes are the GBK encoding even for "隆x", and the UTF-8 flag stays off.
        EXPECT_EQ(entries[i].rawName, gbk::fromUtf8(files[i].first));
        EXPECT_FALSE(entries[i].utf8);
        EXPECT_EQ(entries[i].encryption, zipx::Encryption::Traditional);
        EXPECT_EQ(entries[i].method, zipx::kDeflated);
    }
    // With 300 records, deflate must shrink the text to less than a quarter of its size.
    EXPECT_LT(entries[0].compressedSize, entries[0].size / 4);

    // Encryption is required, so this also proves that every entry was encrypted.
    auto written = zipx::extract(out + "p.zip", target, opts(kPassword, true));
    EXPECT_EQ(written.size(), files.size());
    for (const auto& [name, data] : files) {
        EXPECT_EQ(readFile(target + name), data) << name;
        struct stat st;
        ASSERT_EQ(::stat((target + name).c_str(), &st), 0);
        // Extracted files get mode 0644.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    // No temporary file is left beside the package or the extracted files.
    EXPECT_EQ(snapshot(out).size(), 1u);
    EXPECT_EQ(snapshot(target).size(), files.size());
}

TEST_F(ZipTest, EmptyListGivesAnEmptyArchive) {
    zipx::write(out + "e.zip", {}, wopts(kPassword));
    EXPECT_EQ(fs::file_size(out + "e.zip"), 22u);
    EXPECT_TRUE(zipx::list(out + "e.zip").empty());
    EXPECT_TRUE(zipx::extract(out + "e.zip", target, opts()).empty());
}

// The second source does not exist, so writing must fail and leave the old bytes and no temporary
// file.
TEST_F(ZipTest, FailedWriteLeavesTheOldArchive) {
    writeFile(out + "p.zip", "old package");
    const std::vector<zipx::Source> sources = {{"a.dbf", source("a.dbf", "a")},
                                               {"b.dbf", src + "missing.dbf"}};
    EXPECT_THROW(zipx::write(out + "p.zip", sources, wopts(kPassword)), zipx::Error);
    EXPECT_EQ(readFile(out + "p.zip"), "old package");
    EXPECT_EQ(snapshot(out).size(), 1u);
    // Names the reader would refuse are not written either.
    for (const char* bad : {"../a.dbf", "sub/a.dbf", ".hidden"}) {
        EXPECT_THROW(zipx::write(out + "p.zip", {{bad, src + "a.dbf"}}, wopts()), zipx::Error) << bad;
    }
    EXPECT_EQ(readFile(out + "p.zip"), "old package");
}

TEST_F(ZipTest, ReadsArchivesOfOtherTools) {
    // Skipped rather than failed on machines without either tool.
    if (!haveTool("zip") || !haveTool("7z")) GTEST_SKIP() << "zip or 7z missing";
    const std::string data = tableLike(200);
    source("2009_10001_0101_10_XM_SH_XKJJ.dbf", data);
    source("2009_10001_0101_10_XM_SH_XKJJ.fpt", "memo");
    const std::string names = "2009_10001_0101_10_XM_SH_XKJJ.dbf 2009_10001_0101_10_XM_SH_XKJJ.fpt";
    // -X leaves out extra file attributes, -D adds no directory entries, and -P encrypts with the
    // password.
    ASSERT_EQ(run("cd " + src + " && zip -q -9 -X -D -P " + kPassword + " " + out + "z.zip " + names), 0);
    ASSERT_EQ(run("cd " + src + " && 7z a -tzip -mx=9 -p" + kPassword + " " + out + "s.zip " + names), 0);
    for (const char* zipName : {"z.zip", "s.zip"}) {
        SCOPED_TRACE(zipName);
        fs::remove_all(target);
        fs::create_directories(target);
        // Encryption is required, so each tool's archive must be encrypted to be read.
        zipx::extract(out + zipName, target, opts(kPassword, true));
        EXPECT_EQ(readFile(target + "2009_10001_0101_10_XM_SH_XKJJ.dbf"), data);
        EXPECT_EQ(readFile(target + "2009_10001_0101_10_XM_SH_XKJJ.fpt"), "memo");
    }
}

TEST_F(ZipTest, OtherToolsReadOurArchives) {
    if (!haveTool("unzip") || !haveTool("7z")) GTEST_SKIP() << "unzip or 7z missing";
    const std::string data = tableLike(200);
    zipx::write(out + "p.zip",
                {{"2009_10001_0101_10_XM_SH_XKJJ.dbf", source("a", data)},
                 {"2009_10001_0101_10_doc.zip", source("b", "inner")}},
                wopts(kPassword));
    // Both tools must verify the archive with the password, and unzip must fail with a wrong one.
    EXPECT_EQ(run("unzip -P " + kPassword + " -t " + out + "p.zip"), 0);
    EXPECT_EQ(run("7z t -p" + kPassword + " " + out + "p.zip"), 0);
    EXPECT_NE(run("unzip -P wrongpassword -t " + out + "p.zip"), 0);
    ASSERT_EQ(run("cd " + target + " && unzip -q -P " + kPassword + " " + out + "p.zip"), 0);
    EXPECT_EQ(readFile(target + "2009_10001_0101_10_XM_SH_XKJJ.dbf"), data);
    fs::remove_all(target);
    ASSERT_EQ(run("7z x -y -p" + kPassword + " -o" + target + " " + out + "p.zip"), 0);
    EXPECT_EQ(readFile(target + "2009_10001_0101_10_doc.zip"), "inner");
}

// An encrypted archive written through libzip directly, with names zipx::write refuses.
std::string libzipArchive(const std::string& path, const std::vector<std::string>& names,
                          const std::string& password) {
    int err = 0;
    // Nothing is checked for errors here. With a password each entry uses traditional PKWARE
    // encryption; without one the entries are unencrypted.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& n : names) {
        // Static, so the buffer, which libzip is not asked to free, still exists when `zip_close`
        // reads it.
        static const char data[] = "payload";
        zip_source_t* s = zip_source_buffer(z, data, sizeof data - 1, 0);
        zip_int64_t i = zip_file_add(z, n.c_str(), s, ZIP_FL_ENC_GUESS);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
        if (!password.empty())
            zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE,
                                    password.c_str());
    }
    zip_close(z);
    return path;
}

struct Hostile {
    const char* what;
    std::vector<rawzip::Item> items;
};

// Stored, unencrypted, with Unix regular-file mode 0644 unless the caller changes it.
rawzip::Item plain(std::string name, std::string data = "x") {
    rawzip::Item it;
    it.name = std::move(name);
    it.data = std::move(data);
    return it;
}

std::vector<Hostile> hostileArchives() {
    std::vector<Hostile> h;
    h.push_back({"absolute path", {plain("/tmp/evil")}});
    h.push_back({"drive path", {plain("C:evil.dbf")}});
    h.push_back({"backslash", {plain("..\\evil.dbf")}});
    h.push_back({"directory entry", {plain("sub/", "")}});
    h.push_back({"directory part", {plain("sub/evil.dbf")}});
    h.push_back({"dot dot", {plain("..")}});
    h.push_back({"hidden", {plain(".bashrc")}});
    {
        // Mode 0120777 in the upper 16 bits marks a symbolic link, whose data is the link target.
        auto link = plain("link.dbf", "/etc/passwd");
        link.attributes = 0120777u << 16;
        h.push_back({"symlink", {link}});
    }
    {
        auto dir = plain("d", "");
        // Directory mode plus the MS-DOS directory attribute bit 0x10, on a name that has no
        // trailing slash.
        dir.attributes = (040755u << 16) | 0x10;
        h.push_back({"directory attributes", {dir}});
    }
    h.push_back({"exact duplicate", {plain("a.dbf"), plain("a.dbf")}});
    // Names equal apart from case would land on one file in the target.
    h.push_back({"case-only duplicate", {plain("a.dbf"), plain("A.DBF")}});
    h.push_back({"control byte", {plain(std::string("a\x01.dbf"))}});
    h.push_back({"not GBK", {plain("\x81\x20" "a.dbf")}});
    {
        auto bz = plain("bz.dbf");
        // Methods 12 (bzip2), 14 (LZMA) and 99 (AES, with flag bit 0 and the AES extra field) are
        // refused. The 40 raw bytes stand in for ciphertext.
        bz.method = 12;
        h.push_back({"bzip2", {bz}});
        auto lz = plain("lz.dbf");
        lz.method = 14;
        h.push_back({"lzma", {lz}});
        auto aes = plain("aes.dbf");
        aes.method = 99;
        aes.flags = 1;
        aes.extra = rawzip::aesExtra();
        aes.rawData = std::string(40, 'z');
        h.push_back({"aes", {aes}});
    }
    {
        // One entry inflates to 4096 bytes but declares 100. Another stores 5 bytes but declares
        // 1000. The last declares nearly 4 GiB.
        auto lying = plain("lying.dbf", std::string(4096, 'a'));
        lying.deflate = true;
        lying.declaredSize = 100;
        h.push_back({"lying size (longer)", {lying}});
        auto shorter = plain("short.dbf", "short");
        shorter.declaredSize = 1000;
        shorter.rawData = "short";
        h.push_back({"lying size (shorter)", {shorter}});
        auto huge = plain("huge.dbf");
        huge.declaredSize = 0xFFFFFFF0;
        h.push_back({"huge declared size", {huge}});
    }
    return h;
}

// Nothing outside the target changes, the target gains nothing, and the caller sees failure.
TEST_F(ZipTest, HostileArchivesAreRefusedWithoutTouchingTheDisk) {
    // A file outside `target` that a badly handled name could reach, plus one inside that must
    // survive.
    writeFile(root + "/evil", "outside");
    writeFile(target + "keep.dbf", "kept");
    const auto before = snapshot(root);
    // Only a `zipx::Error` with a non-empty message counts. Every file under `root` must be
    // unchanged, including out, where each archive was saved before the call.
    auto refused = [&](const std::string& zipPath, const zipx::ExtractOptions& o) {
        const auto start = snapshot(root);
        bool threw = false;
        try {
            zipx::extract(zipPath, target, o);
        } catch (const zipx::Error& e) {
            threw = true;
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(snapshot(root), start);
    };

    for (const auto& h : hostileArchives()) {
        SCOPED_TRACE(h.what);
        const std::string p = out + "h.zip";
        rawzip::save(p, rawzip::build(h.items));
        refused(p, opts());
        fs::remove(p);
    }
    {
        SCOPED_TRACE("../ names in an encrypted archive");
        // libzip writes ../ names, and the whole archive must be refused whether or not encryption
        // is required. ok.dbf must not be written either.
        refused(libzipArchive(out + "e.zip", {"ok.dbf", "../evil"}, kPassword), opts(kPassword, true));
        refused(libzipArchive(out + "e.zip", {"ok.dbf", "../../tmp/evil"}, kPassword), opts(kPassword));
        fs::remove(out + "e.zip");
    }
    {
        SCOPED_TRACE("huge entry count");
        // The zip64 record claims 2^40 entries. After that, 30 real entries are refused under a
        // limit of 20.
        rawzip::save(out + "n.zip", rawzip::hugeCount(1ull << 40));
        refused(out + "n.zip", opts());
        std::vector<rawzip::Item> many;
        for (int i = 0; i < 30; ++i)
            many.push_back(plain("f" + std::to_string(i)));
        rawzip::save(out + "n.zip", rawzip::build(many));
        zipx::ExtractOptions few;
        few.limits.maxEntries = 20;
        refused(out + "n.zip", few);
        fs::remove(out + "n.zip");
    }
    {
        SCOPED_TRACE("overlapping entries (zip bomb by overlap)");
        // Listing must refuse the overlap as well, and its message must say so.
        rawzip::save(out + "o.zip", rawzip::overlapping());
        refused(out + "o.zip", opts());
        try {
            zipx::list(out + "o.zip");
            ADD_FAILURE() << "listed";
        } catch (const zipx::Error& e) {
            EXPECT_NE(std::string(e.what()).find("overlap"), std::string::npos) << e.what();
        }
        // Info-ZIP's unzip refuses it as well.
        if (haveTool("unzip")) {
            EXPECT_NE(run("unzip -t " + out + "o.zip"), 0);
        }
        fs::remove(out + "o.zip");
    }
    {
        SCOPED_TRACE("total size cap");
        // Each 600-byte entry is small, but together they exceed the 1000-byte total.
        rawzip::save(out + "t.zip", rawzip::build({plain("a", std::string(600, 'a')),
                                                   plain("b", std::string(600, 'b'))}));
        zipx::ExtractOptions small;
        small.limits.maxTotalSize = 1000;
        refused(out + "t.zip", small);
        fs::remove(out + "t.zip");
    }
    // After all cases the tree matches the state before the first one.
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(ZipTest, DamagedOrWronglyEncryptedArchivesAreRefused) {
    const std::string data = tableLike(400);
    zipx::write(out + "p.zip", {{"a.dbf", source("a", data)}, {"b.dbf", source("b", data + "b")}},
                wopts(kPassword));
    const std::string good = readFile(out + "p.zip");
    writeFile(target + "keep.dbf", "kept");
    const auto before = snapshot(target);
    auto refused = [&](const std::string& bytes, const zipx::ExtractOptions& o) {
        writeFile(out + "x.zip", bytes);
        EXPECT_THROW(zipx::extract(out + "x.zip", target, o), zipx::Error);
        EXPECT_EQ(snapshot(target), before);
    };
    {
        SCOPED_TRACE("wrong password");
        refused(good, opts("wrong-password", true));
    }
    {
        SCOPED_TRACE("no password");
        refused(good, opts());
    }
    {
        SCOPED_TRACE("flipped byte in the data");
        std::string flipped = good;
        // Flips one bit of the byte a third of the way in, within the first entry's encrypted
        // data.
        flipped[good.size() / 3] = static_cast<char>(flipped[good.size() / 3] ^ 0x20);
        refused(flipped, opts(kPassword, true));
    }
    {
        SCOPED_TRACE("truncated");
        // Cutting 30 bytes removes at least the 22-byte end record. Half the archive and an empty
        // file are refused too.
        refused(good.substr(0, good.size() - 30), opts(kPassword, true));
        refused(good.substr(0, good.size() / 2), opts(kPassword, true));
        refused("", opts(kPassword, true));
    }
    {
        SCOPED_TRACE("unencrypted where encryption is required");
        rawzip::save(out + "plain.zip", rawzip::build({plain("a.dbf")}));
        EXPECT_THROW(zipx::extract(out + "plain.zip", target, opts(kPassword, true)), zipx::Error);
        EXPECT_EQ(snapshot(target), before);
        // Without the requirement the same archive is read.
        zipx::extract(out + "plain.zip", target, opts(kPassword, false));
        EXPECT_EQ(readFile(target + "a.dbf"), "x");
    }
}

// A package's zips share one allowance: what the outer one took counts against the inner one,
// whether the inner one claims too much (declared sizes) or inflates past it.
TEST_F(ZipTest, ArchivesOfOnePackageShareTheirLimits) {
    // a.zip holds 1 entry of 600 bytes, and b.zip holds 2 entries of 601 bytes together.
    zipx::write(out + "a.zip", {{"a.dbf", source("a", std::string(600, 'a'))}}, wopts());
    zipx::write(out + "b.zip",
                {{"b.dbf", source("b", std::string(600, 'b'))}, {"c.dbf", source("c", "c")}},
                wopts());
    struct Case {
        const char* what;
        zipx::Limits limits;
        bool secondRefused;
    };
    // The first field limits entries and the third limits total bytes. After a.zip the usage is 1
    // entry and 600 bytes. b.zip would raise it to 3 entries and 1201 bytes: within 10 and 2000,
    // but over 1000 bytes and over 2 entries.
    const std::vector<Case> cases = {
        {"within both caps", {10, 1000, 2000}, false},
        {"bytes over the shared total", {10, 1000, 1000}, true},
        {"entries over the shared count", {2, 1000, 2000}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target);
        fs::create_directories(target);
        zipx::Usage usage;
        zipx::ExtractOptions o;
        o.limits = c.limits;
        o.usage = &usage;
        zipx::extract(out + "a.zip", target, o);
        EXPECT_EQ(usage.entries, 1u);
        EXPECT_EQ(usage.bytes, 600u);
        const auto before = snapshot(target);
        if (c.secondRefused) {
            EXPECT_THROW(zipx::extract(out + "b.zip", target, o), zipx::Error);
            EXPECT_EQ(snapshot(target), before);
            zipx::Usage fresh;
            // `test` gets a copy of the usage after a.zip, so it sees the same counts without
            // changing `usage`.
            EXPECT_THROW(zipx::test(out + "b.zip", "", c.limits, &(fresh = usage)), zipx::Error);
        } else {
            zipx::extract(out + "b.zip", target, o);
            EXPECT_EQ(usage.bytes, 1201u);
        }
    }
}

TEST_F(ZipTest, CallerDecidesWhichNamesItAccepts) {
    zipx::write(out + "p.zip", {{"a.dbf", source("a", "a")}, {"other.txt", source("b", "b")}}, wopts());
    zipx::ExtractOptions o;
    // The callback returns an empty string to accept an entry, and anything else is reported as
    // "name: reason".
    o.check = [](const zipx::Entry& e) {
        return e.name.ends_with(".dbf") ? std::string() : std::string("unexpected");
    };
    try {
        zipx::extract(out + "p.zip", target, o);
        ADD_FAILURE() << "accepted";
    } catch (const zipx::Error& e) {
        EXPECT_NE(std::string(e.what()).find("other.txt: unexpected"), std::string::npos);
    }
    // a.dbf passed the check but is not written either, because the refusal leaves the target
    // empty.
    EXPECT_TRUE(fs::is_empty(target));
}

// Existing files are replaced under their own spelling, whatever the letter case of the entry.
TEST_F(ZipTest, ReplacesExistingFilesWithoutRegardToCase) {
    // The lower-case file keeps its name while taking the upper-case entry's content, and no
    // second file appears.
    writeFile(target + "xm_sh_xkjj.dbf", "old");
    zipx::write(out + "p.zip", {{"XM_SH_XKJJ.DBF", source("a", "new")}}, wopts());
    zipx::extract(out + "p.zip", target, opts());
    EXPECT_EQ(readFile(target + "xm_sh_xkjj.dbf"), "new");
    EXPECT_EQ(snapshot(target).size(), 1u);
}

} // namespace
