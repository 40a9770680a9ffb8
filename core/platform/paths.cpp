#include "platform/paths.hpp"

#include <cstdlib>

namespace runtally {

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace runtally
