// The system's word count over mixed samples.
#include "doc/docx.h"

#include <gtest/gtest.h>

TEST(WordCount, MixedSamples) {
    struct Case {
        const char* text;
        int words;
    } cases[] = {
        {"", 0},
        {"   \t\n ", 0},
        {"学科", 2},
        {"hello world", 2},
        {"hello, world.", 2},
        {"Qt6框架，很好 ok.", 7},      // Qt6 框 架 ， 很 好 ok.
        {"2005年至2009年", 5},         // 2005 年 至 2009 年
        {"3.14% 和 10,000元", 4},      // 3.14% 和 10,000 元
        {"“引号”与《书名》。", 10},    // curly quotes are runs of their own: one word each
        {"中　文", 2},                 // the ideographic space is blank
        {"ＡＢＣ１２３", 6},           // full-width letters and digits are wide
        {"e-mail: a@b.cn", 2},
        {"Ⅳ-1学科方向", 5},            // Ⅳ-1 (a run) and four characters
        {"한국어 かな", 5},
        {"\xF0\xA0\x80\x80x", 2},      // a CJK extension B character, then x
        {"bad\xFF\xFEutf8", 1},        // broken bytes stay inside their run
    };
    for (const auto& c : cases) EXPECT_EQ(doc::countWords(c.text), c.words) << c.text;
}

TEST(WordCount, WideCharacters) {
    EXPECT_TRUE(doc::isWideChar(U'中'));
    EXPECT_TRUE(doc::isWideChar(U'，'));
    EXPECT_TRUE(doc::isWideChar(U'。'));
    EXPECT_FALSE(doc::isWideChar(U'\u3000'));
    EXPECT_FALSE(doc::isWideChar(U'a'));
    EXPECT_FALSE(doc::isWideChar(U'“'));
}
