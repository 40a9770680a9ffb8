// Listing WorkBuddy transcripts: projects/<project>/<session>.jsonl and
// projects/<project>/<session>/subagents/<name>.jsonl, minus the sessions deleted in the app.

#include "adapters/file_meta.hpp"
#include "adapters/workbuddy/workbuddy.hpp"

#include <algorithm>

namespace runtally {
namespace {

constexpr std::string_view kExtension = ".jsonl";

// The session id of a transcript file name, or nothing when it is not one.
std::optional<std::string> transcript_stem(const std::filesystem::path& path) {
    if (!has_extension(path, kExtension)) return std::nullopt;
    const std::string name = path.filename().native();
    return name.substr(0, name.size() - kExtension.size());
}

void add_unit(std::vector<SourceRef>& units, const std::filesystem::path& path, SessionKind kind,
              std::optional<std::string> parent) {
    const auto meta = regular_file_meta(path);
    if (!meta) return;
    units.push_back(SourceRef{path, std::move(parent), meta->byte_size, meta->mtime_ms, kind});
}

void list_subagents(std::vector<SourceRef>& units, const std::filesystem::path& session_dir) {
    std::error_code ec;
    const auto dir = session_dir / "subagents";
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!transcript_stem(it->path())) continue;
        add_unit(units, it->path(), SessionKind::subagent, session_dir.filename().string());
    }
}

} // namespace

Result<std::vector<SourceRef>> WorkBuddyAdapter::list_sources(const std::filesystem::path& root) const {
    std::vector<SourceRef> units;
    const auto projects = root / "projects";
    std::error_code ec;
    if (!std::filesystem::is_directory(projects, ec)) return units;
    const auto deleted = workbuddy::deleted_sessions(root);

    std::filesystem::directory_iterator project_it(projects, ec);
    if (ec) return std::unexpected(Error::io(projects.string(), ec.message()));
    for (std::filesystem::directory_iterator end; project_it != end; project_it.increment(ec)) {
        if (ec) return std::unexpected(Error::io(projects.string(), ec.message()));
        std::error_code entry_ec;
        if (!project_it->is_directory(entry_ec)) continue;
        for (std::filesystem::directory_iterator it(project_it->path(), entry_ec), done; !entry_ec && it != done;
             it.increment(entry_ec)) {
            const auto& path = it->path();
            std::error_code type_ec;
            if (auto stem = transcript_stem(path); stem && !it->is_directory(type_ec)) {
                if (!deleted.contains(*stem)) add_unit(units, path, SessionKind::main, std::nullopt);
            } else if (std::filesystem::is_directory(path / "subagents", type_ec)) {
                if (!deleted.contains(path.filename().native())) list_subagents(units, path);
            }
        }
    }
    std::ranges::sort(units, {}, &SourceRef::path);
    return units;
}

} // namespace runtally
