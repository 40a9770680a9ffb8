#pragma once
// Where this program's own data lives. Everything follows from HOME and the bundle identifier.

#include <filesystem>
#include <optional>
#include <string_view>

namespace runtally {

inline constexpr std::string_view kBundleId = "com.halvoren.runtally";

/// $HOME, or nothing when it is unset or empty.
std::optional<std::filesystem::path> home_dir();

} // namespace runtally
