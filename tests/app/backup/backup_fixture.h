#pragma once

// The folders of a backup test: the data folder (QUILLBARROW_HOME) with the runtime's items, and a
// destination folder beside it, both in a fresh temporary folder.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/backup/backup_store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/digest.h"
#include "tests/app/runtime/runtime_files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb::test {

class BackupFolders : public ::testing::Test {
protected:
    BackupFolders()
    {
        environment_.set("QUILLBARROW_HOME", dataFolder);
        files::createFolders(dataFolder, 0700);
        files::createFolders(destination, 0700);
    }

    // The runtime's "image" and a sparse "data.raw", tagged.
    void writeRuntime(const std::string& tag) const
    {
        writeImage(paths::join(dataFolder, "image"), tag);
        writeDisk(paths::join(dataFolder, "data.raw"), tag);
    }

    // A staging folder in the destination holding `content` by relative path.
    std::string stage(const std::map<std::string, std::string>& content, const std::string& name = ".backup-test") const
    {
        const std::string staging = paths::join(destination, name);
        files::createFolders(staging, 0700);
        for (const auto& [path, bytes] : content)
            write(paths::join(staging, path), bytes);
        return staging;
    }

    static void write(const std::string& path, const std::string& bytes)
    {
        files::createFolders(path.substr(0, path.rfind('/')), 0700);
        files::writeAtomically(path, bytes);
    }

    static std::string hashOf(const std::string& bytes) { return sha256Hex(sha256(bytes)); }

    static BackupManifest individualManifest(std::optional<std::string> key = std::nullopt)
    {
        return {.kind = "individual", .retentionKey = std::move(key)};
    }

    TemporaryFolder root_;
    ScopedEnvironment environment_;
    const std::string dataFolder = root_ / "data";
    const std::string destination = root_ / "backups";
};

} // namespace qb::test
