#include "platform/host.hpp"

#include <array>

#include <unistd.h>

namespace runtally {

std::optional<std::string> host_name() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name.data());
}

} // namespace runtally
