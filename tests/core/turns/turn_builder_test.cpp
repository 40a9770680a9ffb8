/*
 * Checks how build_turns cuts a session's events into turns and accounts for the time in them.
 * Small builders make input events and the step records expected back. One regular session is
 * compared in full, a table of irregular ones follows, and thousands of random sessions are tested
 * against rules that hold whatever the events are. The time between two events goes to what was
 * running before the later one: the model if no call was open, otherwise the open calls.
 */
#include "turns/turn_builder.hpp"

#include "support/record_printers.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace runtally {
namespace {

// Names for the flag of model_step, so that the expected records show which outputs open a new
// model step and which continue one.
constexpr bool kStart = true;
constexpr bool kSameStep = false;

// A prompt opens a turn, and its time becomes the turn's started_ms.
SourceEvent prompt(std::int64_t at_ms) { return {.at_ms = at_ms, .kind = StepKind::user_prompt}; }

// The model defaults to m1, the name model_step expects, so most events need only a time. A test
// that wants an output without a model has to pass nullopt.
SourceEvent output(std::int64_t at_ms, std::vector<ToolCall> calls = {}, std::optional<Usage> usage = {},
                   std::optional<std::string> model = "m1") {
    return {.at_ms = at_ms,
            .kind = StepKind::model_output,
            .usage = std::move(usage),
            .tool_calls = std::move(calls),
            .model = std::move(model)};
}

// Takes the event by value, so it can wrap a temporary from output() and leave the caller's event
// alone.
SourceEvent errored(SourceEvent event) {
    event.has_error = true;
    return event;
}

// One event can answer several calls. Their order matters, since the first id decides whether the
// event is accepted and which tool its step is named after.
SourceEvent result(std::int64_t at_ms, std::vector<ToolResultRef> results) {
    return {.at_ms = at_ms, .kind = StepKind::tool_result, .tool_results = std::move(results)};
}

// A plain marker ends the turn without adding a step: ended_ms stays at the last step, and the
// time up to the marker is counted as other_ms.
SourceEvent end_marker(std::int64_t at_ms, std::optional<std::string> reason = {}) {
    return {.at_ms = at_ms, .kind = StepKind::turn_end, .end_reason = std::move(reason)};
}

// Has the same kind as a plain marker, but the interrupts flag changes the accounting. The time
// before it goes to the model or tool that was running, a turn_end step is added, and ended_ms and
// marker_ms are the same.
SourceEvent interruption(std::int64_t at_ms) {
    return {.at_ms = at_ms, .kind = StepKind::turn_end, .end_reason = "user_interrupted", .interrupts = true};
}

// Snapshots add no step and take no time. Where a turn has several, the last one supplies the
// whole context.
SourceEvent snapshot(std::int64_t at_ms, ContextUsage context) {
    return {.at_ms = at_ms, .kind = StepKind::context_snapshot, .context = context};
}

// The false flag marks a call that does work, in contrast to one that waits for the user.
ToolCall call(std::string id, std::string name) { return {std::move(id), std::move(name), false}; }
// The true flag is what makes waiting time count as interaction. The tests pair it with this tool
// name, but they are separate fields.
ToolCall question(std::string id) { return {std::move(id), "AskUserQuestion", true}; }
ToolResultRef ok(std::string id) { return {std::move(id), false}; }
// A failed result adds to the turn's tool_fail_count and to the failures of the tool whose call it
// closes.
ToolResultRef error(std::string id) { return {std::move(id), true}; }

// A step of model m1 as the builder should emit it.
StepRecord model_step(std::int64_t seq, std::int64_t at_ms, std::int64_t duration_ms, Bucket bucket,
                      std::int64_t step_index, bool step_start, std::optional<std::string> tool = {},
                      std::optional<Usage> usage = {}) {
    // The bucket describes the time before the output, not the output itself. An output that
    // arrives while a call is open is therefore expected as a model_output step in the tool
    // bucket.
    return {.seq = seq,
            .at_ms = at_ms,
            .kind = StepKind::model_output,
            .bucket = bucket,
            .duration_ms = duration_ms,
            .tool = std::move(tool),
            .model = "m1",
            .step_index = step_index,
            .is_step_start = step_start,
            .usage = std::move(usage)};
}

// Describes a whole result event as one step, named after the first id in it. The other calls it
// closes show up only in tool_stats.
StepRecord tool_step(std::int64_t seq, std::int64_t at_ms, std::int64_t duration_ms, Bucket bucket,
                     std::int64_t step_index, std::string call_id, std::string tool, std::string status = "completed") {
    // Sets no model and leaves is_step_start at its default, because a result belongs to the model
    // step that asked for the call.
    return {.seq = seq,
            .at_ms = at_ms,
            .kind = StepKind::tool_result,
            .bucket = bucket,
            .duration_ms = duration_ms,
            .tool = std::move(tool),
            .status = std::move(status),
            .step_index = step_index,
            .tool_call_id = std::move(call_id)};
}

// The difference between these two does not fit in 64 bits. They drive the case in which gaps and
// sums must stop at the largest value instead of overflowing.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Also serves as the repeated usage of a single response, where records with the same usage must
// count once.
const Usage kUsage{.input_tokens = 100, .output_tokens = 20, .cost = 0.5, .cost_unit = "credit"};
// Has a different unit and no cost. Added to kUsage it gives 150 input, 20 output and 10 cached
// tokens, a cost of 0.5 and the unit "credit" that came first.
const Usage kOtherUsage{.input_tokens = 50, .cached_tokens = 10, .cost_unit = "USD"};

TEST(BuildTurns, AttributesEveryGapOfATurnWithAToolCallAndAQuestion) {
    // The gaps are 2000 to the first output, 3000 for Bash, 1500 to the question, 10000 waiting
    // for the answer, 1500 to the last output and 1000 to the marker. The model gets 2000 + 1500 +
    // 1500 = 5000, and the last 1000 is wrap-up.
    const std::vector<SourceEvent> events = {
        prompt(0),
        output(2'000, {call("c1", "Bash")}),
        result(5'000, {ok("c1")}),
        output(6'500, {question("c2")}),
        result(16'500, {ok("c2")}),
        output(18'000),
        end_marker(19'000),
    };
    // Waiting for the user is part of tool_ms as well as being listed on its own: 3000 + 10000 =
    // 13000, of which 10000 is interaction. Model and tool time add up to 18000, the span from
    // start to ended_ms. The tool statistics are sorted by name, so AskUserQuestion comes before
    // Bash although it ran later.
    const TurnRecord expected{
        .ordinal = 0,
        .started_ms = 0,
        .ended_ms = 18'000,
        .marker_ms = 19'000,
        .model_ms = 5'000,
        .tool_ms = 13'000,
        .interaction_ms = 10'000,
        .other_ms = 1'000,
        .step_count = 3,
        .tool_call_count = 2,
        .duration_source = Provenance::inferred,
        .split = Provenance::inferred,
        .steps = {model_step(0, 2'000, 2'000, Bucket::model, 1, kStart, "Bash"),
                  tool_step(1, 5'000, 3'000, Bucket::tool, 1, "c1", "Bash"),
                  model_step(2, 6'500, 1'500, Bucket::model, 2, kStart, "AskUserQuestion"),
                  tool_step(3, 16'500, 10'000, Bucket::interaction, 2, "c2", "AskUserQuestion"),
                  model_step(4, 18'000, 1'500, Bucket::model, 3, kStart)},
        .tool_stats = {{"AskUserQuestion", 1, 0, 10'000}, {"Bash", 1, 0, 3'000}},
        .model_stats = {{"m1", 3, 5'000}},
    };

    const auto built = build_turns(events);

    // Compares whole records, so a field that is not named above must have its default value.
    EXPECT_EQ(built.turns, std::vector{expected});
    EXPECT_EQ(built.warnings, Warnings{});
}

// A field left out of a case is part of the expectation too: without warnings, all the counters
// must be zero.
struct Case {
    std::string_view name;
    std::vector<SourceEvent> events;
    std::vector<TurnRecord> turns;
    Warnings warnings;
};

// Sessions that break the usual order. The rules behind the expected values: an output starts a
// model step if it is the turn's first or if all calls have been closed since the last step;
// otherwise it continues the step. Usage counts once per model step, and repeats go to
// duplicate_usage_records. Outputs and results outside a running turn are counted as orphans. Open
// calls do not survive the end of a turn, so a late result for one is an orphan even in the next
// turn.
std::vector<Case> irregular_sessions() {
    // A gap is shared equally by the calls open during it. With Bash and a question open for 10000
    // ms, both get 5000; 10000 more for the question alone make 15000 against 5000. The time in
    // model_stats comes from outputs that start a step: with gaps 1000, 200, 300 and 500, of which
    // the first and last start steps, model_ms is 2000 but m1 gets 1500. An event earlier than the
    // one before it has a gap of 0, and the next gap is measured from its time.
    return {
        {
            .name = "events before the first prompt are counted and make no turn",
            .events = {output(1'000, {call("c0", "Bash")}), result(1'500, {ok("c0")}), end_marker(1'800),
                       snapshot(1'900, {.total_tokens = 50}), prompt(2'000), output(3'000)},
            .turns = {{.ordinal = 0,
                       .started_ms = 2'000,
                       .ended_ms = 3'000,
                       .model_ms = 1'000,
                       .step_count = 1,
                       .steps = {model_step(0, 3'000, 1'000, Bucket::model, 1, kStart)},
                       .model_stats = {{"m1", 1, 1'000}}}},
            .warnings = {.orphan_tool_results = 1, .orphan_model_events = 1},
        },
        {
            .name = "an interruption ends the turn where it stops it; the gap goes to what was running, not to wrap-up",
            .events = {prompt(0), output(2'000, {call("c1", "Bash")}), interruption(5'000), output(6'000),
                       interruption(7'000), prompt(10'000), output(11'000), interruption(15'000)},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 5'000,
                       .marker_ms = 5'000,
                       .end_reason = "user_interrupted",
                       .model_ms = 2'000,
                       .tool_ms = 3'000,
                       .step_count = 1,
                       .tool_call_count = 1,
                       .steps = {model_step(0, 2'000, 2'000, Bucket::model, 1, kStart, "Bash"),
                                 {.seq = 1,
                                  .at_ms = 5'000,
                                  .kind = StepKind::turn_end,
                                  .bucket = Bucket::tool,
                                  .duration_ms = 3'000,
                                  .step_index = 1}},
                       .tool_stats = {{"Bash", 1, 0, 3'000}},
                       .model_stats = {{"m1", 1, 2'000}}},
                      {.ordinal = 1,
                       .started_ms = 10'000,
                       .ended_ms = 15'000,
                       .marker_ms = 15'000,
                       .end_reason = "user_interrupted",
                       .model_ms = 5'000,
                       .step_count = 1,
                       .steps = {model_step(0, 11'000, 1'000, Bucket::model, 1, kStart),
                                 {.seq = 1,
                                  .at_ms = 15'000,
                                  .kind = StepKind::turn_end,
                                  .bucket = Bucket::model,
                                  .duration_ms = 4'000,
                                  .step_index = 1}},
                       .model_stats = {{"m1", 1, 1'000}}}},
            .warnings = {.orphan_model_events = 1},
        },
        {
            .name = "two prompts in a row give an empty first turn",
            .events = {prompt(0), prompt(4'000), output(5'000)},
            .turns = {{.ordinal = 0, .started_ms = 0, .ended_ms = 0},
                      {.ordinal = 1,
                       .started_ms = 4'000,
                       .ended_ms = 5'000,
                       .model_ms = 1'000,
                       .step_count = 1,
                       .steps = {model_step(0, 5'000, 1'000, Bucket::model, 1, kStart)},
                       .model_stats = {{"m1", 1, 1'000}}}},
        },
        {
            .name = "an earlier event gets a zero gap and the next gap is measured from it",
            .events = {prompt(10'000), output(15'000, {call("c1", "Bash")}), result(20'000, {ok("c1")}), output(17'000),
                       output(18'000)},
            .turns = {{.ordinal = 0,
                       .started_ms = 10'000,
                       .ended_ms = 18'000,
                       .model_ms = 6'000,
                       .tool_ms = 5'000,
                       .step_count = 2,
                       .tool_call_count = 1,
                       .steps = {model_step(0, 15'000, 5'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 20'000, 5'000, Bucket::tool, 1, "c1", "Bash"),
                                 model_step(2, 17'000, 0, Bucket::model, 2, kStart),
                                 model_step(3, 18'000, 1'000, Bucket::model, 2, kSameStep)},
                       .tool_stats = {{"Bash", 1, 0, 5'000}},
                       .model_stats = {{"m1", 2, 5'000}}}},
            .warnings = {.out_of_order_events = 1},
        },
        {
            .name = "usage repeated on the records of one response counts once per model step",
            .events = {prompt(0), output(1'000, {}, kUsage), output(1'200, {}, kUsage),
                       output(1'500, {call("c1", "Bash")}, kUsage), result(2'500, {ok("c1")}),
                       output(3'000, {}, kOtherUsage)},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 3'000,
                       .model_ms = 2'000,
                       .tool_ms = 1'000,
                       .step_count = 2,
                       .steps_with_usage = 2,
                       .tool_call_count = 1,
                       .usage = {.input_tokens = 150,
                                 .output_tokens = 20,
                                 .cached_tokens = 10,
                                 .cost = 0.5,
                                 .cost_unit = "credit"},
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, {}, kUsage),
                                 model_step(1, 1'200, 200, Bucket::model, 1, kSameStep),
                                 model_step(2, 1'500, 300, Bucket::model, 1, kSameStep, "Bash"),
                                 tool_step(3, 2'500, 1'000, Bucket::tool, 1, "c1", "Bash"),
                                 model_step(4, 3'000, 500, Bucket::model, 2, kStart, {}, kOtherUsage)},
                       .tool_stats = {{"Bash", 1, 0, 1'000}},
                       .model_stats = {{"m1", 2, 1'500, 150, 20, 0.5}}}},
            .warnings = {.duplicate_usage_records = 2},
        },
        {
            .name = "a question open beside an ordinary call is tool time, alone it is interaction",
            .events = {prompt(0), output(1'000, {call("c1", "Bash"), question("c2")}), result(11'000, {ok("c1")}),
                       result(21'000, {ok("c2")})},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 21'000,
                       .model_ms = 1'000,
                       .tool_ms = 20'000,
                       .interaction_ms = 10'000,
                       .step_count = 1,
                       .tool_call_count = 2,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 11'000, 10'000, Bucket::tool, 1, "c1", "Bash"),
                                 tool_step(2, 21'000, 10'000, Bucket::interaction, 1, "c2", "AskUserQuestion")},
                       .tool_stats = {{"AskUserQuestion", 1, 0, 15'000}, {"Bash", 1, 0, 5'000}},
                       .model_stats = {{"m1", 1, 1'000}}}},
        },
        {
            .name = "each open call takes an equal share and a tool with two calls takes two",
            .events = {prompt(0), output(1'000, {call("c1", "Bash"), call("c2", "Read"), call("c3", "Bash")}),
                       result(4'000, {ok("c2"), ok("c1"), ok("c3")}),
                       output(5'000, {call("c4", "Bash"), call("c5", "Read"), call("c6", "Grep")}),
                       result(6'000, {ok("c4"), ok("c5"), ok("c6")})},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 6'000,
                       .model_ms = 2'000,
                       .tool_ms = 4'000,
                       .step_count = 2,
                       .tool_call_count = 6,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 4'000, 3'000, Bucket::tool, 1, "c2", "Read"),
                                 model_step(2, 5'000, 1'000, Bucket::model, 2, kStart, "Bash"),
                                 tool_step(3, 6'000, 1'000, Bucket::tool, 2, "c4", "Bash")},
                       .tool_stats = {{"Bash", 3, 0, 2'000 + 1'000.0 / 3},
                                      {"Grep", 1, 0, 1'000.0 / 3},
                                      {"Read", 2, 0, 1'000 + 1'000.0 / 3}},
                       .model_stats = {{"m1", 2, 2'000}}}},
        },
        {
            .name = "a result whose first id is not open is an orphan even if a later id is open",
            .events = {prompt(0), output(1'000, {call("c1", "Bash")}), result(2'000, {ok("zz"), ok("c1")}),
                       result(2'500, {}), result(4'000, {ok("c1")})},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 4'000,
                       .model_ms = 1'000,
                       .tool_ms = 3'000,
                       .step_count = 1,
                       .tool_call_count = 1,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 4'000, 3'000, Bucket::tool, 1, "c1", "Bash")},
                       .tool_stats = {{"Bash", 1, 0, 3'000}},
                       .model_stats = {{"m1", 1, 1'000}}}},
            .warnings = {.orphan_tool_results = 2},
        },
        {
            .name = "one result closes two calls and charges the failure to the failed call's tool",
            .events = {prompt(0), output(1'000, {call("c1", "Bash"), call("c2", "Read")}),
                       result(3'000, {ok("c1"), error("c2")}), output(4'000)},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 4'000,
                       .model_ms = 2'000,
                       .tool_ms = 2'000,
                       .step_count = 2,
                       .tool_call_count = 2,
                       .tool_fail_count = 1,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 3'000, 2'000, Bucket::tool, 1, "c1", "Bash", "failed"),
                                 model_step(2, 4'000, 1'000, Bucket::model, 2, kStart)},
                       .tool_stats = {{"Bash", 1, 0, 1'000}, {"Read", 1, 1, 1'000}},
                       .model_stats = {{"m1", 2, 2'000}}}},
        },
        {
            .name = "wrap-up runs from the last step to the end marker",
            .events = {prompt(0), output(1'000, {call("c1", "Bash")}), result(3'000, {ok("c1")}),
                       end_marker(5'000, "end_turn")},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 3'000,
                       .marker_ms = 5'000,
                       .end_reason = "end_turn",
                       .model_ms = 1'000,
                       .tool_ms = 2'000,
                       .other_ms = 2'000,
                       .step_count = 1,
                       .tool_call_count = 1,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 3'000, 2'000, Bucket::tool, 1, "c1", "Bash")},
                       .tool_stats = {{"Bash", 1, 0, 2'000}},
                       .model_stats = {{"m1", 1, 1'000}}}},
        },
        {
            .name = "after a marker nothing extends the finished turn and its open calls are gone",
            .events = {prompt(0), output(1'000, {call("c1", "Bash")}), end_marker(2'000), output(2'500),
                       result(3'000, {ok("c1")}), end_marker(3'500, "late"), snapshot(3'600, {.total_tokens = 50}),
                       prompt(6'000), result(6'500, {ok("c1")}), output(7'000)},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 1'000,
                       .marker_ms = 2'000,
                       .model_ms = 1'000,
                       .other_ms = 1'000,
                       .step_count = 1,
                       .tool_call_count = 1,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash")},
                       .tool_stats = {{"Bash", 1, 0, 0}},
                       .model_stats = {{"m1", 1, 1'000}}},
                      {.ordinal = 1,
                       .started_ms = 6'000,
                       .ended_ms = 7'000,
                       .model_ms = 1'000,
                       .step_count = 1,
                       .steps = {model_step(0, 7'000, 1'000, Bucket::model, 1, kStart)},
                       .model_stats = {{"m1", 1, 1'000}}}},
            .warnings = {.orphan_tool_results = 2, .orphan_model_events = 1},
        },
        {
            .name = "output while a call is open continues the step and its usage is a duplicate",
            .events = {prompt(0), output(1'000, {call("c1", "Bash")}, kUsage), output(1'500, {}, kUsage),
                       result(3'000, {ok("c1")}), output(4'000, {}, kUsage)},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 4'000,
                       .model_ms = 2'000,
                       .tool_ms = 2'000,
                       .step_count = 2,
                       .steps_with_usage = 2,
                       .tool_call_count = 1,
                       .usage = {.input_tokens = 200, .output_tokens = 40, .cost = 1.0, .cost_unit = "credit"},
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash", kUsage),
                                 model_step(1, 1'500, 500, Bucket::tool, 1, kSameStep),
                                 tool_step(2, 3'000, 1'500, Bucket::tool, 1, "c1", "Bash"),
                                 model_step(3, 4'000, 1'000, Bucket::model, 2, kStart, {}, kUsage)},
                       .tool_stats = {{"Bash", 1, 0, 2'000}},
                       .model_stats = {{"m1", 2, 2'000, 200, 40, 1.0}}}},
            .warnings = {.duplicate_usage_records = 1},
        },
        {
            .name = "a result that leaves a call open does not let the next output start a step",
            .events = {prompt(0), output(1'000, {call("c1", "Bash"), call("c2", "Read")}), result(2'000, {ok("c1")}),
                       output(2'500), result(3'000, {ok("c2")}), output(4'000)},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 4'000,
                       .model_ms = 2'000,
                       .tool_ms = 2'000,
                       .step_count = 2,
                       .tool_call_count = 2,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 tool_step(1, 2'000, 1'000, Bucket::tool, 1, "c1", "Bash"),
                                 model_step(2, 2'500, 500, Bucket::tool, 1, kSameStep),
                                 tool_step(3, 3'000, 500, Bucket::tool, 1, "c2", "Read"),
                                 model_step(4, 4'000, 1'000, Bucket::model, 2, kStart)},
                       .tool_stats = {{"Bash", 1, 0, 500}, {"Read", 1, 0, 1'500}},
                       .model_stats = {{"m1", 2, 2'000}}}},
        },
        {
            .name = "a call announced again under its id takes the new name and wait flag",
            .events = {prompt(0), output(1'000, {call("c1", "Bash")}), output(2'000, {question("c1")}),
                       result(5'000, {ok("c1")})},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 5'000,
                       .model_ms = 1'000,
                       .tool_ms = 4'000,
                       .interaction_ms = 3'000,
                       .step_count = 1,
                       .tool_call_count = 2,
                       .steps = {model_step(0, 1'000, 1'000, Bucket::model, 1, kStart, "Bash"),
                                 model_step(1, 2'000, 1'000, Bucket::tool, 1, kSameStep, "AskUserQuestion"),
                                 tool_step(2, 5'000, 3'000, Bucket::interaction, 1, "c1", "AskUserQuestion")},
                       .tool_stats = {{"AskUserQuestion", 1, 0, 3'000}, {"Bash", 1, 0, 1'000}},
                       .model_stats = {{"m1", 1, 1'000}}}},
        },
        {
            .name = "timestamps at the ends of the range saturate instead of overflowing",
            .events = {prompt(kMin), output(kMax), output(kMin), output(kMax)},
            .turns = {{.ordinal = 0,
                       .started_ms = kMin,
                       .ended_ms = kMax,
                       .model_ms = kMax,
                       .step_count = 1,
                       .steps = {model_step(0, kMax, kMax, Bucket::model, 1, kStart),
                                 model_step(1, kMin, 0, Bucket::model, 1, kSameStep),
                                 model_step(2, kMax, kMax, Bucket::model, 1, kSameStep)},
                       .model_stats = {{"m1", 1, static_cast<double>(kMax)}}}},
            .warnings = {.out_of_order_events = 1},
        },
        {
            .name = "usage without numbers, cost-only usage, errors, snapshots and byte order of names",
            .events = {prompt(0), snapshot(0, {.total_tokens = 100}),
                       output(1'000, {call("c1", "读文件")}, Usage{.cost = 0.5, .cost_unit = "credit"}, "alpha"),
                       result(2'000, {ok("c1")}),
                       output(2'500, {call("c2", "Bash")}, Usage{.cost_unit = "USD"}, "Zeta"),
                       errored(output(2'600, {}, Usage{.input_tokens = 10, .cost_unit = "USD"}, "Zeta")),
                       output(2'700, {}, {}, std::nullopt), snapshot(2'800, {.total_tokens = 200, .tools_tokens = 30}),
                       result(3'000, {error("c2")})},
            .turns = {{.ordinal = 0,
                       .started_ms = 0,
                       .ended_ms = 3'000,
                       .model_ms = 1'500,
                       .tool_ms = 1'500,
                       .step_count = 2,
                       .steps_with_usage = 1,
                       .tool_call_count = 2,
                       .tool_fail_count = 1,
                       .model_error_count = 1,
                       .usage = {.input_tokens = 10, .cost = 0.5, .cost_unit = "credit"},
                       .context = ContextUsage{.total_tokens = 200, .tools_tokens = 30},
                       .steps = {{.seq = 0,
                                  .at_ms = 1'000,
                                  .kind = StepKind::model_output,
                                  .bucket = Bucket::model,
                                  .duration_ms = 1'000,
                                  .tool = "读文件",
                                  .model = "alpha",
                                  .step_index = 1,
                                  .is_step_start = true,
                                  .usage = Usage{.cost = 0.5, .cost_unit = "credit"}},
                                 tool_step(1, 2'000, 1'000, Bucket::tool, 1, "c1", "读文件"),
                                 {.seq = 2,
                                  .at_ms = 2'500,
                                  .kind = StepKind::model_output,
                                  .bucket = Bucket::model,
                                  .duration_ms = 500,
                                  .tool = "Bash",
                                  .model = "Zeta",
                                  .step_index = 2,
                                  .is_step_start = true},
                                 {.seq = 3,
                                  .at_ms = 2'600,
                                  .kind = StepKind::model_output,
                                  .bucket = Bucket::tool,
                                  .duration_ms = 100,
                                  .model = "Zeta",
                                  .step_index = 2,
                                  .usage = Usage{.input_tokens = 10, .cost_unit = "USD"},
                                  .has_error = true},
                                 {.seq = 4,
                                  .at_ms = 2'700,
                                  .kind = StepKind::model_output,
                                  .bucket = Bucket::tool,
                                  .duration_ms = 100,
                                  .step_index = 2},
                                 tool_step(5, 3'000, 300, Bucket::tool, 2, "c2", "Bash", "failed")},
                       .tool_stats = {{"Bash", 1, 1, 500}, {"读文件", 1, 0, 1'000}},
                       .model_stats = {{"Zeta", 1, 500, 10, 0, 0}, {"alpha", 1, 1'000, 0, 0, 0.5}}}},
        },
    };
}

// Irregular input is no error for build_turns: it returns turns and counters, and both are
// compared for the same call.
TEST(BuildTurns, IrregularSessionsAreCountedAndClampedNeverFailed) {
    for (const auto& c : irregular_sessions()) {
        // Puts the case's sentence into any failure message, as the loop would otherwise not show
        // which session failed.
        SCOPED_TRACE(c.name);
        const auto built = build_turns(c.events);
        EXPECT_EQ(built.turns, c.turns);
        // A dropped event leaves no step, so these counters are what shows that it was noticed.
        EXPECT_EQ(built.warnings, c.warnings);
    }
}

// Sessions with every kind of event in random order, times never going back. Ids come from a small pool so
// that calls get re-announced, results name unknown ids and calls stay open across markers.
std::vector<SourceEvent> random_session(std::mt19937_64& rng) {
    // The argument must be above zero. The remainder is taken directly because the standard fixes
    // the numbers of mt19937_64 but not those of its distributions, so a seed gives the same
    // sessions with other standard libraries too.
    const auto roll = [&rng](int below) { return static_cast<int>(rng() % static_cast<std::uint64_t>(below)); };
    const std::vector<std::string> tools = {"Bash", "Read", "AskUserQuestion"};
    std::vector<SourceEvent> events;
    std::int64_t at_ms = 1'700'000'000'000;
    // Between 0 and 59 events, so empty sessions are covered as well.
    const int count = roll(60);
    for (int i = 0; i < count; ++i) {
        // At least one event in five shares the time of the one before it; the others come up to
        // 19999 ms later. Nothing is ever subtracted, which is what the caller's check for zero
        // out_of_order_events relies on.
        at_ms += roll(5) == 0 ? 0 : roll(20'000);
        // Out of 100, 8 values give a prompt, 42 an output, 35 a result, 4 a plain marker, 3 an
        // interruption and 8 a snapshot. A session may start with something other than a prompt,
        // which exercises the orphan handling.
        const int kind = roll(100);
        if (kind < 8) {
            events.push_back(prompt(at_ms));
        } else if (kind < 50) {
            std::vector<ToolCall> calls;
            // Between 0 and 3 calls; an output without calls is needed too, as it lets model steps
            // follow one another without tools.
            for (int n = roll(4); n > 0; --n) {
                const auto& name = tools[static_cast<std::size_t>(roll(3))];
                // With only eight ids, c0 to c7, an id is soon used again while its first call is
                // still open. The flag follows the name, so a call announced again may turn from
                // work into waiting or back.
                calls.push_back({"c" + std::to_string(roll(8)), name, name == "AskUserQuestion"});
            }
            std::optional<Usage> usage;
            // About half of the outputs carry usage. The costs 0, 0.25 and 0.5 are exact in
            // binary, so adding them brings no rounding of its own.
            if (roll(2) == 0) usage = Usage{.input_tokens = double(roll(1000)), .cost = roll(3) * 0.25};
            // A model is named on every output, so each model step has a row in model_stats to be
            // counted in. The span check below depends on that when it adds up the steps.
            auto event = output(at_ms, std::move(calls), usage, roll(2) == 0 ? "m1" : "m2");
            event.has_error = roll(10) == 0;
            events.push_back(std::move(event));
        } else if (kind < 85) {
            std::vector<ToolResultRef> results;
            // One or two results, so an event without any does not occur here; the table above has
            // a case for that.
            for (int n = 1 + roll(2); n > 0; --n) {
                results.push_back({"c" + std::to_string(roll(8)), roll(5) == 0});
            }
            events.push_back(result(at_ms, std::move(results)));
        } else if (kind < 89) {
            events.push_back(end_marker(at_ms));
        } else if (kind < 92) {
            // Ends a turn with a step of its own, so the sums below also cover time that no output
            // or result closes.
            events.push_back(interruption(at_ms));
        } else {
            events.push_back(snapshot(at_ms, {.total_tokens = double(roll(100'000))}));
        }
    }
    return events;
}

// What must hold for every turn built from events in time order.
testing::AssertionResult accounts_for_its_span(const TurnRecord& turn) {
    // Interaction is already inside tool_ms and must not be added again. The rule needs events in
    // time order: in the table's case that goes back, model and tool time are 6000 + 5000 while
    // the span from 10000 to 18000 is only 8000. An empty turn satisfies it with zeros.
    if (turn.model_ms + turn.tool_ms != turn.ended_ms - turn.started_ms) {
        return testing::AssertionFailure() << "model_ms + tool_ms != ended_ms - started_ms";
    }
    // Without a marker the expected wrap-up is zero, because ended_ms stands in for it. After an
    // interruption both times are equal, which gives zero as well.
    if (turn.other_ms != turn.marker_ms.value_or(turn.ended_ms) - turn.ended_ms) {
        return testing::AssertionFailure() << "other_ms is not the wrap-up to the marker";
    }
    // Indexed by the numeric value of Bucket. The check after the loop takes 0 as model, 1 as tool
    // and 2 as interaction, so a change in the order of that enum has to be carried over here.
    std::int64_t by_bucket[3] = {};
    for (std::size_t i = 0; i < turn.steps.size(); ++i) {
        // The numbers must run from 0 without gaps; a dropped event may not use one up.
        if (turn.steps[i].seq != static_cast<std::int64_t>(i)) {
            return testing::AssertionFailure() << "seq " << turn.steps[i].seq << " at position " << i;
        }
        by_bucket[static_cast<int>(turn.steps[i].bucket)] += turn.steps[i].duration_ms;
    }
    // Ties the steps to the turn's totals. Steps keep tool and interaction apart, while tool_ms
    // covers both, so buckets 1 and 2 are added for it and bucket 2 is compared again by itself.
    if (by_bucket[0] != turn.model_ms || by_bucket[1] + by_bucket[2] != turn.tool_ms ||
        by_bucket[2] != turn.interaction_ms) {
        return testing::AssertionFailure() << "step durations by bucket differ from the bucket sums";
    }
    // A floating-point sum, because equal shares need not be whole: 1000 ms over three calls gives
    // 333.33 to each.
    double tool_share_ms = 0;
    std::int64_t calls = 0;
    std::int64_t failures = 0;
    for (std::size_t i = 0; i < turn.tool_stats.size(); ++i) {
        tool_share_ms += turn.tool_stats[i].ms;
        calls += turn.tool_stats[i].calls;
        failures += turn.tool_stats[i].failures;
        // Strictly less also rules out two rows for the same tool, not just a wrong order.
        if (i > 0 && !(turn.tool_stats[i - 1].tool < turn.tool_stats[i].tool)) {
            return testing::AssertionFailure() << "tool_stats not strictly ordered by name";
        }
    }
    // Shares are rounded fractions, so a small difference is allowed. It grows with the time,
    // about 0.02 ms for a tool_ms of 20000, and the added 1.0 keeps it above zero for a turn
    // without tool time.
    if (std::abs(tool_share_ms - static_cast<double>(turn.tool_ms)) > 1e-6 * (1.0 + turn.tool_ms)) {
        return testing::AssertionFailure() << "tool shares " << tool_share_ms << " != " << turn.tool_ms;
    }
    // The turn counts announcements, not distinct ids: a call announced twice under one id counts
    // as two, here as in the rows by tool.
    if (calls != turn.tool_call_count || failures != turn.tool_fail_count) {
        return testing::AssertionFailure() << "tool_stats calls or failures differ from the turn's counts";
    }
    // A step counts for one model even if it consists of several outputs, so the rows must add up
    // to step_count and not to the number of output records.
    std::int64_t model_steps = 0;
    for (const auto& stat : turn.model_stats) model_steps += stat.steps;
    if (model_steps != turn.step_count) return testing::AssertionFailure() << "model steps != step_count";
    return testing::AssertionSuccess();
}

TEST(BuildTurns, TurnsOfInOrderSessionsAccountForTheirWholeSpan) {
    // A fixed seed makes each run go through the same sessions, so the session number in a failure
    // is enough to find it again.
    std::mt19937_64 rng(20240607);
    for (int session = 0; session < 3000; ++session) {
        // Takes the generator by reference and moves it on, so a session depends on all those
        // before it; starting the loop later would produce other events.
        const auto events = random_session(rng);
        const auto built = build_turns(events);
        // Guards the precondition of the span check. If the generator let time go back, that check
        // could fail without build_turns being at fault.
        ASSERT_EQ(built.warnings.out_of_order_events, 0) << "session " << session;
        for (std::size_t i = 0; i < built.turns.size(); ++i) {
            // Ordinals are positions in the result, counted from 0, and empty turns take one too.
            ASSERT_EQ(built.turns[i].ordinal, static_cast<std::int64_t>(i)) << "session " << session;
            // Stops at the first bad turn and prints it whole, since the message from the check
            // names the broken rule but not the rest of the record.
            ASSERT_TRUE(accounts_for_its_span(built.turns[i]))
                << "session " << session << ", turn " << i << testing::PrintToString(built.turns[i]);
        }
    }
}

} // namespace
} // namespace runtally
