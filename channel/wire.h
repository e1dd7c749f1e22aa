#pragma once

// The channel's wire format, shared by the host end and the guest end.
//
// Host and guest talk over one virtio-serial port. The byte stream carries frames; each frame has
// a 12-byte header and a payload:
//
//   byte 0       type (FrameType)
//   bytes 1..3   zero
//   bytes 4..7   stream id, little endian (0 only for Hello)
//   bytes 8..11  payload length, little endian
//
// A stream is opened by either side. The host numbers the streams it opens with odd ids, the guest
// with even ids, so both can open at once without agreeing first. An id is in use from Open until
// both sides have sent Close (or the opener received Refuse); then it may be used again.
//
// Each direction of a stream has its own window: the receiver announces it (in Open or Accept) and
// hands back Credit for every byte it has passed on to its local reader. A sender never has more
// uncredited bytes in flight than the window, so a reader that stops reading stalls only its own
// stream. End is a half-close (no more data in this direction); Close gives the stream up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qb::channel {

// The virtio-serial port's name; the guest finds it as /dev/virtio-ports/<name>.
inline constexpr std::string_view portName = "org.quillbarrow.channel";

// The ports that the guest service serves, and the one the host serves for the guest.
namespace ports {
inline constexpr std::uint16_t engine = 2375;   // Docker Engine API
inline constexpr std::uint16_t control = 2376;  // the guest service's HTTP control protocol
inline constexpr std::uint16_t smb = 2377;      // the guest's SMB server for volumes
inline constexpr std::uint16_t mounts = 2378;   // guest to host: Mac-bind requests
inline constexpr std::uint16_t terminal = 2379; // a line "ROWS COLS", then a shell on a pty
} // namespace ports

enum class FrameType : std::uint8_t {
    Hello = 1,  // stream 0; payload: magic u32, version u16, flags u16. "I have (re)started: forget our
                // streams." A peer that had heard one before answers with a Hello flagged as an answer.
    Open = 2,   // payload: port u16, zero u16, window u32
    Dial = 3,   // host to guest only; payload: port u16, zero u16, window u32, numeric address
    Accept = 4, // payload: window u32
    Refuse = 5, // payload: reason u32, error number u32
    Data = 6,   // payload: 1 to maxPayload bytes
    Credit = 7, // payload: increment u32 (at least 1)
    End = 8,    // no payload: the sender will send no more data on the stream
    Close = 9,  // no payload: the sender neither sends nor reads any more
};

enum class RefuseReason : std::uint32_t {
    NoService = 1,   // nothing listens on that port
    Unreachable = 2, // the service or address could not be connected; the error number says why
    TooMany = 3,     // the receiver holds as many streams as it allows
};

inline constexpr std::size_t headerSize = 12;
inline constexpr std::uint32_t maxPayload = 64 * 1024;
inline constexpr std::uint32_t helloMagic = 0x48434251; // "QBCH"
inline constexpr std::uint16_t version = 1;
// The flag of a Hello that answers one. An answer is never answered, so that a Hello still in
// flight from a peer that restarted twice cannot start an endless exchange of them.
inline constexpr std::uint16_t helloAnswers = 1;
inline constexpr std::size_t maxAddressLength = 63; // an IPv6 text with a zone fits
// The receive window each end announces. Large enough to keep one stream at the port's speed,
// small enough that many stalled streams cost little.
inline constexpr std::uint32_t defaultWindow = 1024 * 1024;
inline constexpr std::uint32_t maxWindow = 16 * 1024 * 1024;

struct FrameHeader {
    FrameType type{};
    std::uint32_t stream = 0;
    std::uint32_t length = 0;
};

std::array<std::byte, headerSize> encodeHeader(const FrameHeader& header);

// Reads a header and checks what it can alone: a known type, zero padding, stream 0 for Hello
// only, and a payload length that the type allows. Nothing means the peer broke the format.
std::optional<FrameHeader> decodeHeader(const std::byte* bytes);

// Little-endian helpers for payloads.
void putU16(std::byte* to, std::uint16_t value);
void putU32(std::byte* to, std::uint32_t value);
std::uint16_t getU16(const std::byte* from);
std::uint32_t getU32(const std::byte* from);

} // namespace qb::channel
