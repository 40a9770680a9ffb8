#pragma once
// WorkBuddy: one JSON Lines transcript per conversation under ~/.workbuddy/projects, and workbuddy.db with
// titles, spaces and deletion marks. See FORMAT.md.

#include "adapters/adapter.hpp"

#include <set>
#include <string_view>

namespace runtally {

class WorkBuddyAdapter final : public SourceAdapter {
public:
    Agent agent() const override { return Agent::workbuddy; }
    std::string_view data_root() const override { return ".workbuddy"; }
    std::string_view bundle() const override { return "WorkBuddy.app"; }
    Coverage coverage(const std::optional<std::string>& version) const override;
    Result<std::vector<SourceRef>> list_sources(const std::filesystem::path& root) const override;
    Result<ParsedSource> parse(const SourceRef& source, const std::filesystem::path& root,
                               bool keep_titles) const override;
    SessionTextMap titles(const std::filesystem::path& root) const override;
    SessionTextMap groups(const std::filesystem::path& root) const override;
};

namespace workbuddy {

inline constexpr std::size_t kTitleChars = 120;
inline constexpr std::size_t kSkillChars = 80;
inline constexpr std::size_t kGroupChars = 60;

/// Ids of sessions the user deleted in WorkBuddy; empty when the database is missing or unreadable.
std::set<std::string, std::less<>> deleted_sessions(const std::filesystem::path& root);

/// The title of a "session-meta" line's "meta" object is under "<namespace>/sessionTitle", the namespace
/// being WorkBuddy's vendor domain. Until a real transcript pins it down we accept any single non-empty
/// segment; this is the one place to narrow it.
bool is_session_title_key(std::string_view key);

/// Reads one transcript into a ParsedSource (one session).
Result<ParsedSource> parse_transcript(const SourceRef& source, bool keep_titles);

} // namespace workbuddy
} // namespace runtally
