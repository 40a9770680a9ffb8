#include "metrics/turn_cache.hpp"

#include "metrics/listings.hpp"
#include "metrics/overview_input.hpp"
#include "metrics/turn_rows.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

namespace runtally {
namespace {

/// A turn's figures and where its rows are in its unit's lists.
struct SummaryTurn {
    TurnFigures figures;
    std::uint32_t tools_begin = 0;
    std::uint32_t tools_end = 0;
    std::uint32_t models_begin = 0;
    std::uint32_t models_end = 0;
    std::uint32_t latencies_begin = 0;
    std::uint32_t latencies_end = 0;
};

/// Everything of one source unit; statistics rows name their turn by its index in `turns`.
struct Unit {
    std::vector<SessionRow> sessions;
    std::vector<SummaryTurn> turns;
    std::vector<ToolRow> tools;
    std::vector<ModelRow> models;
    /// The step latencies of the turns with a split.
    std::vector<std::int64_t> latencies;
};

using UnitKey = std::pair<std::string, std::string>; ///< agent, path hash

// Puts the statistics rows in turn order and records each turn's range.
void index_rows(Unit& unit) {
    std::ranges::stable_sort(unit.tools, {}, &ToolRow::turn);
    std::ranges::stable_sort(unit.models, {}, &ModelRow::turn);
    auto ranges = [&](const auto& rows, auto begin, auto end) {
        for (std::uint32_t i = 0; i < rows.size(); ++i) {
            SummaryTurn& turn = unit.turns[rows[i].turn];
            if (i == 0 || rows[i - 1].turn != rows[i].turn) turn.*begin = i;
            turn.*end = i + 1;
        }
    };
    ranges(unit.tools, &SummaryTurn::tools_begin, &SummaryTurn::tools_end);
    ranges(unit.models, &SummaryTurn::models_begin, &SummaryTurn::models_end);
}

// Appends a turn's step latencies (read in turn order) to its unit, recording the turn's range.
void add_latency(Unit& unit, std::uint32_t index, std::int64_t value, std::int64_t& last_turn, std::int64_t turn_id) {
    SummaryTurn& turn = unit.turns[index];
    const auto at = static_cast<std::uint32_t>(unit.latencies.size());
    if (last_turn != turn_id) turn.latencies_begin = at;
    last_turn = turn_id;
    unit.latencies.push_back(value);
    turn.latencies_end = at + 1;
}

Status bind_key(Stmt& stmt, const UnitKey& key) {
    ParamBinder binder(stmt);
    if (auto s = binder.add(key.first); !s) return s;
    return binder.add(key.second);
}

constexpr std::string_view kLatencies = "SELECT turn_id, duration_ms FROM steps WHERE is_step_start = 1";

} // namespace

struct TurnCache::State {
    /// The last unit_changes entry the cache has taken in.
    std::int64_t seq = 0;
    /// Turns in all units.
    std::int64_t turn_count() const;
    TextPool names;
    std::map<UnitKey, Unit> units;

    /// Reads every unit, each table in one pass.
    static Result<std::unique_ptr<State>> read_all(Db& db, std::int64_t seq);
    /// Reads one unit again; a unit without sessions is dropped.
    Status read_unit(Db& db, const UnitKey& key);
    /// The row ids of the sessions `filter` admits.
    Result<std::unordered_set<std::int64_t>> admitted(Db& db, const TurnFilter& filter) const;
    /// Calls use(unit, turn) for each admitted turn within the filter's window; gives the admitted sessions.
    template <class Use>
    Result<std::unordered_set<std::int64_t>> for_each_admitted(Db& db, const TurnFilter& filter, Use&& use) const;
    /// Points `view` at what an overview of `filter` adds.
    Status fill(Db& db, const TurnFilter& filter, OverviewRefs& view) const;
    /// rank_tasks from the cache.
    Result<std::vector<RankedTask>> ranked(Db& db, const TurnFilter& filter) const;
};

std::int64_t TurnCache::State::turn_count() const {
    std::int64_t count = 0;
    for (const auto& [key, unit] : units) count += std::ssize(unit.turns);
    return count;
}

Result<std::unique_ptr<TurnCache::State>> TurnCache::State::read_all(Db& db, std::int64_t seq) {
    auto state = std::make_unique<State>();
    state->seq = seq;
    std::unordered_map<std::int64_t, Unit*> unit_of_session;
    {
        auto stmt = db.cached(std::string(kSessionSelect) + " 1");
        if (!stmt) return std::unexpected(stmt.error());
        SessionReader reader;
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto session = reader.read(row);
            if (!session) return std::unexpected(session.error());
            Unit& unit = state->units[{session->agent, session->source_path_hash}];
            unit_of_session[session->id] = &unit;
            unit.sessions.push_back(std::move(*session));
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    std::unordered_map<std::int64_t, std::pair<Unit*, std::uint32_t>> turn_at;
    {
        auto stmt = db.cached(std::string(kFigureColumns) + std::string(admitted_turn_join()));
        if (!stmt) return std::unexpected(stmt.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            SummaryTurn turn;
            if (auto s = read_figures(row, turn.figures, state->names); !s) return s;
            auto of = unit_of_session.find(turn.figures.session_rowid);
            if (of == unit_of_session.end()) return {}; // both statements join the same sessions and sources
            Unit* unit = of->second;
            turn_at[turn.figures.id] = {unit, static_cast<std::uint32_t>(unit->turns.size())};
            unit->turns.push_back(turn);
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    auto read_stats = [&]<class Row>(std::vector<Row> Unit::*rows) -> Status {
        auto stmt = db.cached(Row::kSelect);
        if (!stmt) return std::unexpected(stmt.error());
        return for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto at = turn_at.find(row.int64(0));
            if (at == turn_at.end()) return {};
            (at->second.first->*rows).push_back(read_stat_row<Row>(row, at->second.second, state->names));
            return {};
        });
    };
    if (auto s = read_stats(&Unit::tools); !s) return std::unexpected(s.error());
    if (auto s = read_stats(&Unit::models); !s) return std::unexpected(s.error());
    {
        auto stmt = db.cached(std::string(kLatencies) + " ORDER BY turn_id");
        if (!stmt) return std::unexpected(stmt.error());
        std::int64_t last_turn = -1;
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto at = turn_at.find(row.int64(0));
            if (at == turn_at.end()) return {};
            auto [unit, index] = at->second;
            if (unit->turns[index].figures.split == Provenance::missing) return {};
            add_latency(*unit, index, row.int64(1), last_turn, row.int64(0));
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    for (auto& [key, unit] : state->units) index_rows(unit);
    return state;
}

Status TurnCache::State::read_unit(Db& db, const UnitKey& key) {
    Unit unit;
    constexpr std::string_view kOfUnit = " s.agent = ?1 AND s.source_path_hash = ?2";
    {
        auto stmt = db.cached(std::string(kSessionSelect) + std::string(kOfUnit));
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = bind_key(**stmt, key); !s) return s;
        SessionReader reader;
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            auto session = reader.read(row);
            if (!session) return std::unexpected(session.error());
            unit.sessions.push_back(std::move(*session));
            return {};
        });
        if (!read) return read;
    }
    if (unit.sessions.empty()) {
        units.erase(key);
        return {};
    }
    {
        auto stmt = db.cached(std::string(kFigureColumns) + std::string(admitted_turn_join()) + " WHERE" +
                              std::string(kOfUnit));
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = bind_key(**stmt, key); !s) return s;
        auto read = for_each_row(
            **stmt, [&](Stmt& row) -> Status { return read_figures(row, unit.turns.emplace_back().figures, names); });
        if (!read) return read;
    }
    std::unordered_map<std::int64_t, std::uint32_t> index_of;
    for (std::uint32_t i = 0; i < unit.turns.size(); ++i) index_of[unit.turns[i].figures.id] = i;
    // Statistics and latencies by lists of the unit's turn ids: `select` ends where the id condition goes.
    auto by_ids = [&](const std::string& select, std::string_view order, auto&& on_row) -> Status {
        for (std::size_t start = 0; start < unit.turns.size(); start += kIdBatch) {
            const std::size_t n = std::min(kIdBatch, unit.turns.size() - start);
            auto stmt = db.cached(select + " turn_id IN " + placeholders(n) + std::string(order));
            if (!stmt) return std::unexpected(stmt.error());
            ParamBinder binder(**stmt);
            for (std::size_t i = start; i < start + n; ++i) {
                if (auto s = binder.add(unit.turns[i].figures.id); !s) return s;
            }
            auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
                if (auto at = index_of.find(row.int64(0)); at != index_of.end()) on_row(row, at->second);
                return {};
            });
            if (!read) return read;
        }
        return {};
    };
    auto tools = by_ids(std::string(ToolRow::kSelect) + " WHERE", "", [&](Stmt& row, std::uint32_t index) {
        unit.tools.push_back(read_stat_row<ToolRow>(row, index, names));
    });
    if (!tools) return tools;
    auto models = by_ids(std::string(ModelRow::kSelect) + " WHERE", "", [&](Stmt& row, std::uint32_t index) {
        unit.models.push_back(read_stat_row<ModelRow>(row, index, names));
    });
    if (!models) return models;
    std::int64_t last_turn = -1;
    auto latencies = by_ids(std::string(kLatencies) + " AND", " ORDER BY turn_id", [&](Stmt& row, std::uint32_t index) {
        if (unit.turns[index].figures.split == Provenance::missing) return;
        add_latency(unit, index, row.int64(1), last_turn, row.int64(0));
    });
    if (!latencies) return latencies;
    index_rows(unit);
    units.insert_or_assign(key, std::move(unit));
    return {};
}

Result<std::unordered_set<std::int64_t>> TurnCache::State::admitted(Db& db, const TurnFilter& filter) const {
    auto scope = SessionScope::of(db, filter);
    if (!scope) return failure(scope);
    std::unordered_set<std::int64_t> admitted;
    for (const auto& [key, unit] : units) {
        for (const SessionRow& row : unit.sessions) {
            if (scope->admits(row.id, row.agent, row.kind)) admitted.insert(row.id);
        }
    }
    return admitted;
}

template <class Use>
Result<std::unordered_set<std::int64_t>> TurnCache::State::for_each_admitted(Db& db, const TurnFilter& filter,
                                                                             Use&& use) const {
    auto admitted = this->admitted(db, filter);
    if (!admitted) return failure(admitted);
    for (const auto& [key, unit] : units) {
        for (const SummaryTurn& turn : unit.turns) {
            if (admitted->contains(turn.figures.session_rowid) && filter.in_window(turn.figures.started_ms)) {
                use(unit, turn);
            }
        }
    }
    return admitted;
}

Result<std::vector<RankedTask>> TurnCache::State::ranked(Db& db, const TurnFilter& filter) const {
    std::unordered_map<std::int64_t, std::int64_t> last_active;
    auto admitted = for_each_admitted(db, filter, [&](const Unit&, const SummaryTurn& turn) {
        const TurnFigures& t = turn.figures;
        if (is_empty_turn(t)) return;
        const std::int64_t end = std::max(t.started_ms, t.ended_ms);
        auto [at, added] = last_active.try_emplace(t.session_rowid, end);
        if (!added) at->second = std::max(at->second, end);
    });
    if (!admitted) return failure(admitted);
    std::vector<RankedTask> out;
    out.reserve(last_active.size());
    for (const auto& [id, end] : last_active) out.push_back({end, id});
    sort_ranked(out);
    return out;
}

Status TurnCache::State::fill(Db& db, const TurnFilter& filter, OverviewRefs& view) const {
    struct Ref {
        const Unit* unit;
        const SummaryTurn* turn;
    };
    std::vector<Ref> refs;
    auto admitted_ids = for_each_admitted(db, filter, [&](const Unit& unit, const SummaryTurn& turn) {
        refs.push_back({&unit, &turn});
    });
    if (!admitted_ids) return failure(admitted_ids);
    const auto& admitted = *admitted_ids;
    std::ranges::sort(refs, [](const Ref& a, const Ref& b) { return newer(a.turn->figures, b.turn->figures); });

    view.clear();
    for (const auto& [unit, turn] : refs) {
        view.turns.push_back(&turn->figures);
        view.tools.emplace_back(unit->tools.data() + turn->tools_begin, turn->tools_end - turn->tools_begin);
        view.models.emplace_back(unit->models.data() + turn->models_begin, turn->models_end - turn->models_begin);
        view.latencies.emplace_back(unit->latencies.data() + turn->latencies_begin,
                                    turn->latencies_end - turn->latencies_begin);
    }
    // With a time window only the sessions that still have a turn in it count.
    std::unordered_set<std::int64_t> with_turns;
    const bool window = filter.has_window();
    if (window) {
        for (const TurnFigures* turn : view.turns) with_turns.insert(turn->session_rowid);
    }
    for (const auto& [key, unit] : units) {
        for (const SessionRow& row : unit.sessions) {
            if (admitted.contains(row.id) && (!window || with_turns.contains(row.id))) view.sessions.push_back(&row);
        }
    }
    sort_sessions(view.sessions);
    return {};
}

TurnCache::TurnCache() = default;
TurnCache::~TurnCache() = default;

namespace {

using LogBounds = TurnCache::LogBounds;

Result<LogBounds> log_bounds(Db& db) {
    auto stmt = db.cached("SELECT COALESCE(MIN(seq), 0), COALESCE(MAX(seq), 0) FROM unit_changes");
    if (!stmt) return std::unexpected(stmt.error());
    LogBounds bounds;
    auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
        bounds = {row.int64(0), row.int64(1)};
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return bounds;
}

} // namespace

Status TurnCache::refresh(Db& db) {
    std::lock_guard lock(mutex_);
    auto current = current_locked(db);
    if (!current) return std::unexpected(current.error());
    return {};
}

Status TurnCache::refresh_locked(Db& db, const LogBounds& bounds) {
    // Taking in the units changed since: possible while the log still holds every entry after ours.
    if (state_ && bounds.last >= state_->seq && (bounds.last == state_->seq || bounds.first <= state_->seq + 1)) {
        if (bounds.last == state_->seq) return {};
        auto stmt = db.cached("SELECT DISTINCT agent, path_hash FROM unit_changes WHERE seq > ?1");
        if (!stmt) return std::unexpected(stmt.error());
        std::vector<UnitKey> changed;
        if (auto s = (*stmt)->bind(state_->seq); !s) return s;
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            changed.emplace_back(row.text(0), row.text(1));
            return {};
        });
        if (!read) return read;
        for (const UnitKey& key : changed) {
            if (auto s = state_->read_unit(db, key); !s) {
                // A unit half taken in would leave the cache wrong: it is read whole next time.
                state_.reset();
                return s;
            }
        }
        state_->seq = bounds.last;
        return {};
    }
    if (state_ && bounds.last < state_->seq) return {}; // an older snapshot: the cache stays ahead
    auto state = State::read_all(db, bounds.last);
    if (!state) return std::unexpected(state.error());
    state_ = std::move(*state);
    return {};
}

Result<bool> TurnCache::current_locked(Db& db) {
    auto bounds = log_bounds(db);
    if (!bounds) return std::unexpected(bounds.error());
    // A store the cache could not read (a stored value it cannot take) is read as without a cache, which
    // then gives the same answer or the same error, until the store changes.
    if (unreadable_at_ == bounds->last) return false;
    if (auto s = refresh_locked(db, *bounds); !s) {
        state_.reset();
        unreadable_at_ = bounds->last;
        return false;
    }
    if (!state_ || state_->seq != bounds->last) return false;
    // RunTally logs every write it makes; turns added or removed by other means (by hand, with the sqlite3
    // tool) show in their count, and the cache is then read whole. If it still disagrees (rows that break
    // the store's own links), the store is read instead until it changes.
    auto turns = db.query_int("SELECT COUNT(*) FROM turns");
    if (!turns) return std::unexpected(turns.error());
    if (*turns == state_->turn_count()) return true;
    auto whole = State::read_all(db, bounds->last);
    if (!whole) return std::unexpected(whole.error());
    state_ = std::move(*whole);
    if (*turns == state_->turn_count()) return true;
    state_.reset();
    unreadable_at_ = bounds->last;
    return false;
}

template <class FromCache, class FromStore>
auto TurnCache::answer(Db& db, FromCache&& from_cache, FromStore&& from_store) -> std::invoke_result_t<FromStore> {
    std::int64_t seq = 0;
    {
        std::unique_lock lock(mutex_);
        auto current = current_locked(db);
        if (!current) return std::unexpected(current.error());
        if (!*current) {
            lock.unlock();
            return from_store();
        }
        seq = state_->seq;
    }
    // Folding only reads the cache, so the overview, the trend and the projects of one view run side by side.
    // A refresh to another reader's later snapshot in between sends this read to the store, as it would have
    // found the cache ahead of it.
    std::shared_lock lock(mutex_);
    if (!state_ || state_->seq != seq) {
        lock.unlock();
        return from_store();
    }
    return from_cache(std::as_const(*state_));
}

Result<OverviewResult> TurnCache::overview(Db& db, const TurnFilter& filter) {
    return answer(
        db,
        [&](const State& state) -> Result<OverviewResult> {
            // One overview at a time keeps the lists' room (most of it the latencies: millions of steps).
            std::lock_guard room(view_mutex_);
            if (auto s = state.fill(db, filter, view_); !s) return std::unexpected(s.error());
            return fold_overview(view_, state.names);
        },
        [&] { return compute_overview(db, filter); });
}

Status TurnCache::visit_turns(Db& db, const TurnFilter& filter, const TurnVisitor& use) {
    return answer(
        db,
        [&](const State& state) -> Status {
            std::vector<const TurnFigures*> turns;
            std::vector<std::span<const ToolRow>> tools;
            std::vector<std::span<const ModelRow>> models;
            auto admitted = state.for_each_admitted(db, filter, [&](const Unit& unit, const SummaryTurn& turn) {
                turns.push_back(&turn.figures);
                tools.emplace_back(unit.tools.data() + turn.tools_begin, turn.tools_end - turn.tools_begin);
                models.emplace_back(unit.models.data() + turn.models_begin, turn.models_end - turn.models_begin);
            });
            if (!admitted) return failure(admitted);
            return use(TurnsView{turns, tools, models}, state.names);
        },
        [&] { return visit_store_turns(db, filter, use); });
}

Status visit_turns(Db& db, const TurnFilter& filter, TurnCache* cache, const TurnVisitor& use) {
    return cache ? cache->visit_turns(db, filter, use) : visit_store_turns(db, filter, use);
}

Result<std::vector<RankedTask>> TurnCache::ranked_tasks(Db& db, const TurnFilter& filter) {
    return answer(
        db, [&](const State& state) { return state.ranked(db, filter); }, [&] { return rank_tasks(db, filter); });
}

} // namespace runtally
