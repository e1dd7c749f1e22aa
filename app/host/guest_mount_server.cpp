/*
 * Wraps one shared MountConversations, which admits, serves and counts the connections; this class
 * supplies its limits and refusal text.
 */
#include "app/host/guest_mount_server.h"

namespace qb {

GuestMountServer::GuestMountServer(MountPrepare prepare, std::chrono::seconds timeout)
    : conversations_(
          std::make_shared<MountConversations>(MountConversations::Rules{.maximumConnections = maximumConnections,
                                                                         .tooManyBinds = "Zu viele Mac-Bind-Mounts.",
                                                                         .timeout = timeout},
                                               std::move(prepare)))
{
}

GuestMountServer::~GuestMountServer()
{
    // A conversation still running holds its own reference to the shared object, so that object
    // outlives this server until the conversation has released its descriptor.
    stop();
}

bool GuestMountServer::acceptConnection(UniqueFd connection)
{
    return conversations_->admit(std::move(connection));
}

void GuestMountServer::stop()
{
    conversations_->stop();
}

} // namespace qb
