#include "metrics/projects.hpp"

#include "metrics/session_facts.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace runtally {
namespace {

bool before(const ProjectRow& a, const ProjectRow& b) {
    if (a.totals.active_ms != b.totals.active_ms) return a.totals.active_ms > b.totals.active_ms;
    // Groups before the ungrouped: an absent group sorts after every name.
    return std::tuple(!a.group, a.group, a.workspace_hash) < std::tuple(!b.group, b.group, b.workspace_hash);
}

} // namespace

Result<std::vector<ProjectRow>> compute_projects(Db& db, const TurnFilter& filter, TurnCache* cache) {
    auto facts = read_session_facts(db);
    if (!facts) return std::unexpected(facts.error());
    std::unordered_map<std::int64_t, ProjectRef> project_in;
    project_in.reserve(facts->size());
    for (const auto& [id, f] : *facts) project_in.emplace(id, project_of(f));
    std::map<ProjectRef, ProjectRow> rows;
    std::map<ProjectRef, std::unordered_set<std::int64_t>> sessions;
    auto visited = visit_turns(db, filter, cache, [&](const TurnsView& view, const TextPool& names) {
        for (const TurnFigures* turn : view.turns) {
            auto project = project_in.find(turn->session_rowid);
            if (project == project_in.end()) continue; // both read the same snapshot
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
        row.group = key.group;
        row.workspace_hash = key.workspace_hash;
        row.tasks = std::ssize(sessions[key]);
        out.push_back(std::move(row));
    }
    std::ranges::sort(out, before);
    return out;
}

} // namespace runtally
