/*
 * Writes parsed units into the SQLite store and keeps them in step with the disk. A caller
 * compares its listing with the recorded sizes and mtimes, deletes units that are gone, and hands
 * over a parsed unit to be swapped in whole. Rows go in from parent to child: source, session,
 * turn, then steps and per-turn sums, with turns and their children linked by the rowid of the
 * insert just before them. Group names come from a separate pass over stored sessions, which has
 * to follow the unit writes because those set group_name afresh. Failures come back as error
 * values, and a return before commit leaves that change unapplied.
 */
#include "store/writer.hpp"

#include "model/json.hpp"
#include "store/clock.hpp"

namespace runtally {
namespace {

// On a conflict the existing row is updated in place, not deleted and reinserted, so no delete
// cascade fires. That is why replace_source has to delete the unit's old sessions itself.
constexpr std::string_view kUpsertSource =
    "INSERT INTO sources (agent, path_hash, session_id, kind, byte_size, mtime_ms, event_count, first_event_ms, "
    "last_event_ms, warnings_json, app_version, parsed_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT (agent, path_hash) DO UPDATE SET session_id = excluded.session_id, kind = excluded.kind, "
    "byte_size = excluded.byte_size, mtime_ms = excluded.mtime_ms, event_count = excluded.event_count, "
    "first_event_ms = excluded.first_event_ms, last_event_ms = excluded.last_event_ms, "
    "warnings_json = excluded.warnings_json, app_version = excluded.app_version, "
    "parsed_at_ms = excluded.parsed_at_ms";

// Has no conflict clause: it relies on the unit's earlier sessions having been deleted in the same
// savepoint.
constexpr std::string_view kInsertSession =
    "INSERT INTO sessions (agent, source_path_hash, session_id, kind, parent_session_id, started_ms, ended_ms, "
    "workspace_hash, app_version, cost, cost_unit, context_json, title, group_name) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// Values are bound by position, so a new column needs its placeholder here and its argument at the
// same place in insert_turn's execute call. The same holds for the other inserts.
constexpr std::string_view kInsertTurn =
    "INSERT INTO turns (session_rowid, ordinal, started_ms, ended_ms, marker_ms, end_reason, model_ms, tool_ms, "
    "interaction_ms, other_ms, step_count, steps_with_usage, tool_call_count, tool_fail_count, "
    "model_error_count, input_tokens, output_tokens, cached_tokens, reasoning_tokens, cost, cost_unit, "
    "context_json, reported_ms, duration_source, split) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
    "?22, ?23, ?24, ?25)";

constexpr std::string_view kInsertStep =
    "INSERT INTO steps (turn_id, seq, at_ms, kind, bucket, duration_ms, tool, status, model, step_index, "
    "is_step_start, input_tokens, output_tokens, cached_tokens, reasoning_tokens, cost, cost_unit, has_error, "
    "tool_call_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)";

constexpr std::string_view kInsertToolStat =
    "INSERT INTO tool_stats (turn_id, tool, calls, failures, ms) VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr std::string_view kInsertModelStat =
    "INSERT INTO model_stats (turn_id, model, steps, ms, input_tokens, output_tokens, cost) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// A session's group: its own entry in temp.group_names, else its parent's.
constexpr std::string_view kGroupOfSession =
    "COALESCE((SELECT name FROM temp.group_names g WHERE g.session_id = sessions.session_id), "
    "(SELECT name FROM temp.group_names g WHERE g.session_id = sessions.parent_session_id))";

// The per-row inserts, fetched from the statement cache once per unit.
struct RowStatements {
    // Borrowed pointers to cached statements. They must stay valid for the whole of
    // insert_sessions, including its further look-ups in the cache for the session insert.
    Stmt* turn;
    Stmt* step;
    Stmt* tool_stat;
    Stmt* model_stat;
};

// A missing context stays without a value instead of becoming the text of an empty object, so the
// two remain distinguishable in the column.
std::optional<std::string> context_text(const std::optional<ContextUsage>& context) {
    if (!context) return std::nullopt;
    return dump_text(to_json(*context));
}

// Gives no value both when the step has no usage and when the usage lacks this one number. A
// reported 0 is passed on as 0, so "nothing reported" and "zero" stay apart.
std::optional<double> field(const std::optional<Usage>& usage, std::optional<double> Usage::*member) {
    if (!usage) return std::nullopt;
    return (*usage).*member;
}

// The view points into the caller's usage and must not outlive it; insert_turn uses it within a
// single execute call.
std::optional<std::string_view> unit_of(const std::optional<Usage>& usage) {
    if (!usage || !usage->cost_unit) return std::nullopt;
    return *usage->cost_unit;
}

// Writes the turn first because its children need its id, then stops at the first failing row. It
// opens no transaction of its own: undoing the rows already written is left to the savepoint in
// replace_source.
Status insert_turn(Db& db, const RowStatements& rows, std::int64_t session_rowid, const TurnRecord& turn) {
    const auto& u = turn.usage;
    auto status = rows.turn->execute(session_rowid, turn.ordinal, turn.started_ms, turn.ended_ms, turn.marker_ms,
                                     turn.end_reason, turn.model_ms, turn.tool_ms, turn.interaction_ms, turn.other_ms,
                                     turn.step_count, turn.steps_with_usage, turn.tool_call_count, turn.tool_fail_count,
                                     turn.model_error_count, u.input_tokens, u.output_tokens, u.cached_tokens,
                                     u.reasoning_tokens, u.cost, u.cost_unit, context_text(turn.context),
                                     turn.reported_ms, to_text(turn.duration_source), to_text(turn.split));
    if (!status) return status;
    // Has to be read before the step inserts below, since each successful insert may change the
    // connection's last rowid.
    const std::int64_t turn_id = db.last_insert_rowid();

    for (const auto& step : turn.steps) {
        status = rows.step->execute(turn_id, step.seq, step.at_ms, to_text(step.kind), to_text(step.bucket),
                                    step.duration_ms, step.tool, step.status, step.model, step.step_index,
                                    step.is_step_start, field(step.usage, &Usage::input_tokens),
                                    field(step.usage, &Usage::output_tokens), field(step.usage, &Usage::cached_tokens),
                                    field(step.usage, &Usage::reasoning_tokens), field(step.usage, &Usage::cost),
                                    unit_of(step.usage), step.has_error, step.tool_call_id);
        if (!status) return status;
    }
    for (const auto& stat : turn.tool_stats) {
        status = rows.tool_stat->execute(turn_id, stat.tool, stat.calls, stat.failures, stat.ms);
        if (!status) return status;
    }
    for (const auto& stat : turn.model_stats) {
        status = rows.model_stat->execute(turn_id, stat.model, stat.steps, stat.ms, stat.input_tokens,
                                          stat.output_tokens, stat.cost);
        if (!status) return status;
    }
    return {};
}

// Expects the source row to be written and the unit's old sessions to be gone. The four statements
// used per turn or below are fetched up front, so the loops do no cache look-ups for them.
Status insert_sessions(Db& db, Agent agent, std::string_view hash, const ParsedSource& parsed,
                       const std::optional<std::string>& installed_version, const SessionTextMap& title_map) {
    auto turn = db.cached(kInsertTurn);
    if (!turn) return std::unexpected(turn.error());
    auto step = db.cached(kInsertStep);
    if (!step) return std::unexpected(step.error());
    auto tool_stat = db.cached(kInsertToolStat);
    if (!tool_stat) return std::unexpected(tool_stat.error());
    auto model_stat = db.cached(kInsertModelStat);
    if (!model_stat) return std::unexpected(model_stat.error());
    const RowStatements rows{*turn, *step, *tool_stat, *model_stat};

    for (const auto& session : parsed.sessions) {
        // A title found by the parser wins over the map. With a parsed title "A" and "B" in the
        // map, "A" is stored; without a parsed title it is "B", and without either the title stays
        // unset.
        auto title = session.title;
        if (!title) {
            if (auto it = title_map.find(session.session_id); it != title_map.end()) title = it->second;
        }
        auto insert = db.cached(kInsertSession);
        if (!insert) return std::unexpected(insert.error());
        auto status = (*insert)->execute(to_text(agent), hash, session.session_id, to_text(session.kind),
                                         session.parent_session_id, session.started_ms, session.ended_ms,
                                         session.workspace_hash, installed_version, session.cost, session.cost_unit,
                                         context_text(session.context), title, session.group_name);
        if (!status) return status;
        // Taken before any turn is inserted, because insert_turn moves the last rowid on to its
        // own rows.
        const std::int64_t session_rowid = db.last_insert_rowid();
        for (const auto& turn : session.turns) {
            if (auto s = insert_turn(db, rows, session_rowid, turn); !s) return s;
        }
    }
    return {};
}

} // namespace

Result<RecordedUnits> recorded_units(Db& db, Agent agent) {
    // One read of every unit instead of a look-up per listed unit: a rescan asks about thousands.
    auto stmt = db.cached("SELECT path_hash, byte_size, mtime_ms FROM sources WHERE agent = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    Stmt& query = **stmt;
    if (auto s = query.bind(to_text(agent)); !s) return std::unexpected(s.error());
    RecordedUnits units;
    auto read = for_each_row(query, [&](Stmt& row) -> Status {
        // The end hint affects speed alone: it pays off when rows arrive in ascending hash order,
        // and the map still places them correctly when they do not, which matters as the query
        // asks for no order.
        units.emplace_hint(units.end(), row.text(0), std::pair{row.int64(1), row.int64(2)});
        return {};
    });
    // Reset before the error check, so that the shared cached statement is released on both paths
    // and does not keep its read open.
    query.reset();
    if (!read) return std::unexpected(read.error());
    return units;
}

// All the deletes share one transaction, so a failure on a later hash also keeps the earlier
// units. An empty list returns 0 without opening one.
Result<std::int64_t> remove_sources(Db& db, Agent agent, const std::vector<std::string>& path_hashes) {
    if (path_hashes.empty()) return 0;
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    auto stmt = db.prepare("DELETE FROM sources WHERE agent = ?1 AND path_hash = ?2");
    if (!stmt) return std::unexpected(stmt.error());
    std::int64_t removed = 0;
    for (const auto& hash : path_hashes) {
        if (auto s = stmt->execute(to_text(agent), hash); !s) return std::unexpected(s.error());
        // Counts rows of sources, not the sessions and turns that go with them. A hash that is not
        // recorded adds 0: three hashes of which one is unknown give 2.
        removed += db.changes();
    }
    if (auto s = tx->commit(); !s) return std::unexpected(s.error());
    return removed;
}

// The order matters: old sessions out, source row in, new sessions in, as the sessions refer to
// the source by agent and path hash. Group names set by an earlier apply_groups go with the old
// rows.
Status replace_source(Db& db, Agent agent, const SourceRef& source, const ParsedSource& parsed,
                      const std::optional<std::string>& installed_version, const SessionTextMap& title_map) {
    const std::string warnings_json = dump_text(to_json(parsed.warnings));
    const std::string hash = path_hash(source.path);
    const std::int64_t parsed_at_ms = now_ms();

    // A savepoint, so that a scan can write many units in one transaction and each unit still lands whole.
    auto unit = Transaction::savepoint(db);
    if (!unit) return std::unexpected(unit.error());

    // Cached: a scan writes thousands of units, and compiling these (the delete's cascades and triggers most)
    // was a tenth of the writer's time.
    auto remove = db.cached("DELETE FROM sessions WHERE agent = ?1 AND source_path_hash = ?2");
    if (!remove) return std::unexpected(remove.error());
    if (auto s = (*remove)->execute(to_text(agent), hash); !s) return s;

    auto upsert = db.cached(kUpsertSource);
    if (!upsert) return std::unexpected(upsert.error());
    // The source row keeps just the first session's id even when the unit holds several. A unit
    // without sessions is still recorded, so recorded_units reports its size and mtime too.
    const std::string first_session_id = parsed.sessions.empty() ? std::string() : parsed.sessions.front().session_id;
    auto status = (*upsert)->execute(to_text(agent), hash, first_session_id, to_text(source.kind), source.byte_size,
                                     source.mtime_ms, parsed.event_count, parsed.first_event_ms, parsed.last_event_ms,
                                     warnings_json, installed_version, parsed_at_ms);
    if (!status) return status;

    if (auto s = insert_sessions(db, agent, hash, parsed, installed_version, title_map); !s) return s;
    // Inside an outer transaction this merely releases the savepoint; the rows become durable when
    // the outer one commits.
    return unit->commit();
}

// Sessions that neither appear in the map nor have a parent there keep their group name, and an
// empty map changes nothing.
Status apply_groups(Db& db, Agent agent, const SessionTextMap& group_map) {
    if (group_map.empty()) return {};
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    // One UPDATE per entry would scan every session once per entry (session_id has no index), which made a
    // rescan of a heavy user's history take a second. The map goes into a temporary table of this connection
    // instead (never into runtally.db's schema), and one pass sets every session: its own entry first, else
    // its parent's.
    if (auto s =
            db.exec("CREATE TEMP TABLE IF NOT EXISTS group_names (session_id TEXT PRIMARY KEY, name TEXT NOT NULL);"
                    "DELETE FROM temp.group_names;");
        !s) {
        return s;
    }
    // Can be compiled only once the temporary table exists, so it must stay after the exec above.
    // Clearing the table there also keeps leftover names from colliding with the primary key.
    auto insert = db.cached("INSERT INTO temp.group_names (session_id, name) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& [session_id, group] : group_map) {
        if (auto s = (*insert)->execute(session_id, group); !s) return s;
    }
    // Rows whose name stays are left alone: a rescan then writes nothing.
    auto update =
        db.prepare("UPDATE sessions SET group_name = " + std::string(kGroupOfSession) +
                   " WHERE agent = ?1 AND (session_id IN (SELECT session_id FROM temp.group_names) "
                   "OR parent_session_id IN (SELECT session_id FROM temp.group_names)) AND group_name IS NOT " +
                   std::string(kGroupOfSession));
    if (!update) return std::unexpected(update.error());
    // With the map {p: "A"}, a session s whose parent is p gets "A"; if the map also has {s: "B"},
    // s gets "B". IS NOT treats NULL as an ordinary value, so a session without a group is updated
    // too, where <> would skip it. The names carry no agent, so the bound agent is what limits the
    // pass.
    if (auto s = update->execute(to_text(agent)); !s) return s;
    if (auto s = db.exec("DELETE FROM temp.group_names"); !s) return s;
    return tx->commit();
}

} // namespace runtally
