#include "update/manifest.hpp"

#include "model/text.hpp"
#include "update/version.hpp"

#include <set>
#include <vector>

namespace runtally {
namespace {

Error manifest_error(std::string_view why) { return Error::text("更新清单 JSON 格式解析失败：" + std::string(why)); }

// A field of `object`: nothing when absent; null counts as absent for optional fields.
const Json* field(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key, const std::string& path) {
    const Json* value = field(object, key);
    if (!value) return std::optional<std::string>{};
    if (!value->is_string()) return std::unexpected(manifest_error("字段 " + path + " 应为文本"));
    return std::optional<std::string>{value->get<std::string>()};
}

Result<std::string> required_text(const Json& object, std::string_view key, const std::string& path) {
    if (object.find(key) == object.end()) return std::unexpected(manifest_error("缺少字段 " + path));
    auto text = optional_text(object, key, path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::unexpected(manifest_error("字段 " + path + " 应为文本"));
    return std::move(**text);
}

Result<PlatformAsset> read_asset(const Json& value, const std::string& path) {
    if (!value.is_object()) return std::unexpected(manifest_error("字段 " + path + " 应为 JSON 对象"));
    auto url = required_text(value, "url", path + ".url");
    if (!url) return std::unexpected(url.error());
    auto sha256 = optional_text(value, "sha256", path + ".sha256");
    if (!sha256) return std::unexpected(sha256.error());
    return PlatformAsset{std::move(*url), std::move(*sha256)};
}

Result<Json> parse_object(std::string_view body) {
    // nlohmann keeps the last of two equal keys silently; a manifest naming two digests for one installer is
    // ambiguous, so every repeated key is a fault.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> repeated;
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty()) {
            if (!open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
                repeated = parsed.get<std::string>();
            }
        }
        return true;
    };
    Json json;
    try {
        json = Json::parse(body, watch);
    } catch (const Json::exception& e) {
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest describes the fault.
        std::string_view what = e.what();
        if (const auto tag_end = what.find("] "); what.starts_with("[json.exception.") && tag_end != what.npos) {
            what.remove_prefix(tag_end + 2);
        }
        return std::unexpected(manifest_error(what));
    }
    if (repeated) return std::unexpected(manifest_error("键 " + *repeated + " 重复出现"));
    if (!json.is_object()) return std::unexpected(manifest_error("清单应为 JSON 对象"));
    return json;
}

std::optional<std::string> unless_blank(const std::optional<std::string>& value) {
    if (!value || trim_text(*value).empty()) return std::nullopt;
    return value;
}

} // namespace

Result<UpdateManifest> parse_manifest(std::string_view body) {
    auto json = parse_object(body);
    if (!json) return std::unexpected(json.error());

    UpdateManifest manifest;
    auto version = required_text(*json, "version", "version");
    if (!version) return std::unexpected(version.error());
    manifest.version = std::move(*version);

    auto notes = optional_text(*json, "notes", "notes");
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = notes->value_or("");

    auto pub_date = optional_text(*json, "pub_date", "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    manifest.pub_date = std::move(*pub_date);

    if (const Json* platforms = field(*json, "platforms")) {
        if (!platforms->is_object()) return std::unexpected(manifest_error("字段 platforms 应为 JSON 对象"));
        for (const auto& [key, value] : platforms->items()) {
            auto asset = read_asset(value, "platforms." + key);
            if (!asset) return std::unexpected(asset.error());
            manifest.platforms.emplace(key, std::move(*asset));
        }
    }

    auto url = optional_text(*json, "url", "url");
    if (!url) return std::unexpected(url.error());
    manifest.url = std::move(*url);

    auto sha256 = optional_text(*json, "sha256", "sha256");
    if (!sha256) return std::unexpected(sha256.error());
    manifest.sha256 = std::move(*sha256);

    if (const Json* force = field(*json, "force")) {
        if (!force->is_boolean()) return std::unexpected(manifest_error("字段 force 应为布尔值"));
        manifest.force = force->get<bool>();
    }
    return manifest;
}

InstallerChoice select_installer(const UpdateManifest& manifest, std::string_view platform) {
    if (const auto it = manifest.platforms.find(platform); it != manifest.platforms.end()) {
        const auto& asset = it->second;
        return {unless_blank(asset.url), unless_blank(asset.sha256 ? asset.sha256 : manifest.sha256)};
    }
    return {unless_blank(manifest.url), unless_blank(manifest.sha256)};
}

UpdateInfo build_update_info(const UpdateManifest& manifest, std::string_view current_version,
                             std::string_view platform) {
    auto choice = select_installer(manifest, platform);
    UpdateInfo info;
    info.current_version = std::string(current_version);
    info.latest_version = display_version(manifest.version);
    info.has_update = has_update(current_version, manifest.version, choice.download_url.has_value());
    info.pub_date = manifest.pub_date;
    info.notes = manifest.notes;
    info.download_url = std::move(choice.download_url);
    info.sha256 = std::move(choice.sha256);
    info.force = manifest.force;
    info.platform = std::string(platform);
    return info;
}

Json to_json(const UpdateInfo& info) {
    return Json{
        {"current_version", info.current_version},
        {"latest_version", info.latest_version},
        {"has_update", info.has_update},
        {"pub_date", value_or_null(info.pub_date)},
        {"notes", info.notes},
        {"download_url", value_or_null(info.download_url)},
        {"sha256", value_or_null(info.sha256)},
        {"force", info.force},
        {"platform", info.platform},
    };
}

} // namespace runtally
