// Listing DoubaoWork snapshots: every *.json file up to five levels below coding/snapshot.

#include "adapters/doubaowork/doubaowork.hpp"
#include "adapters/file_meta.hpp"

#include <algorithm>

namespace runtally {
namespace {

constexpr std::string_view kExtension = ".json";

// Links to folders are not followed, so a link cannot lead the walk out of the snapshot tree or round in a
// circle. A folder that cannot be read fails the listing: leaving it out would make the scan drop its units
// from the store.
Status walk(const std::filesystem::path& dir, int level, std::vector<SourceRef>& units) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory) {
            if (level < doubaowork::kMaxDepth) {
                if (auto s = walk(path, level + 1, units); !s) return s;
            }
            continue;
        }
        if (!has_extension(path, kExtension)) continue;
        if (const auto meta = regular_file_meta(path)) {
            units.push_back(SourceRef{path, std::nullopt, meta->byte_size, meta->mtime_ms, SessionKind::main});
        }
    }
    if (ec) return std::unexpected(Error::io(dir.string(), ec.message()));
    return {};
}

} // namespace

Result<std::vector<SourceRef>> DoubaoWorkAdapter::list_sources(const std::filesystem::path& root) const {
    std::vector<SourceRef> units;
    const auto snapshots = root / doubaowork::kSnapshotDir;
    std::error_code ec;
    if (!std::filesystem::is_directory(snapshots, ec)) return units;
    if (auto s = walk(snapshots, 1, units); !s) return std::unexpected(s.error());
    std::ranges::sort(units, {}, &SourceRef::path);
    return units;
}

} // namespace runtally
