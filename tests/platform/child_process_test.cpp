#include "platform/linux/child_process.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/event_loop.h"

namespace qb::linux_host {
namespace {

using namespace std::chrono_literals;

// Ctrl+C in the app's terminal goes to the terminal's foreground group: the children must not be
// in it, so that the app alone decides how they end.
TEST(ChildProcess, RunsInAProcessGroupOfItsOwn)
{
    ChildProcess child({"/bin/sleep", "30"});
    const auto pid = static_cast<pid_t>(child.pid());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::getpgid(pid) == pid; }));
    EXPECT_NE(::getpgid(pid), ::getpgrp());
    test::await(child.finish(0ms));
    EXPECT_FALSE(child.running());
}

// The app blocks its quit signals in every thread; a child must not inherit that, or SIGTERM and
// Ctrl+C would no longer reach the program it runs.
TEST(ChildProcess, TakesTheSignalsThatTheAppBlocks)
{
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGTERM);
    ::sigaddset(&blocked, SIGINT);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    ChildProcess child({"/bin/sleep", "30"});
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const auto pid = static_cast<pid_t>(child.pid());
    ASSERT_GT(pid, 0);
    const auto blockedInChild = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigBlk:"))
                return line.substr(line.find_first_not_of(" \t", 7));
        }
        return std::string();
    };
    EXPECT_TRUE(test::waitUntil([&] { return blockedInChild() == "0000000000000000"; }, std::chrono::seconds(5)))
        << blockedInChild();
    test::await(child.finish(0ms));
}

TEST(ChildProcess, FinishWaitsForTheEndAndKillsWhenTheGraceRunsOut)
{
    ChildProcess quick({"/bin/sh", "-c", "exit 3"});
    test::await(quick.finish(std::chrono::seconds(30)));
    EXPECT_EQ(quick.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quick.process().exitCode(), 3);

    for (const auto grace : {0ms, 50ms}) {
        ChildProcess slow({"/bin/sleep", "30"});
        test::await(slow.finish(grace));
        EXPECT_FALSE(slow.running());
        EXPECT_EQ(slow.process().exitStatus(), QProcess::CrashExit);
    }
    // Nothing of the waits is left to call into the ended processes.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace qb::linux_host
