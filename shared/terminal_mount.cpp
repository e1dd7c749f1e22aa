/*
 * Carries messages over a Unix stream socket as frames: a length of four bytes, highest byte
 * first, and then the body. The frame functions move plain bytes and do not look into the body,
 * while the request and reply types convert themselves to and from JSON. The timeouts from
 * configure apply to each single receive or send, not to a whole frame. After an exception the
 * stream may stand in the middle of a frame, so the connection cannot carry further ones.
 */
#include "shared/terminal_mount.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "shared/failure.h"

namespace qb {
namespace {

// The path field of the smallest unix address record we serve, NUL included.
constexpr std::size_t portablePathField = 104;

constexpr const char* noAnswer = "Quillbarrow antwortet nicht auf die Mount-Anfrage.";
constexpr const char* invalidFrame = "Ungültige Terminal-Mount-Anfrage.";
constexpr const char* tooLarge = "Terminal-Mount-Anfrage ist zu gross.";
constexpr const char* interrupted = "Verbindung zur Quillbarrow-App unterbrochen.";

} // namespace

json::Value TerminalMountRequest::toJson() const
{
    json::Value list = json::Value::array();
    for (const auto& bind : binds)
        list.push_back(bind.toJson());
    json::Value object = {{"binds", std::move(list)}};
    if (requireBridge)
        object["requireBridge"] = *requireBridge;
    return object;
}

TerminalMountRequest TerminalMountRequest::fromJson(const json::Reader& in)
{
    return {.binds = in.required<std::vector<BindRequirement>>("binds"),
            .requireBridge = in.optional<bool>("requireBridge")};
}

json::Value TerminalMountReply::toJson() const
{
    json::Value object = {{"success", success}};
    if (error)
        object["error"] = *error;
    return object;
}

TerminalMountReply TerminalMountReply::fromJson(const json::Reader& in)
{
    return {.success = in.required<bool>("success"), .error = in.optional<std::string>("error")};
}

UnixSocketAddress TerminalMountIO::address(std::string_view path)
{
    static_assert(sizeof(sockaddr_un::sun_path) >= portablePathField);
    // The extra byte is the terminating NUL, so a path may have 103 bytes at most, even where the
    // system's own field is larger.
    if (path.size() + 1 > portablePathField)
        throw AppFailure("Terminal-Mount-Socket-Pfad ist zu lang.");
    UnixSocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    return result;
}

void TerminalMountIO::configure(int socket, std::chrono::seconds timeout) noexcept
{
    timeval value{};
    // A negative timeout becomes 0, and for these socket options 0 means waiting without a limit.
    const auto seconds = std::clamp<std::chrono::seconds::rep>(timeout.count(), 0, std::numeric_limits<time_t>::max());
    value.tv_sec = static_cast<time_t>(seconds);
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    (void)::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
    // The flags are read first so that adding FD_CLOEXEC keeps the others; the descriptor then
    // does not pass to programs started by exec.
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags >= 0)
        (void)::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
}

std::string TerminalMountIO::readExactly(std::size_t count, int socket)
{
    std::string buffer(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // A stream may deliver fewer bytes than asked for, so the loop goes on from `got`. A
        // result of 0 means the peer has closed.
        const ssize_t n = ::recv(socket, buffer.data() + got, count - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            throw AppFailure(noAnswer); // closed, failed or timed out
    }
    return buffer;
}

std::string TerminalMountIO::readFrame(int socket)
{
    const std::string header = readExactly(4, socket);
    std::uint32_t length = 0;
    for (const char byte : header)
        length = (length << 8U) | static_cast<std::uint8_t>(byte);
    // Checked before the body's buffer is allocated, since the peer chooses this number.
    if (length == 0 || length > maximumMessageSize)
        throw AppFailure(invalidFrame);
    return readExactly(length, socket);
}

void TerminalMountIO::writeFrame(std::string_view body, int socket)
{
    if (body.size() > maximumMessageSize)
        throw AppFailure(tooLarge);
    const auto length = static_cast<std::uint32_t>(body.size()); // in range: checked above
    // Header and body share one buffer, so a partial send can resume at any byte with a single
    // offset.
    std::string frame;
    frame.reserve(4 + body.size());
    for (const unsigned shift : {24U, 16U, 8U, 0U})
        frame += static_cast<char>((length >> shift) & 0xFFU);
    frame += body;

    std::size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            throw AppFailure(interrupted); // nothing taken, failed, timed out or the peer is gone
    }
}

} // namespace qb
