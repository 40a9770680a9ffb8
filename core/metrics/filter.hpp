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
};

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

/// The sessions a filter admits, as a statement over sessions `s` names them. A filter without `recent` admits
/// every session of its agents and kinds, which one statement names by those (and an ORDER BY ... LIMIT can stop
/// early); otherwise, or for given ids, there is one part per batch of kIdBatch ids.
class SessionScope {
public:
    static Result<SessionScope> of(Db& db, const TurnFilter& filter);
    static SessionScope of_ids(std::vector<std::int64_t> ids, const TurnFilter& filter);

    std::size_t parts() const;
    /// Whether the parts name sessions by id rather than by agent and kind.
    bool by_ids() const { return ids_.has_value(); }
    /// The condition of one part: " s.agent IN (...)" or " t.session_rowid IN (...)", then " AND s.kind IN (...)".
    std::string condition(std::size_t part) const;
    /// Binds the parameters of condition(part), in order.
    Status bind(ParamBinder& binder, std::size_t part) const;

private:
    std::optional<std::vector<std::int64_t>> ids_; ///< none: every session of the agents and kinds
    std::vector<Agent> agents_;
    std::vector<SessionKind> kinds_;
};

/// " AND t.started_ms >= ?" and " AND t.started_ms < ?" for the bounds the filter has, in that order.
std::string time_conditions(const TurnFilter& filter);
/// Binds the bounds of time_conditions.
Status bind_time_bounds(ParamBinder& binder, const TurnFilter& filter);

} // namespace runtally
