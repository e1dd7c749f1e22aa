/*
 * Sends one HTTP request to the engine over a fresh Unix socket connection and returns the status
 * with the body. Failures to connect, write, read or parse become an AppFailure, whereas an HTTP
 * error status such as 404 is returned as an ordinary answer.
 */
#include "guest/engine_client.h"

#include "guest/blocking_stream.h"
#include "guest/streams.h"
#include "shared/failure.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <system_error>

namespace qb::guest {

namespace http = boost::beast::http;

EngineAnswer askEngine(const std::string& socket, std::string_view method, std::string_view target, std::string body,
                       std::chrono::seconds timeout)
{
    const auto connection = connectUnix(socket);
    if (!connection)
        throw AppFailure("The Docker Engine cannot be reached: " + std::system_category().message(errno));
    // The limit holds for each recv and send, not for the whole exchange, so an answer that keeps
    // arriving may take longer in total.
    const timeval limit{static_cast<time_t>(timeout.count()), 0};
    (void)::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    BlockingStream stream(connection.get());

    http::request<http::string_body> request{
        http::string_to_verb({method.data(), method.size()}), {target.data(), target.size()}, 11};
    request.set(http::field::host, "localhost");
    request.keep_alive(false);
    // Must be asked before the body is moved into the request.
    if (!body.empty())
        request.set(http::field::content_type, "application/json");
    request.body() = std::move(body);
    request.prepare_payload();
    boost::system::error_code error;
    http::write(stream, request, error);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Allows bodies up to 64 MiB; a larger one ends the read with an error.
    parser.body_limit(std::uint64_t{64} << 20);
    if (!error)
        http::read(stream, buffer, parser, error);
    // Covers both directions, since a failed write skips the read and leaves its error here.
    if (error)
        throw AppFailure("The Docker Engine did not answer: " + error.message());
    return {parser.get().result_int(), std::move(parser.get().body())};
}

} // namespace qb::guest
