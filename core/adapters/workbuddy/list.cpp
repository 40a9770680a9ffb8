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

// Whether an error only says that nothing is there (a folder without subagents, a dangling link).
bool is_absent(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

Status unreadable(const std::filesystem::path& path, const std::error_code& ec) {
    return std::unexpected(Error::io(path_text(path), ec.message()));
}

// Hands every entry of `dir` and its type (links followed) to `on_entry`. A folder or entry that is there but
// cannot be read fails the listing: leaving it out would make the scan drop its units from the store.
template <class OnEntry> Status each_entry(const std::filesystem::path& dir, OnEntry&& on_entry) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // The entry's own tests use the type the listing read with its name, and stat only links: one stat per
        // entry was a third of a rescan.
        std::error_code type_ec;
        auto type = std::filesystem::file_type::unknown;
        if (it->is_directory(type_ec)) {
            type = std::filesystem::file_type::directory;
        } else if (!type_ec && it->is_regular_file(type_ec)) {
            type = std::filesystem::file_type::regular;
        }
        if (type_ec && !is_absent(type_ec)) return unreadable(it->path(), type_ec);
        if (auto s = on_entry(it->path(), type); !s) return s;
    }
    if (ec && !is_absent(ec)) return unreadable(dir, ec);
    return {};
}

Status add_unit(std::vector<SourceRef>& units, const std::filesystem::path& path, SessionKind kind,
                std::optional<std::string> parent) {
    const auto meta = regular_file_meta(path);
    if (!meta) {
        // Gone since it was listed is nothing; a file that is there but cannot be looked at fails the listing.
        std::error_code ec;
        (void)std::filesystem::status(path, ec);
        return ec && !is_absent(ec) ? unreadable(path, ec) : Status{};
    }
    units.push_back(SourceRef{path, std::move(parent), meta->byte_size, meta->mtime_ms, kind});
    return {};
}

Status list_subagents(std::vector<SourceRef>& units, const std::filesystem::path& session_dir) {
    using std::filesystem::file_type;
    return each_entry(session_dir / "subagents", [&](const std::filesystem::path& path, file_type type) {
        if (type == file_type::regular && transcript_stem(path)) {
            return add_unit(units, path, SessionKind::subagent, session_dir.filename().string());
        }
        return Status{};
    });
}

} // namespace

Result<std::vector<SourceRef>> WorkBuddyAdapter::list_sources(const std::filesystem::path& root) const {
    using std::filesystem::file_type;
    std::vector<SourceRef> units;
    const auto projects = root / "projects";
    std::error_code ec;
    if (!std::filesystem::is_directory(projects, ec)) {
        if (ec && !is_absent(ec)) return std::unexpected(unreadable(projects, ec).error());
        return units;
    }
    const auto deleted = workbuddy::deleted_sessions(root);

    auto listed = each_entry(projects, [&](const std::filesystem::path& project, file_type project_type) {
        if (project_type != file_type::directory) return Status{};
        return each_entry(project, [&](const std::filesystem::path& path, file_type type) {
            if (const auto stem = transcript_stem(path); stem && type == file_type::regular) {
                return deleted.contains(*stem) ? Status{} : add_unit(units, path, SessionKind::main, std::nullopt);
            }
            if (type != file_type::directory || deleted.contains(path.filename().native())) return Status{};
            return list_subagents(units, path);
        });
    });
    if (!listed) return std::unexpected(listed.error());
    std::ranges::sort(units, {}, &SourceRef::path);
    return units;
}

} // namespace runtally
