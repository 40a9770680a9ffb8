#pragma once
// The update service's manifest, the choice of installer for this platform, and the result of an update
// check.

#include "model/error.hpp"
#include "model/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace runtally {

/// The only platform the application is built for.
inline constexpr std::string_view kPlatformKey = "darwin-x86_64";

/// One platform's installer.
struct PlatformAsset {
    std::string url;
    std::optional<std::string> sha256;
};

/// The manifest as the update service publishes it; keys it does not know are ignored.
struct UpdateManifest {
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformAsset, std::less<>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> sha256;
    bool force = false;
};

/// The installer address and digest picked for one platform; blank values are absent.
struct InstallerChoice {
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;
};

/// What an update check tells the UI.
struct UpdateInfo {
    std::string current_version;
    std::string latest_version;
    bool has_update = false;
    std::optional<std::string> pub_date;
    std::string notes;
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;
    bool force = false;
    std::string platform;
};

/// Reads a manifest body; any fault gives "更新清单 JSON 格式解析失败：{}" with its description.
Result<UpdateManifest> parse_manifest(std::string_view body);

/// The platform's entry when there is one, else the top-level url and sha256.
InstallerChoice select_installer(const UpdateManifest& manifest, std::string_view platform = kPlatformKey);

/// The update check's answer for a manifest, compared against the running version.
UpdateInfo build_update_info(const UpdateManifest& manifest, std::string_view current_version,
                             std::string_view platform = kPlatformKey);

/// The UpdateInfo object with its keys in their fixed order.
Json to_json(const UpdateInfo& info);

} // namespace runtally
