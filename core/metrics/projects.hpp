#pragma once
// Time by project: a session's group where its source names one; the others fall under no group, one row per
// workspace the store knows (by its hash alone, as the store keeps it).
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/filter.hpp"
#include "metrics/time_totals.hpp"
#include "metrics/turn_cache.hpp"
#include "sqlite/db.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runtally {

struct ProjectRow {
    /// The sessions' group; none for the ungrouped, which `workspace_hash` tells apart where the store has one.
    std::optional<std::string> group;
    std::optional<std::string> workspace_hash;
    std::int64_t tasks = 0;
    TimeTotals totals;
    std::int64_t model_errors = 0;
    /// The turns' costs per unit; "unknown" for a cost without one.
    std::map<std::string, double, std::less<>> cost_by_unit;

    bool operator==(const ProjectRow&) const = default;
};

/// Every project with an admitted turn, most active time first (then groups before the ungrouped, then by name
/// and hash). The turns come from `cache` where there is one, else from the store.
Result<std::vector<ProjectRow>> compute_projects(Db& db, const TurnFilter& filter, TurnCache* cache = nullptr);

} // namespace runtally
