#include "metrics/filter.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace runtally {

std::vector<Agent> TurnFilter::effective_agents() const {
    if (agents.empty()) return {kAgents.begin(), kAgents.end()};
    return agents;
}

std::vector<SessionKind> TurnFilter::effective_kinds() const {
    if (kinds.empty()) return {SessionKind::main};
    return kinds;
}

bool TurnFilter::wants(SessionKind kind) const {
    const auto effective = effective_kinds();
    return std::ranges::find(effective, kind) != effective.end();
}

std::string placeholders(std::size_t n) {
    std::string out = "(";
    for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
    out += ")";
    return out;
}

Status bind_agents(ParamBinder& binder, const std::vector<Agent>& agents) {
    for (Agent agent : agents) {
        if (auto s = binder.add(to_text(agent)); !s) return s;
    }
    return {};
}

Status bind_kinds(ParamBinder& binder, const std::vector<SessionKind>& kinds) {
    for (SessionKind kind : kinds) {
        if (auto s = binder.add(to_text(kind)); !s) return s;
    }
    return {};
}

Status bind_ids(ParamBinder& binder, std::span<const std::int64_t> ids) {
    for (std::int64_t id : ids) {
        if (auto s = binder.add(id); !s) return s;
    }
    return {};
}

Result<SessionScope> SessionScope::of(Db& db, const TurnFilter& filter) {
    SessionScope scope;
    scope.kinds_ = filter.effective_kinds();
    if (filter.recent) {
        auto ids = select_sessions(db, filter);
        if (!ids) return std::unexpected(ids.error());
        scope.ids_ = std::move(*ids);
        scope.sorted_ids_ = *scope.ids_;
        std::ranges::sort(scope.sorted_ids_);
    } else {
        scope.agents_ = filter.effective_agents();
    }
    return scope;
}

SessionScope SessionScope::of_ids(std::vector<std::int64_t> ids, const TurnFilter& filter) {
    SessionScope scope;
    scope.kinds_ = filter.effective_kinds();
    scope.ids_ = std::move(ids);
    scope.sorted_ids_ = *scope.ids_;
    std::ranges::sort(scope.sorted_ids_);
    return scope;
}

std::size_t SessionScope::parts() const { return ids_ ? (ids_->size() + kIdBatch - 1) / kIdBatch : 1; }

std::string SessionScope::condition(std::size_t part, std::string_view id_column) const {
    const std::string kinds = " AND s.kind IN " + placeholders(kinds_.size());
    if (!ids_) return " s.agent IN " + placeholders(agents_.size()) + kinds;
    const std::size_t n = std::min(kIdBatch, ids_->size() - part * kIdBatch);
    std::string out = " ";
    out.append(id_column).append(" IN ").append(placeholders(n)).append(kinds);
    return out;
}

bool SessionScope::admits(std::int64_t id, std::string_view agent, std::string_view kind) const {
    if (!std::ranges::any_of(kinds_, [&](SessionKind k) { return to_text(k) == kind; })) return false;
    if (ids_) return std::ranges::binary_search(sorted_ids_, id);
    return std::ranges::any_of(agents_, [&](Agent a) { return to_text(a) == agent; });
}

Status SessionScope::bind(ParamBinder& binder, std::size_t part) const {
    if (ids_) {
        const std::size_t start = part * kIdBatch;
        const std::size_t n = std::min(kIdBatch, ids_->size() - start);
        if (auto s = bind_ids(binder, std::span(*ids_).subspan(start, n)); !s) return s;
    } else {
        if (auto s = bind_agents(binder, agents_); !s) return s;
    }
    return bind_kinds(binder, kinds_);
}

std::string time_conditions(const TurnFilter& filter) {
    std::string out;
    if (filter.since_ms) out += " AND t.started_ms >= ?";
    if (filter.until_ms) out += " AND t.started_ms < ?";
    return out;
}

Status bind_time_bounds(ParamBinder& binder, const TurnFilter& filter) {
    for (const auto& bound : {filter.since_ms, filter.until_ms}) {
        if (!bound) continue;
        if (auto s = binder.add(*bound); !s) return s;
    }
    return {};
}

namespace {

Status collect_ids(Stmt& stmt, std::vector<std::int64_t>& ids) {
    return for_each_row(stmt, [&](Stmt& row) -> Status {
        ids.push_back(row.int64(0));
        return {};
    });
}

} // namespace

Result<std::vector<std::int64_t>> select_sessions(Db& db, const TurnFilter& filter) {
    const auto agents = filter.effective_agents();
    const auto kinds = filter.effective_kinds();
    std::vector<std::int64_t> ids;

    if (!filter.recent) {
        auto stmt = db.cached("SELECT s.id FROM sessions s WHERE s.agent IN " + placeholders(agents.size()) +
                              " AND s.kind IN " + placeholders(kinds.size()));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_agents(binder, agents); !s) return std::unexpected(s.error());
        if (auto s = bind_kinds(binder, kinds); !s) return std::unexpected(s.error());
        if (auto s = collect_ids(**stmt, ids); !s) return std::unexpected(s.error());
        return ids;
    }

    std::vector<std::pair<std::string, std::string>> pairs;
    {
        auto stmt = db.cached("SELECT m.agent, m.session_id FROM sessions m "
                              "JOIN sources src ON src.agent = m.agent AND src.path_hash = m.source_path_hash "
                              "WHERE m.agent IN " +
                              placeholders(agents.size()) +
                              " AND m.kind = 'main' "
                              "GROUP BY m.agent, m.session_id "
                              "ORDER BY MAX(src.mtime_ms) DESC, MIN(m.id) DESC LIMIT ?");
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_agents(binder, agents); !s) return std::unexpected(s.error());
        if (auto s = binder.add(*filter.recent); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            pairs.emplace_back(row.text(0), row.text(1));
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    if (pairs.empty()) return ids;

    if (filter.wants(SessionKind::main)) {
        for (std::size_t start = 0; start < pairs.size(); start += kPairBatch) {
            const std::size_t n = std::min(kPairBatch, pairs.size() - start);
            std::string pair_list;
            for (std::size_t i = 0; i < n; ++i) pair_list += i == 0 ? "(?, ?)" : ", (?, ?)";
            auto stmt = db.cached("SELECT id FROM sessions WHERE (agent, session_id) IN (VALUES " + pair_list + ")");
            if (!stmt) return std::unexpected(stmt.error());
            ParamBinder binder(**stmt);
            for (std::size_t i = start; i < start + n; ++i) {
                if (auto s = binder.add(pairs[i].first); !s) return std::unexpected(s.error());
                if (auto s = binder.add(pairs[i].second); !s) return std::unexpected(s.error());
            }
            if (auto s = collect_ids(**stmt, ids); !s) return std::unexpected(s.error());
        }
    }

    if (filter.wants(SessionKind::subagent)) {
        // The same session_id under two agents must not put its subagents in two batches, and so twice.
        std::vector<std::string> parents;
        std::set<std::string_view> seen;
        for (const auto& pair : pairs) {
            if (seen.insert(pair.second).second) parents.push_back(pair.second);
        }
        for (std::size_t start = 0; start < parents.size(); start += kIdBatch) {
            const std::size_t n = std::min(kIdBatch, parents.size() - start);
            auto stmt = db.cached("SELECT s.id FROM sessions s WHERE s.agent IN " + placeholders(agents.size()) +
                                  " AND s.kind = 'subagent' AND s.parent_session_id IN " + placeholders(n));
            if (!stmt) return std::unexpected(stmt.error());
            ParamBinder binder(**stmt);
            if (auto s = bind_agents(binder, agents); !s) return std::unexpected(s.error());
            for (std::size_t i = start; i < start + n; ++i) {
                if (auto s = binder.add(parents[i]); !s) return std::unexpected(s.error());
            }
            if (auto s = collect_ids(**stmt, ids); !s) return std::unexpected(s.error());
        }
    }
    // A session met by both steps is still one session: keep its first place only.
    std::set<std::int64_t> kept;
    std::erase_if(ids, [&](std::int64_t id) { return !kept.insert(id).second; });
    return ids;
}

} // namespace runtally
