#include "platform/random.hpp"

#include <sys/random.h>

namespace runtally {

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, or be interrupted by a signal.
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace runtally
