// The signed manifest: what is read from it, what is refused, and the Ed25519 check.
#include "updater/flows/manifest.h"
#include "updaterfixture.h"

#include <gtest/gtest.h>

namespace {

using updatertest::Key;

// Sixty-four hex digits, the length of a SHA-256 digest written in hex.
const std::string kHash(64, 'a');

TEST(Manifest, ReadsTheThreeKindsOfLines) {
    // The text mixes CRLF and LF endings, a blank line and a line of an unknown kind, which must
    // be skipped. Versions split on ';' and then '-' into ordered pairs. File names are looked up
    // without regard to case and the digest is lower-cased, so 'F' reads back as 'f'.
    const auto m = parsemanifest("versions xk-1.6;dw-2;数据-3;\r\n"
                                 "\n"
                                 "file UPDATEAPP.ZIP 1234 " + std::string(64, 'F') + "\r\n"
                                 "file XX_DW.DBF 0 " + kHash + "\n"
                                 "exec pelrun\n"
                                 "comment lines of later kinds are skipped\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->versions, (std::vector<std::pair<std::string, std::string>>{
                               {"xk", "1.6"}, {"dw", "2"}, {"数据", "3"}}));
    ASSERT_EQ(m->files.size(), 2u);
    ASSERT_TRUE(m->file("updateapp.zip"));
    EXPECT_EQ(m->file("updateapp.zip")->size, 1234u);
    EXPECT_EQ(m->file("updateapp.zip")->sha256, std::string(64, 'f'));
    EXPECT_FALSE(m->file("MODELDB.ZIP"));
    EXPECT_TRUE(m->isexec("PELRUN"));
    EXPECT_FALSE(m->isexec("kolvane"));
}

// Every case must fail and also fill the reason. "listed twice" differs only in case, so
// duplicates are found case-insensitively. Names with a path or a leading dot are refused for
// files and execs alike.
TEST(Manifest, RefusesMalformedLines) {
    const std::string versions = "versions xk-1;\n";
    const std::pair<const char*, std::string> cases[] = {
        {"no versions line", "file A 1 " + kHash + "\n"},
        {"two versions lines", versions + versions},
        {"size no number", versions + "file A 1x " + kHash + "\n"},
        {"negative size", versions + "file A -1 " + kHash + "\n"},
        {"short digest", versions + "file A 1 abc\n"},
        {"digest no hex", versions + "file A 1 " + std::string(64, 'g') + "\n"},
        {"missing field", versions + "file A " + kHash + "\n"},
        {"listed twice", versions + "file A 1 " + kHash + "\nfile a 2 " + kHash + "\n"},
        {"path in a name", versions + "file ../A 1 " + kHash + "\n"},
        {"hidden name", versions + "file .A 1 " + kHash + "\n"},
        {"path in an exec name", versions + "exec bin/pelrun\n"},
    };
    for (const auto& [name, text] : cases) {
        std::string why;
        EXPECT_FALSE(parsemanifest(text, &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}

// verifysignature takes the public key either as PEM or as the base64 of the raw 32-byte key, here
// with a trailing newline.
TEST(Manifest, SignatureIsCheckedAgainstTheInstallationsKey) {
    Key key, other;
    const std::string data = "versions xk-2;\nfile XX_DW.DBF 3 " + kHash + "\n";
    const std::string sig = key.sign(data);
    // The public key as PEM, or as the base64 of its 32 bytes.
    const std::string pem = key.publicpem();
    EXPECT_TRUE(verifysignature(data, sig, pem));
    EVP_PKEY* parsed = nullptr;
    {
        // The raw key bytes are pulled out of the PEM with OpenSSL so the second key form can be
        // built from the same key.
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        parsed = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    std::string raw(32, '\0');
    std::size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(parsed, reinterpret_cast<unsigned char*>(raw.data()), &len);
    EVP_PKEY_free(parsed);
    EXPECT_TRUE(verifysignature(data, sig, http::base64encode(raw) + "\n"));

    std::string why;
    // Each of these must fail: data one byte longer, a signature by another key, the wrong public
    // key, an empty or non-base64 signature, 63 bytes where an Ed25519 signature has 64, an empty
    // key and a cut-off PEM.
    EXPECT_FALSE(verifysignature(data + " ", sig, pem, &why)); // one byte more
    EXPECT_FALSE(verifysignature(data, other.sign(data), pem, &why));
    EXPECT_FALSE(verifysignature(data, sig, other.publicpem(), &why));
    EXPECT_FALSE(verifysignature(data, "", pem, &why));
    EXPECT_FALSE(verifysignature(data, "not base64 at all", pem, &why));
    EXPECT_FALSE(verifysignature(data, http::base64encode(std::string(63, 'x')), pem, &why));
    EXPECT_FALSE(verifysignature(data, sig, "", &why));
    EXPECT_FALSE(verifysignature(data, sig, "-----BEGIN PUBLIC KEY-----\nAAAA\n", &why));
}

} // namespace
