// The four report shapes are compared byte for byte with golden files; rules that change one line or one cell
// are tables of cases. Local times are written in a fixed zone (UTC+8, no daylight saving).

#include "metrics/reports.hpp"

#include "support/time_zone.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace runtally {
namespace {

using ::testing::Contains;
using ::testing::Not;

const std::filesystem::path kGoldenDir = std::filesystem::path(RUNTALLY_FIXTURES) / "reports";

std::string read_golden(const std::string& name) {
    std::ifstream in(kGoldenDir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Set RUNTALLY_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change; review the diff.
void expect_golden(const std::string& name, const std::string& actual) {
    if (std::getenv("RUNTALLY_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(kGoldenDir / name, std::ios::binary) << actual;
    }
    EXPECT_EQ(actual, read_golden(name)) << name;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

/// Local times in a zone without tzdata or daylight saving, restored afterwards.
class TurnReport : public ::testing::Test {
protected:
    testing::ScopedTimeZone zone_{"CST-8"};
};

OverviewResult full_overview() {
    OverviewResult o;
    o.sessions = 3;
    o.turns = 7;
    o.turns_without_split = 1;
    o.calendar_ms = 7'200'000;
    o.active_ms = 1'234'567;
    o.split_ms = 1'000'000;
    o.idle_ms = 5'965'433;
    o.model_ms = 600'000;
    o.tool_ms = 350'000;
    o.interaction_ms = 50'000;
    o.other_ms = 50'000;
    o.steps = 12;
    o.tool_calls = 9;
    o.tool_failures = 2;
    o.model_errors = 1;
    o.tokens = Usage{.input_tokens = 12345.6, .output_tokens = 789.4, .cached_tokens = 10};
    o.cost_by_unit = {{"credit", 1.005}, {"USD", 0.125}};
    o.session_cost_by_unit = {{"credit", 3.5}};
    o.sessions_with_cost = 2;
    o.turn_duration_ms = Distribution{.count = 7, .min = 0, .p50 = 45'000, .p90 = 600'000, .max = 4'000'000};
    o.step_latency_ms = Distribution{.count = 12, .min = 10, .p50 = 999, .p90 = 59'999, .max = 70'000};
    o.by_tool = {{"Bash", 5, 1, 300'000}, {"grep, \"fast\"", 3, 1, 50'000}, {"a|b", 1, 0, 0}};
    o.by_model = {{"glm-5", 10, 500'000, 1000, 790, 1.005}, {"one-step", 1, 1500, 0, 30, 0}, {"idle", 1, 0, 0, 0, 0}};
    // step_latency is left out: its label must fall back to "缺失".
    o.sources = {{"active_time", Provenance::inferred},   {"calendar_span", Provenance::inferred},
                 {"cost", Provenance::reported},          {"interaction_time", Provenance::inferred},
                 {"model_time", Provenance::inferred},    {"session_cost", Provenance::reported},
                 {"tokens", Provenance::reported},        {"tool_time", Provenance::estimated},
                 {"turn_duration", Provenance::estimated}};
    return o;
}

/// One turn, no tokens, no costs, no split, no span, no tool or model table, no sources.
OverviewResult bare_overview() {
    OverviewResult o;
    o.sessions = 1;
    o.turns = 1;
    o.turns_without_split = 1;
    return o;
}

StepRecord step(std::int64_t seq, std::int64_t at_ms, StepKind kind, Bucket bucket, std::int64_t duration_ms) {
    return StepRecord{.seq = seq, .at_ms = at_ms, .kind = kind, .bucket = bucket, .duration_ms = duration_ms};
}

constexpr std::int64_t kStart = 1'700'000'000'000; // 2023-11-15 06:13:20 at UTC+8

TurnDetail full_turn() {
    TurnDetail d;
    d.row.id = 7;
    d.row.session_id = "s-1";
    d.row.session_kind = SessionKind::subagent;
    d.row.session_title = "修复登录";
    d.row.agent = Agent::qwenwork;
    TurnRecord& t = d.row.turn;
    t.ordinal = 2;
    t.started_ms = kStart;
    t.ended_ms = kStart + 95'000;
    t.end_reason = "done";
    t.model_ms = 60'000;
    t.tool_ms = 30'000;
    t.interaction_ms = 5'000;
    t.other_ms = 5'000;
    t.step_count = 2;
    t.tool_call_count = 2;
    t.tool_fail_count = 1;
    t.usage =
        Usage{.input_tokens = 1200, .output_tokens = 300.5, .cached_tokens = 800, .cost = 0.125, .cost_unit = "USD"};
    t.duration_source = Provenance::reported;
    t.split = Provenance::inferred;
    // Out of name order on purpose: the table sorts by name.
    t.tool_stats = {{"Read", 1, 0, 5'000}, {"Bash, \"x\"", 1, 1, 20'000}};
    t.steps = {step(0, kStart + 1'000, StepKind::model_output, Bucket::model, 60'000),
               step(1, kStart + 61'000, StepKind::tool_result, Bucket::tool, 20'000),
               step(2, kStart + 81'000, StepKind::tool_result, Bucket::interaction, 5'000),
               step(3, kStart + 90'000, StepKind::turn_end, Bucket::other, 5'000)};
    t.steps[0].model = "glm-5";
    t.steps[0].step_index = 1;
    t.steps[0].usage = Usage{.input_tokens = 1200, .output_tokens = 300.5, .cost = 0.125, .cost_unit = "USD"};
    t.steps[1].tool = "Bash, \"x\"";
    t.steps[1].status = "failed";
    t.steps[1].step_index = 1;
    t.steps[1].has_error = true;
    t.steps[2].tool = "Read";
    t.steps[2].status = "completed";
    t.steps[2].model = "glm-5";
    d.session_context_tokens = 64'000;
    return d;
}

/// A turn of 0 ms without steps, end marker or tokens, in a session that has a cost.
TurnDetail empty_turn() {
    TurnDetail d;
    d.row.id = 8;
    d.row.session_id = "s,2";
    d.row.turn.started_ms = kStart;
    d.row.turn.ended_ms = kStart;
    d.session_cost = std::pair<std::string, double>{"credit", 3.5};
    return d;
}

TEST(ExportFormatText, OnlyTheTwoNames) {
    EXPECT_EQ(from_text<ExportFormat>("markdown"), ExportFormat::markdown);
    EXPECT_EQ(from_text<ExportFormat>("csv"), ExportFormat::csv);
    for (const char* bad : {"", "Markdown", "md", "CSV", "pdf"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(from_text<ExportFormat>(bad), std::nullopt);
    }
}

TEST(OverviewReport, GoldenShapes) {
    expect_golden("overview_full.md", render_overview(full_overview(), ExportFormat::markdown));
    expect_golden("overview_full.csv", render_overview(full_overview(), ExportFormat::csv));
    expect_golden("overview_bare.md", render_overview(bare_overview(), ExportFormat::markdown));
    expect_golden("overview_bare.csv", render_overview(bare_overview(), ExportFormat::csv));
}

TEST(OverviewReport, ToolRows) {
    struct Case {
        ToolStat tool;
        std::int64_t turns_without_split;
        const char* row;
    };
    const Case cases[] = {
        {{"Read", 4, 1, 2000}, 0, "| Read | 4 | 1 | 2.0 秒 | 500 毫秒 |"},
        // Zero time is a real zero when every turn was split, and unknown otherwise.
        {{"Read", 4, 0, 0}, 0, "| Read | 4 | 0 | 0 毫秒 | 0 毫秒 |"},
        {{"Read", 4, 0, 0}, 2, "| Read | 4 | 0 | — | — |"},
        {{"Read", 0, 0, 300}, 0, "| Read | 0 | 0 | 300 毫秒 | — |"},
        {{"x|y\nz", 1, 0, 10}, 0, "| x\\|y z | 1 | 0 | 10 毫秒 | 10 毫秒 |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        OverviewResult o = bare_overview();
        o.turns_without_split = c.turns_without_split;
        o.by_tool = {c.tool};
        EXPECT_THAT(lines_of(overview_markdown(o)), Contains(c.row));
    }
}

TEST(OverviewReport, ModelRows) {
    const std::pair<ModelStat, const char*> cases[] = {
        {{"m", 4, 2000, 0, 100, 0.005}, "| m | 4 | 500 毫秒 | 25 | 50.0 tok/s | 0.01 |"},
        // Fewer than two steps divide by one.
        {{"m", 0, 2000, 0, 100, 0}, "| m | 0 | 2.0 秒 | 100 | 50.0 tok/s | — |"},
        {{"m", 3, 0, 0, 0, 0}, "| m | 3 | — | — | — | — |"},
        {{"m", 2, 1000, 0, 0, 1}, "| m | 2 | 500 毫秒 | — | 0.0 tok/s | 1.00 |"},
    };
    for (const auto& [model, row] : cases) {
        SCOPED_TRACE(row);
        OverviewResult o = bare_overview();
        o.by_model = {model};
        EXPECT_THAT(lines_of(overview_markdown(o)), Contains(row));
    }
}

TEST(OverviewReport, CostRowsOnlyWithCosts) {
    OverviewResult o = bare_overview();
    o.session_cost_by_unit = {{"credit", 2}};
    o.sessions_with_cost = 1;
    const auto only_session = lines_of(overview_markdown(o));
    EXPECT_THAT(only_session, Contains("| 会话级累计费用（1 个会话） | credit 2.00 | 缺失 |"));
    EXPECT_THAT(only_session, Not(Contains(::testing::StartsWith("| 费用 |"))));

    o = bare_overview();
    o.cost_by_unit = {{"credit", 0.5}};
    const auto only_turn = lines_of(overview_markdown(o));
    EXPECT_THAT(only_turn, Contains("| 费用 | credit 0.50 | 缺失 |"));
    EXPECT_THAT(only_turn, Not(Contains(::testing::StartsWith("| 会话级累计费用"))));
}

TEST_F(TurnReport, GoldenShapes) {
    expect_golden("turn_full.md", render_turn(full_turn(), ExportFormat::markdown));
    expect_golden("turn_full.csv", render_turn(full_turn(), ExportFormat::csv));
    expect_golden("turn_empty.md", render_turn(empty_turn(), ExportFormat::markdown));
    expect_golden("turn_empty.csv", render_turn(empty_turn(), ExportFormat::csv));
}

TEST_F(TurnReport, Lines) {
    struct Case {
        const char* name;
        std::function<void(TurnDetail&)> change;
        const char* line;
    };
    const Case cases[] = {
        {"split missing", [](TurnDetail& d) { d.row.turn.split = Provenance::missing; },
         "- 时间去向：缺失（该应用或版本不记录事件级时间）"},
        {"tool time unknown without a split", [](TurnDetail& d) { d.row.turn.split = Provenance::missing; },
         "| Read | 1 | 0 | — |"},
        {"main session", [](TurnDetail& d) { d.row.session_kind = SessionKind::main; }, "# 千问办公 · 第 3 轮"},
        {"no end marker", [](TurnDetail& d) { d.row.turn.end_reason.reset(); }, "- 结束原因：没有结束标记"},
        {"turn cost without unit", [](TurnDetail& d) { d.row.turn.usage.cost_unit.reset(); }, "- 费用：0.12 "},
        // The turn's own cost wins over the session's.
        {"turn and session cost",
         [](TurnDetail& d) {
             d.session_cost = std::pair<std::string, double>{"credit", 9};
         },
         "- 费用：0.12 USD"},
        {"session cost without unit",
         [](TurnDetail& d) {
             d.row.turn.usage.cost.reset();
             d.session_cost = std::pair<std::string, double>{"", 9};
         },
         "- 所属会话累计费用：9.00 （不按轮次分）"},
        {"reasoning tokens", [](TurnDetail& d) { d.row.turn.usage.reasoning_tokens = 49.5; },
         "- Token：输入 1200（缓存 800） / 输出 300（推理 50）"},
        {"hours long", [](TurnDetail& d) { d.row.turn.ended_ms = kStart + 3'600'000; },
         "- 时间去向：模型 1.0 分（1.7%） / 工具 30.0 秒（0.8%，等待用户 5.0 秒） / 收尾 5.0 "
         "秒（来源：推定）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnDetail detail = full_turn();
        c.change(detail);
        EXPECT_THAT(lines_of(turn_markdown(detail)), Contains(c.line));
    }
}

TEST_F(TurnReport, InUtcOnlyTheLocalTimesMove) {
    const auto east = lines_of(render_turn(full_turn(), ExportFormat::markdown));
    const auto east_csv = lines_of(render_turn(empty_turn(), ExportFormat::csv));
    testing::ScopedTimeZone utc_zone("UTC0");
    auto utc = lines_of(render_turn(full_turn(), ExportFormat::markdown));
    const auto utc_csv = lines_of(render_turn(empty_turn(), ExportFormat::csv));
    ASSERT_EQ(utc.size(), east.size());
    EXPECT_EQ(utc[4], "- 开始：2023-11-14 22:13:20");
    utc[4] = east[4];
    EXPECT_EQ(utc, east);
    ASSERT_EQ(utc_csv.size(), east_csv.size());
    EXPECT_NE(utc_csv[1], east_csv[1]); // the start time column
}

TEST_F(TurnReport, WithoutCostsOrContextHasNoSuchLines) {
    TurnDetail detail = full_turn();
    detail.row.turn.usage.cost.reset();
    detail.session_context_tokens.reset();
    const auto lines = lines_of(turn_markdown(detail));
    for (const char* prefix : {"- 费用", "- 所属会话累计费用", "- 所属会话上下文快照"}) {
        SCOPED_TRACE(prefix);
        EXPECT_THAT(lines, Not(Contains(::testing::StartsWith(prefix))));
    }
}

} // namespace
} // namespace runtally
