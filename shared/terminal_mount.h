#pragma once

// The terminal-mount protocol: a command that needs host folders inside the VM asks the running
// app to share them first. The companion speaks it on "terminal-mounts.sock", the guest on its
// own channel; both carry the same frames:
//
//     4 bytes  N, the body length, unsigned, big-endian; 1 <= N <= maximumMessageSize
//     N bytes  the JSON text of one record
//
// One connection carries exactly one request from the connecting side and one reply from the
// app; then both sides close. The operations block and keep no state, so any number of
// connections may be served at once from different threads. Every failure text is German and
// used as it stands, the same on every side; JSON coding errors pass through as json::Error.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/bind_requirement.h"
#include "shared/json.h"

namespace qb {

struct TerminalMountRequest {
    std::vector<BindRequirement> binds{}; // may be empty
    std::optional<bool> requireBridge{};  // set only by the guest, never by the companion

    bool operator==(const TerminalMountRequest&) const = default;

    json::Value toJson() const;
    static TerminalMountRequest fromJson(const json::Reader& in);
};

struct TerminalMountReply {
    bool success = false;
    std::optional<std::string> error{}; // as a rule present when success is false, but not always

    bool operator==(const TerminalMountReply&) const = default;

    json::Value toJson() const;
    static TerminalMountReply fromJson(const json::Reader& in);
};

// A unix socket address ready for connect() or bind().
struct UnixSocketAddress {
    sockaddr_un address{};
    socklen_t length = sizeof(sockaddr_un);

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

class TerminalMountIO {
public:
    TerminalMountIO() = delete;

    // The largest frame body that is written or accepted.
    static constexpr std::size_t maximumMessageSize = 1'048'576;

    // The address of a socket path of at most 103 bytes: the path field of the smallest address
    // record among the platforms we serve, so that every side accepts the same paths.
    static UnixSocketAddress address(std::string_view path);

    // Bounds every later send and receive call by `timeout` (0: no bound), and makes the
    // descriptor close-on-exec. Never fails. Writes to a closed peer need nothing here: every
    // send below passes MSG_NOSIGNAL, so they fail instead of raising SIGPIPE.
    static void configure(int socket, std::chrono::seconds timeout) noexcept;

    // Reads one frame and decodes its body as `Record`. Nothing is read past a bad header.
    template <class Record>
    static Record read(int socket)
    {
        return json::decode<Record>(readFrame(socket));
    }

    // Encodes `record` and sends it as one frame, header and body from one buffer.
    template <class Record>
    static void write(const Record& record, int socket)
    {
        writeFrame(json::write(record.toJson()), socket);
    }

    // The body of one frame, its length checked before anything of it is read.
    static std::string readFrame(int socket);
    // Sends `body` as one frame; a body over the limit is refused before anything is sent.
    static void writeFrame(std::string_view body, int socket);

private:
    static std::string readExactly(std::size_t count, int socket);
};

} // namespace qb
