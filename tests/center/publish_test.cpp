// Signed update publishing: the update key, the manifest and its signature, and how
// download.action serves them (validators, byte ranges).
#include "center_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace centertest;

namespace {

// Decodes base64 text with EVP_DecodeBlock and returns an empty string when OpenSSL rejects the
// text; otherwise the result is cut back to its true length.
std::string unbase64(std::string text) {
    // A signature file read from disk may end in a line break; dropping it first lets the padding
    // loop below find the '=' characters at the very end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    // For a 64-byte Ed25519 signature the text is 88 characters ending in "==", so n is 66 and the
    // loop below trims it to 64.
    out.resize(static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '=') { // padding decodes to zero bytes
        out.pop_back();
        text.pop_back();
    }
    return out;
}

// Whether `signature` (base64 text) is an Ed25519 signature of `message` by the PEM key.
bool verifies(const std::string& publicPem, const std::string& message, const std::string& sigText) {
    BIO* bio = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return false;
    const std::string sig = unbase64(sigText);
    // Ed25519 is verified in one shot: the Init call takes no digest, the whole message goes to
    // EVP_DigestVerify, and only a return of 1 counts as a match.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Masks with 07777 to keep the permission bits plus setuid, setgid and sticky while dropping the
// file type, so mode 0100600 gives 0600; st starts zeroed, so a failed stat gives 0.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A program zip made by Info-ZIP: "pelrun" stored executable, "readme.txt" not.
void makeProgramZip(const fs::path& root, const fs::path& zip) {
    const fs::path app = root / "app";
    writeFile(app / "pelrun", "#!/bin/sh\necho program\n");
    writeFile(app / "readme.txt", "notes\n");
    // zip records the 0755 mode of pelrun in the entry's attributes; readme.txt keeps the mode it
    // was written with, and the manifest test expects an exec line for pelrun only.
    fs::permissions(app / "pelrun", fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    // Running zip inside app puts both entries at the archive's top level; -X leaves out the extra
    // attribute fields.
    const std::string cmd = "cd '" + app.string() + "' && zip -q -X '" + zip.string() +
                            "' pelrun readme.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Gives each test a fresh temporary root with a data folder holding center.ini and an empty src
// folder, the folder that --publish is pointed at.
class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = makeTempDir();
        data_ = root_ / "data";
        // A comment line, a key after versions and a second section let the tests check that
        // publishing rewrites only the versions value.
        writeFile(data_ / "center.ini", "; operator's notes stay\n[center]\nname=Publisher\n"
                                        "versions=xk-1.0;dw-1.0;\nnotice=hello\n[other]\nx=1\n");
        src_ = root_ / "src";
        fs::create_directories(src_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_, data_, src_;
};

TEST_F(Publish, KeyIsMadeOnceAndKeptPrivate) {
    std::string err;
    // Publishing before any key exists must exit 1 and name the missing key on stderr; the nullptr
    // leaves stdout uncaptured.
    EXPECT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("no update key"), std::string::npos) << err;

    // --new-update-key writes the private key into the data folder as update-key and the public
    // key in PEM form to the given path.
    ASSERT_EQ(runCenter({"--data", data_.string(), "--new-update-key", (root_ / "k.pub").string()}),
              0);
    const std::string key = readFile(data_ / "update-key");
    EXPECT_NE(key.find("BEGIN PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(modeOf(data_ / "update-key"), 0600u);
    EXPECT_NE(readFile(root_ / "k.pub").find("BEGIN PUBLIC KEY"), std::string::npos);

    // A second key is refused; the first stays as it was and no other public key appears.
    EXPECT_EQ(runCenter({"--data", data_.string(), "--new-update-key", (root_ / "k2.pub").string()},
                        nullptr, &err),
              1);
    EXPECT_NE(err.find("never replaced"), std::string::npos) << err;
    EXPECT_EQ(readFile(data_ / "update-key"), key);
    // No k2.pub shows that the refusal comes before any new key is written out.
    EXPECT_FALSE(fs::exists(root_ / "k2.pub"));
}

TEST_F(Publish, ManifestListsFilesAndExecutablesAndIsSigned) {
    ASSERT_EQ(runCenter({"--data", data_.string(), "--new-update-key", (root_ / "k.pub").string()}),
              0);
    // The archive is named in lower case here, but it is stored and listed as UPDATEAPP.ZIP.
    makeProgramZip(root_, src_ / "updateapp.zip"); // any letter case is taken
    writeFile(src_ / "XX_DW.DBF", "unit list");
    writeFile(src_ / "xt_bbh.dbf", "versions table");
    // A name that is not one of the update files is kept out of both the updates folder and the
    // manifest.
    writeFile(src_ / "other.txt", "not an update file");
    // An older copy in another letter case is replaced, not kept beside.
    writeFile(data_ / "updates" / "xx_dw.dbf", "old unit list");

    std::string out;
    // The version list also holds a name outside ASCII, which must reach the manifest and
    // center.ini unchanged.
    ASSERT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string(), "--versions",
                         "xk-1.1;dw-1.0;数据-2;"},
                        &out),
              0);
    const fs::path updates = data_ / "updates";
    const std::string app = readFile(updates / "UPDATEAPP.ZIP");
    const std::string manifest = readFile(updates / "UPDATE.MANIFEST");
    // The manifest is a versions line, then one "file NAME SIZE SHA256HEX" line per published file
    // in upper case, then one exec line per executable entry of the program zip; 9 and 14 are the
    // lengths of "unit list" and "versions table".
    EXPECT_EQ(manifest, "versions xk-1.1;dw-1.0;数据-2;\n"
                        "file XX_DW.DBF 9 " + sha256Hex("unit list") + "\n"
                        "file UPDATEAPP.ZIP " + std::to_string(app.size()) + " " +
                            sha256Hex(app) + "\n"
                        "file XT_BBH.DBF 14 " + sha256Hex("versions table") + "\n"
                        "exec pelrun\n");
    EXPECT_FALSE(fs::exists(updates / "xx_dw.dbf"));
    EXPECT_FALSE(fs::exists(updates / "other.txt"));
    const std::string pub = readFile(root_ / "k.pub");
    const std::string sig = readFile(updates / "UPDATE.MANIFEST.SIG");
    EXPECT_TRUE(verifies(pub, manifest, sig));
    // Appending a single line breaks the signature, so it covers the manifest's exact bytes.
    EXPECT_FALSE(verifies(pub, manifest + "exec readme.txt\n", sig));

    // The version list goes into the settings; everything else there stays.
    const std::string ini = readFile(data_ / "center.ini");
    EXPECT_EQ(ini, "; operator's notes stay\n[center]\nname=Publisher\n"
                   "versions=xk-1.1;dw-1.0;数据-2;\nnotice=hello\n[other]\nx=1\n");
    EXPECT_EQ(modeOf(data_ / "center.ini"), 0600u);

    // A later publication of one file keeps the others in the manifest, and the versions.
    fs::remove_all(src_);
    // writeFile recreates src_ after remove_all; the command then swaps the empty placeholder for
    // a real one-entry archive, so MODELDB.ZIP passes the zip check.
    writeFile(src_ / "MODELDB.ZIP", "");
    ASSERT_EQ(std::system(("cd '" + src_.string() + "' && rm MODELDB.ZIP && echo t > t && zip -q "
                           "MODELDB.ZIP t && rm t")
                              .c_str()),
              0);
    ASSERT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string()}), 0);
    const std::string again = readFile(updates / "UPDATE.MANIFEST");
    EXPECT_EQ(again.rfind("versions xk-1.1;dw-1.0;数据-2;\n", 0), 0u) << again;
    for (const char* name : {"XX_DW.DBF", "UPDATEAPP.ZIP", "MODELDB.ZIP", "XT_BBH.DBF"})
        EXPECT_NE(again.find(std::string("file ") + name + " "), std::string::npos) << name;
    EXPECT_TRUE(verifies(pub, again, readFile(updates / "UPDATE.MANIFEST.SIG")));
}

TEST_F(Publish, RefusalsChangeNothing) {
    ASSERT_EQ(runCenter({"--data", data_.string(), "--new-update-key", (root_ / "k.pub").string()}),
              0);
    writeFile(src_ / "XX_DW.DBF", "unit list");
    ASSERT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string()}), 0);
    const std::string manifest = readFile(data_ / "updates" / "UPDATE.MANIFEST");
    const std::string ini = readFile(data_ / "center.ini");

    writeFile(src_ / "XX_DW.DBF", "new unit list");
    // UPDATEAPP.ZIP starts like a zip but is none, so the whole run exits 1 and the changed
    // XX_DW.DBF beside it is not published either.
    writeFile(src_ / "UPDATEAPP.ZIP", "PK but no archive");
    EXPECT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string()}), 1);
    fs::remove(src_ / "UPDATEAPP.ZIP");
    // Malformed lists exit 2: no closing semicolon, a non-numeric version, an empty name, a name
    // with a space, and an empty version.
    for (const char* bad : {"xk-1.1", "xk-1.x;", "-1;", "x k-1;", "xk-;"})
        EXPECT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string(), "--versions",
                             bad}),
                  2)
            << bad;
    // A source folder that does not exist exits 1; --versions without --publish is a usage error
    // and exits 2.
    EXPECT_EQ(runCenter({"--data", data_.string(), "--publish", (root_ / "none").string()}), 1);
    EXPECT_EQ(runCenter({"--data", data_.string(), "--versions", "xk-1;"}), 2);

    EXPECT_EQ(readFile(data_ / "updates" / "UPDATE.MANIFEST"), manifest);
    EXPECT_EQ(readFile(data_ / "updates" / "XX_DW.DBF"), "unit list");
    EXPECT_EQ(readFile(data_ / "center.ini"), ini);
}

TEST_F(Publish, ServedWithValidatorsAndByteRanges) {
    ASSERT_EQ(runCenter({"--data", data_.string(), "--new-update-key", (root_ / "k.pub").string()}),
              0);
    // Fills 100000 bytes with a fixed, non-constant pattern, so the range checks compare real
    // content rather than zeros.
    std::string table(100000, '\0');
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<char>(i * 13);
    writeFile(src_ / "XT_BBH.DBF", table);
    ASSERT_EQ(runCenter({"--data", data_.string(), "--publish", src_.string(), "--versions",
                         "xk-2.0;"}),
              0);
    // Port 0 lets the system choose; port() gives the bound port, and firstLine() is printed if
    // the center failed to listen.
    CenterProcess c({"--listen", "127.0.0.1:0", "--data", data_.string()}, root_ / "stderr.log");
    ASSERT_GT(c.port(), 0) << c.firstLine();
    httplib::Client cli("127.0.0.1", c.port());

    auto v = cli.Get("/quenly/getVersion.action");
    ASSERT_TRUE(v);
    EXPECT_EQ(secondLineText(v->body), "xk-2.0;");

    // Asked for in any letter case, as the update files are.
    for (const auto& [asked, stored] : {std::pair{"UPDATE.MANIFEST", "UPDATE.MANIFEST"},
                                        std::pair{"update.manifest.sig", "UPDATE.MANIFEST.SIG"}}) {
        auto r = cli.Get(std::string("/quenly/download.action?path=") + asked);
        ASSERT_TRUE(r) << asked;
        EXPECT_EQ(r->status, 200) << asked;
        EXPECT_EQ(r->body, readFile(data_ / "updates" / stored)) << asked;
    }

    const std::string path = "/quenly/download.action?path=XT_BBH.DBF";
    auto head = cli.Head(path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(table.size()));
    EXPECT_TRUE(head->body.empty());
    auto whole = cli.Get(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, table);
    const std::string etag = whole->get_header_value("ETag");
    // The ETag is the quoted hex SHA-256 of the file, the same hash the manifest lists.
    EXPECT_EQ(etag, "\"" + sha256Hex(table) + "\"");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    const std::string digest = whole->get_header_value("Repr-Digest");
    // The header has the form sha-256=:BASE64:, and substr(9, size - 10) drops the nine-character
    // prefix and the closing colon before the bytes are compared with the raw 32-byte digest.
    ASSERT_EQ(digest.rfind("sha-256=:", 0), 0u) << digest;
    unsigned char raw[32];
    EVP_Digest(table.data(), table.size(), raw, nullptr, EVP_sha256(), nullptr);
    EXPECT_EQ(unbase64(digest.substr(9, digest.size() - 10)),
              std::string(reinterpret_cast<char*>(raw), 32));

    struct Case {
        std::string range, ifRange;
        int status;
        std::string body, contentRange;
    };
    const std::string n = std::to_string(table.size());
    const std::vector<Case> cases = {
        {"bytes=0-9", "", 206, table.substr(0, 10), "bytes 0-9/" + n},
        {"bytes=99990-", etag, 206, table.substr(99990), "bytes 99990-99999/" + n},
        {"bytes=-5", "", 206, table.substr(99995), "bytes 99995-99999/" + n},
        {"bytes=99000-200000", "", 206, table.substr(99000), "bytes 99000-99999/" + n},
        {"bytes=100000-", "", 416, "", "bytes */" + n},
        {"bytes=10-20", "\"another version\"", 200, table, ""},
        {"bytes=0-1,5-9", "", 200, table, ""},
        {"lines=0-9", "", 200, table, ""},
        {"bytes=9-0", "", 200, table, ""},
    };
    for (const Case& k : cases) {
        httplib::Headers h = {{"Range", k.range}};
        if (!k.ifRange.empty()) h.emplace("If-Range", k.ifRange);
        auto r = cli.Get(path, h);
        ASSERT_TRUE(r) << k.range;
        EXPECT_EQ(r->status, k.status) << k.range;
        if (k.status != 416) {
            EXPECT_EQ(r->body, k.body) << k.range;
        }
        // Full replies carry no Content-Range, so the expected value is empty for them; every
        // reply, 416 included, carries the ETag.
        EXPECT_EQ(r->get_header_value("Content-Range"), k.contentRange) << k.range;
        EXPECT_EQ(r->get_header_value("ETag"), etag) << k.range;
    }
}

} // namespace
