#pragma once

// A 128-bit identifier and its texts. The canonical text is 36 characters with upper-case
// hexadecimal digits, which is how settings and manifests store it; parsing accepts either case.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

class Uuid {
public:
    Uuid() = default; // All zero.
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier.
    static Uuid random();

    // The identifier of a 36-character hyphenated text in either case; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;         // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string lowerText() const;    // "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"
    std::string compactLower() const; // 32 lower-case digits without hyphens

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace qb
