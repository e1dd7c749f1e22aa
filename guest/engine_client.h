#pragma once

// Requests of the guest service to the Docker Engine, one connection each.

#include <chrono>
#include <string>
#include <string_view>

namespace qb::guest {

struct EngineAnswer {
    unsigned status = 0;
    std::string body;
};

// Sends one request to the engine's socket and reads the whole answer. Throws AppFailure when the
// engine cannot be reached or does not answer within `timeout` per read or write.
EngineAnswer askEngine(const std::string& socket, std::string_view method, std::string_view target,
                       std::string body = {}, std::chrono::seconds timeout = std::chrono::seconds(30));

} // namespace qb::guest
