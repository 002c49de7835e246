// What the main window takes from the session: the caption's user kind and the work window.
#include "client/flows/session/mainwindow.h"

#include <gtest/gtest.h>

namespace {

TEST(MainWindow, CaptionNamesTheUserKindOnce) {
    const std::string base = kMainCaption;
    struct Case {
        std::string caption, yhlx, expected;
    };
    const Case cases[] = {
        {base, "3", base + "（学科用户）"},
        {base, "2", base + "（单位用户）"},
        {base, "02", base + "（单位用户）"},
        {base, "", base}, // no one has logged in yet
        {base + "（单位用户）", "2", base + "（单位用户）"},
        {base + "（单位用户）", "3", base + "（单位用户）"}, // a new session resets it first
    };
    for (const Case& c : cases)
        EXPECT_EQ(maincaption(c.caption, c.yhlx), c.expected) << c.caption << " / " << c.yhlx;
}

TEST(MainWindow, WorkWindowOfEachLevel) {
    EXPECT_EQ(workwindowfor("2"), TWorkWindow::Unit);
    EXPECT_EQ(workwindowfor("02"), TWorkWindow::Unit);
    EXPECT_EQ(workwindowfor("3"), TWorkWindow::Form);
    for (const char* other : {"", "1", "03", " 3"})
        EXPECT_EQ(workwindowfor(other), TWorkWindow::None) << other;
}

} // namespace
