/*
 * Small file helpers for listing units: a name test by extension, and size and modification time
 * from a single stat call.
 */
#include "adapters/file_meta.hpp"

#include <sys/stat.h>

namespace runtally {

bool has_extension(const std::filesystem::path& path, std::string_view extension) {
    const std::string name = path.filename().native();
    // The strict comparison rejects a file named just ".json".
    return name.size() > extension.size() && name.ends_with(extension);
}

std::optional<FileMeta> regular_file_meta(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Whole milliseconds, the rest cut off: 2 s and 1'999'999 ns give 2001.
    const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return FileMeta{static_cast<std::uint64_t>(st.st_size), ms};
}

} // namespace runtally
