#pragma once
// The normalized session model: what adapters produce, the turn builder fills and the store writer persists.

#include "model/structure.hpp"
#include "model/usage.hpp"
#include "model/values.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runtally {

/// A tool call announced by a model output.
struct ToolCall {
    std::string id;
    std::string name;
    /// The tool asks the user and waits, so its open time is interaction time.
    bool waits_for_user = false;
};

/// A result carried by a tool_result event.
struct ToolResultRef {
    std::string id;
    bool is_error = false;
};

/// One normalized event, the adapters' input to the turn builder.
struct SourceEvent {
    std::int64_t at_ms = 0;
    StepKind kind = StepKind::model_output;
    std::optional<Usage> usage;
    std::optional<ContextUsage> context;
    std::vector<ToolCall> tool_calls;
    std::vector<ToolResultRef> tool_results;
    std::optional<std::string> model;
    std::optional<std::string> end_reason;
    bool has_error = false;
    /// A turn_end the user caused by stopping the turn: the time up to it belongs to the work it stopped, not to
    /// wrap-up.
    bool interrupts = false;
};

/// One model output or tool result within a turn.
struct StepRecord {
    std::int64_t seq = 0;
    std::int64_t at_ms = 0;
    StepKind kind = StepKind::model_output;
    Bucket bucket = Bucket::model;
    std::int64_t duration_ms = 0;
    std::optional<std::string> tool;
    std::optional<std::string> status;
    std::optional<std::string> model;
    std::int64_t step_index = 0;
    bool is_step_start = false;
    std::optional<Usage> usage;
    bool has_error = false;
    /// The id linking a tool result to its call, when the source gave one.
    std::optional<std::string> tool_call_id;

    bool operator==(const StepRecord&) const = default;
};

struct ToolStat {
    std::string tool;
    std::int64_t calls = 0;
    std::int64_t failures = 0;
    double ms = 0;

    bool operator==(const ToolStat&) const = default;
};

struct ModelStat {
    std::string model;
    std::int64_t steps = 0;
    double ms = 0;
    double input_tokens = 0;
    double output_tokens = 0;
    double cost = 0;

    bool operator==(const ModelStat&) const = default;
};

/// One user request and everything until the next request or an end marker.
struct TurnRecord {
    std::int64_t ordinal = 0;
    std::int64_t started_ms = 0;
    std::int64_t ended_ms = 0;
    std::optional<std::int64_t> marker_ms;
    std::optional<std::string> end_reason;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    /// Part of tool_ms, never added to it again.
    std::int64_t interaction_ms = 0;
    /// Wrap-up from the last step to the end marker.
    std::int64_t other_ms = 0;
    std::int64_t step_count = 0;
    std::int64_t steps_with_usage = 0;
    std::int64_t tool_call_count = 0;
    std::int64_t tool_fail_count = 0;
    std::int64_t model_error_count = 0;
    Usage usage;
    std::optional<ContextUsage> context;
    std::optional<std::int64_t> reported_ms;
    Provenance duration_source = Provenance::inferred;
    Provenance split = Provenance::inferred;
    std::vector<StepRecord> steps;
    /// Ordered by tool name.
    std::vector<ToolStat> tool_stats;
    /// Ordered by model name.
    std::vector<ModelStat> model_stats;

    bool operator==(const TurnRecord&) const = default;
};

struct SessionRecord {
    std::string session_id;
    SessionKind kind = SessionKind::main;
    std::optional<std::string> parent_session_id;
    std::optional<std::int64_t> started_ms;
    std::optional<std::int64_t> ended_ms;
    std::optional<std::string> workspace_hash;
    std::optional<std::string> app_version;
    std::optional<double> cost;
    std::optional<std::string> cost_unit;
    std::optional<ContextUsage> context;
    std::optional<std::string> title;
    /// The project the source names for the session (written with it); sources that keep their groups apart
    /// give them to the scan through `groups` instead.
    std::optional<std::string> group_name;
    std::vector<TurnRecord> turns;
};

/// What parsing one source unit produced.
struct ParsedSource {
    Agent agent = Agent::workbuddy;
    std::string path_hash;
    std::string session_id;
    SessionKind kind = SessionKind::main;
    std::int64_t byte_size = 0;
    std::int64_t mtime_ms = 0;
    std::int64_t event_count = 0;
    std::optional<std::int64_t> first_event_ms;
    std::optional<std::int64_t> last_event_ms;
    Warnings warnings;
    std::optional<std::string> app_version;
    std::int64_t parsed_at_ms = 0;
    std::vector<SessionRecord> sessions;
    /// Why a readable unit gave no sessions; such a unit is reported and not written.
    std::optional<std::string> note;
    Structure structure;
};

/// One source unit as an adapter lists it.
struct SourceRef {
    std::filesystem::path path;
    std::optional<std::string> parent_session_id;
    std::uint64_t byte_size = 0;
    std::int64_t mtime_ms = 0;
    SessionKind kind = SessionKind::main;
};

/// session_id -> title or group name.
using SessionTextMap = std::map<std::string, std::string, std::less<>>;

/// The path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// short_hash of the path's lossy text: the only form in which a user's path is stored.
std::string path_hash(const std::filesystem::path& path);

} // namespace runtally
