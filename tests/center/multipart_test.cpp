// The streamed multipart reader: the same parts whatever sizes the body arrives in, and a
// clear error for a malformed body with no file left behind.
#include "center_process.h"
#include "multipart.h"

#include <gtest/gtest.h>

using namespace centertest;
using center::http::FormError;
using center::http::Multipart;

namespace {

// A form with a field, a file whose bytes hold near misses of the delimiter "\r\n--XyZ"
// (also at its very end), and a second, empty file.
const std::string kFile = std::string("PK\x03\x04\r\n--XyY\r\n-\r\n--Xy\0\xff", 18) + "\r\n--X";
const std::string kBody = "preamble is ignored\r\n"
                          "--XyZ\r\n"
                          "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                          "第一行\r\nsecond\r\n"
                          "--XyZ  \r\n"
                          "Content-Disposition: form-data; name=\"xkzip\"; "
                          "filename=\"SH2024_10001.zip\"\r\n"
                          "Content-Type: application/zip\r\n\r\n" +
                          kFile +
                          "\r\n--XyZ\r\n"
                          "content-disposition: form-data; name=\"empty\"; filename=\"\"\r\n\r\n"
                          "\r\n--XyZ--\r\nepilogue";

TEST(Multipart, SamePartsWhateverTheBlockSizes) {
    EXPECT_EQ(Multipart::boundaryOf("multipart/form-data; boundary=XyZ"), "XyZ");
    EXPECT_EQ(Multipart::boundaryOf("Multipart/Form-Data;boundary=\"a b\""), "a b");
    for (const char* bad :
         {"application/zip", "multipart/form-data", "multipart/mixed; boundary=a",
          "multipart/form-data; boundary=", "multipart/form-data; boundary=a\x01"})
        EXPECT_EQ(Multipart::boundaryOf(bad), "") << bad;

    const fs::path spool = makeTempDir();
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{7},
                              std::size_t{64}, kBody.size()}) {
        Multipart m;
        m.start("XyZ", spool);
        for (std::size_t at = 0; at < kBody.size(); at += block)
            m.feed(std::string_view(kBody).substr(at, block));
        m.finish();
        ASSERT_EQ(m.files().size(), 2u) << block;
        const auto* zip = m.file("xkzip");
        ASSERT_TRUE(zip);
        EXPECT_EQ(zip->filename, "SH2024_10001.zip");
        EXPECT_EQ(zip->contentType, "application/zip");
        EXPECT_EQ(zip->size, kFile.size()) << block;
        EXPECT_EQ(readFile(zip->path), kFile) << block;
        EXPECT_EQ(zip->path.parent_path(), spool);
        EXPECT_EQ(m.file("empty")->size, 0u);
        ASSERT_EQ(m.fields().count("note"), 1u);
        EXPECT_EQ(m.fields().find("note")->second, "第一行\r\nsecond");
    }
    // The spooled files go with the reader.
    EXPECT_TRUE(fs::is_empty(spool));
    fs::remove_all(spool);
}

TEST(Multipart, MalformedBodiesAreErrors) {
    const std::string d = "Content-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n";
    std::string many;
    for (std::size_t i = 0; i <= Multipart::kMaxParts; ++i)
        many += "--b\r\n" + d + "x\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no closing boundary", "--b\r\n" + d + "data"},
        {"nothing but a preamble", "no boundary at all"},
        {"part without a name", "--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b--"},
        {"part without headers", "--b\r\n\r\nx\r\n--b--"},
        {"not form-data", "--b\r\nContent-Disposition: attachment; name=\"f\"\r\n\r\nx\r\n--b--"},
        {"garbage after the delimiter", "--bzz\r\n" + d + "x\r\n--b--"},
        {"head too large", "--b\r\nX-Pad: " + std::string(Multipart::kMaxPartHead, 'p')},
        {"field too large", "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n" +
                                std::string(Multipart::kMaxFieldBytes + 1, 'v')},
        {"too many parts", many + "--b--"},
    };
    const fs::path spool = makeTempDir();
    for (const auto& [what, body] : cases) {
        {
            Multipart m;
            m.start("b", spool);
            EXPECT_THROW(
                {
                    m.feed(body);
                    m.finish();
                },
                FormError)
                << what;
        }
        EXPECT_TRUE(fs::is_empty(spool)) << what;
    }
    fs::remove_all(spool);
}

} // namespace
