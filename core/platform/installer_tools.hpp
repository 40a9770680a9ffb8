#pragma once
// The macOS tools that open an update's installer: hdiutil for disk images, ditto for ZIP archives. They are
// called by name, so that stand-ins on PATH can take their place where the real ones do not exist.

#include "model/error.hpp"
#include "platform/process.hpp"

#include <filesystem>

namespace runtally {

/// Mounts the disk image `image` at `mount_point`, hidden from the Finder.
Result<ProcessOutput> attach_disk_image(const std::filesystem::path& image, const std::filesystem::path& mount_point);

/// Unmounts the disk image at `mount_point`; nothing more can be done when that fails, so it is not reported.
void detach_disk_image(const std::filesystem::path& mount_point);

/// Unpacks the ZIP archive `archive` into the folder `into`, keeping macOS metadata.
Result<ProcessOutput> unpack_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

} // namespace runtally
