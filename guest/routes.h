#pragma once

// The control protocol's requests, routed to the service's operations. Bodies are JSON; a refusal
// carries {"message": text}, which the host shows.

#include "shared/json.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb::guest {

// What the service does for each request. Throwing AppFailure refuses with status 500 and its
// text; a json::Error or an invalid document refuses with 400, NotFound with 404.
class Operations {
public:
    virtual ~Operations() = default;
    virtual json::Value health() = 0;
    virtual json::Value startup(const json::Value& body) = 0; // the mounted answer
    virtual void network(const json::Value& payload) = 0;
    virtual json::Value shares(const json::Value& body) = 0; // the mounted answer
    virtual void preparePoweroff() = 0;
    virtual void shutdown() = 0;                  // runs after the answer has been sent
    virtual std::string checkEngineUpdates() = 0; // the upgrade list, one upgrade a line
    virtual void startEngineUpdate() = 0;         // returns while the update runs
    virtual json::Value engineUpdateProgress() = 0;
    virtual std::string shareVolume(const json::Value& body) = 0; // the share's name
};

// A request the body of which is not what the request needs.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request for something that is not there, such as a volume that the engine does not know.
class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Response {
    unsigned status = 200;
    std::string body;
    std::function<void()> after; // work that must wait until the answer is out
};

Response route(Operations& operations, std::string_view method, std::string_view target, std::string_view body);

} // namespace qb::guest
