// The metric read paths on a generated store of 100,000 turns and 2,000,000 steps (written through the real
// store writer), each next to a bare SQLite read of the rows it needs.

#include "commands/encode.hpp"
#include "metrics/overview.hpp"
#include "store/open.hpp"
#include "store/writer.hpp"

#include "bench_records.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace runtally {
namespace {

// These three multiply to 2000 * 50 = 100,000 turns and 100,000 * 20 = 2,000,000 steps; the
// session spacing and the turn lengths below are derived from them.
constexpr int kSessions = 2000;
constexpr int kTurnsPerSession = 50;
constexpr int kStepsPerTurn = 20;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kEpoch = 1'700'000'000'000;
// Sessions are spread over 60 days, one every 0.03 days, so a 7-day window holds about an eighth of them.
constexpr std::int64_t kSpan = 60 * kDay;
// The recent window ends at a fixed point of the generated data, not at the current time, so a run
// covers the same turns on any day.
constexpr std::int64_t kLastMs = kEpoch + kSpan;

// Builds one source with one session from its index alone, so each run writes the same data.
// Sessions start 5,184,000,000 / 2000 = 2,592,000 ms (43.2 minutes) apart and last 50 minutes, so
// neighbours overlap by 6.8 minutes.
ParsedSource make_unit(int index) {
    ParsedSource parsed;
    parsed.warnings.skipped_lines = index % 3;
    SessionRecord session;
    session.session_id = "bench-" + std::to_string(index);
    const std::int64_t start = kEpoch + kSpan / kSessions * index;
    session.started_ms = start;
    session.ended_ms = start + kTurnsPerSession * 60'000LL;
    session.cost = 1.5;
    session.cost_unit = "credit";
    session.context = ContextUsage{.total_tokens = 50'000, .system_prompt_tokens = 8'000};
    for (int t = 0; t < kTurnsPerSession; ++t) {
        TurnRecord turn;
        turn.ordinal = t;
        turn.started_ms = start + t * 60'000LL;
        // The last step falls 20 * 1000 ms after the start and 500 ms follow it, so a turn lasts
        // 20,500 ms. The model, tool and other times below add up to the same: 10,000 + 10,000 +
        // 500.
        turn.ended_ms = turn.started_ms + kStepsPerTurn * 1000 + 500;
        turn.marker_ms = turn.ended_ms;
        turn.end_reason = "end_turn";
        turn.model_ms = kStepsPerTurn / 2 * 1000;
        turn.tool_ms = kStepsPerTurn / 2 * 1000;
        turn.other_ms = 500;
        turn.step_count = kStepsPerTurn;
        turn.steps_with_usage = kStepsPerTurn / 2;
        turn.tool_call_count = kStepsPerTurn / 2;
        // Matches the ten model steps that add_steps writes: 10 * 100 input tokens, 10 * 20 output
        // tokens and 10 * 0.02 credits. Change the two places together.
        turn.usage = Usage{.input_tokens = 1000, .output_tokens = 200, .cost = 0.2, .cost_unit = "credit"};
        turn.context = ContextUsage{.total_tokens = 30'000.0 + t, .conversation_tokens = 20'000};
        turn.duration_source = t % 2 == 0 ? Provenance::reported : Provenance::inferred;
        // Even values of s are the model outputs, the only steps marked as step starts, so the
        // latencies read later are 900, 902 and so on up to 918 ms, ten per turn. None is zero,
        // which the count in BM_StepLatencyShapes depends on.
        bench::add_steps(turn, kStepsPerTurn, [](int s) { return 900 + s; });
        session.turns.push_back(std::move(turn));
    }
    parsed.sessions.push_back(std::move(session));
    return parsed;
}

/// Built once per process: writing two million steps takes seconds.
struct BenchStore {
    BenchStore() {
        auto pattern = (std::filesystem::temp_directory_path() / "runtally-metrics-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        auto opened = open_store_at(dir / "runtally.db");
        if (!opened) std::abort();
        db = std::move(*opened);
        for (int i = 0; i < kSessions; ++i) {
            // The path differs for each index, so the 2000 writes describe 2000 distinct sources.
            const SourceRef unit{
                .path = "/bench/projects/p/" + std::to_string(i) + ".jsonl", .byte_size = 1, .mtime_ms = kEpoch + i};
            // A failed write ends the process, because timings over a partly filled store could
            // not be compared.
            if (!replace_source(db, Agent::workbuddy, unit, make_unit(i), "5.0.0", {}).has_value()) std::abort();
        }
    }
    // The body runs before the members are destroyed, so the files are removed while db still
    // exists; POSIX allows unlinking files that are open.
    ~BenchStore() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    Db db;
};

BenchStore& store() {
    // Constructed on the first call. The benchmarks call store() ahead of their timed loop, which
    // keeps the build out of the measurements.
    static BenchStore instance;
    return instance;
}

TurnFilter last_week() {
    TurnFilter filter;
    // Only a lower bound is set. Of the generated turns, 11,671 start at or after it: all 50 of
    // sessions 1767 to 1999, and the last 21 of session 1766. The final session's last six turns
    // start after kLastMs and still count.
    filter.since_ms = kLastMs - 7 * kDay;
    return filter;
}

// Callers pass the value left by their last iteration, so the counter describes a single pass and
// does not grow with the number of iterations.
void report(benchmark::State& state, std::int64_t rows) { state.counters["rows"] = static_cast<double>(rows); }

// Steps every row of a statement, touching every column the way a reader would, and counts them.
std::int64_t bare_read(sqlite3* db, const char* sql, std::optional<std::int64_t> bind = std::nullopt) {
    // The statement is prepared and finalized on each call, so a baseline's time includes
    // compiling its SQL.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    // Fills ?1, the one parameter these queries use; a query without it is called with no bind
    // value.
    if (bind) sqlite3_bind_int64(stmt, 1, *bind);
    std::int64_t rows = 0;
    std::int64_t sink = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
                sink += sqlite3_column_bytes(stmt, c);
            } else {
                // Converts whatever is not text: a NULL reads as 0 and a real is cut to an
                // integer. That is enough here, since the sum only stands for having read the
                // column.
                sink += sqlite3_column_int64(stmt, c);
            }
        }
        ++rows;
    }
    sqlite3_finalize(stmt);
    // Keeps the sum in use, so the compiler cannot drop the work that produces it.
    benchmark::DoNotOptimize(sink);
    return rows;
}

// The LEFT JOIN keeps turns that have no benchmark label; the other joins drop a turn without a
// matching session or source.
constexpr const char* kBareTurns =
    "SELECT t.id, t.session_rowid, s.session_id, s.kind, s.title, s.group_name, b.label, s.agent, "
    "s.workspace_hash, src.mtime_ms, t.ordinal, t.started_ms, t.ended_ms, t.marker_ms, t.end_reason, "
    "t.model_ms, "
    "t.tool_ms, t.interaction_ms, t.other_ms, t.step_count, t.steps_with_usage, t.tool_call_count, "
    "t.tool_fail_count, t.model_error_count, t.input_tokens, t.output_tokens, t.cached_tokens, "
    "t.reasoning_tokens, t.cost, t.cost_unit, t.context_json, t.reported_ms, t.duration_source, t.split "
    "FROM turns t JOIN sessions s ON s.id = t.session_rowid JOIN sources src ON src.agent = s.agent AND "
    "src.path_hash = s.source_path_hash LEFT JOIN benchmarks b ON b.agent = s.agent AND b.session_id = "
    "s.session_id AND b.ordinal = t.ordinal AND b.started_ms = t.started_ms WHERE s.kind = 'main' AND "
    "t.started_ms >= ?1";

// The turn rows with their statistics: what every listing must read whatever its limit.
std::int64_t bare_turn_rows(sqlite3* db, std::int64_t since) {
    // The result adds up the rows of three queries, so it is a count of rows read and not of
    // turns.
    std::int64_t rows = bare_read(db, kBareTurns, since);
    rows += bare_read(db,
                      "SELECT ts.turn_id, ts.tool, ts.calls, ts.failures, ts.ms FROM tool_stats ts "
                      "JOIN turns t ON t.id = ts.turn_id WHERE t.started_ms >= ?1",
                      since);
    rows += bare_read(db,
                      "SELECT ms.turn_id, ms.model, ms.steps, ms.ms, ms.input_tokens, ms.output_tokens, "
                      "ms.cost FROM model_stats ms JOIN turns t ON t.id = ms.turn_id WHERE t.started_ms >= ?1",
                      since);
    return rows;
}

// Everything the overview reads: session rows, turn rows, statistics and the step latencies.
std::int64_t bare_overview_rows(sqlite3* db, std::int64_t since) {
    // This query has no time bound, so even the one-week case reads every main session; only the
    // turn, statistics and step queries are limited by since.
    std::int64_t rows = bare_read(db, "SELECT s.id, s.agent, s.session_id, s.kind, s.parent_session_id, "
                                      "s.started_ms, s.ended_ms, s.workspace_hash, s.app_version, src.mtime_ms, "
                                      "src.first_event_ms, src.last_event_ms, src.warnings_json, s.cost, "
                                      "s.cost_unit, s.context_json, s.title, s.source_path_hash FROM sessions s "
                                      "JOIN sources src ON src.agent = s.agent AND src.path_hash = "
                                      "s.source_path_hash WHERE s.kind = 'main'");
    rows += bare_turn_rows(db, since);
    rows += bare_read(db,
                      "SELECT st.duration_ms FROM steps st JOIN turns t ON t.id = st.turn_id "
                      "WHERE st.is_step_start = 1 AND t.started_ms >= ?1",
                      since);
    return rows;
}

void BM_Overview(benchmark::State& state) {
    auto& s = store();
    // Argument 0 measures the whole store and 1 the last week; they appear in the results as
    // week:0 and week:1.
    const TurnFilter filter = state.range(0) == 0 ? TurnFilter{} : last_week();
    std::int64_t turns = 0;
    for (auto _ : state) {
        auto overview = compute_overview(s.db, filter);
        if (!overview) state.SkipWithError(overview.error().message.c_str());
        // SkipWithError marks the run as failed but does not leave the loop body, so a failed
        // result needs a value of its own here.
        turns = overview ? overview->turns : 0;
    }
    report(state, turns);
}
BENCHMARK(BM_Overview)->Arg(0)->ArgName("week")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overview)->Arg(1)->ArgName("week")->Unit(benchmark::kMillisecond);

void BM_BareOverviewRows(benchmark::State& state) {
    auto& s = store();
    // INT64_MIN makes the started_ms >= ?1 condition hold for any stored time, so the same SQL
    // serves the unbounded case.
    const std::int64_t since = state.range(0) == 0 ? INT64_MIN : *last_week().since_ms;
    std::int64_t rows = 0;
    for (auto _ : state) rows = bare_overview_rows(s.db.handle(), since);
    report(state, rows);
}
BENCHMARK(BM_BareOverviewRows)->Arg(0)->ArgName("week")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOverviewRows)->Arg(1)->ArgName("week")->Unit(benchmark::kMillisecond);

void BM_Tasks50(benchmark::State& state) {
    auto& s = store();
    // The time covers both the query and the encoding of its result as JSON, unlike the bare
    // reads, which encode nothing.
    for (auto _ : state) {
        auto tasks = list_tasks(s.db, {}, 50);
        if (!tasks) state.SkipWithError(tasks.error().message.c_str());
        benchmark::DoNotOptimize(commands::json_array(*tasks, &commands::task_json));
    }
}
BENCHMARK(BM_Tasks50)->Unit(benchmark::kMillisecond);

void BM_Turns100(benchmark::State& state) {
    auto& s = store();
    for (auto _ : state) {
        auto turns = list_turns(s.db, {}, 100);
        if (!turns) state.SkipWithError(turns.error().message.c_str());
        benchmark::DoNotOptimize(commands::json_array(*turns, &commands::turn_row_json));
    }
}
BENCHMARK(BM_Turns100)->Unit(benchmark::kMillisecond);

void BM_BareTurnRows(benchmark::State& state) {
    auto& s = store();
    std::int64_t rows = 0;
    // Reads the turns with their statistics and no limit, as the floor to hold BM_Tasks50 and
    // BM_Turns100 against.
    for (auto _ : state) rows = bare_turn_rows(s.db.handle(), INT64_MIN);
    report(state, rows);
}
BENCHMARK(BM_BareTurnRows)->Unit(benchmark::kMillisecond);

void BM_BareTurnRowsOnly(benchmark::State& state) {
    auto& s = store();
    std::int64_t rows = 0;
    // Leaves out the two statistics queries, so the difference from BM_BareTurnRows is what those
    // cost.
    for (auto _ : state) rows = bare_read(s.db.handle(), kBareTurns, INT64_MIN);
    report(state, rows);
}
BENCHMARK(BM_BareTurnRowsOnly)->Unit(benchmark::kMillisecond);

std::vector<std::int64_t> all_turn_ids(Db& db) {
    std::vector<std::int64_t> ids;
    auto stmt = db.prepare("SELECT id FROM turns");
    while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->int64(0));
    return ids;
}

// The two shapes for the step latencies of every turn: IN lists of 300 ids (an index seek per step) against
// one pass over the table keeping the wanted turns. Both yield the same values.
void BM_StepLatencyShapes(benchmark::State& state) {
    auto& s = store();
    // Fetched once outside the timed loop, so neither shape is charged for collecting the ids.
    const auto ids = all_turn_ids(s.db);
    std::int64_t values = 0;
    for (auto _ : state) {
        // Reset on each pass, so the reported figure is that of one pass.
        values = 0;
        if (state.range(0) == 0) {
            for (std::size_t start = 0; start < ids.size(); start += kIdBatch) {
                // The last batch may be short: with batches of 300, 100,000 ids make 333 full ones
                // and a final one of 100.
                const std::size_t n = std::min(kIdBatch, ids.size() - start);
                // The text depends only on n, so a pass uses two distinct statements at most: one
                // for full batches and one for the remainder.
                auto stmt = s.db.cached("SELECT duration_ms FROM steps WHERE is_step_start = 1 AND turn_id IN " +
                                        placeholders(n));
                ParamBinder binder(**stmt);
                for (std::size_t i = start; i < start + n; ++i) (void)binder.add(ids[i]);
                while ((*stmt)->step().value_or(false)) values += (*stmt)->int64(0) != 0;
            }
        } else {
            // Built inside the timed loop on purpose of comparison: the scan needs this set, so
            // its cost belongs to that shape. Here it holds every turn, so no row is filtered out.
            const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
            auto stmt = s.db.cached("SELECT turn_id, duration_ms FROM steps WHERE is_step_start = 1");
            while ((*stmt)->step().value_or(false)) values += wanted.contains((*stmt)->int64(0));
        }
    }
    report(state, values);
}
BENCHMARK(BM_StepLatencyShapes)->Arg(0)->Arg(1)->ArgName("scan")->Unit(benchmark::kMillisecond);

void BM_Count(benchmark::State& state) {
    auto& s = store();
    std::int64_t count = 0;
    // A failed count shows up as -1 rows instead of stopping the benchmark.
    for (auto _ : state) count = count_turns(s.db, {}).value_or(-1);
    report(state, count);
}
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond);

void BM_BareCount(benchmark::State& state) {
    auto& s = store();
    std::int64_t rows = 0;
    for (auto _ : state) {
        // Steps through every matching id instead of using COUNT(*), so the time includes handing
        // each row to the caller.
        rows = bare_read(s.db.handle(), "SELECT t.id FROM turns t JOIN sessions s ON s.id = t.session_rowid "
                                        "WHERE s.kind = 'main'");
    }
    report(state, rows);
}
BENCHMARK(BM_BareCount)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace runtally
