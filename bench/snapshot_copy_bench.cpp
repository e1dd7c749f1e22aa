// Times one copy of a file as recovery snapshots make it where the file system has no clones,
// and prints the wall time in seconds. Usage: snapshot_copy_bench SOURCE DESTINATION

#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/files.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    try {
        const auto start = std::chrono::steady_clock::now();
        qb::files::copyFile(argv[1], argv[2]);
        std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
