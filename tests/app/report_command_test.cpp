#include "cli/report_command.hpp"

#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace runtally::cli {
namespace {

constexpr std::int64_t kNow = 1'765'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

TEST(ReportCommand, AsksWhatTheExportsAskFor) {
    struct Case {
        const char* name;
        ReportArgs args;
        ReportRequest request;
    };
    const Case cases[] = {
        {"the defaults: a week, Markdown",
         {},
         {"export_overview", Json{{"filter", {{"since_ms", kNow - 7 * kDayMs}}}, {"format", "markdown"}}}},
        {"everything, two sources with their subagents, CSV",
         {.since = "all", .agents = {"qwenwork", "workbuddy"}, .subagents = true, .format = "csv"},
         {"export_overview", Json{{"filter", {{"agents", {"qwenwork", "workbuddy"}}, {"kinds", {"main", "subagent"}}}},
                                  {"format", "csv"}}}},
        {"JSON is the overview itself",
         {.since = "24h", .format = "json"},
         {"overview", Json{{"filter", {{"since_ms", kNow - kDayMs}}}}}},
        {"a turn", {.turn = 42}, {"export_turn", Json{{"id", 42}, {"format", "markdown"}}}},
        {"a turn as JSON", {.format = "json", .turn = 42}, {"turn", Json{{"id", 42}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = report_request(c.args, kNow);
        ASSERT_TRUE(request) << request.error().message;
        EXPECT_EQ(*request, c.request);
    }
}

TEST(ReportCommand, RefusesWhatItCannotReport) {
    struct Case {
        ReportArgs args;
        const char* message;
    };
    const Case cases[] = {
        {{.since = "1w"}, "--since 应为 24h、7d、30d 或 all：1w"},
        {{.format = "html"}, "--format 应为 md、csv 或 json：html"},
        {{.agents = {"claude"}}, "未知的来源：claude"},
    };
    for (const auto& c : cases) {
        auto request = report_request(c.args, kNow);
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().message, c.message);
    }
}

class NullSink : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

TEST(ReportCommand, PrintsTheExportsTexts) {
    testing::TempHome home;
    const auto projects = home.path() / ".workbuddy/projects/p";
    std::filesystem::create_directories(projects);
    std::filesystem::copy_file(std::filesystem::path(RUNTALLY_FIXTURES) / "workbuddy/worked_turn.jsonl",
                               projects / "a.jsonl");
    AppState state(open_store());
    NullSink sink;
    commands::Context context{state, sink, {}};
    ASSERT_TRUE(commands::dispatch_text("scan", R"({"force":true})", context));
    const auto turns = commands::dispatch_text("turns", R"({"filter":{},"limit":1})", context).value();
    ASSERT_EQ(turns.size(), 1u);
    const std::int64_t turn = turns.at(0).at("id").get<std::int64_t>();

    const auto exported = [&](std::string_view command, const std::string& args) {
        return commands::dispatch_text(command, args, context).value().get<std::string>();
    };
    EXPECT_EQ(report_text({.since = "all"}, context, kNow).value(),
              exported("export_overview", R"({"filter":{},"format":"markdown"})"));
    EXPECT_EQ(report_text({.since = "all", .format = "csv"}, context, kNow).value(),
              exported("export_overview", R"({"filter":{},"format":"csv"})"));
    EXPECT_EQ(report_text({.turn = turn}, context, kNow).value(),
              exported("export_turn", R"({"id":)" + std::to_string(turn) + R"(,"format":"markdown"})"));
    EXPECT_EQ(report_text({.since = "all", .format = "json"}, context, kNow).value(),
              dump_text(commands::dispatch_text("overview", R"({"filter":{}})", context).value()) + "\n");

    EXPECT_EQ(report_text({.turn = 999'999}, context, kNow).error().message, "没有编号为 999999 的轮次");
    EXPECT_EQ(report_text({.format = "json", .turn = 999'999}, context, kNow).error().message,
              "没有编号为 999999 的轮次");
}

TEST(ReportCommand, ReadsOnlyAndRefusesIdsPastTheLargest) {
    testing::TempHome home;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_report({}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kNothingScanned) + "\n");
    // Nothing was created, not even the store's folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));

    EXPECT_EQ(turn_id("42"), 42);
    EXPECT_EQ(turn_id("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"9223372036854775808", "-9223372036854775809", "4x", "", " 4", "1e3"}) {
        EXPECT_EQ(turn_id(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace runtally::cli
