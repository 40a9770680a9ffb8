#include "metrics/projects.hpp"

#include "model/sums.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace runtally {
namespace {

using ProjectKey = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Per session and cost unit, so that sessions add up in memory whichever batch of ids read them.
constexpr std::string_view kSelect =
    "SELECT s.id, NULLIF(s.group_name, ''), s.workspace_hash, COUNT(*), SUM(t.ended_ms - t.started_ms), "
    "SUM(CASE WHEN t.split != 'missing' THEN t.ended_ms - t.started_ms ELSE 0 END), SUM(t.model_ms), "
    "SUM(t.tool_ms), SUM(t.interaction_ms), SUM(t.other_ms), SUM(t.tool_fail_count), SUM(t.model_error_count), "
    "t.cost_unit, SUM(t.cost) FROM turns t JOIN sessions s ON s.id = t.session_rowid WHERE";

bool before(const ProjectRow& a, const ProjectRow& b) {
    if (a.totals.active_ms != b.totals.active_ms) return a.totals.active_ms > b.totals.active_ms;
    // Groups before the ungrouped: an absent group sorts after every name.
    return std::tuple(!a.group, a.group, a.workspace_hash) < std::tuple(!b.group, b.group, b.workspace_hash);
}

} // namespace

Result<std::vector<ProjectRow>> compute_projects(Db& db, const TurnFilter& filter) {
    auto scope = SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    const std::string bounds = time_conditions(filter);
    std::map<ProjectKey, ProjectRow> rows;
    std::map<ProjectKey, std::set<std::int64_t>> sessions;
    for (std::size_t part = 0; part < scope->parts(); ++part) {
        auto stmt = db.cached(std::string(kSelect) + scope->condition(part) + bounds + " GROUP BY s.id, t.cost_unit");
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope->bind(binder, part); !s) return std::unexpected(s.error());
        if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto group = row.opt_text(1);
            // A workspace only tells the ungrouped apart; a group is one project wherever its sessions ran.
            auto workspace = group ? std::nullopt : row.opt_text(2);
            ProjectKey key{std::move(group), std::move(workspace)};
            ProjectRow& out = rows[key];
            if (!out.group && !out.workspace_hash) {
                out.group = key.first;
                out.workspace_hash = key.second;
            }
            sessions[key].insert(row.int64(0));
            out.totals += TimeTotals{.turns = row.int64(3),
                                     .active_ms = row.int64(4),
                                     .split_ms = row.int64(5),
                                     .model_ms = row.int64(6),
                                     .tool_ms = row.int64(7),
                                     .interaction_ms = row.int64(8),
                                     .other_ms = row.int64(9),
                                     .tool_failures = row.int64(10)};
            out.model_errors = sat_add(out.model_errors, row.int64(11));
            if (auto cost = row.opt_real(13)) out.cost_by_unit[row.opt_text(12).value_or("unknown")] += *cost;
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    std::vector<ProjectRow> out;
    out.reserve(rows.size());
    for (auto& [key, row] : rows) {
        row.tasks = static_cast<std::int64_t>(sessions[key].size());
        out.push_back(std::move(row));
    }
    std::ranges::sort(out, before);
    return out;
}

} // namespace runtally
