// The turn builder over one long stream shaped like real transcripts: prompts, model steps of one to three
// content records that repeat their usage, zero to three tool calls per step, their results (sometimes
// several in one event), context snapshots and end markers.

#include "turns/turn_builder.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Counts heap allocations so the benchmark can show how many the builder makes per event. The benchmarks run
// on one thread, so a plain counter keeps the count from costing more than the allocation.
std::int64_t g_allocations = 0;

} // namespace

// The replacements pair malloc with free, which this warning cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace runtally {
namespace {

constexpr std::size_t kEvents = 1'000'000;

struct ToolKind {
    const char* name;
    bool waits_for_user;
};

// Weighted roughly like coding-agent transcripts: reads and shell calls dominate, questions are rare.
constexpr std::array<ToolKind, 10> kTools = {{{"Read", false},
                                              {"Read", false},
                                              {"Bash", false},
                                              {"Bash", false},
                                              {"Edit", false},
                                              {"Grep", false},
                                              {"Glob", false},
                                              {"TodoWrite", false},
                                              {"mcp__browser__navigate", false},
                                              {"AskUserQuestion", true}}};

struct Stream {
    std::vector<SourceEvent> events;
    /// Where each session starts; sessions run from one start to the next.
    std::vector<std::size_t> session_starts;

    std::span<const SourceEvent> session(std::size_t i) const {
        const std::size_t end = i + 1 < session_starts.size() ? session_starts[i + 1] : events.size();
        return std::span(events).subspan(session_starts[i], end - session_starts[i]);
    }
};

Stream make_stream() {
    std::mt19937_64 rng(42);
    const auto roll = [&rng](int below) { return static_cast<int>(rng() % static_cast<std::uint64_t>(below)); };
    Stream stream;
    auto& events = stream.events;
    events.reserve(kEvents + 64);
    std::size_t session_end = 0;
    std::int64_t at_ms = 1'700'000'000'000;
    std::int64_t next_id = 0;
    while (events.size() < kEvents) {
        if (events.size() >= session_end) {
            stream.session_starts.push_back(events.size());
            session_end = events.size() + 200 + static_cast<std::size_t>(roll(2'800));
        }
        at_ms += 5'000 + roll(60'000);
        events.push_back({.at_ms = at_ms, .kind = StepKind::user_prompt});
        for (int step = 1 + roll(25); step > 0; --step) {
            const Usage usage{.input_tokens = double(20'000 + roll(80'000)),
                              .output_tokens = double(roll(2'000)),
                              .cached_tokens = double(roll(20'000)),
                              .cost = roll(100) * 0.01,
                              .cost_unit = "credit"};
            const std::string model = roll(4) == 0 ? "glm-5" : "claude-sonnet-4-5";
            const int records = 1 + roll(3);
            const int pick = roll(20);
            const int call_count = pick < 6 ? 0 : pick < 16 ? 1 : pick < 19 ? 2 : 3;
            for (int r = 1; r <= records; ++r) {
                at_ms += 300 + roll(4'000);
                SourceEvent output{.at_ms = at_ms, .kind = StepKind::model_output, .usage = usage, .model = model};
                if (r == records) {
                    for (int c = 0; c < call_count; ++c) {
                        const auto& tool = kTools[static_cast<std::size_t>(roll(kTools.size()))];
                        const std::string id = "toolu_01" + std::to_string(next_id++) + "AbCdEfGhIjKlMn";
                        output.tool_calls.push_back({id, tool.name, tool.waits_for_user});
                    }
                }
                events.push_back(std::move(output));
            }
            if (call_count == 0) break; // a step without calls answers the user
            const auto& calls = events.back().tool_calls;
            if (call_count > 1 && roll(2) == 0) {
                SourceEvent result{.at_ms = at_ms + roll(10'000), .kind = StepKind::tool_result};
                for (const auto& call : calls) result.tool_results.push_back({call.id, roll(12) == 0});
                at_ms = result.at_ms;
                events.push_back(std::move(result));
            } else {
                std::vector<ToolResultRef> results;
                for (const auto& call : calls) results.push_back({call.id, roll(12) == 0});
                for (auto& one : results) {
                    at_ms += roll(10'000);
                    events.push_back({.at_ms = at_ms, .kind = StepKind::tool_result, .tool_results = {one}});
                }
            }
            if (roll(8) == 0) {
                events.push_back({.at_ms = at_ms,
                                  .kind = StepKind::context_snapshot,
                                  .context = ContextUsage{.total_tokens = double(roll(200'000))}});
            }
        }
        if (roll(10) < 7) {
            at_ms += roll(2'000);
            events.push_back({.at_ms = at_ms, .kind = StepKind::turn_end, .end_reason = "end_turn"});
        }
    }
    return stream;
}

void report(benchmark::State& state, const Stream& stream, std::int64_t allocations) {
    std::int64_t turns = 0;
    std::int64_t steps = 0;
    for (std::size_t i = 0; i < stream.session_starts.size(); ++i) {
        const auto built = build_turns(stream.session(i));
        turns += static_cast<std::int64_t>(built.turns.size());
        for (const auto& turn : built.turns) steps += static_cast<std::int64_t>(turn.steps.size());
    }
    const double per_run = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.events.size()));
    state.counters["sessions"] = double(stream.session_starts.size());
    state.counters["turns"] = double(turns);
    state.counters["steps"] = double(steps);
    state.counters["allocs_per_event"] = per_run / double(stream.events.size());
    state.counters["allocs_per_step"] = per_run / double(steps);
}

// As the adapters use it: one run per session, each result dropped before the next session is built.
void BM_BuildTurnsPerSession(benchmark::State& state) {
    const auto stream = make_stream();
    const std::int64_t before = g_allocations;
    for (auto _ : state) {
        for (std::size_t i = 0; i < stream.session_starts.size(); ++i) {
            auto built = build_turns(stream.session(i));
            benchmark::DoNotOptimize(built);
        }
    }
    report(state, stream, g_allocations - before);
}
BENCHMARK(BM_BuildTurnsPerSession)->Unit(benchmark::kMillisecond);

// The whole stream as a single session: the result is hundreds of megabytes, so fresh memory and its page
// faults weigh in; it is freed outside the timing.
void BM_BuildTurnsOneSession(benchmark::State& state) {
    const auto stream = make_stream();
    std::int64_t allocations = 0;
    for (auto _ : state) {
        const std::int64_t before = g_allocations;
        auto built = build_turns(stream.events);
        benchmark::DoNotOptimize(built);
        allocations += g_allocations - before;
        state.PauseTiming();
        built = {};
        state.ResumeTiming();
    }
    report(state, {stream.events, {0}}, allocations);
}
BENCHMARK(BM_BuildTurnsOneSession)->Unit(benchmark::kMillisecond);

// The floor under the builder: only emitting the same steps (fields copied from their events) into one
// exactly sized list per turn and dropping them, per session, with no attribution at all.
void BM_EmitStepsFloor(benchmark::State& state) {
    const auto stream = make_stream();
    std::vector<std::vector<std::size_t>> turn_sizes(stream.session_starts.size());
    for (std::size_t i = 0; i < stream.session_starts.size(); ++i) {
        for (const auto& turn : build_turns(stream.session(i)).turns) {
            turn_sizes[i].push_back(turn.steps.size());
        }
    }
    const std::int64_t before = g_allocations;
    for (auto _ : state) {
        for (std::size_t i = 0; i < stream.session_starts.size(); ++i) {
            std::vector<std::vector<StepRecord>> turns;
            std::size_t turn = 0;
            for (const auto& event : stream.session(i)) {
                if (event.kind == StepKind::user_prompt) turns.emplace_back().reserve(turn_sizes[i][turn++]);
                if (event.kind != StepKind::model_output && event.kind != StepKind::tool_result) continue;
                if (turns.empty() || turns.back().size() == turns.back().capacity()) continue;
                StepRecord& step = turns.back().emplace_back();
                step.at_ms = event.at_ms;
                step.kind = event.kind;
                step.model = event.model;
                step.usage = event.usage;
                if (!event.tool_calls.empty()) step.tool = event.tool_calls.front().name;
                if (!event.tool_results.empty()) step.status = std::string(kStatusCompleted);
            }
            benchmark::DoNotOptimize(turns);
        }
    }
    report(state, stream, g_allocations - before);
}
BENCHMARK(BM_EmitStepsFloor)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace runtally
