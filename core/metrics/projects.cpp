#include "metrics/projects.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace runtally {
namespace {

using ProjectKey = std::pair<std::optional<std::string>, std::optional<std::string>>;

bool before(const ProjectRow& a, const ProjectRow& b) {
    if (a.totals.active_ms != b.totals.active_ms) return a.totals.active_ms > b.totals.active_ms;
    // Groups before the ungrouped: an absent group sorts after every name.
    return std::tuple(!a.group, a.group, a.workspace_hash) < std::tuple(!b.group, b.group, b.workspace_hash);
}

/// Each session's project: its group, else (a workspace only tells the ungrouped apart) its workspace.
Result<std::unordered_map<std::int64_t, ProjectKey>> projects_of_sessions(Db& db) {
    auto stmt = db.cached("SELECT id, NULLIF(group_name, ''), workspace_hash FROM sessions");
    if (!stmt) return std::unexpected(stmt.error());
    std::unordered_map<std::int64_t, ProjectKey> out;
    auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
        auto group = row.opt_text(1);
        auto workspace = group ? std::nullopt : row.opt_text(2);
        out.emplace(row.int64(0), ProjectKey{std::move(group), std::move(workspace)});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
}

} // namespace

Result<std::vector<ProjectRow>> compute_projects(Db& db, const TurnFilter& filter, OverviewSummary* summary) {
    auto project_of = projects_of_sessions(db);
    if (!project_of) return std::unexpected(project_of.error());
    std::map<ProjectKey, ProjectRow> rows;
    std::map<ProjectKey, std::unordered_set<std::int64_t>> sessions;
    auto visited = visit_turns(db, filter, summary, [&](const TurnsView& view, const Names& names) {
        for (const TurnFigures* turn : view.turns) {
            auto project = project_of->find(turn->session_rowid);
            if (project == project_of->end()) continue; // both read the same snapshot
            ProjectRow& out = rows[project->second];
            sessions[project->second].insert(turn->session_rowid);
            out.totals += totals_of(*turn);
            out.model_errors = sat_add(out.model_errors, turn->model_error_count);
            if (turn->cost) {
                out.cost_by_unit[turn->cost_unit == kNoName ? "unknown" : names.text(turn->cost_unit)] += *turn->cost;
            }
        }
        return Status{};
    });
    if (!visited) return std::unexpected(visited.error());
    std::vector<ProjectRow> out;
    out.reserve(rows.size());
    for (auto& [key, row] : rows) {
        row.group = key.first;
        row.workspace_hash = key.second;
        row.tasks = std::ssize(sessions[key]);
        out.push_back(std::move(row));
    }
    std::ranges::sort(out, before);
    return out;
}

} // namespace runtally
