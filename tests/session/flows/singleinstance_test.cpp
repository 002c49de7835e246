// One pelrun per user: a second holder of the lock is refused with the warning.
#include "client/flows/session/singleinstance.h"
#include "ui/scriptedport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(SingleInstance, SecondStartIsWarnedAndTheFirstKeepsRunning) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("shell_lock_" + std::to_string(::getpid()) + ".lock"))
                                 .string();
    ui::ScriptedPort port;
    ui::ScopedPort scoped(port);
    {
        TSingleInstance first(path);
        ASSERT_TRUE(checksingleinstance(first));

        // Another process (as a second pelrun would be) is refused.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TSingleInstance second(path);
            ::_exit(second.acquire() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // And so is a second holder in this process, with the warning.
        port.answerMessage("Ravelmark(pelrun进程)已运行!");
        TSingleInstance second(path);
        EXPECT_FALSE(checksingleinstance(second));
        EXPECT_TRUE(port.finished()) << port.report();
        EXPECT_EQ(port.shown().at(0).caption, "警告");
        EXPECT_TRUE(first.held());
    }
    // The lock goes with its holder.
    TSingleInstance again(path);
    EXPECT_TRUE(again.acquire());
    std::filesystem::remove(path);
}

TEST(SingleInstance, LockFileLivesInTheRuntimeDirectory) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
    EXPECT_EQ(TSingleInstance::lockpath("Ravelmark"),
              "/tmp/Ravelmark-" + std::to_string(::getuid()) + ".lock");
    const auto dir = std::filesystem::temp_directory_path().string();
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_EQ(TSingleInstance::lockpath("Ravelmark"), dir + "/Ravelmark.lock");
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
