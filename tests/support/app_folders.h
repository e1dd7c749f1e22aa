#pragma once

// The folders an app reads from its environment, made for one test inside a temporary folder:
// data, sockets (a short name: socket paths have a length limit), preferences and home. The
// environment is restored when the test ends.

#include <string>

#include "platform/files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb::test {

struct AppFolders {
    AppFolders()
    {
        environment.set("QUILLBARROW_HOME", dataFolder);
        environment.set("QUILLBARROW_SOCKET_DIR", socketFolder);
        environment.set("XDG_CONFIG_HOME", folder / "config");
        environment.set("HOME", homeFolder);
        files::createFolders(homeFolder, 0700);
    }

    TemporaryFolder folder;
    ScopedEnvironment environment;
    const std::string dataFolder = folder / "data";
    const std::string socketFolder = folder / "s";
    const std::string homeFolder = folder / "home";
    const std::string resourcesFolder = folder / "Resources";
};

} // namespace qb::test
