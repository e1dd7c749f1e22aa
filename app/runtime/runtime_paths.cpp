// Where the runtime's sockets live, which bridge is really in use, and the desktop's opener.

#include "app/runtime/runtime_manager.h"

#include "app/runtime/native_bridge.h"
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

bool RuntimeManager::nativeBridgeEnabled() const
{
    return qb::nativeBridgeEnabled(services_.resourcesFolder);
}

std::string RuntimeManager::activeBridgeID() const
{
    return nativeBridgeEnabled() ? settings().bridgeID : std::string();
}

bool RuntimeManager::openURL(const QUrl& url) const
{
    if (!services_.openURL)
        return false;
    services_.openURL(url);
    return true;
}

} // namespace qb
