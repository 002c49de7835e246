// The form parts as the post processor hands them over: pieces of one part, new parts, limits,
// and the spooled files going with the form.
#include "center_process.h"
#include "multipart.h"

#include <gtest/gtest.h>

using namespace centertest;
using center::http::FormError;
using center::http::Multipart;

namespace {

TEST(Multipart, PiecesMakeParts) {
    const fs::path spool = makeTempDir();
    {
        Multipart m;
        m.start(spool);
        m.piece("note", nullptr, nullptr, "第一行", 0);
        m.piece("note", nullptr, nullptr, "\r\nsecond", 9);
        // A file part is announced empty first, then its bytes come from offset 0.
        m.piece("xkzip", "SH2024_10001.zip", "application/zip", "", 0);
        m.piece("xkzip", "SH2024_10001.zip", "application/zip", std::string("PK\0\x01", 4), 0);
        m.piece("xkzip", "SH2024_10001.zip", "application/zip", "rest", 4);
        m.piece("empty", "", nullptr, "", 0);
        // Another part of the same name after bytes of the first is a part of its own.
        m.piece("xkzip", "second.zip", nullptr, "2nd", 0);
        m.finish();

        ASSERT_EQ(m.files().size(), 3u);
        const auto* zip = m.file("xkzip");
        ASSERT_TRUE(zip);
        EXPECT_EQ(zip->filename, "SH2024_10001.zip");
        EXPECT_EQ(zip->contentType, "application/zip");
        EXPECT_EQ(zip->size, 8u);
        EXPECT_EQ(readFile(zip->path), std::string("PK\0\x01rest", 8));
        EXPECT_EQ(zip->path.parent_path(), spool);
        EXPECT_EQ(m.file("empty")->size, 0u);
        EXPECT_EQ(readFile(m.files()[2].path), "2nd");
        ASSERT_EQ(m.fields().count("note"), 1u);
        EXPECT_EQ(m.fields().find("note")->second, "第一行\r\nsecond");
        EXPECT_EQ(std::distance(fs::directory_iterator(spool), fs::directory_iterator()), 3);
    }
    // The spooled files go with the form.
    EXPECT_TRUE(fs::is_empty(spool));
    fs::remove_all(spool);

    for (const char* type : {"multipart/form-data; boundary=XyZ", " Multipart/Form-Data;boundary=\"a b\""})
        EXPECT_TRUE(Multipart::isFormType(type)) << type;
    for (const char* type : {"application/zip", "multipart/form-data", "multipart/mixed; boundary=a",
                             "application/x-www-form-urlencoded", ""})
        EXPECT_FALSE(Multipart::isFormType(type)) << type;
}

TEST(Multipart, FormsBeyondWhatTheCenterTakesAreErrors) {
    const std::string big(Multipart::kMaxFieldBytes + 1, 'v');
    const std::vector<std::pair<const char*, std::function<void(Multipart&)>>> cases = {
        {"part without a name", [](Multipart& m) { m.piece(nullptr, "x", nullptr, "data", 0); }},
        {"field too large",
         [&](Multipart& m) {
             m.piece("n", nullptr, nullptr, big.substr(0, 10), 0);
             m.piece("n", nullptr, nullptr, big.substr(10), 10);
         }},
        {"too many parts",
         [](Multipart& m) {
             for (std::size_t i = 0; i <= Multipart::kMaxParts; ++i)
                 m.piece("f", "x", nullptr, "x", 0);
         }},
        {"pieces out of order",
         [](Multipart& m) {
             m.piece("f", "x", nullptr, "abc", 0);
             m.piece("f", "x", nullptr, "def", 7);
         }},
    };
    const fs::path spool = makeTempDir();
    for (const auto& [what, feed] : cases) {
        {
            Multipart m;
            m.start(spool);
            EXPECT_THROW(feed(m), FormError) << what;
        }
        EXPECT_TRUE(fs::is_empty(spool)) << what;
    }
    fs::remove_all(spool);
}

} // namespace
