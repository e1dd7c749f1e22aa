/*
 * Reads one HTTP request from the stream, has route turn it into an answer, writes that answer and
 * closes the stream. Work that the answer carries in its after member runs last, once the
 * descriptor is closed.
 */
#include "guest/control_server.h"

#include "guest/blocking_stream.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <utility>

namespace qb::guest {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// 4 MiB, or 4194304 bytes; a longer body makes the read fail and is answered with status 400.
constexpr std::uint64_t maxBody = std::uint64_t{4} << 20;

} // namespace

void serveControl(UniqueFd stream, Operations& operations)
{
    BlockingStream socket(stream.get());
    boost::system::error_code error;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(maxBody);
    http::read(socket, buffer, parser, error);
    Response answer;
    if (error) {
        // The peer closed without sending a request, so there is nobody to answer.
        if (error == http::error::end_of_stream || error == asio::error::eof)
            return;
        answer = {400, R"({"message":"Malformed request."})", {}};
    } else {
        const auto& request = parser.get();
        answer = route(operations, std::string_view(request.method_string().data(), request.method_string().size()),
                       std::string_view(request.target().data(), request.target().size()), request.body());
    }

    http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(false);
    response.body() = std::move(answer.body);
    // Derives Content-Length from the body, so it must follow the assignment of the body.
    response.prepare_payload();
    http::write(socket, response, error);
    (void)::shutdown(stream.get(), SHUT_WR);
    stream.reset();
    if (answer.after)
        answer.after();
}

} // namespace qb::guest
