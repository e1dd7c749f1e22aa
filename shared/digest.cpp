/*
 * Hashes bytes with OpenSSL's one-shot digest call and spells the 32 result bytes as 64
 * hexadecimal digits.
 */
#include "shared/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace qb {

Sha256Digest sha256(std::string_view bytes)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("SHA-256 is not available");
    return digest;
}

std::string sha256Hex(const Sha256Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High half first, and zeros are kept: the byte 0x0a gives "0a", never "a".
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

} // namespace qb
