/*
 * Converts frame headers and payload integers to and from little-endian bytes, one byte at a time,
 * so the machine's byte order and alignment do not matter. encodeHeader checks nothing;
 * decodeHeader is the strict side and refuses a header whose fields do not agree.
 */
#include "channel/wire.h"

namespace qb::channel {

void putU16(std::byte* to, std::uint16_t value)
{
    to[0] = static_cast<std::byte>(value & 0xff);
    to[1] = static_cast<std::byte>(value >> 8);
}

void putU32(std::byte* to, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
}

std::uint16_t getU16(const std::byte* from)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(from[0]) | std::to_integer<unsigned>(from[1]) << 8);
}

std::uint32_t getU32(const std::byte* from)
{
    std::uint32_t value = 0;
    // The bytes 00 00 10 00 give 0x10 << 16, that is 1048576.
    for (int i = 0; i < 4; ++i)
        value |= std::to_integer<std::uint32_t>(from[i]) << (8 * i);
    return value;
}

std::array<std::byte, headerSize> encodeHeader(const FrameHeader& header)
{
    // Zeroes bytes 1 to 3 as well, which decodeHeader insists on.
    std::array<std::byte, headerSize> bytes{};
    bytes[0] = static_cast<std::byte>(header.type);
    putU32(bytes.data() + 4, header.stream);
    putU32(bytes.data() + 8, header.length);
    return bytes;
}

namespace {

// Whether `length` is a payload size that frames of `type` may carry.
bool lengthFits(FrameType type, std::uint32_t length)
{
    switch (type) {
    case FrameType::Hello:
    case FrameType::Open:
    case FrameType::Refuse:
        return length == 8;
    case FrameType::Dial:
        // At least one address byte must follow the eight fixed ones, so 9 to 71 pass.
        return length > 8 && length <= 8 + maxAddressLength;
    case FrameType::Accept:
    case FrameType::Credit:
        return length == 4;
    case FrameType::Data:
        return length >= 1 && length <= maxPayload;
    case FrameType::End:
    case FrameType::Close:
        return length == 0;
    }
    return false;
}

} // namespace

std::optional<FrameHeader> decodeHeader(const std::byte* bytes)
{
    const auto type = std::to_integer<std::uint8_t>(bytes[0]);
    // Relies on the enumerators running without gaps from Hello to Close; a new type outside that
    // range is refused here.
    if (type < static_cast<std::uint8_t>(FrameType::Hello) || type > static_cast<std::uint8_t>(FrameType::Close))
        return std::nullopt;
    if (bytes[1] != std::byte{0} || bytes[2] != std::byte{0} || bytes[3] != std::byte{0})
        return std::nullopt;
    FrameHeader header{static_cast<FrameType>(type), getU32(bytes + 4), getU32(bytes + 8)};
    // Refuses both mismatches: a Hello on stream 5 and a Data on stream 0.
    if ((header.type == FrameType::Hello) != (header.stream == 0))
        return std::nullopt;
    if (!lengthFits(header.type, header.length))
        return std::nullopt;
    return header;
}

} // namespace qb::channel
