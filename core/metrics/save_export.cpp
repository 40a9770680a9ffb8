#include "metrics/save_export.hpp"

#include "platform/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace runtally {
namespace {

constexpr int kLastSuffix = 999;
constexpr std::string_view kInvalidName = "无效的导出文件名";

Error write_failure(int error) { return Error::text("写入文件失败：" + std::string(std::strerror(error))); }

// "name", then "stem-2.ext" ... "stem-999.ext" (or "name-N" without an extension).
std::string candidate_name(const std::string& name, int n) {
    if (n == 1) return name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

bool has_control_character(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(write_failure(n < 0 ? errno : EIO));
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace

Result<std::filesystem::path> save_export(std::string_view filename, std::string_view content) {
    const auto home = home_dir();
    if (!home) return std::unexpected(Error::text("找不到用户主目录"));
    // A NUL would cut the name the system sees short of the one reported back; other control characters have
    // no place in a file name either.
    if (has_control_character(filename)) return std::unexpected(Error::text(std::string(kInvalidName)));
    const std::string name = std::filesystem::path(filename).filename().string();
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string::npos) {
        return std::unexpected(Error::text(std::string(kInvalidName)));
    }
    const auto dir = *home / "Downloads";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(Error::text("无法创建下载目录：" + ec.message()));

    // The file is created, never opened: a name taken by a file or by a link (even one pointing nowhere)
    // moves on to the next suffix, so nothing of the user's is overwritten and no link is followed.
    for (int n = 1; n <= kLastSuffix; ++n) {
        const auto target = dir / candidate_name(name, n);
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno == EEXIST || errno == ELOOP)) continue;
        if (fd < 0) return std::unexpected(write_failure(errno));
        auto written = write_all(fd, content);
        if (::close(fd) != 0 && written) written = std::unexpected(write_failure(errno));
        if (!written) {
            ::unlink(target.c_str());
            return std::unexpected(written.error());
        }
        return target;
    }
    return std::unexpected(Error::text("下载目录里已有太多同名的文件（" + name + " 到 " +
                                       candidate_name(name, kLastSuffix) + "），没有保存"));
}

} // namespace runtally
