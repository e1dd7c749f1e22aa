// Where the runtime's sockets live, and which bridge is really in use.

#include "app/runtime/runtime_manager.h"

#include "platform/paths.h"

namespace qb {

std::string RuntimeManager::socketDirectory() const
{
    return paths::socketFolder();
}

std::string RuntimeManager::dockerSocketPath() const
{
    return paths::join(socketDirectory(), "docker.sock");
}

std::string RuntimeManager::activeBridgeID() const
{
    return services_.nativeBridgeEnabled ? settings().bridgeID : std::string();
}

} // namespace qb
