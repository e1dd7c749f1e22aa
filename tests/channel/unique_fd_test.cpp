// The one descriptor holder of every program. It must close what it holds exactly once: a second
// close could hit a descriptor that another thread has just been given.

#include "channel/unique_fd.h"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace qb {
namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) >= 0;
}

TEST(UniqueFd, ClosesWhatItHoldsExactlyOnce)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int reader = ends[0];
    const int writer = ends[1];
    {
        UniqueFd first(reader);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        auto& alias = second; // a move onto itself keeps the descriptor
        second = std::move(alias);
        EXPECT_EQ(second.get(), reader);
        EXPECT_TRUE(isOpen(reader));

        UniqueFd other(writer);
        second = std::move(other); // closes the reader, takes the writer
        EXPECT_FALSE(isOpen(reader));
        EXPECT_EQ(second.get(), writer);
        EXPECT_EQ(second.release(), writer); // no longer owned: survives the scope
    }
    EXPECT_TRUE(isOpen(writer));
    UniqueFd(writer).reset();
    EXPECT_FALSE(isOpen(writer));
}

} // namespace
} // namespace qb
