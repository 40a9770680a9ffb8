#pragma once
// The shell script that swaps the application bundle once the running application has quit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runtally {

/// What the apply script needs to know.
struct ApplyPlan {
    /// The running application's process, which the script waits for.
    std::uint64_t process_id = 0;
    /// The bundle being replaced.
    std::filesystem::path installed_bundle;
    /// The new bundle inside the mount point or the unpack directory.
    std::filesystem::path new_bundle;
    /// The disk image's mount point; absent for a ZIP archive.
    std::optional<std::filesystem::path> mount_point;
    /// The update work directory, deleted at the end.
    std::filesystem::path work_dir;
};

/// `text` between single quotes, each "'" inside written as "'\''", so that sh takes it as one literal word.
std::string shell_quote(std::string_view text);

/// The script, one command a line, each line ended by a line feed.
std::string apply_script(const ApplyPlan& plan);

} // namespace runtally
