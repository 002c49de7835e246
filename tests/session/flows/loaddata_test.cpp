// The form's start thread: one press on the main thread after the first showing, none for a
// form that goes unshown.
#include "client/flows/session/uLoadData.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LoadData, PressesOnceOnTheMainThreadAfterTheShowing) {
    auto shown = std::make_shared<TShownState>(0);
    int presses = 0;
    std::thread::id pressedon;
    TLoadData loader(shown, [&] {
        ++presses;
        pressedon = std::this_thread::get_id();
    });
    loader.start();
    shown->store(1);
    shown->notify_all();
    ASSERT_TRUE(loader.wait(5000));
    EXPECT_EQ(presses, 0); // handed over to the main thread, not run on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(pressedon, std::this_thread::get_id());
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 1);
}

TEST(LoadData, EndsWithoutPressWhenTheFormGoesUnshown) {
    auto shown = std::make_shared<TShownState>(0);
    int presses = 0;
    {
        TLoadData loader(shown, [&] { ++presses; });
        loader.start();
        shown->store(2);
        shown->notify_all();
    } // the destructor waits for the thread: it must have woken up
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 0);
}

} // namespace
