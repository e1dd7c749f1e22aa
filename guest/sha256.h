#pragma once

// SHA-256 for the guest service. The service is one static binary and links no crypto library
// (the host's digests use OpenSSL, shared/digest.h); the guest needs it only to name shares.

#include <string>
#include <string_view>

namespace qb::guest {

// The digest of `bytes` in lower-case hexadecimal, as the host's sha256Hex writes it.
std::string sha256Hex(std::string_view bytes);

} // namespace qb::guest
