#pragma once
// Random bytes from the system, good enough for secrets. The call differs by platform (random_linux.cpp,
// random_macos.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace runtally {

/// `count` bytes from the system's secure random source; waits for the source rather than fail.
std::vector<std::uint8_t> random_bytes(std::size_t count);

} // namespace runtally
