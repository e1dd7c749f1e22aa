// Times one full backup as it runs where the file system has no clones: the runtime's items
// copied into a staging folder, keeping holes, hashed, written down, read back and checked, and
// moved under their name. Prints the wall time in seconds and the finished folder.
// Usage: backup_bench DATA_FOLDER DESTINATION

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <chrono>

#include "app/backup/backup_store.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    try {
        ::setenv("QUILLBARROW_HOME", argv[1], 1);
        const auto start = std::chrono::steady_clock::now();
        const std::string finished = qb::BackupStore::copyRuntimeData(
            argv[2], false, {}, qb::RuntimeSettings{}, qb::Date::fromWallTime(std::chrono::system_clock::now()));
        std::printf("%.4f %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    finished.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
