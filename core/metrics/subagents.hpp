#pragma once
// Which session started which subagent: a subagent session names its parent's session_id, and the parent's
// turn (and, where the parent kept its steps, the tool call) whose time holds the subagent's start is the one
// that started it.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "model/values.hpp"
#include "sqlite/db.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace runtally {

/// One end of a link: a session, with the parent's turn and call that started the subagent where they are known.
struct SessionLink {
    std::int64_t session_rowid = 0;
    std::string session_id;
    std::optional<std::string> title;
    /// The session's first and last moments (its own times, else its turns').
    std::optional<std::int64_t> started_ms;
    std::optional<std::int64_t> ended_ms;
    std::int64_t turn_count = 0;
    /// Sum of the session's turn durations.
    std::int64_t active_ms = 0;
    /// In the parent session: the turn whose span holds the subagent's start, and the seq of the call's result.
    std::optional<std::int64_t> turn_id;
    std::optional<std::int64_t> turn_ordinal;
    std::optional<std::int64_t> step_seq;
};

/// A session's parent (for a subagent whose parent is in the store) and the subagents it started, oldest first.
struct SubagentLinks {
    std::optional<SessionLink> parent;
    std::vector<SessionLink> subagents;
};

/// The links of the session with row id `session_rowid`, or nothing when there is no such session.
Result<std::optional<SubagentLinks>> load_subagent_links(Db& db, std::int64_t session_rowid);

/// A tool result of the parent's turn: the end of a call, and the gap that ends there.
struct CallResult {
    std::int64_t seq = 0;
    std::int64_t at_ms = 0;
    std::int64_t duration_ms = 0;
    std::optional<std::string> tool;
};

/// The seq of the result of the call that ran a subagent from `started_ms` to `ended_ms`: the first result of a
/// subagent tool (Task, Agent) at or after the subagent's end, else the first result whose gap holds its start.
std::optional<std::int64_t> launching_call(std::span<const CallResult> results, std::int64_t started_ms,
                                           std::int64_t ended_ms);

} // namespace runtally
