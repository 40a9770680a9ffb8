// The metric and report commands end to end on a small store: each result is compared whole, as text, so that
// key order, left-out keys, nulls and number types are all checked at once.

#include "commands/table.hpp"

#include "store/open.hpp"
#include "support/store_builder.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"
#include "support/ui_file.hpp"

#include <gtest/gtest.h>

namespace runtally::commands {
namespace {

using runtally::testing::session_of;
using runtally::testing::StoreBuilder;
using runtally::testing::TempHome;
using runtally::testing::turn_at;

class NullSink : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

StepRecord step(std::int64_t seq, std::int64_t at_ms, StepKind kind, std::int64_t duration_ms) {
    StepRecord out;
    out.seq = seq;
    out.at_ms = at_ms;
    out.kind = kind;
    out.bucket = kind == StepKind::tool_result ? Bucket::tool : Bucket::model;
    out.duration_ms = duration_ms;
    out.step_index = 1;
    return out;
}

// Session "a": a full turn, an empty turn and a labelled turn; "b": a tool-heavy turn with a cost but no unit
// and no split; "c": a subagent of "b" with a model error.
void write_fixture(const std::filesystem::path& file) {
    StoreBuilder builder(file);
    auto a0 = turn_at(0, 1000, 1000);
    a0.marker_ms = 2000;
    a0.end_reason = "done";
    a0.model_ms = 600;
    a0.tool_ms = 300;
    a0.interaction_ms = 100;
    a0.other_ms = 100;
    a0.step_count = 2;
    a0.steps_with_usage = 1;
    a0.tool_call_count = 1;
    a0.usage = Usage{.input_tokens = 100, .output_tokens = 20, .cost = 0.5, .cost_unit = "credit"};
    a0.context = ContextUsage{.total_tokens = 4000, .system_prompt_tokens = 1000};
    a0.reported_ms = 1000;
    a0.duration_source = Provenance::reported;
    a0.tool_stats = {{"Read", 1, 0, 300}};
    a0.model_stats = {{"glm-5", 1, 600, 100, 20, 0.5}};
    a0.steps = {step(0, 1600, StepKind::model_output, 600), step(1, 1900, StepKind::tool_result, 300)};
    a0.steps[0].model = "glm-5";
    a0.steps[0].is_step_start = true;
    a0.steps[0].usage = a0.usage;
    a0.steps[1].tool = "Read";
    a0.steps[1].status = "completed";
    auto a1 = turn_at(1, 3000, 0);
    a1.split = Provenance::missing;
    auto a2 = turn_at(2, 4000, 1000);
    a2.end_reason = "done";
    a2.steps_with_usage = 0;
    a2.usage = Usage{.cached_tokens = 5};
    a2.duration_source = Provenance::estimated;
    a2.model_stats = {{"glm-5", 1, 1000, 0, 0, 0}};
    a2.steps = {step(0, 5000, StepKind::model_output, 1000)};
    a2.steps[0].is_step_start = true;
    auto a = session_of("a", {a0, a1, a2});
    a.workspace_hash = "ws1";
    a.title = "Alpha";
    a.cost = 3.5;
    a.cost_unit = "credit";
    a.context = ContextUsage{.total_tokens = 8000};
    a.started_ms = 1000;
    a.ended_ms = 5000;
    Warnings warnings;
    warnings.skipped_lines = 1;
    warnings.unknown_event_types["x"] = 2;

    auto b0 = turn_at(0, 6000, 500);
    b0.model_ms = 100;
    b0.tool_ms = 400;
    b0.step_count = 2;
    b0.tool_call_count = 2;
    b0.tool_fail_count = 1;
    b0.usage.cost = 0.25;
    b0.split = Provenance::missing;
    b0.duration_source = Provenance::reported;
    b0.tool_stats = {{"Bash", 2, 1, 400}};
    auto b = session_of("b", {b0});
    b.started_ms = 6000;

    auto c0 = turn_at(0, 6100, 200);
    c0.model_error_count = 1;
    c0.end_reason = "error";
    c0.steps = {step(0, 6300, StepKind::model_output, 200)};
    c0.steps[0].is_step_start = true;
    c0.steps[0].has_error = true;
    auto c = session_of("c", {c0});
    c.kind = SessionKind::subagent;
    c.parent_session_id = "b";

    builder.unit(Agent::workbuddy, "/w/a.jsonl", 9000, {a}, warnings)
        .unit(Agent::workbuddy, "/w/b.jsonl", 8000, {b})
        .unit(Agent::workbuddy, "/w/c.jsonl", 8500, {c})
        .sql("INSERT INTO benchmarks VALUES ('workbuddy', 'a', 2, 4000, 'bench-x', 0)")
        .sql("UPDATE sessions SET group_name = 'G' WHERE session_id = 'b'");
    ASSERT_EQ(builder.error(), "");
}

class MetricsCommands : public ::testing::Test {
protected:
    void SetUp() override { write_fixture(home.store_file()); }

    std::string call(std::string_view name, std::string_view args) {
        auto result = dispatch_text(name, args, context);
        return result ? result->dump() : "error: " + result.error().message;
    }

    TempHome home;
    AppState state{(std::filesystem::create_directories(home.store_file().parent_path()), open_store())};
    NullSink sink;
    Context context{state, sink, {}};
};

TEST_F(MetricsCommands, UiFilesGolden) {
    // The trend's days are local days.
    testing::ScopedTimeZone zone("UTC0");
    struct Case {
        const char* command;
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        // b is active last; a keeps the label of turn 2 and leaves its empty turn 1 out.
        {"tasks", R"({"filter":{},"limit":10})",
         R"([{"session_rowid":2,"session_id":"b","session_kind":"main","group_name":"G","started_ms":6000,)"
         R"("last_active_ms":6500,"turn_count":1,"active_ms":500,"model_ms":100,"tool_ms":400,)"
         R"("interaction_ms":0,"other_ms":0,"step_count":2,"tool_call_count":2,"tool_fail_count":1,)"
         R"("model_error_count":0,"input_tokens":null,"cached_tokens":null,"output_tokens":null,)"
         R"("reasoning_tokens":null,"cost":0.25,"cost_unit":null,"top_tool":"Bash","top_tool_ms":400.0},)"
         R"({"session_rowid":1,"session_id":"a","session_kind":"main","title":"Alpha",)"
         R"("benchmark_label":"bench-x","started_ms":1000,"last_active_ms":5000,"turn_count":2,)"
         R"("active_ms":2000,"model_ms":1600,"tool_ms":300,"interaction_ms":100,"other_ms":100,)"
         R"("step_count":3,"tool_call_count":1,"tool_fail_count":0,"model_error_count":0,)"
         R"("input_tokens":100.0,"cached_tokens":5.0,"output_tokens":20.0,"reasoning_tokens":null,)"
         R"("cost":0.5,"cost_unit":"credit","dominant_model":"glm-5","top_tool":"Read","top_tool_ms":300.0,)"
         R"("context":{"total_tokens":4000.0,"system_prompt_tokens":1000.0,"conversation_tokens":null,)"
         R"("tools_tokens":null,"mcp_tokens":null,"skills_tokens":null}}])"},
        {"tasks", R"({"filter":{"kinds":["main","subagent"]},"limit":1})",
         R"([{"session_rowid":2,"session_id":"b","session_kind":"main","group_name":"G","started_ms":6000,)"
         R"("last_active_ms":6500,"turn_count":1,"active_ms":500,"model_ms":100,"tool_ms":400,)"
         R"("interaction_ms":0,"other_ms":0,"step_count":2,"tool_call_count":2,"tool_fail_count":1,)"
         R"("model_error_count":0,"input_tokens":null,"cached_tokens":null,"output_tokens":null,)"
         R"("reasoning_tokens":null,"cost":0.25,"cost_unit":null,"top_tool":"Bash","top_tool_ms":400.0}])"},
        // The same task with its statistics and turns in ordinal order.
        {"task", R"({"sessionRowid":1})",
         R"({"session_rowid":1,"session_id":"a","session_kind":"main","title":"Alpha",)"
         R"("benchmark_label":"bench-x","started_ms":1000,"last_active_ms":5000,"turn_count":2,)"
         R"("active_ms":2000,"model_ms":1600,"tool_ms":300,"interaction_ms":100,"other_ms":100,)"
         R"("step_count":3,"tool_call_count":1,"tool_fail_count":0,"model_error_count":0,)"
         R"("input_tokens":100.0,"cached_tokens":5.0,"output_tokens":20.0,"reasoning_tokens":null,)"
         R"("cost":0.5,"cost_unit":"credit","dominant_model":"glm-5","top_tool":"Read","top_tool_ms":300.0,)"
         R"("context":{"total_tokens":4000.0,"system_prompt_tokens":1000.0,"conversation_tokens":null,)"
         R"("tools_tokens":null,"mcp_tokens":null,"skills_tokens":null},"tool_stats":{"Read":{"calls":1,)"
         R"("failures":0,"ms":300.0}},"model_stats":{"glm-5":{"steps":2,"ms":1600.0,"input_tokens":100.0,)"
         R"("output_tokens":20.0,"cost":0.5}},"turns":[{"id":1,"session_rowid":1,"session_id":"a",)"
         R"("session_kind":"main","session_title":"Alpha","agent":"workbuddy","workspace_hash":"ws1",)"
         R"("source_mtime_ms":9000,"turn":{"ordinal":0,"started_ms":1000,"ended_ms":2000,"marker_ms":2000,)"
         R"("end_reason":"done","model_ms":600,"tool_ms":300,"interaction_ms":100,"other_ms":100,)"
         R"("step_count":2,"steps_with_usage":1,"tool_call_count":1,"tool_fail_count":0,)"
         R"("model_error_count":0,"usage":{"input_tokens":100.0,"output_tokens":20.0,"cached_tokens":null,)"
         R"("reasoning_tokens":null,"cost":0.5,"cost_unit":"credit"},"context":{"total_tokens":4000.0,)"
         R"("system_prompt_tokens":1000.0,"conversation_tokens":null,"tools_tokens":null,"mcp_tokens":null,)"
         R"("skills_tokens":null},"tool_stats":{"Read":{"calls":1,"failures":0,"ms":300.0}},)"
         R"("model_stats":{"glm-5":{"steps":1,"ms":600.0,"input_tokens":100.0,"output_tokens":20.0,)"
         R"("cost":0.5}},"steps":[],"reported_ms":1000,"duration_source":"reported","split":"inferred"}},)"
         R"({"id":3,"session_rowid":1,"session_id":"a","session_kind":"main","session_title":"Alpha",)"
         R"("benchmark_label":"bench-x","agent":"workbuddy","workspace_hash":"ws1","source_mtime_ms":9000,)"
         R"("turn":{"ordinal":2,"started_ms":4000,"ended_ms":5000,"marker_ms":null,"end_reason":"done",)"
         R"("model_ms":1000,"tool_ms":0,"interaction_ms":0,"other_ms":0,"step_count":1,"steps_with_usage":0,)"
         R"("tool_call_count":0,"tool_fail_count":0,"model_error_count":0,"usage":{"input_tokens":null,)"
         R"("output_tokens":null,"cached_tokens":5.0,"reasoning_tokens":null,"cost":null,"cost_unit":null},)"
         R"("tool_stats":{},"model_stats":{"glm-5":{"steps":1,"ms":1000.0,"input_tokens":0.0,)"
         R"("output_tokens":0.0,"cost":0.0}},"steps":[],"duration_source":"estimated",)"
         R"("split":"inferred"}}]})"},
        {"task", R"({"sessionRowid":99})", "null"},
        // c started inside b's only turn, which kept no steps: the link names the turn, not a call.
        {"subagents", R"({"sessionRowid":3})",
         R"({"parent":{"session_rowid":2,"session_id":"b","started_ms":6000,"ended_ms":6500,"turn_count":1,)"
         R"("active_ms":500,"turn_id":4,"turn_ordinal":0,"step_seq":null},"subagents":[]})"},
        {"subagents", R"({"sessionRowid":2})",
         R"({"parent":null,"subagents":[{"session_rowid":3,"session_id":"c","started_ms":6100,"ended_ms":6300,)"
         R"("turn_count":1,"active_ms":200,"turn_id":4,"turn_ordinal":0,"step_seq":null}]})"},
        {"subagents", R"({"sessionRowid":1})", R"({"parent":null,"subagents":[]})"},
        {"subagents", R"({"sessionRowid":99})", "null"},
        // Newest start first across kinds; absent title, group and label keys are left out.
        {"turns", R"({"filter":{"kinds":["main","subagent"]},"limit":10})",
         R"([{"id":5,"session_rowid":3,"session_id":"c","session_kind":"subagent","agent":"workbuddy",)"
         R"("workspace_hash":null,"source_mtime_ms":8500,"turn":{"ordinal":0,"started_ms":6100,)"
         R"("ended_ms":6300,"marker_ms":null,"end_reason":"error","model_ms":200,"tool_ms":0,)"
         R"("interaction_ms":0,"other_ms":0,"step_count":1,"steps_with_usage":0,"tool_call_count":0,)"
         R"("tool_fail_count":0,"model_error_count":1,"usage":{"input_tokens":null,"output_tokens":null,)"
         R"("cached_tokens":null,"reasoning_tokens":null,"cost":null,"cost_unit":null},"tool_stats":{},)"
         R"("model_stats":{},"steps":[],"duration_source":"inferred","split":"inferred"}},{"id":4,)"
         R"("session_rowid":2,"session_id":"b","session_kind":"main","session_group":"G",)"
         R"("agent":"workbuddy","workspace_hash":null,"source_mtime_ms":8000,"turn":{"ordinal":0,)"
         R"("started_ms":6000,"ended_ms":6500,"marker_ms":null,"model_ms":100,"tool_ms":400,)"
         R"("interaction_ms":0,"other_ms":0,"step_count":2,"steps_with_usage":0,"tool_call_count":2,)"
         R"("tool_fail_count":1,"model_error_count":0,"usage":{"input_tokens":null,"output_tokens":null,)"
         R"("cached_tokens":null,"reasoning_tokens":null,"cost":0.25,"cost_unit":null},)"
         R"("tool_stats":{"Bash":{"calls":2,"failures":1,"ms":400.0}},"model_stats":{},"steps":[],)"
         R"("duration_source":"reported","split":"missing"}},{"id":3,"session_rowid":1,"session_id":"a",)"
         R"("session_kind":"main","session_title":"Alpha","benchmark_label":"bench-x","agent":"workbuddy",)"
         R"("workspace_hash":"ws1","source_mtime_ms":9000,"turn":{"ordinal":2,"started_ms":4000,)"
         R"("ended_ms":5000,"marker_ms":null,"end_reason":"done","model_ms":1000,"tool_ms":0,)"
         R"("interaction_ms":0,"other_ms":0,"step_count":1,"steps_with_usage":0,"tool_call_count":0,)"
         R"("tool_fail_count":0,"model_error_count":0,"usage":{"input_tokens":null,"output_tokens":null,)"
         R"("cached_tokens":5.0,"reasoning_tokens":null,"cost":null,"cost_unit":null},"tool_stats":{},)"
         R"("model_stats":{"glm-5":{"steps":1,"ms":1000.0,"input_tokens":0.0,"output_tokens":0.0,)"
         R"("cost":0.0}},"steps":[],"duration_source":"estimated","split":"inferred"}},{"id":1,)"
         R"("session_rowid":1,"session_id":"a","session_kind":"main","session_title":"Alpha",)"
         R"("agent":"workbuddy","workspace_hash":"ws1","source_mtime_ms":9000,"turn":{"ordinal":0,)"
         R"("started_ms":1000,"ended_ms":2000,"marker_ms":2000,"end_reason":"done","model_ms":600,)"
         R"("tool_ms":300,"interaction_ms":100,"other_ms":100,"step_count":2,"steps_with_usage":1,)"
         R"("tool_call_count":1,"tool_fail_count":0,"model_error_count":0,"usage":{"input_tokens":100.0,)"
         R"("output_tokens":20.0,"cached_tokens":null,"reasoning_tokens":null,"cost":0.5,)"
         R"("cost_unit":"credit"},"context":{"total_tokens":4000.0,"system_prompt_tokens":1000.0,)"
         R"("conversation_tokens":null,"tools_tokens":null,"mcp_tokens":null,"skills_tokens":null},)"
         R"("tool_stats":{"Read":{"calls":1,"failures":0,"ms":300.0}},"model_stats":{"glm-5":{"steps":1,)"
         R"("ms":600.0,"input_tokens":100.0,"output_tokens":20.0,"cost":0.5}},"steps":[],"reported_ms":1000,)"
         R"("duration_source":"reported","split":"inferred"}}])"},
        {"turns", R"({"filter":{"since_ms":3000,"until_ms":6000},"limit":-5})", "[]"},
        {"count", R"({"filter":{}})", "4"},
        {"count", R"({"filter":[[],null,["subagent"],null,null]})", "1"},
        // Every turn of the fixture starts on the first day of 1970; the sums are the overview's.
        {"trend", R"({"filter":{}})",
         R"({"step":"day","placement":"start","points":[{"start_ms":0,"label":"1970-01-01","turns":4,)"
         R"("active_ms":2500,"split_ms":2000,"model_ms":1700,"tool_ms":700,"interaction_ms":100,"other_ms":100,)"
         R"("tool_failures":1,"p50_turn_ms":1000}]})"},
        {"trend", R"({"filter":{"kinds":["main","subagent"]},"step":"hour"})",
         R"({"step":"hour","placement":"start","points":[{"start_ms":0,"label":"1970-01-01 00:00","turns":5,)"
         R"("active_ms":2700,"split_ms":2200,"model_ms":1900,"tool_ms":700,"interaction_ms":100,"other_ms":100,)"
         R"("tool_failures":1,"p50_turn_ms":500}]})"},
        {"trend", R"({"filter":{"agents":["qwenwork"]}})", R"({"step":"day","placement":"start","points":[]})"},
        {"trend", R"({"filter":{"since_ms":0},"step":"hour"})", "error: 时间范围太长，按小时画不下；请按天查看"},
        // a's workspace, b's group, and c (a subagent of b without a group of its own in this fixture).
        {"projects", R"({"filter":{"kinds":["main","subagent"]}})",
         R"([{"group":null,"workspace_hash":"ws1","tasks":1,"turns":3,"active_ms":2000,"split_ms":2000,)"
         R"("model_ms":1600,"tool_ms":300,"interaction_ms":100,"other_ms":100,"tool_failures":0,"model_errors":0,)"
         R"("cost_by_unit":{"credit":0.5}},{"group":"G","workspace_hash":null,"tasks":1,"turns":1,"active_ms":500,)"
         R"("split_ms":0,"model_ms":100,"tool_ms":400,"interaction_ms":0,"other_ms":0,"tool_failures":1,)"
         R"("model_errors":0,"cost_by_unit":{"unknown":0.25}},{"group":null,"workspace_hash":null,"tasks":1,)"
         R"("turns":1,"active_ms":200,"split_ms":200,"model_ms":200,"tool_ms":0,"interaction_ms":0,"other_ms":0,)"
         R"("tool_failures":0,"model_errors":1,"cost_by_unit":{}}])"},
        {"projects", R"({"filter":{"since_ms":999999}})", "[]"},
        // The searches' own figures; their rows are the tasks' and turns' forms above.
        {"find_tasks", R"({"filter":{},"query":"nowhere","limit":5})", R"({"total":0,"groups":[],"rows":[]})"},
        {"find_tasks", R"({"filter":{},"group":"G","sort":"active","descending":false,"limit":0})",
         R"({"total":1,"groups":[{"group":"G","count":1},{"group":null,"count":1}],"rows":[]})"},
        {"find_tasks", R"({"filter":{},"group":null,"workspace_hash":"ws1","limit":0})",
         R"({"total":1,"groups":[{"group":"G","count":1},{"group":null,"count":1}],"rows":[]})"},
        {"find_turns", R"({"filter":{},"tool":"Read","limit":0})", R"({"total":1,"rows":[]})"},
        // The ungrouped of any workspace, and of none known.
        {"find_turns", R"({"filter":{"kinds":["main","subagent"]},"project":{"group":null},"limit":0})",
         R"({"total":3,"rows":[]})"},
        {"find_turns",
         R"({"filter":{"kinds":["main","subagent"]},"project":{"group":null,"workspace_hash":null},"limit":0})",
         R"({"total":1,"rows":[]})"},
        {"find_turns", R"({"filter":{},"failed":true,"project":{"group":"G"},"sort":"duration","limit":0,"offset":3})",
         R"({"total":1,"rows":[]})"},
        // c's model error; three tasks are too few for a median.
        {"task_alerts", R"({"filter":{"kinds":["main","subagent"]}})",
         R"({"median_turn_ms":null,"tasks":[{"session_rowid":3,"group":null,)"
         R"("alerts":[{"rule":"model-errors","severity":"notice"}]}]})"},
        // Asked for, each task also says when it was last active.
        {"task_alerts", R"({"filter":{"kinds":["main","subagent"]},"with_last_active":true})",
         R"({"median_turn_ms":null,"tasks":[{"session_rowid":3,"group":null,)"
         R"("alerts":[{"rule":"model-errors","severity":"notice"}],"last_active_ms":6300}]})"},
        {"task_alerts", R"({"filter":{"since_ms":999999}})", R"({"median_turn_ms":null,"tasks":[]})"},
        // b has no end, so only a spans the calendar; the empty turn is counted; two step latencies.
        {"overview", R"({"filter":{}})",
         R"({"sessions":2,"turns":4,"turns_with_end_marker":1,"turns_with_reported_duration":2,)"
         R"("turns_with_estimated_duration":1,"turns_without_split":2,"calendar_ms":4000,"active_ms":2500,)"
         R"("split_ms":2000,"idle_ms":1500,"model_ms":1700,"tool_ms":700,"interaction_ms":100,)"
         R"("other_ms":100,"steps":5,"steps_with_usage":1,"tool_calls":3,"tool_failures":1,"model_errors":0,)"
         R"("input_tokens":100.0,"cached_tokens":5.0,"output_tokens":20.0,"reasoning_tokens":null,)"
         R"("cost_by_unit":{"credit":0.5,"unknown":0.25},"session_cost_by_unit":{"credit":3.5},)"
         R"("sessions_with_cost":1,"session_context_tokens":8000.0,"turn_duration_ms":{"count":4,"min":0,)"
         R"("p50":1000,"p90":1000,"max":1000},"step_latency_ms":{"count":2,"min":600,"p50":1000,"p90":1000,)"
         R"("max":1000},"by_tool":[{"tool":"Bash","calls":2,"failures":1,"ms":400.0},{"tool":"Read",)"
         R"("calls":1,"failures":0,"ms":300.0}],"by_model":[{"model":"glm-5","steps":2,"ms":1600.0,)"
         R"("input_tokens":100.0,"output_tokens":20.0,"cost":0.5}],"end_reasons":{"done":2},)"
         R"("warnings":{"unknown_event_types":{"x":2},"skipped_lines":1,"events_without_timestamp":0,)"
         R"("orphan_tool_results":0,"orphan_model_events":0,"out_of_order_events":0,)"
         R"("duplicate_usage_records":0,"inconsistent_reported_durations":0},)"
         R"("sources":{"active_time":"inferred","calendar_span":"inferred","cost":"reported",)"
         R"("interaction_time":"inferred","model_time":"inferred","session_cost":"reported",)"
         R"("step_latency":"inferred","tokens":"reported","tool_time":"inferred",)"
         R"("turn_duration":"inferred"}})"},
        // The window drops a's first turns but not a's span; no input or output tokens: "missing".
        {"overview", R"({"filter":{"since_ms":3500,"kinds":["main","subagent"]}})",
         R"({"sessions":3,"turns":3,"turns_with_end_marker":0,"turns_with_reported_duration":1,)"
         R"("turns_with_estimated_duration":1,"turns_without_split":1,"calendar_ms":4000,"active_ms":1700,)"
         R"("split_ms":1200,"idle_ms":2300,"model_ms":1300,"tool_ms":400,"interaction_ms":0,"other_ms":0,)"
         R"("steps":4,"steps_with_usage":0,"tool_calls":2,"tool_failures":1,"model_errors":1,)"
         R"("input_tokens":null,"cached_tokens":5.0,"output_tokens":null,"reasoning_tokens":null,)"
         R"("cost_by_unit":{"unknown":0.25},"session_cost_by_unit":{"credit":3.5},"sessions_with_cost":1,)"
         R"("session_context_tokens":8000.0,"turn_duration_ms":{"count":3,"min":200,"p50":500,"p90":500,)"
         R"("max":1000},"step_latency_ms":{"count":2,"min":200,"p50":1000,"p90":1000,"max":1000},)"
         R"("by_tool":[{"tool":"Bash","calls":2,"failures":1,"ms":400.0}],"by_model":[{"model":"glm-5",)"
         R"("steps":1,"ms":1000.0,"input_tokens":0.0,"output_tokens":0.0,"cost":0.0}],)"
         R"("end_reasons":{"done":1,"error":1},"warnings":{"unknown_event_types":{"x":2},"skipped_lines":1,)"
         R"("events_without_timestamp":0,"orphan_tool_results":0,"orphan_model_events":0,)"
         R"("out_of_order_events":0,"duplicate_usage_records":0,"inconsistent_reported_durations":0},)"
         R"("sources":{"active_time":"inferred","calendar_span":"inferred","cost":"reported",)"
         R"("interaction_time":"inferred","model_time":"inferred","session_cost":"reported",)"
         R"("step_latency":"inferred","tokens":"missing","tool_time":"inferred",)"
         R"("turn_duration":"inferred"}})"},
        // Steps in order, session cost and context.
        {"turn", R"({"id":1})",
         R"({"id":1,"session_rowid":1,"session_id":"a","session_kind":"main","session_title":"Alpha",)"
         R"("agent":"workbuddy","workspace_hash":"ws1","source_mtime_ms":9000,"turn":{"ordinal":0,)"
         R"("started_ms":1000,"ended_ms":2000,"marker_ms":2000,"end_reason":"done","model_ms":600,)"
         R"("tool_ms":300,"interaction_ms":100,"other_ms":100,"step_count":2,"steps_with_usage":1,)"
         R"("tool_call_count":1,"tool_fail_count":0,"model_error_count":0,"usage":{"input_tokens":100.0,)"
         R"("output_tokens":20.0,"cached_tokens":null,"reasoning_tokens":null,"cost":0.5,)"
         R"("cost_unit":"credit"},"context":{"total_tokens":4000.0,"system_prompt_tokens":1000.0,)"
         R"("conversation_tokens":null,"tools_tokens":null,"mcp_tokens":null,"skills_tokens":null},)"
         R"("tool_stats":{"Read":{"calls":1,"failures":0,"ms":300.0}},"model_stats":{"glm-5":{"steps":1,)"
         R"("ms":600.0,"input_tokens":100.0,"output_tokens":20.0,"cost":0.5}},"steps":[{"seq":0,)"
         R"("at_ms":1600,"kind":"model_output","bucket":"model","duration_ms":600,"model":"glm-5",)"
         R"("step_index":1,"is_step_start":true,"usage":{"input_tokens":100.0,"output_tokens":20.0,)"
         R"("cached_tokens":null,"reasoning_tokens":null,"cost":0.5,"cost_unit":"credit"},)"
         R"("has_error":false},{"seq":1,"at_ms":1900,"kind":"tool_result","bucket":"tool","duration_ms":300,)"
         R"("tool":"Read","status":"completed","step_index":1,"is_step_start":false,"has_error":false}],)"
         R"("reported_ms":1000,"duration_source":"reported","split":"inferred"},"session_cost":["credit",)"
         R"(3.5],"session_context_tokens":8000.0})"},
        {"turn", R"({"id":2})",
         R"({"id":2,"session_rowid":1,"session_id":"a","session_kind":"main","session_title":"Alpha",)"
         R"("agent":"workbuddy","workspace_hash":"ws1","source_mtime_ms":9000,"turn":{"ordinal":1,)"
         R"("started_ms":3000,"ended_ms":3000,"marker_ms":null,"model_ms":0,"tool_ms":0,"interaction_ms":0,)"
         R"("other_ms":0,"step_count":0,"steps_with_usage":0,"tool_call_count":0,"tool_fail_count":0,)"
         R"("model_error_count":0,"usage":{"input_tokens":null,"output_tokens":null,"cached_tokens":null,)"
         R"("reasoning_tokens":null,"cost":null,"cost_unit":null},"tool_stats":{},"model_stats":{},)"
         R"("steps":[],"duration_source":"inferred","split":"missing"},"session_cost":["credit",3.5],)"
         R"("session_context_tokens":8000.0})"},
        {"turn", R"({"id":-1})", "null"},
        // Reports arrive as one JSON text; the sources come from the overview above.
        {"export_overview", R"({"filter":{},"format":"csv"})",
         "\"\xEF\xBB\xBF分区,名称,数值1,数值2,数值3,数值4,来源\\n汇总,会话数,2,,,,\\n汇总,轮次数,4,,,,\\n"
         "汇总,活跃时间(ms),2500,,,,推定\\n汇总,模型时间(ms),1700,,,,推定\\n汇总,工具时间(ms),700,,,,推定\\n"
         "汇总,等待用户(ms),100,,,,推定\\n汇总,工具调用/失败/模型报错,3,1,0,,推定\\n"
         "工具,Bash,2,1,400.0,,推定\\n工具,Read,1,0,300.0,,推定\\n模型,glm-5,2,1600.0,20,0.50,推定\\n\""},
        {"export_turn", R"({"id":1,"format":"csv"})",
         "\"\xEF\xBB\xBF序号,相对时间(ms),事件,归属,间隔(ms),工具,状态,模型,步骤,输入Token,输出Token,费用,报错\\n"
         "0,600,model_output,model,600,,,glm-5,1,100,20,0.50,0\\n"
         "1,900,tool_result,tool,300,Read,completed,,1,,,,0\\n\""},
        {"export_turn", R"({"id":99,"format":"markdown"})", "error: 没有编号为 99 的轮次"},
    };
    // Each answer is also a sample of the command's result that the interface's types must describe.
    std::string samples =
        "// Written from the native side's answers by tests/app/metrics_commands_test.cpp; do not edit.\n"
        "// The interface's result types must describe each: the type check fails where they do not.\n"
        "import type { CommandResult } from \"./commands\";\n";
    int sample = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        EXPECT_EQ(call(c.command, c.args), c.expected);
        if (std::string_view(c.expected).starts_with("error: ")) continue;
        samples += "\n// " + std::string(c.command) + " " + c.args + "\nexport const sample" +
                   std::to_string(++sample) + " = " + Json::parse(c.expected).dump(2) + " satisfies CommandResult<\"" +
                   c.command + "\">;\n";
    }
    testing::expect_ui_file(testing::ui_bridge_file("resultSamples.ts"), samples);
}

TEST_F(MetricsCommands, ArgumentErrorsComeBeforeAnyWork) {
    struct Case {
        const char* command;
        const char* args;
        const char* expected;
    };
    const Case errors[] = {
        {"tasks", R"({"filter":{}})", "error: 命令 tasks 的参数 limit 缺失"},
        {"tasks", R"({"limit":3})", "error: 命令 tasks 的参数 filter 缺失"},
        {"turns", R"({"filter":{},"limit":2.5})", "error: 命令 turns 的参数 limit 应为整数"},
        {"count", R"({"filter":{"agents":["claude"]}})",
         "error: 命令 count 的参数 filter 中 agents 不是已知的来源：claude"},
        {"count", R"({"filter":{"recent":1,"recent":2}})", "error: 命令 count 的参数 recent 重复出现"},
        {"trend", R"({"filter":{},"step":"week"})", R"(error: 命令 trend 的参数 step 应为 "day" 或 "hour")"},
        {"projects", R"({})", "error: 命令 projects 的参数 filter 缺失"},
        {"task_alerts", R"({"filter":3})", "error: 命令 task_alerts 的参数 filter 应为对象或数组"},
        {"find_tasks", R"({"filter":{},"limit":5,"sort":"size"})",
         "error: 命令 find_tasks 的参数 sort 应为 last_active、name、turns、active、tool_calls、tool_failures、"
         "model_errors、input_tokens、cost、accounted 之一：size"},
        {"find_tasks", R"({"filter":{},"limit":5,"descending":"yes"})",
         "error: 命令 find_tasks 的参数 descending 应为布尔值"},
        {"find_turns", R"({"filter":{},"limit":5,"project":"docs"})", "error: 命令 find_turns 的参数 project 应为对象"},
        {"find_turns", R"({"filter":{}})", "error: 命令 find_turns 的参数 limit 缺失"},
        {"find_tasks", R"({"filter":{},"limit":5,"query":"a b c d e f g h i j k l m n o p q"})",
         "error: 命令 find_tasks 的参数 query 搜索最多 16 个词"},
        // A page is at most 500 rows.
        {"find_turns", R"({"filter":{},"limit":1e12})",
         "error: 命令 find_turns 的参数 limit 不能大于 500（一页最多 500 行）"},
        {"find_tasks", R"({"filter":{},"limit":501})",
         "error: 命令 find_tasks 的参数 limit 不能大于 500（一页最多 500 行）"},
        {"turns", R"({"filter":{},"limit":18446744073709551615})",
         "error: 命令 turns 的参数 limit 超出范围（一页最多 500 行）"},
        {"overview", R"({"filter":{"kinds":["main","child"]}})",
         "error: 命令 overview 的参数 filter 中 kinds 不是已知的会话类型：child"},
        {"overview", R"({"filter":null})", "error: 命令 overview 的参数 filter 应为对象或数组"},
        {"task", R"({"session_rowid":1})", "error: 命令 task 的参数 sessionRowid 缺失"},
        {"turn", R"({"id":"1"})", "error: 命令 turn 的参数 id 应为整数"},
        {"export_overview", R"({"filter":{}})", "error: 命令 export_overview 的参数 format 缺失"},
        {"export_overview", R"({"filter":{},"format":"CSV"})",
         "error: 命令 export_overview 的参数 format 应为 markdown 或 csv：CSV"},
        {"export_overview", R"({"format":"csv"})", "error: 命令 export_overview 的参数 filter 缺失"},
        {"export_turn", R"({"id":1,"format":"pdf"})",
         "error: 命令 export_turn 的参数 format 应为 markdown 或 csv：pdf"},
        {"export_turn", R"({"id":1,"format":null})", "error: 命令 export_turn 的参数 format 应为文本"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        EXPECT_EQ(call(c.command, c.args), c.expected);
    }
}

// Times a store may hold from an older scan, and windows a caller may ask for, near the 64-bit limits: every
// read answers (the sanitizers of the test build catch any overflow) and none fails with an overflow.
TEST_F(MetricsCommands, TimesAtTheLimitsNeverOverflow) {
    ASSERT_TRUE(state.with_store([](Db& db) {
        return db.exec("UPDATE turns SET started_ms = -4700000000000000000, ended_ms = 4700000000000000000 "
                       "WHERE ordinal = 0; UPDATE sessions SET started_ms = -9223370500000000000, ended_ms = NULL;");
    }));
    const std::string filters[] = {R"({})", R"({"since_ms":-9223372036854775807})",
                                   R"({"since_ms":9223372036854775807})",
                                   R"({"since_ms":-9223372036854775808,"until_ms":-9223372036854775808})",
                                   R"({"until_ms":9223372036854775807,"kinds":["main","subagent"]})"};
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter);
        const std::string with_filter = R"({"filter":)" + filter;
        for (const auto& [name, args] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"overview", with_filter + "}"},
                 {"trend", with_filter + "}"},
                 {"trend", with_filter + R"(,"step":"hour"})"},
                 {"projects", with_filter + "}"},
                 {"tasks", with_filter + R"(,"limit":10})"},
                 {"turns", with_filter + R"(,"limit":10})"},
                 {"find_tasks", with_filter + R"(,"limit":10,"sort":"active"})"},
                 {"find_turns", with_filter + R"(,"limit":10,"sort":"duration"})"},
                 {"task_alerts", with_filter + "}"},
                 {"export_overview", with_filter + R"(,"format":"csv"})"},
                 {"subagents", R"({"sessionRowid":2})"},
                 {"task", R"({"sessionRowid":1})"}}) {
            SCOPED_TRACE(name);
            const auto answer = call(name, args);
            EXPECT_EQ(answer.find("overflow"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("bad_alloc"), std::string::npos) << answer;
        }
    }
}

TEST(MetricsCommandsWithoutStore, FailWithTheOpeningText) {
    AppState state(std::unexpected(Error::text("本地数据库打不开（/x）：database error: file is not a database")));
    NullSink sink;
    Context context{state, sink, {}};
    for (auto [name, args] : {std::pair{"tasks", R"({"filter":{},"limit":1})"},
                              {"task", R"({"sessionRowid":1})"},
                              {"turns", R"({"filter":{},"limit":1})"},
                              {"count", R"({"filter":{}})"},
                              {"overview", R"({"filter":{}})"},
                              {"turn", R"({"id":1})"},
                              {"export_overview", R"({"filter":{},"format":"markdown"})"},
                              {"export_turn", R"({"id":1,"format":"csv"})"}}) {
        SCOPED_TRACE(name);
        auto result = dispatch_text(name, args, context);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "本地数据库打不开（/x）：database error: file is not a database");
    }
    // A bad format is refused before the store is asked for.
    for (auto [name, args] : {std::pair{"export_overview", R"({"filter":{},"format":"html"})"},
                              {"export_turn", R"({"id":1,"format":"html"})"}}) {
        SCOPED_TRACE(name);
        auto result = dispatch_text(name, args, context);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::argument);
    }
}

} // namespace
} // namespace runtally::commands
