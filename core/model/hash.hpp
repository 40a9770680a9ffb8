#pragma once
// SHA-256 and the short hash that stands in for every path of the user's files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace runtally {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// SHA-256 of the bytes of `data`.
Sha256Digest sha256(std::string_view data);

/// Lowercase hexadecimal digits of `bytes`.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);

/// The first 8 bytes of SHA-256 of `text`, as 16 lowercase hexadecimal digits.
std::string short_hash(std::string_view text);

} // namespace runtally
