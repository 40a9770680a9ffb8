#include "platform/random.hpp"

#include <stdlib.h>

namespace runtally {

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // arc4random_buf never fails and, unlike getentropy, takes any length.
    ::arc4random_buf(bytes.data(), bytes.size());
    return bytes;
}

} // namespace runtally
