#pragma once

// The Docker Engine of the guest: started by the service, asked whether it answers, and stopped
// with its containers before the power goes.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>

namespace qb::guest {

inline constexpr const char* engineSocket = "/run/docker.sock";

// The engine's settings. The IPv6 pool lets a network with IPv6 and no subnet of its own be
// created; the IPv4 pools are the engine's usual ones.
std::string engineConfiguration();

class Engine {
public:
    // Starts dockerd unless one answers already (the service may have been restarted).
    void start();
    // Whether the engine answers /_ping now.
    static bool answers();
    // Waits until the engine answers; false after `limit` or when dockerd ended.
    bool waitUntilAnswering(std::chrono::milliseconds limit);
    // Stops every container, then the engine.
    void stop();

private:
    std::mutex mutex_;
    pid_t dockerd_ = -1;
};

} // namespace qb::guest
