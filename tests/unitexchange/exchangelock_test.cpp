// The installation's exchange lock between holders in this process and in another one.
#include "client/flows/unitexchange/exchangelock.h"
#include "ui/scriptedport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own lock folder under the temp directory, named after the process id and the
// test, so parallel runs and leftovers from earlier runs never share a lock.
class ExchangeLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = (fs::temp_directory_path() / ("exchangelock-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()
                                                ->current_test_info()
                                                ->name()))
                  .string() +
              "/";
        fs::create_directories(dir);
    }
    // remove_all takes the folder with whatever the lock left in it, so the next test starts with
    // no lock at all.
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(ExchangeLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    ui::ScriptedPort port;
    // The port accepts notices, so the busy notice from acquireorinform is recorded in messages()
    // without a scripted answer.
    port.setAcceptNotices(true);
    ui::ScopedPort scoped(port);
    {
        unitexchange::ExchangeLock first(dir);
        ASSERT_TRUE(first.acquire());
        // A holder that already has the lock may acquire again and still succeeds.
        EXPECT_TRUE(first.acquire()) << "acquiring again keeps the lock";
        unitexchange::ExchangeLock second(dir);
        // acquireorinform must fail and show kExchangeBusy exactly once, leaving second without
        // the lock.
        EXPECT_FALSE(unitexchange::acquireorinform(second));
        EXPECT_FALSE(second.held());
        EXPECT_EQ(port.messages(), std::vector<std::string>{unitexchange::kExchangeBusy});
    }
    // first went out of scope at the closing brace; unless its destructor releases the lock, third
    // is refused.
    unitexchange::ExchangeLock third(dir);
    EXPECT_TRUE(third.acquire());
}

TEST_F(ExchangeLockTest, AnotherProcessHoldsItWhileItLivesAndNotAfter) {
    // The child reports through ready whether it got the lock, then waits on release until the
    // parent has made its attempt.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unitexchange::ExchangeLock held(dir);
        const char ok = held.acquire() ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0); // dies holding the lock: no destructor runs
    }
    char ok = 0;
    // Blocks until the child has written, so the parent never tries before the child holds the
    // lock.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    unitexchange::ExchangeLock mine(dir);
    // Refused while another process holds the lock: the lock spans processes, not only holders
    // within one.
    EXPECT_FALSE(mine.acquire());
    (void)!::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(mine.acquire()) << "a dead holder's lock is free";
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

} // namespace
