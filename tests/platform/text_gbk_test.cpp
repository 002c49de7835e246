#include "text/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(GbkText, RoundTripsChineseAndAscii) {
    const std::string utf8 = "学科abc 中文，（一）";
    std::string g = gbk::fromUtf8(utf8);
    EXPECT_EQ(g.substr(0, 4), "\xD1\xA7\xBF\xC6"); // 学科
    EXPECT_EQ(gbk::toUtf8(g), utf8);
    EXPECT_EQ(gbk::byteLength(utf8), g.size());
    EXPECT_EQ(gbk::fromUtf8("plain"), "plain");
    EXPECT_TRUE(gbk::isAscii("plain text 123"));
    EXPECT_FALSE(gbk::isAscii("plain text 12\x80"));
}

TEST(GbkText, BadInputBecomesReplacementNeverThrows) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> toUtf8 = {
        {"\xD6", "\xEF\xBF\xBD"},     // lead byte cut off at the end
        {"\xD6 x", "\xEF\xBF\xBD x"}, // lead byte followed by a non-trail byte
        {"\x80"
         "a",
         "\xEF\xBF\xBD"
         "a"}, // 0x80 is no character in GBK
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xD6\xD0z", "a中z"},
    };
    for (const auto& c : toUtf8)
        EXPECT_EQ(gbk::toUtf8(c.in), c.out) << c.in;

    const std::vector<Case> fromUtf8 = {
        {"\xF0\x9F\x98\x80", "?"}, // emoji: not in GBK
        {"\xE4\xB8", "??"},        // truncated sequence
        {"\xC0\xAF", "??"},        // overlong '/'
        {"\xED\xA0\x80", "???"},   // surrogate
        {"a\xFF"
         "b",
         "a?b"},
    };
    for (const auto& c : fromUtf8) {
        EXPECT_EQ(gbk::fromUtf8(c.in), c.out) << c.in;
        EXPECT_EQ(gbk::byteLength(c.in), c.out.size()) << c.in;
    }
}

TEST(GbkText, CutNeverSplitsADoubleByteCharacter) {
    const std::string g = gbk::fromUtf8("a中文b"); // 1 + 2 + 2 + 1 bytes
    EXPECT_EQ(gbk::cutGbk(g, 0), "");
    EXPECT_EQ(gbk::cutGbk(g, 1), "a");
    EXPECT_EQ(gbk::cutGbk(g, 2), "a");
    EXPECT_EQ(gbk::toUtf8(gbk::cutGbk(g, 4)), "a中");
    EXPECT_EQ(gbk::toUtf8(gbk::cutGbk(g, 5)), "a中文");
    EXPECT_EQ(gbk::cutGbk(g, 99), g);
    // A trail byte in the ASCII range must not be mistaken for a character of its own.
    const std::string withLowTrail = "\x81\x40\x81\x40"; // two characters with trail 0x40
    EXPECT_EQ(gbk::cutGbk(withLowTrail, 3), "\x81\x40");
}

TEST(GbkText, ComparesInGbkByteOrder) {
    // Unicode order would put 中 (U+4E2D) before 啊 (U+554A); GBK puts 啊 (B0A1) first.
    std::vector<std::string> words = {"中国", "啊", "abc", "", "把", "ab", "阿", "中"};
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return gbk::compareUtf8(a, b) < 0;
    });
    EXPECT_EQ(words, (std::vector<std::string>{"", "ab", "abc", "啊", "阿", "把", "中", "中国"}));
    EXPECT_EQ(gbk::compareUtf8("学科", "学科"), 0);
    EXPECT_LT(gbk::compareUtf8("Z", "a"), 0);
    EXPECT_GT(gbk::compareUtf8("a", "Z"), 0);
}

} // namespace
