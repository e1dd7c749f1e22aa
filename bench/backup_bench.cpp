// Times one full backup as it runs where the file system has no clones: the runtime's items
// copied into a staging folder, keeping holes, hashed, written down, read back and checked, and
// moved under their name. Prints the wall time in seconds and the finished folder.
// Usage: QUILLBARROW_HOME=DATA_FOLDER backup_bench DESTINATION

#include <cstdio>
#include <exception>

#include <chrono>

#include "app/backup/backup_store.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    try {
        const auto start = std::chrono::steady_clock::now();
        const std::string finished = qb::BackupStore::copyRuntimeData(
            argv[1], false, {}, qb::RuntimeSettings{}, qb::Date::fromWallTime(std::chrono::system_clock::now()));
        std::printf("%.4f %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    finished.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
