#pragma once
// The schema of runtally.db and its version.

#include <array>
#include <cstdint>
#include <string_view>

namespace runtally {

inline constexpr std::int64_t kSchemaVersion = 10;

/// Every table this program has ever created; "meta" is no longer created but accepted in old files.
inline constexpr std::array<std::string_view, 11> kKnownTables = {
    "sources",      "sessions", "turns",      "steps",        "tool_stats", "model_stats",
    "fingerprints", "settings", "benchmarks", "unit_changes", "meta"};

/// Dropped in this order when an old layout is discarded.
inline constexpr std::array<const char*, 11> kDropOldLayout = {
    "DROP TABLE IF EXISTS unit_changes", "DROP TABLE IF EXISTS model_stats",  "DROP TABLE IF EXISTS tool_stats",
    "DROP TABLE IF EXISTS steps",        "DROP TABLE IF EXISTS turns",        "DROP TABLE IF EXISTS sessions",
    "DROP TABLE IF EXISTS sources",      "DROP TABLE IF EXISTS fingerprints", "DROP TABLE IF EXISTS settings",
    "DROP TABLE IF EXISTS benchmarks",   "DROP TABLE IF EXISTS meta"};

/// The whole schema, run as one batch.
inline constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sources (
    agent TEXT NOT NULL,
    path_hash TEXT NOT NULL,
    session_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    mtime_ms INTEGER NOT NULL,
    event_count INTEGER NOT NULL,
    first_event_ms INTEGER,
    last_event_ms INTEGER,
    warnings_json TEXT NOT NULL,
    app_version TEXT,
    parsed_at_ms INTEGER NOT NULL,
    PRIMARY KEY (agent, path_hash)
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY,
    agent TEXT NOT NULL,
    source_path_hash TEXT NOT NULL,
    session_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    parent_session_id TEXT,
    started_ms INTEGER,
    ended_ms INTEGER,
    workspace_hash TEXT,
    app_version TEXT,
    cost REAL,
    cost_unit TEXT,
    context_json TEXT,
    title TEXT,
    group_name TEXT,
    FOREIGN KEY (agent, source_path_hash) REFERENCES sources (agent, path_hash) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS sessions_by_source ON sessions (agent, source_path_hash);
CREATE TABLE IF NOT EXISTS turns (
    id INTEGER PRIMARY KEY,
    session_rowid INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    ordinal INTEGER NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER NOT NULL,
    marker_ms INTEGER,
    end_reason TEXT,
    model_ms INTEGER NOT NULL,
    tool_ms INTEGER NOT NULL,
    interaction_ms INTEGER NOT NULL,
    other_ms INTEGER NOT NULL,
    step_count INTEGER NOT NULL,
    steps_with_usage INTEGER NOT NULL,
    tool_call_count INTEGER NOT NULL,
    tool_fail_count INTEGER NOT NULL,
    model_error_count INTEGER NOT NULL,
    input_tokens REAL,
    output_tokens REAL,
    cached_tokens REAL,
    reasoning_tokens REAL,
    cost REAL,
    cost_unit TEXT,
    context_json TEXT,
    reported_ms INTEGER,
    duration_source TEXT NOT NULL,
    split TEXT NOT NULL,
    UNIQUE (session_rowid, ordinal)
);
CREATE INDEX IF NOT EXISTS turns_by_start ON turns (started_ms);
CREATE TABLE IF NOT EXISTS steps (
    id INTEGER PRIMARY KEY,
    turn_id INTEGER NOT NULL REFERENCES turns (id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    bucket TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    tool TEXT,
    status TEXT,
    model TEXT,
    step_index INTEGER NOT NULL,
    is_step_start INTEGER NOT NULL,
    input_tokens REAL,
    output_tokens REAL,
    cached_tokens REAL,
    reasoning_tokens REAL,
    cost REAL,
    cost_unit TEXT,
    has_error INTEGER NOT NULL,
    tool_call_id TEXT
);
CREATE INDEX IF NOT EXISTS steps_by_turn ON steps (turn_id, seq);
-- The overview's step latencies read only this: a tenth of the step table's size.
CREATE INDEX IF NOT EXISTS step_starts ON steps (turn_id, duration_ms) WHERE is_step_start = 1;
CREATE TABLE IF NOT EXISTS tool_stats (
    turn_id INTEGER NOT NULL REFERENCES turns (id) ON DELETE CASCADE,
    tool TEXT NOT NULL,
    calls INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    ms REAL NOT NULL,
    PRIMARY KEY (turn_id, tool)
);
CREATE TABLE IF NOT EXISTS model_stats (
    turn_id INTEGER NOT NULL REFERENCES turns (id) ON DELETE CASCADE,
    model TEXT NOT NULL,
    steps INTEGER NOT NULL,
    ms REAL NOT NULL,
    input_tokens REAL NOT NULL,
    output_tokens REAL NOT NULL,
    cost REAL NOT NULL,
    PRIMARY KEY (turn_id, model)
);
CREATE TABLE IF NOT EXISTS fingerprints (
    agent TEXT PRIMARY KEY,
    app_version TEXT,
    baseline_version TEXT,
    baseline_json TEXT NOT NULL,
    seen_json TEXT NOT NULL,
    updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS benchmarks (
    agent TEXT NOT NULL,
    session_id TEXT NOT NULL,
    ordinal INTEGER NOT NULL,
    started_ms INTEGER NOT NULL,
    label TEXT NOT NULL,
    updated_at_ms INTEGER NOT NULL,
    PRIMARY KEY (agent, session_id, ordinal, started_ms)
);
CREATE INDEX IF NOT EXISTS benchmarks_by_label ON benchmarks (label);
-- Every write of a unit's rows goes through its sources row, which logs the unit here in the same transaction:
-- a reader that keeps figures in memory asks which units changed since the entry it last saw. The newest 100,000
-- entries are kept; a reader further behind reads everything again.
CREATE TABLE IF NOT EXISTS unit_changes (
    seq INTEGER PRIMARY KEY,
    agent TEXT NOT NULL,
    path_hash TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS unit_inserted AFTER INSERT ON sources BEGIN
    INSERT INTO unit_changes (agent, path_hash) VALUES (NEW.agent, NEW.path_hash);
    DELETE FROM unit_changes WHERE seq <= (SELECT MAX(seq) FROM unit_changes) - 100000;
END;
CREATE TRIGGER IF NOT EXISTS unit_updated AFTER UPDATE ON sources BEGIN
    INSERT INTO unit_changes (agent, path_hash) VALUES (OLD.agent, OLD.path_hash);
    INSERT INTO unit_changes (agent, path_hash)
        SELECT NEW.agent, NEW.path_hash WHERE NEW.agent IS NOT OLD.agent OR NEW.path_hash IS NOT OLD.path_hash;
    DELETE FROM unit_changes WHERE seq <= (SELECT MAX(seq) FROM unit_changes) - 100000;
END;
CREATE TRIGGER IF NOT EXISTS unit_deleted AFTER DELETE ON sources BEGIN
    INSERT INTO unit_changes (agent, path_hash) VALUES (OLD.agent, OLD.path_hash);
    DELETE FROM unit_changes WHERE seq <= (SELECT MAX(seq) FROM unit_changes) - 100000;
END;
)sql";

} // namespace runtally
