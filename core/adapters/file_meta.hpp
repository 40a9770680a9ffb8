#pragma once
// Size and modification time of a listed unit, following symbolic links.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace runtally {

struct FileMeta {
    std::uint64_t byte_size = 0;
    std::int64_t mtime_ms = 0;
};

/// Whether the file name ends in `extension` and is more than just the extension.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

/// Metadata of a regular file (a link to one counts); nothing for anything else or on error.
std::optional<FileMeta> regular_file_meta(const std::filesystem::path& path);

} // namespace runtally
