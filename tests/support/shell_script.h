#pragma once

// A small shell script that a test writes in place of a program, runnable by its owner.

#include <filesystem>
#include <fstream>
#include <string>

namespace qb::test {

// Writes "#!/bin/sh", then `body`, to `path` (its folders made as needed), with mode 0700.
inline void writeScript(const std::string& path, const std::string& body)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace qb::test
