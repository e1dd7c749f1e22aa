/*
 * Compares the reported memory and processor count with what the kernel and the standard library
 * say.
 */
#include "platform/host.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace qb::host {
namespace {

TEST(Host, FiguresMatchWhatTheKernelReports)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t kib = 0;
    while (meminfo >> name >> kib && name != "MemTotal:")
        meminfo.ignore(256, '\n');
    ASSERT_EQ(name, "MemTotal:");
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t memory = physicalMemory();
    // Memory may be MemTotal rounded down to whole pages: with pages of 4096 bytes, 10 KiB may
    // give 8192, but not 4096.
    EXPECT_LE(memory, kib * 1024);
    EXPECT_GT(memory + page, kib * 1024);

    EXPECT_GE(processorCount(), std::max<std::int64_t>(std::thread::hardware_concurrency(), 1));
    EXPECT_EQ(resources().processorCount, processorCount());
}

} // namespace
} // namespace qb::host
