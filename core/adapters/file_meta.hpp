#pragma once
// Size and modification time of a listed unit, following symbolic links.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace runtally {

struct FileMeta {
    std::uint64_t byte_size = 0;
    std::int64_t mtime_ms = 0;
};

/// Metadata of a regular file (a link to one counts); nothing for anything else or on error.
std::optional<FileMeta> regular_file_meta(const std::filesystem::path& path);

} // namespace runtally
