#pragma once
// Version texts of the application and of the update manifest, and whether one is newer than the other.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtally {

/// The version of the running application, as the updater compares it.
inline constexpr std::string_view kCurrentVersion = "0.1.0";

/// (major, minor, patch), compared in that order.
struct VersionTriple {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

/// The version as shown to the user: white space trimmed at both ends, then every leading "v" or "V" dropped.
std::string display_version(std::string_view text);

/// The triple of a version text such as "v1.2.3-beta.1", or nothing when it cannot be parsed.
std::optional<VersionTriple> parse_version(std::string_view text);

/// True only when both versions parse, `latest` is strictly newer and an installer address was selected.
bool has_update(std::string_view current, std::string_view latest, bool has_download_url);

} // namespace runtally
