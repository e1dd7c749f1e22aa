#pragma once

// The VM terminal: the stream's first line is the window size "ROWS COLS", then the stream is a
// shell on a pseudo-terminal of that size, until either side ends.

#include "channel/unique_fd.h"

#include <sys/ioctl.h>

#include <optional>
#include <string_view>

namespace qb::guest {

// "24 80" (as `stty size` prints it) gives 24 rows and 80 columns; anything else nothing.
std::optional<winsize> parseWindowSize(std::string_view line);

// Serves one terminal stream; blocks until the shell and the stream have ended.
void runTerminal(UniqueFd stream);

} // namespace qb::guest
