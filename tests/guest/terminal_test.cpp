#include "guest/terminal.h"

#include <gtest/gtest.h>

namespace qb::guest {
namespace {

TEST(Terminal, ReadsTheWindowSizeLine)
{
    const auto size = parseWindowSize("24 80");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size.value_or(winsize{}).ws_row, 24);
    EXPECT_EQ(size.value_or(winsize{}).ws_col, 80);
    for (const char* line : {"", "24", "24 ", " 24 80", "24 80 1", "0 80", "24 -80", "24x80", "99999 80"})
        EXPECT_FALSE(parseWindowSize(line).has_value()) << line;
}

} // namespace
} // namespace qb::guest
