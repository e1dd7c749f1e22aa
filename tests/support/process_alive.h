#pragma once

// Whether a process still runs. An orphan that has ended stays a zombie until the system's first
// process reaps it, which some do only now and then; a zombie runs no more.

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace qb::test {

inline bool alive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return line.find(") Z") == std::string::npos;
}

} // namespace qb::test
