/*
 * Creates random identifiers and converts between their 16 bytes and hexadecimal text. The three
 * text forms share one formatter and differ only in digit case and hyphens; parsing is the reverse
 * of the two hyphenated forms.
 */
#include "shared/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "shared/characters.h"

namespace qb {
namespace {

// Positions in the 36-character text: 4, 6, 8 and 10 bytes give 8, 12, 16 and 20 digits, plus the
// hyphens already passed.
constexpr std::array<std::size_t, 4> hyphens{8, 13, 18, 23};

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits, bool withHyphens)
{
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (withHyphens && (i == 4 || i == 6 || i == 8 || i == 10))
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace

Uuid Uuid::random()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // The call may deliver fewer bytes than asked or be interrupted by a signal, so it is repeated
    // for the rest; other errors throw.
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(count);
    }
    // The version goes into the high half of byte 6 (0xAB becomes 0x4B), the variant into the top
    // two bits of byte 8 (0xFF becomes 0xBF).
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == hyphens[0] || i == hyphens[1] || i == hyphens[2] || i == hyphens[3]) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Reading a pair stays in bounds: the digit groups have 8, 4, 4, 4 and 12 characters, so a
        // pair neither straddles a hyphen position nor passes index 35.
        const int high = characters::hexValue(text[i]);
        const int low = characters::hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const
{
    return format(bytes_, "0123456789ABCDEF", true);
}

std::string Uuid::lowerText() const
{
    return format(bytes_, "0123456789abcdef", true);
}

std::string Uuid::compactLower() const
{
    return format(bytes_, "0123456789abcdef", false);
}

} // namespace qb
