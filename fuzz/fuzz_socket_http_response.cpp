// The HTTP client's response parser against any bytes a peer may send. It must return a body no
// longer than its input or throw one of its own two errors.

#include "app/host/socket_http.h"
#include "shared/failure.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    try {
        const auto body = qb::SocketHTTP::parseResponse(raw, {304});
        if (body.size() > raw.size())
            std::abort();
    } catch (const qb::SocketHTTPFailure&) {
    } catch (const qb::AppFailure&) {
    }
    return 0;
}
