#pragma once

// Fake Docker tools for tests: shell scripts that answer as the test says and record each call.

#include <string>

namespace qb::test {

// The first line of such a script: it appends its arguments to the file `calls`, each ended by
// \037 and the call by \036, in one write, so that calls made at the same time (the runtime runs
// the tool in the background too) cannot split one another.
inline std::string recordCallLine(const std::string& calls)
{
    return "record=$(printf '%s\\037' \"$@\"); printf '%s\\036' \"$record\" >>'" + calls + "'\n";
}

} // namespace qb::test
