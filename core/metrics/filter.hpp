#pragma once
// The one filter every multi-turn view asks through, and the first shared read path: which sessions it
// admits.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "model/error.hpp"
#include "model/values.hpp"
#include "sqlite/db.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace runtally {

/// Largest id list bound into one statement, and largest pair list (two parameters a pair).
inline constexpr std::size_t kIdBatch = 300;
inline constexpr std::size_t kPairBatch = 150;

/// Which turns a view shows. Empty lists keep their meaning "default" until the filter is used.
struct TurnFilter {
    std::vector<Agent> agents;
    std::optional<std::int64_t> recent;
    std::vector<SessionKind> kinds;
    std::optional<std::int64_t> since_ms;
    std::optional<std::int64_t> until_ms;

    /// The agents asked for, or all three in registry order.
    std::vector<Agent> effective_agents() const;
    /// The kinds asked for, or main sessions only.
    std::vector<SessionKind> effective_kinds() const;
    /// The effective kinds include `kind`.
    bool wants(SessionKind kind) const;
    /// Whether the filter bounds the turns' start at all.
    bool has_window() const { return since_ms || until_ms; }
    /// A turn that started at `started_ms` is within the bounds: the rule time_conditions writes in SQL.
    bool in_window(std::int64_t started_ms) const {
        return (!since_ms || started_ms >= *since_ms) && (!until_ms || started_ms < *until_ms);
    }
};

/// An empty turn (ended = started, no step and no tool call) is in no list and no ranking.
template <class Turn> bool is_empty_turn(const Turn& turn) {
    return turn.ended_ms == turn.started_ms && turn.step_count == 0 && turn.tool_call_count == 0;
}
/// The same rule in SQL over the turns table `t`.
inline constexpr std::string_view kNotEmptyTurnSql =
    " AND NOT (t.ended_ms = t.started_ms AND t.step_count = 0 AND t.tool_call_count = 0)";

/// "(?, ?, ?)" for n values.
std::string placeholders(std::size_t n);

/// Row ids of the sessions the filter admits.
Result<std::vector<std::int64_t>> select_sessions(Db& db, const TurnFilter& filter);

/// Binds the agents' texts in order.
Status bind_agents(ParamBinder& binder, const std::vector<Agent>& agents);
/// Binds the kinds' texts in order.
Status bind_kinds(ParamBinder& binder, const std::vector<SessionKind>& kinds);
/// Binds row ids in order.
Status bind_ids(ParamBinder& binder, std::span<const std::int64_t> ids);

/// The sessions a filter admits, worked out once for a read and then asked in SQL or in memory. A filter without
/// `recent` admits every session of its agents and kinds, which one statement names by those (and an ORDER BY
/// ... LIMIT can stop early); otherwise, or for given ids, there is one part per batch of kIdBatch ids.
class SessionScope {
public:
    static Result<SessionScope> of(Db& db, const TurnFilter& filter);
    static SessionScope of_ids(std::vector<std::int64_t> ids, const TurnFilter& filter);

    std::size_t parts() const;
    /// Whether the parts name sessions by id rather than by agent and kind.
    bool by_ids() const { return ids_.has_value(); }
    /// The condition of one part: " s.agent IN (...)" or " <id_column> IN (...)", then " AND s.kind IN (...)".
    std::string condition(std::size_t part, std::string_view id_column = "t.session_rowid") const;
    /// Binds the parameters of condition(part), in order.
    Status bind(ParamBinder& binder, std::size_t part) const;
    /// The session with this row id, agent and kind is admitted: the rule condition() writes in SQL.
    bool admits(std::int64_t id, std::string_view agent, std::string_view kind) const;

private:
    std::optional<std::vector<std::int64_t>> ids_; ///< none: every session of the agents and kinds
    std::vector<std::int64_t> sorted_ids_;         ///< ids_ in order, for admits()
    std::vector<Agent> agents_;
    std::vector<SessionKind> kinds_;
};

/// " AND t.started_ms >= ?" and " AND t.started_ms < ?" for the bounds the filter has, in that order.
std::string time_conditions(const TurnFilter& filter);
/// Binds the bounds of time_conditions.
Status bind_time_bounds(ParamBinder& binder, const TurnFilter& filter);

} // namespace runtally
