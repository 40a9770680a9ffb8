#pragma once
// Versions of installed application bundles.

#include <filesystem>
#include <optional>
#include <string>

namespace runtally {

/// CFBundleShortVersionString of an Info.plist, read with macOS's PlistBuddy; nothing where the tool is
/// missing, fails or prints nothing.
std::optional<std::string> bundle_short_version(const std::filesystem::path& info_plist);

} // namespace runtally
