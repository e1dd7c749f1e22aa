#pragma once

// SHA-256 of bytes in memory, and the hexadecimal form in which digests are written and compared.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest's bytes in order, each as two lower-case hexadecimal digits, without separator.
std::string sha256Hex(const Sha256Digest& digest);

} // namespace qb
