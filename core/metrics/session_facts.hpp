#pragma once
// What the store says of each session besides its turns: id, title, group and workspace, and the project rule
// the search and the projects view share.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "sqlite/db.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace runtally {

/// A project as the projects view names it: a group, or the ungrouped sessions of one workspace (or of none).
struct ProjectRef {
    std::optional<std::string> group;
    std::optional<std::string> workspace_hash;

    auto operator<=>(const ProjectRef&) const = default;
};

struct SessionFacts {
    std::string session_id;
    std::optional<std::string> title;
    /// None for an empty group name too.
    std::optional<std::string> group;
    std::optional<std::string> workspace_hash;
};

using SessionFactsById = std::unordered_map<std::int64_t, SessionFacts>;

/// Every session's facts, by row id.
Result<SessionFactsById> read_session_facts(Db& db);

/// A session's project: its group, else (a workspace only tells the ungrouped apart) its workspace.
ProjectRef project_of(const SessionFacts& facts);

} // namespace runtally
