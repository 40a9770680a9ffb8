#pragma once
// QwenWork: JSON Lines transcripts under ~/.qwenworkcn/projects (the first generation, still written for some
// sessions) and the agents.db database of the second generation. See FORMAT.md.

#include "adapters/adapter.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtally {

class QwenWorkAdapter final : public SourceAdapter {
public:
    Agent agent() const override { return Agent::qwenwork; }
    std::string_view data_root() const override { return ".qwenworkcn"; }
    std::string_view bundle() const override { return "QwenWorkCN.app"; }
    Coverage coverage(const std::optional<std::string>& version) const override;
    Result<std::vector<SourceRef>> list_sources(const std::filesystem::path& root) const override;
    Result<ParsedSource> parse(const SourceRef& source, const std::filesystem::path& root,
                               bool keep_titles) const override;
};

namespace qwenwork {

/// The database, relative to the home directory.
inline constexpr std::string_view kDatabase = "Library/Application Support/QwenWorkCN/data/agents.db";
/// What a transcript's file name ends with; every other unit is the database.
inline constexpr std::string_view kTranscriptExtension = ".jsonl";
inline constexpr std::string_view kCopyPurpose = "qwenwork-agents";
inline constexpr std::size_t kTitleChars = 120;
/// A project is named after its folder, cut to this many characters.
inline constexpr std::size_t kProjectNameChars = 120;
/// How many leading lines of a transcript are searched for its session id when listing.
inline constexpr int kSniffLines = 50;
/// The sniff's first read: the id is nearly always on the first line, and every listing sniffs every transcript.
inline constexpr std::size_t kSniffRead = 64 * 1024;
/// A transcript turn this close to a task's start stands for the same request.
inline constexpr std::int64_t kMatchWindowMs = 2'000;

/// The database under the home directory; nothing without a home directory.
std::optional<std::filesystem::path> database_path();

/// Every "*.jsonl" file directly inside the folders under root/projects, and inside the "subagents" folder of
/// any folder there, sorted by path; an error when a folder there cannot be read.
Result<std::vector<SourceRef>> transcript_candidates(const std::filesystem::path& root);

/// The id a transcript's own session goes by, from its first lines: the first text "sessionId", or for a
/// subagent's transcript (marked "isSidechain") its "agentId", else its file name.
std::optional<std::string> sniff_session_id(const std::filesystem::path& path);

/// What one transcript holds before its events become turns.
struct Transcript {
    /// The first "sessionId": the session itself, or for a subagent's transcript the session that started it.
    std::optional<std::string> session_id;
    /// Whether this is a subagent's transcript: the first line that says is marked "isSidechain".
    bool sidechain = false;
    /// The first "agentId": a subagent's own id.
    std::optional<std::string> agent_id;
    /// The last name component of the first working directory: the project as the user knows it.
    std::optional<std::string> project_name;
    std::vector<SourceEvent> events;
    Warnings warnings;
    Structure structure;
    std::int64_t event_count = 0;
    std::optional<std::int64_t> first_ms;
    std::optional<std::int64_t> last_ms;
    std::optional<std::string> workspace_hash;

    /// The id of the transcript's own session: a subagent's agent id, else the session id, else the file name.
    std::string own_id(const std::filesystem::path& path) const;
};

/// Reads a transcript's lines into events; fails only when the file cannot be read.
Result<Transcript> read_transcript(const std::filesystem::path& path);

/// One transcript as a source unit of its own: one session whose turns the turn builder makes.
Result<ParsedSource> parse_transcript(const SourceRef& source);

/// The database unit: its sessions and tasks, merged with the transcripts of the same sessions.
Result<ParsedSource> parse_database(const SourceRef& source, const std::filesystem::path& root, bool keep_titles);

} // namespace qwenwork
} // namespace runtally
