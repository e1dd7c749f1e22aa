#include "guest/control_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <type_traits>
#include <utility>

namespace qb::guest {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::uint64_t maxBody = std::uint64_t{4} << 20;

// The stream's socket as Beast's blocking reads and writes want it; this thread is its only user.
class BlockingStream {
public:
    explicit BlockingStream(int fd) : fd_(fd) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& error)
    {
        const auto buffer = first(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
        return transfer([&] { return ::recv(fd_, buffer.data(), buffer.size(), 0); }, buffer.size(), error);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        const auto done = read_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return done;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& error)
    {
        const asio::const_buffer buffer =
            first(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
        return transfer([&] { return ::send(fd_, buffer.data(), buffer.size(), MSG_NOSIGNAL); }, buffer.size(), error);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        const auto done = write_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return done;
    }

private:
    template <class Iterator>
    static std::decay_t<decltype(*std::declval<Iterator>())> first(const Iterator& begin, const Iterator& end)
    {
        for (auto it = begin; it != end; ++it)
            if (asio::buffer_size(*it) > 0)
                return *it;
        return {};
    }

    template <class Call>
    static std::size_t transfer(const Call& call, std::size_t size, boost::system::error_code& error)
    {
        error = {};
        if (size == 0)
            return 0;
        for (;;) {
            const auto done = call();
            if (done > 0)
                return static_cast<std::size_t>(done);
            if (done == 0) {
                error = asio::error::eof;
                return 0;
            }
            if (errno != EINTR) {
                error.assign(errno, boost::system::system_category());
                return 0;
            }
        }
    }

    int fd_;
};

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
    response.prepare_payload();
    http::write(socket, response, error);
    (void)::shutdown(stream.get(), SHUT_WR);
    stream.reset();
    if (answer.after)
        answer.after();
}

} // namespace qb::guest
