// The store writer against the floor set by a bare prepared-statement loop inserting the same step rows.

#include "store/open.hpp"
#include "store/writer.hpp"

#include "bench_records.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace runtally {
namespace {

// Together 1000 turns of 20 steps give the 20,000 step rows that one iteration writes.
constexpr int kTurns = 1000;
constexpr int kStepsPerTurn = 20;

// Builds the input in memory, so no parsing enters the timings. Turn t starts t minutes after the
// base time and lasts 20 × 1000 ms, which leaves a gap of 40 s before the next one: turn 1 runs
// from 1'700'000'060'000 to 1'700'000'080'000.
ParsedSource make_unit() {
    ParsedSource parsed;
    SessionRecord session;
    session.session_id = "bench-session";
    for (int t = 0; t < kTurns; ++t) {
        TurnRecord turn;
        turn.ordinal = t;
        turn.started_ms = 1'700'000'000'000 + t * 60'000LL;
        turn.ended_ms = turn.started_ms + kStepsPerTurn * 1000;
        turn.usage = Usage{.input_tokens = 1000, .output_tokens = 200, .cost = 0.2, .cost_unit = "credit"};
        bench::add_steps(turn, kStepsPerTurn, [](int) { return 1000; });
        session.turns.push_back(std::move(turn));
    }
    parsed.sessions.push_back(std::move(session));
    return parsed;
}

// A fresh store in its own temporary directory, one per benchmark function call. The destructor
// body runs before the members are destroyed, so the directory is removed ahead of db; POSIX
// allows files that are still open to be unlinked.
struct BenchStore {
    BenchStore() {
        // mkdtemp overwrites the six trailing X characters in place, so it needs a writable string
        // that ends in them.
        auto pattern = (std::filesystem::temp_directory_path() / "runtally-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        db = std::move(open_store_at(dir / "runtally.db").value());
    }
    ~BenchStore() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    Db db;
};

// One fixed identity for every write here. remove_sources finds the unit by path_hash of this same
// path, so the two have to stay in step.
const SourceRef kUnit{.path = "/bench/projects/p/bench-session.jsonl", .byte_size = 1, .mtime_ms = 1};

// Call it after the timing loop, when the iteration count is final. Items processed become a rate
// of step rows per second, which makes the three benchmarks directly comparable; 10 iterations
// count as 200,000 items.
void set_rows(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kTurns * kStepsPerTurn);
    state.counters["step_rows"] = kTurns * kStepsPerTurn;
}

// A unit written for the first time: everything the writer does for it, per step row.
void BM_ReplaceSourceNew(benchmark::State& state) {
    BenchStore store;
    const auto parsed = make_unit();
    for (auto _ : state) {
        // Removing the unit is untimed, so each timed write finds no earlier rows of it. In the
        // first iteration there is nothing to remove yet.
        state.PauseTiming();
        (void)remove_sources(store.db, Agent::workbuddy, {path_hash(kUnit.path)});
        state.ResumeTiming();
        auto status = replace_source(store.db, Agent::workbuddy, kUnit, parsed, "5.0.0", {});
        if (!status) state.SkipWithError(status.error().message.c_str());
    }
    set_rows(state);
}
BENCHMARK(BM_ReplaceSourceNew)->Unit(benchmark::kMillisecond);

// A changed unit replacing its previous rows: the cascade delete is part of the cost.
void BM_ReplaceSourceOverOld(benchmark::State& state) {
    BenchStore store;
    const auto parsed = make_unit();
    (void)replace_source(store.db, Agent::workbuddy, kUnit, parsed, "5.0.0", {});
    // The write before the loop means that even the first timed iteration replaces existing rows.
    // Nothing needs pausing, since each write leaves behind the rows that the next one replaces.
    for (auto _ : state) {
        auto status = replace_source(store.db, Agent::workbuddy, kUnit, parsed, "5.0.0", {});
        if (!status) state.SkipWithError(status.error().message.c_str());
    }
    set_rows(state);
}
BENCHMARK(BM_ReplaceSourceOverOld)->Unit(benchmark::kMillisecond);

// The floor: the same step rows through one prepared statement in one transaction, nothing else.
void BM_BarePreparedStepInserts(benchmark::State& state) {
    BenchStore store;
    const auto parsed = make_unit();
    (void)replace_source(store.db, Agent::workbuddy, kUnit, parsed, "5.0.0", {});
    // The raw handle belongs to the store, so the bare inserts go through the same connection and
    // schema as the writer. The replace_source call above is there for its turn rows, which the
    // inserted steps refer to.
    sqlite3* db = store.db.handle();
    // Turn ids are not looked up one by one: the loop counts up from the smallest. This relies on
    // the new store having given the turns consecutive ids in order, so that a minimum of 1 means
    // 1 to 1000.
    const std::int64_t first_turn = store.db.query_int("SELECT MIN(id) FROM turns").value();
    sqlite3_stmt* insert = nullptr;
    // Compiled once and reused for each row. The 18 placeholders are numbered to match the bind
    // indexes below, so a change to the column list has to be carried through to both.
    sqlite3_prepare_v2(db,
                       "INSERT INTO steps (turn_id, seq, at_ms, kind, bucket, duration_ms, tool, status, model, "
                       "step_index, is_step_start, input_tokens, output_tokens, cached_tokens, reasoning_tokens, "
                       "cost, cost_unit, has_error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                       "?13, ?14, ?15, ?16, ?17, ?18)",
                       -1, &insert, nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so the string
    // passed in must stay alive and unchanged until the row has been stepped.
    auto bind_text = [&](int i, const std::optional<std::string>& v) {
        if (v) {
            sqlite3_bind_text(insert, i, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(insert, i);
        }
    };
    auto bind_real = [&](int i, std::optional<double> v) {
        if (v) {
            sqlite3_bind_double(insert, i, *v);
        } else {
            sqlite3_bind_null(insert, i);
        }
    };
    for (auto _ : state) {
        // Only the steps are cleared, outside the timing. The turns stay, which keeps first_turn
        // and the ids after it valid in each iteration.
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM steps", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // One transaction spans all 20,000 inserts; without it each insert would commit on its own
        // and the commits would dominate the time.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        std::int64_t turn_id = first_turn;
        for (const auto& turn : parsed.sessions.front().turns) {
            for (const auto& step : turn.steps) {
                // A step without usage takes an empty Usage, so the binds below need no second
                // branch. The local copy also keeps the cost_unit text alive until sqlite3_step
                // has run.
                const Usage usage = step.usage.value_or(Usage{});
                sqlite3_bind_int64(insert, 1, turn_id);
                sqlite3_bind_int64(insert, 2, step.seq);
                sqlite3_bind_int64(insert, 3, step.at_ms);
                const auto kind = to_text(step.kind);
                const auto bucket = to_text(step.bucket);
                sqlite3_bind_text(insert, 4, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 5, bucket.data(), static_cast<int>(bucket.size()), SQLITE_STATIC);
                sqlite3_bind_int64(insert, 6, step.duration_ms);
                bind_text(7, step.tool);
                bind_text(8, step.status);
                bind_text(9, step.model);
                sqlite3_bind_int64(insert, 10, step.step_index);
                sqlite3_bind_int64(insert, 11, step.is_step_start ? 1 : 0);
                bind_real(12, usage.input_tokens);
                bind_real(13, usage.output_tokens);
                bind_real(14, usage.cached_tokens);
                bind_real(15, usage.reasoning_tokens);
                bind_real(16, usage.cost);
                bind_text(17, usage.cost_unit);
                sqlite3_bind_int64(insert, 18, step.has_error ? 1 : 0);
                if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
                // A reset readies the statement for the next row but keeps its bindings. That is
                // why absent values are bound as null explicitly: otherwise the previous row's
                // value would be inserted again.
                sqlite3_reset(insert);
            }
            ++turn_id;
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The statement has to be finalized before the store goes out of scope, because SQLite does
    // not fully close a connection that still has open statements.
    sqlite3_finalize(insert);
    set_rows(state);
}
BENCHMARK(BM_BarePreparedStepInserts)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace runtally
