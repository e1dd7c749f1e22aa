// The frame reader faces whatever a local process or the guest sends. Each input is what a peer
// writes before it closes; both records are read from it, and whatever decodes must survive a
// round trip through the writer unchanged.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "shared/failure.h"
#include "shared/terminal_mount.h"

namespace {

// What a peer sends: the input, then the end of the stream.
class Peer {
public:
    explicit Peer(std::string_view bytes)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
            std::abort();
        sender_ = std::thread([this, bytes] {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = ::send(fds_[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break; // the reader has closed its end
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(fds_[1], SHUT_WR);
        });
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer()
    {
        ::close(fds_[0]);
        sender_.join();
        ::close(fds_[1]);
    }
    int socket() const { return fds_[0]; }

private:
    int fds_[2]{};
    std::thread sender_;
};

template <class Record>
std::optional<Record> readFrom(std::string_view bytes)
{
    const Peer peer(bytes);
    try {
        return qb::TerminalMountIO::read<Record>(peer.socket());
    } catch (const qb::AppFailure&) {
    } catch (const qb::json::Error&) {
    }
    return std::nullopt;
}

template <class Record>
void readAndEcho(std::string_view input)
{
    const auto record = readFrom<Record>(input);
    if (!record)
        return;
    std::string body;
    try {
        body = qb::json::write(record->toJson());
    } catch (const qb::json::Error&) {
        std::abort(); // what was read must be writable
    }
    if (body.size() > qb::TerminalMountIO::maximumMessageSize)
        return; // escaping may grow a body that was just within the limit
    std::string frame;
    for (const unsigned shift : {24U, 16U, 8U, 0U})
        frame += static_cast<char>((body.size() >> shift) & 0xFFU);
    if (readFrom<Record>(frame + body) != record)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    readAndEcho<qb::TerminalMountRequest>(input);
    readAndEcho<qb::TerminalMountReply>(input);
    return 0;
}
