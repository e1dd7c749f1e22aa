#pragma once

// Plain HTTP on a unix socket for the system tests of the guest: one request with "Connection:
// close", the whole answer read to its end, and its body decoded from chunks when the engine sent
// it in them.

#include "channel/unique_fd.h"
#include "tests/channel/stream_io.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cstring>
#include <limits>
#include <string>

namespace qb::test {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

inline HttpAnswer exchange(int stream, const std::string& method, const std::string& path, const std::string& body)
{
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (method == "POST")
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (!sendAll(stream, request))
        return {};
    const auto answer = receiveAll(stream);
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.eager(true);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code error;
    (void)parser.put(boost::asio::buffer(answer), error);
    if (!error && !parser.is_done())
        parser.put_eof(error);
    if (error || !parser.is_done())
        return {};
    return {static_cast<int>(parser.get().result_int()), parser.get().body()};
}

// The same on a fresh connection to the unix socket `socket`, as any client sends it. A proxy
// that does not answer fails the request after two minutes instead of hanging the test.
inline HttpAnswer plainRequest(const std::string& socket, const std::string& method, const std::string& path,
                               const std::string& body = "")
{
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, socket.data(), socket.size());
    const timeval limit{120, 0};
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return exchange(fd.get(), method, path, body);
}

} // namespace qb::test
