#pragma once
// Where the running program lives. The system call differs by platform (executable_linux.cpp,
// executable_macos.cpp).

#include <filesystem>
#include <optional>

namespace runtally {

/// The running executable's path with links resolved, or nothing where the system does not tell.
std::optional<std::filesystem::path> executable_path();

} // namespace runtally
