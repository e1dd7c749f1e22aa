#pragma once

// The one HTTP/1.1 client of the app: every request to the Docker Engine ("docker.sock") and to
// the guest service ("control.sock") goes through SocketHTTP::request. One request is one fresh
// connection: the whole request is written, the answer is read until the peer closes, parsed,
// and the socket is closed. No reuse, redirects, retries or authentication.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb {

// A refused status. Its description, "HTTP " + status + ": " + message, is what the user reads.
class SocketHTTPFailure : public std::runtime_error {
public:
    SocketHTTPFailure(std::int64_t status, std::string message);

    // "HTTP 404: No such container: web", the same text as what().
    std::string errorDescription() const { return what(); }

    std::int64_t status() const { return status_; }
    // The engine's or guest's "message", or else the whole body as text.
    const std::string& message() const { return message_; }

private:
    std::int64_t status_;
    std::string message_;
};

namespace SocketHTTP {

struct Request {
    // Bounds each single read and write, not the exchange; 0 waits without limit.
    std::chrono::seconds timeout{0};
    std::string socket{}; // path of the unix socket
    std::string method{};
    std::string path{}; // request target with any query, written as it stands
    std::optional<std::string> body{};
    std::set<std::int64_t> allowedStatuses{}; // accepted besides 200 to 299
};

// The response body. The exchange runs on a thread of its own and the result comes back on the
// main thread; await it from there. Throws AppFailure (transport and framing, with the texts
// below), SocketHTTPFailure (a refused status) or std::system_error (no thread).
QCoro::Task<std::string> request(Request request);

// The blocking exchange itself.
std::string exchange(const Request& request);

// The request's head and body as sent, from one buffer.
std::string encodeRequest(const Request& request);

// The body of a complete raw response, unchunked when chunked; throws as `request` does.
std::string parseResponse(std::string_view raw, const std::set<std::int64_t>& allowedStatuses);

// Raw responses beyond this size are refused before they are read to the end.
inline constexpr std::size_t maximumResponseSize = 64 * 1024 * 1024;

} // namespace SocketHTTP
} // namespace qb
