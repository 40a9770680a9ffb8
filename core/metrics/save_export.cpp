#include "metrics/save_export.hpp"

#include "platform/paths.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace runtally {
namespace {

constexpr int kLastSuffix = 999;

std::filesystem::path free_name(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    const auto wanted = dir / name;
    if (!std::filesystem::exists(wanted, ec)) return wanted;
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot + 1) : "";
    for (int n = 2; n <= kLastSuffix; ++n) {
        auto candidate = dir / (stem + "-" + std::to_string(n) + (has_extension ? "." + extension : ""));
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
    return wanted;
}

} // namespace

Result<std::filesystem::path> save_export(std::string_view filename, std::string_view content) {
    const auto home = home_dir();
    if (!home) return std::unexpected(Error::text("找不到用户主目录"));
    const std::string name = std::filesystem::path(filename).filename().string();
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string::npos) {
        return std::unexpected(Error::text("无效的导出文件名"));
    }
    const auto dir = *home / "Downloads";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(Error::text("无法创建下载目录：" + ec.message()));

    const auto target = free_name(dir, name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(Error::text("写入文件失败：" + std::string(std::strerror(errno))));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return std::unexpected(Error::text("写入文件失败：" + std::string(std::strerror(errno))));
    return target;
}

} // namespace runtally
