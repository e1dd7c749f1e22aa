/*
 * Sends one HTTP/1.1 request over a fresh unix socket and checks the answer before handing out its
 * body. request() moves the blocking exchange() off the calling thread; exchange() connects, sends
 * what encodeRequest() built, reads until the peer closes and gives the raw bytes to
 * parseResponse(). Both socket loops wait in ready() and then make a non-blocking call, so the
 * timeout bounds each wait and not the whole exchange. Transport and framing problems throw
 * AppFailure, a refused status SocketHTTPFailure.
 */
#include "app/host/socket_http.h"

#include "app/host/descriptor.h"
#include "app/host/socket_address.h"
#include "platform/async/blocking.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/integers.h"
#include "shared/json.h"
#include "shared/texts.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

namespace qb {

SocketHTTPFailure::SocketHTTPFailure(std::int64_t status, std::string message)
    : std::runtime_error("HTTP " + std::to_string(status) + ": " + message)
    , status_(status)
    , message_(std::move(message))
{
}

namespace SocketHTTP {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(std::string_view german)
{
    throw AppFailure(localized(german));
}

// Reads errno, so it must follow the failed call directly. EAGAIN counts too, because the calls
// pass MSG_DONTWAIT and may find nothing to do even after ready() said yes; the caller then waits
// again.
bool interrupted()
{
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Splits the status line at spaces, skipping empty pieces: "HTTP/1.1 404 Not Found" gives 404 from
// the second piece. A missing or unreadable number becomes 0, which parseResponse() refuses unless
// 0 is among the allowed statuses.
std::int64_t statusOf(std::string_view head)
{
    const auto statusLine = head.substr(0, head.find("\r\n"));
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= statusLine.size();) {
        const auto end = std::min(statusLine.find(' ', start), statusLine.size());
        if (end > start)
            pieces.push_back(statusLine.substr(start, end - start));
        start = end + 1;
    }
    return pieces.size() < 2 ? 0 : signedInteger(pieces[1]).value_or(0);
}

// Joins the chunks up to the one of size zero and ignores whatever follows it. For
// "5\r\nhello\r\n0\r\n\r\n" it reads size 5, appends hello, skips the two bytes after it and
// returns at the 0. Input that stops before a zero chunk throws instead of giving a partial body.
std::string unchunked(std::string_view rest)
{
    std::string body;
    for (;;) {
        const auto lineEnd = rest.find("\r\n");
        if (lineEnd == std::string_view::npos)
            fail("Ungültiger HTTP-Chunk.");
        const auto sizeLine = rest.substr(0, lineEnd);
        // Chunk sizes are hexadecimal, and anything from a semicolon on is an extension to drop:
        // "1a;x=y" means 26 bytes.
        const auto size = signedInteger(sizeLine.substr(0, sizeLine.find(';')), 16);
        if (!size)
            fail("Ungültiger HTTP-Chunk.");
        rest.remove_prefix(lineEnd + 2);
        if (*size == 0)
            return body;
        // The data and the two bytes after it must be there; compared so that no sum can overflow.
        if (*size < 0 || rest.size() < 2 || static_cast<std::uint64_t>(*size) > rest.size() - 2)
            fail("Unvollständige HTTP-Antwort.");
        const auto count = static_cast<std::size_t>(*size);
        body.append(rest.substr(0, count));
        rest.remove_prefix(count + 2);
    }
}

// The first Content-Length line decides and must equal the number of bytes after the head, so an
// answer cut short is not taken for a whole one. Without such a line any size passes, since the
// peer's close marks the end.
void checkContentLength(std::string_view head, std::size_t bodySize)
{
    constexpr std::string_view name = "content-length:";
    for (std::size_t start = 0; start <= head.size();) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        const auto line = head.substr(start, end - start);
        if (lowered(line.substr(0, name.size())) == name) {
            auto value = line.substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            const auto length = signedInteger(value);
            if (!length || *length < 0 || static_cast<std::uint64_t>(*length) != bodySize)
                fail("Unvollständige HTTP-Antwort (Content-Length).");
            return;
        }
        start = end + 2;
    }
}

std::string errorMessage(const std::string& body)
{
    if (const auto document = json::tryParse(body); document && document->is_object()) {
        const auto member = document->find("message");
        if (member != document->end() && member->is_string())
            return member->get<std::string>();
    }
    return characters::repaired(body);
}

// Waits until `socket` can be read or written, for at most `timeout` (0: without limit). A
// signal that interrupts the wait does not end it. False when the time is up.
bool ready(int socket, short events, std::chrono::seconds timeout)
{
    // Fixed once, so a wait restarted after a signal gets only the time left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int wait = -1;
        if (timeout > 0s) {
            // Rounded up, because 0.4 ms left would otherwise become a poll of 0, which returns at
            // once and makes the loop spin until the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            // poll takes an int of milliseconds; when a longer limit is cut to that, poll returns
            // 0 and the loop waits again for the rest.
            wait = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
        }
        pollfd entry{.fd = socket, .events = events, .revents = 0};
        const int result = ::poll(&entry, 1, wait);
        if (result > 0 || (result < 0 && errno != EINTR))
            return true; // ready, closed or failed: the next call tells which
    }
}

UniqueFd connected(const std::string& path, std::chrono::seconds timeout)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        fail("Socket konnte nicht erstellt werden.");
    // Bounds a connect that waits for room in a full listen queue; reads and writes below wait
    // in poll instead.
    timeval limit{.tv_sec = static_cast<time_t>(timeout.count()), .tv_usec = 0};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const auto address = unixSocketAddress(path);
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR)
            throw AppFailure(localized("Runtime nicht erreichbar: ") + std::generic_category().message(errno));
    }
    return socket;
}

void sendAll(int socket, std::string_view bytes, std::chrono::seconds timeout)
{
    while (!bytes.empty()) {
        if (!ready(socket, POLLOUT, timeout))
            fail("Socket-Schreibfehler.");
        // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE that
        // could end the process.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        else if (sent == 0 || !interrupted())
            fail("Socket-Schreibfehler.");
    }
}

// Only the peer's close ends the answer, which is why encodeRequest() asks for "Connection:
// close"; a peer that stayed connected would run into the timeout, or be waited for without end
// when it is 0.
std::string receiveAll(int socket, std::chrono::seconds timeout)
{
    std::string raw;
    std::vector<char> buffer(65'536);
    for (;;) {
        if (!ready(socket, POLLIN, timeout))
            fail("Runtime-Antwort abgebrochen oder Zeitlimit überschritten.");
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received == 0)
            return raw;
        if (received < 0) {
            if (interrupted())
                continue;
            fail("Runtime-Antwort abgebrochen oder Zeitlimit überschritten.");
        }
        raw.append(buffer.data(), static_cast<std::size_t>(received));
        if (raw.size() > maximumResponseSize)
            fail("Antwort überschreitet 64 MiB; bitte CLI verwenden.");
    }
}

} // namespace

// Without a body it still states a Content-Length of 0, so the peer need not wait for one.
std::string encodeRequest(const Request& request)
{
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
    std::string bytes = request.method + " " + request.path + " HTTP/1.1\r\n" + "Host: localhost\r\n" +
                        "Connection: close\r\n" + "Content-Type: application/json\r\n" +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    bytes.append(body);
    return bytes;
}

std::string parseResponse(std::string_view raw, const std::set<std::int64_t>& allowedStatuses)
{
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        fail("Ungültige HTTP-Antwort.");
    // Only the head is repaired for text handling; the body is cut from the raw bytes.
    const auto head = characters::repaired(raw.substr(0, headEnd));
    const auto rest = raw.substr(headEnd + 4);
    const auto status = statusOf(head);

    std::string body;
    if (lowered(head).find("transfer-encoding: chunked") != std::string::npos) {
        body = unchunked(rest);
    } else {
        checkContentLength(head, rest.size());
        body = rest;
    }
    if ((status >= 200 && status <= 299) || allowedStatuses.contains(status))
        return body;
    throw SocketHTTPFailure(status, errorMessage(body));
}

std::string exchange(const Request& request)
{
    // Negative limits mean none, as 0 does; longer ones than an int of seconds are as good as none.
    const auto timeout = std::clamp(request.timeout, 0s, std::chrono::seconds(INT_MAX));
    const auto socket = connected(request.socket, timeout);
    sendAll(socket.get(), encodeRequest(request), timeout);
    return parseResponse(receiveAll(socket.get(), timeout), request.allowedStatuses);
}

QCoro::Task<std::string> request(Request request)
{
    // The closure owns the request, so the reference that exchange() takes stays valid on the
    // other thread.
    co_return co_await async::runBlocking([request = std::move(request)] { return exchange(request); });
}

} // namespace SocketHTTP
} // namespace qb
