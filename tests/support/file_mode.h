#pragma once

// The permission bits of a file, for tests that check what a write left behind.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

namespace qb::test {

inline mode_t modeOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace qb::test
