#include "model/hash.hpp"

#include <openssl/evp.h>

namespace runtally {

Sha256Digest sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int size = 0;
    // One-shot EVP digest; it cannot fail for SHA-256 on an in-memory buffer.
    EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

std::string short_hash(std::string_view text) {
    const auto digest = sha256(text);
    return to_hex(digest.data(), 8);
}

} // namespace runtally
