#include "platform/installer_tools.hpp"

namespace runtally {

Result<ProcessOutput> attach_disk_image(const std::filesystem::path& image, const std::filesystem::path& mount_point) {
    return run_process("hdiutil",
                       {"attach", "-nobrowse", "-quiet", "-mountpoint", mount_point.string(), image.string()});
}

void detach_disk_image(const std::filesystem::path& mount_point) {
    (void)run_process("hdiutil", {"detach", "-quiet", mount_point.string()});
}

Result<ProcessOutput> unpack_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& into) {
    return run_process("ditto", {"-xk", archive.string(), into.string()});
}

} // namespace runtally
