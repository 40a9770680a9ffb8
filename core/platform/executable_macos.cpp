#include "platform/executable.hpp"

#include <cstdint>
#include <string>

#include <mach-o/dyld.h>

namespace runtally {

std::optional<std::filesystem::path> executable_path() {
    std::uint32_t size = 0;
    // The first call only reports the size the path needs.
    ::_NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (::_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    buffer.resize(buffer.find('\0'));
    // The path may be relative or pass through links; /proc/self/exe on Linux gives it resolved.
    std::error_code ec;
    auto path = std::filesystem::canonical(buffer, ec);
    if (ec) return std::nullopt;
    return path;
}

} // namespace runtally
