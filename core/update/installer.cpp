#include "update/installer.hpp"

#include <algorithm>

namespace runtally {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after the name's last "."; nothing when there is no "." or the only one starts the name.
std::optional<std::string_view> extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// `rest` follows "http://" + a loopback host: the host must end there, so that "localhost.example.com" or
// "localhost@example.com" do not pass as loopback. An optional ":port" of digits may follow.
bool loopback_host_ends(std::string_view rest) {
    if (rest.starts_with(':')) {
        rest.remove_prefix(1);
        while (!rest.empty() && is_ascii_digit(rest.front())) rest.remove_prefix(1);
    }
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace

bool is_allowed_address(std::string_view url) {
    if (url.starts_with("https://")) return true;
    constexpr std::string_view kHttp = "http://";
    if (!url.starts_with(kHttp)) return false;
    const auto rest = url.substr(kHttp.size());
    for (std::string_view host : {"localhost", "127.0.0.1"}) {
        if (rest.starts_with(host) && loopback_host_ends(rest.substr(host.size()))) return true;
    }
    return false;
}

Status check_download_address(std::string_view url) {
    if (is_allowed_address(url)) return {};
    return std::unexpected(Error::text("更新下载地址必须使用 https:// 协议"));
}

std::string installer_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (const auto slash = url.rfind('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
    std::string name;
    for (char c : url) {
        const bool kept =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
        if (kept) name.push_back(c);
    }
    // "." and ".." would name the work directory or its parent, not a file inside it.
    if (name.empty() || name == "." || name == "..") return std::string(kFallbackInstallerName);
    return name;
}

std::string lowered_extension(std::string_view file_name) {
    std::string extension(extension_of(file_name).value_or(""));
    std::ranges::transform(extension, extension.begin(), ascii_lower);
    return extension;
}

Result<InstallerKind> installer_kind(std::string_view file_name) {
    const auto extension = lowered_extension(file_name);
    if (extension == "dmg") return InstallerKind::disk_image;
    if (extension == "zip") return InstallerKind::zip_archive;
    return std::unexpected(Error::text("不支持的 macOS 安装包格式：." + extension));
}

bool has_app_extension(std::string_view file_name) { return extension_of(file_name) == "app"; }

std::filesystem::path installed_bundle_for(const std::optional<std::filesystem::path>& executable) {
    // The script deletes this path; a relative one would depend on the script's working directory.
    if (executable && executable->is_absolute()) {
        for (auto path = *executable; path.has_relative_path(); path = path.parent_path()) {
            if (has_app_extension(path.filename().native())) return path;
        }
    }
    return std::filesystem::path(kFallbackInstalledBundle);
}

} // namespace runtally
