// Listing QwenWork units: the transcripts of sessions the database does not know, then the database itself.

#include "adapters/file_meta.hpp"
#include "adapters/private_copy.hpp"
#include "adapters/qwenwork/qwenwork.hpp"
#include "model/text.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <set>

namespace runtally {
namespace {

// Session ids of the database; empty when it cannot be read (its own parse then reports why).
std::set<std::string, std::less<>> database_sessions(const std::filesystem::path& database) {
    std::set<std::string, std::less<>> ids;
    auto copy = PrivateCopy::make(database, qwenwork::kCopyPurpose);
    if (!copy) return ids;
    auto db = copy->open();
    if (!db) return ids;
    auto stmt = db->prepare("SELECT session_id FROM sub_chats");
    if (!stmt) return ids;
    while (stmt->step().value_or(false)) {
        // Made valid as the database unit makes them, so that both pass the same transcripts over.
        if (!stmt->is_null(0)) ids.insert(valid_utf8(stmt->text_view(0)));
    }
    return ids;
}

// Every transcript directly in `dir`; the error of a folder that cannot be read.
std::expected<void, std::error_code> add_transcripts(std::vector<SourceRef>& units, const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (std::filesystem::directory_iterator done; !ec && it != done; it.increment(ec)) {
        if (!has_extension(it->path(), qwenwork::kTranscriptExtension)) continue;
        if (const auto meta = regular_file_meta(it->path())) {
            units.push_back(SourceRef{it->path(), std::nullopt, meta->byte_size, meta->mtime_ms, SessionKind::main});
        }
    }
    if (ec) return std::unexpected(ec);
    return {};
}

} // namespace

namespace qwenwork {

std::optional<std::filesystem::path> database_path() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / kDatabase;
}

Result<std::vector<SourceRef>> transcript_candidates(const std::filesystem::path& root) {
    std::vector<SourceRef> units;
    const auto projects = root / "projects";
    std::error_code ec;
    if (!std::filesystem::is_directory(projects, ec)) return units;
    // A folder that cannot be read fails the listing: leaving it out would make the scan drop its units.
    const auto unreadable = [](const std::filesystem::path& dir,
                               const std::error_code& error) -> Result<std::vector<SourceRef>> {
        return std::unexpected(Error::io(dir.string(), error.message()));
    };
    std::filesystem::directory_iterator project_it(projects, ec);
    for (std::filesystem::directory_iterator end; !ec && project_it != end; project_it.increment(ec)) {
        std::error_code entry_ec;
        if (!project_it->is_directory(entry_ec)) continue;
        const auto& dir = project_it->path();
        if (auto s = add_transcripts(units, dir); !s) return unreadable(dir, s.error());
        // Newer layouts keep a session's subagents in <session>/subagents beside its transcript.
        std::filesystem::directory_iterator it(dir, entry_ec);
        for (std::filesystem::directory_iterator done; !entry_ec && it != done; it.increment(entry_ec)) {
            std::error_code sub_ec;
            if (!it->is_directory(sub_ec)) continue;
            const auto subagents = it->path() / "subagents";
            if (!std::filesystem::is_directory(subagents, sub_ec)) continue;
            if (auto s = add_transcripts(units, subagents); !s) return unreadable(subagents, s.error());
        }
        if (entry_ec) return unreadable(dir, entry_ec);
    }
    if (ec) return unreadable(projects, ec);
    std::ranges::sort(units, {}, &SourceRef::path);
    return units;
}

} // namespace qwenwork

Result<std::vector<SourceRef>> QwenWorkAdapter::list_sources(const std::filesystem::path& root) const {
    auto listed = qwenwork::transcript_candidates(root);
    if (!listed) return std::unexpected(listed.error());
    auto& candidates = *listed;
    const auto database = qwenwork::database_path();
    const auto database_meta = database ? regular_file_meta(*database) : std::nullopt;
    if (!database_meta) return std::move(candidates);

    // The database unit reads every transcript (its sessions use them), so any change to one re-reads it too.
    SourceRef unit{*database, std::nullopt, database_meta->byte_size, database_meta->mtime_ms, SessionKind::main};
    // After a checkpoint SQLite writes the log again from its start, so its size can stay the same while new
    // rows arrive: its time tells.
    std::filesystem::path wal = database->native() + "-wal";
    if (const auto wal_meta = regular_file_meta(wal)) {
        unit.byte_size += wal_meta->byte_size;
        unit.mtime_ms = std::max(unit.mtime_ms, wal_meta->mtime_ms);
    }
    for (const auto& candidate : candidates) {
        unit.byte_size += candidate.byte_size;
        unit.mtime_ms = std::max(unit.mtime_ms, candidate.mtime_ms);
    }

    // Only the transcripts need the database's sessions; without any, the private copy is not made.
    const auto known = candidates.empty() ? decltype(database_sessions(*database)){} : database_sessions(*database);
    std::vector<SourceRef> units;
    units.reserve(candidates.size() + 1);
    for (auto& candidate : candidates) {
        const auto id = known.empty() ? std::nullopt : qwenwork::sniff_session_id(candidate.path);
        if (id && known.contains(*id)) continue;
        units.push_back(std::move(candidate));
    }
    units.push_back(std::move(unit));
    return units;
}

} // namespace runtally
