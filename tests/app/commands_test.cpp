#include "commands/args.hpp"
#include "commands/table.hpp"
#include "support/gate_sink.hpp"

#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <future>
#include <set>

#include <gtest/gtest.h>

namespace runtally::commands {
namespace {

class NullSink : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

struct Harness {
    explicit Harness(Result<Db> store) : state(std::move(store)) {}
    Result<Json> call(std::string_view name, std::string_view args) { return dispatch_text(name, args, context); }
    AppState state;
    NullSink sink;
    Context context{state, sink, {}};
};

TEST(Commands, ExactlyTheseCommandsExist) {
    std::set<std::string_view> names;
    for (const auto& command : command_table()) EXPECT_TRUE(names.insert(command.name).second) << command.name;
    EXPECT_EQ(names, (std::set<std::string_view>{"scan",
                                                 "overview",
                                                 "export_overview",
                                                 "tasks",
                                                 "task",
                                                 "subagents",
                                                 "turns",
                                                 "turn",
                                                 "count",
                                                 "trend",
                                                 "projects",
                                                 "find_tasks",
                                                 "find_turns",
                                                 "task_alerts",
                                                 "export_turn",
                                                 "save_export",
                                                 "reveal_in_finder",
                                                 "status",
                                                 "review",
                                                 "coverage",
                                                 "settings",
                                                 "set_show_titles",
                                                 "set_benchmark",
                                                 "set_task_benchmark",
                                                 "benchmarks",
                                                 "benchmark_labels",
                                                 "clear_store",
                                                 "app_version",
                                                 "check_update",
                                                 "install_update"}));
}

TEST(Commands, AnUnopenedStoreFailsStoreCommandsOnly) {
    Harness h(
        std::unexpected(Error::text("本地数据库打不开（/x/runtally.db）：database error: file is not a database")));
    for (auto [name, args] :
         {std::pair{"status", "{}"}, {"scan", R"({"force":false})"}, {"review", R"({"agent":"qwenwork"})"}}) {
        SCOPED_TRACE(name);
        auto result = h.call(name, args);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "本地数据库打不开（/x/runtally.db）：database error: file is not a database");
    }
    EXPECT_EQ(h.call("app_version", "").value(), "0.1.0");
    EXPECT_EQ(h.call("coverage", "{}").value().size(), 3u);
}

TEST(Commands, ArgumentsAreCheckedBeforeAnyWork) {
    testing::TempHome home;
    Harness h(open_store());
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        ErrorKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"unknown command", "nope", "{}", ErrorKind::not_found, "没有这个命令：nope"},
        {"missing key", "scan", "{}", ErrorKind::argument, "命令 scan 的参数 force 缺失"},
        {"wrong type", "scan", R"({"force":"yes"})", ErrorKind::argument, "命令 scan 的参数 force 应为布尔值"},
        {"repeated key", "scan", R"({"force":true,"force":true})", ErrorKind::argument,
         "命令 scan 的参数 force 重复出现"},
        {"not an object", "scan", "[true]", ErrorKind::argument, "命令 scan 的参数必须是 JSON 对象"},
        {"not JSON", "scan", "{force}", ErrorKind::argument, "命令 scan 的参数不是有效的 JSON"},
        {"unknown agent", "review", R"({"agent":"claude"})", ErrorKind::argument,
         "命令 review 的参数 agent 不是已知的来源：claude"},
        {"snake case is not the key", "review", R"({"Agent":"workbuddy"})", ErrorKind::argument,
         "命令 review 的参数 agent 缺失"},
        {"negative offset", "tasks", R"({"filter":{},"limit":5,"offset":-1})", ErrorKind::argument,
         "命令 tasks 的参数 offset 超出范围"},
        {"fractional offset", "turns", R"({"filter":{},"limit":5,"offset":1.5})", ErrorKind::argument,
         "命令 turns 的参数 offset 应为整数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = h.call(c.command, c.args);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message, c.text);
    }
    EXPECT_FALSE(h.state.scanning.load());
    EXPECT_EQ(h.call("review", R"({"agent":"workbuddy","extra":1})").value(), nullptr);
}

TEST(Commands, IntegerArgumentsRejectFractionsAndOverflow) {
    struct Case {
        const char* json;
        bool ok;
    };
    const Case cases[] = {{"7", true},      {"-3", true},    {"7.0", true},
                          {"7.5", false},   {"1e30", false}, {"18446744073709551615", false},
                          {"\"7\"", false}, {"null", false}, {"9223372036854775807", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto args = Json::parse(std::string(R"({"id":)") + c.json + "}");
        EXPECT_EQ(ArgReader("turn", args).integer("id").has_value(), c.ok);
    }
    EXPECT_FALSE(ArgReader("tasks", Json::parse(R"({"limit":-1})")).integer("limit", 0).has_value());
}

TEST(Commands, StatusAndReviewRunOnTheStore) {
    testing::TempHome home;
    Harness h(open_store());
    auto status = h.call("status", "");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)[0]["agent"], "workbuddy");
    EXPECT_EQ((*status)[0]["sources"], 0);
    auto scan = h.call("scan", R"({"force":true})");
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ((*scan)["agents"][0]["root_found"], false);
}

TEST(Commands, ScanReadsEveryApplicationAQwenWorkOnlyHomeIncluded) {
    testing::TempHome home;
    const auto projects = home.path() / ".qwenworkcn/projects/demo";
    std::filesystem::create_directories(projects);
    std::filesystem::copy_file(std::filesystem::path(RUNTALLY_FIXTURES) / "qwenwork/worked_turn.jsonl",
                               projects / "worked_turn.jsonl");
    Harness h(open_store());
    auto scan = h.call("scan", R"({"force":false})");
    ASSERT_TRUE(scan.has_value());
    const auto& agents = (*scan)["agents"];
    ASSERT_EQ(agents.size(), 3u);
    EXPECT_EQ(agents[0]["agent"], "workbuddy");
    EXPECT_EQ(agents[0]["root_found"], false);
    EXPECT_EQ(agents[1]["agent"], "qwenwork");
    EXPECT_EQ(agents[1]["parsed"], 1);
    EXPECT_EQ(agents[2]["agent"], "doubaowork");
    EXPECT_EQ(agents[2]["root_found"], false);
    auto turns = h.call("count", R"({"filter":{}})");
    ASSERT_TRUE(turns.has_value());
    EXPECT_EQ(*turns, 1);
}

} // namespace
} // namespace runtally::commands

#include <atomic>
#include <filesystem>
#include <thread>

namespace runtally::commands {
namespace {

// One WorkBuddy transcript with a worked turn under `home`, for a scan to find.
void add_worked_turn(const testing::TempHome& home) {
    const auto projects = home.path() / ".workbuddy/projects/p";
    std::filesystem::create_directories(projects);
    std::filesystem::copy_file(std::filesystem::path(RUNTALLY_FIXTURES) / "workbuddy/worked_turn.jsonl",
                               projects / "a.jsonl");
}

TEST(Commands, ClearStoreWaitsForARunningScanAndEmptiesItsResults) {
    testing::TempHome home;
    add_worked_turn(home);
    AppState state(open_store());
    testing::GateSink gate;
    Context context{state, gate, {}};
    std::thread scan([&] { EXPECT_TRUE(dispatch_text("scan", R"({"force":true})", context).has_value()); });
    gate.wait_entered();

    std::atomic<bool> cleared{false};
    std::thread clear([&] {
        EXPECT_EQ(dispatch_text("clear_store", "{}", context).value(), nullptr);
        cleared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(cleared.load()); // still waiting for the scan's lock
    gate.release();
    scan.join();
    clear.join();
    EXPECT_TRUE(cleared.load());
    EXPECT_EQ(dispatch_text("count", R"({"filter":{}})", context).value(), 0);
}

TEST(Commands, EveryReadAnswersWhileAScanHoldsTheStore) {
    testing::TempHome home;
    add_worked_turn(home);
    AppState state(open_store());
    NullSink quiet;
    Context first{state, quiet, {}};
    const auto scanned = dispatch_text("scan", R"({"force":false})", first);
    ASSERT_TRUE(scanned.has_value()) << scanned.error().message;
    const Json turns = dispatch_text("turns", R"({"filter":{},"limit":10})", first).value();
    ASSERT_FALSE(turns.empty());
    const std::string turn_id = std::to_string(turns.at(0).at("id").get<std::int64_t>());
    const std::string task_id = std::to_string(turns.at(0).at("session_rowid").get<std::int64_t>());

    testing::GateSink gate;
    Context context{state, gate, {}};
    std::thread scan([&] { EXPECT_TRUE(dispatch_text("scan", R"({"force":true})", context).has_value()); });
    gate.wait_entered();
    const std::pair<std::string_view, std::string> reads[] = {
        {"overview", R"({"filter":{}})"},
        {"export_overview", R"({"filter":{},"format":"csv"})"},
        {"tasks", R"({"filter":{},"limit":50})"},
        {"task", R"({"sessionRowid":)" + task_id + "}"},
        {"subagents", R"({"sessionRowid":)" + task_id + "}"},
        {"turns", R"({"filter":{},"limit":50})"},
        {"turn", R"({"id":)" + turn_id + "}"},
        {"export_turn", R"({"id":)" + turn_id + R"(,"format":"markdown"})"},
        {"count", R"({"filter":{}})"},
        {"trend", R"({"filter":{}})"},
        {"projects", R"({"filter":{}})"},
        {"find_tasks", R"({"filter":{},"query":"a","limit":50})"},
        {"find_turns", R"({"filter":{},"failed":true,"limit":50})"},
        {"task_alerts", R"({"filter":{}})"},
        {"status", "{}"},
        {"settings", "{}"},
        {"benchmarks", "{}"},
        {"benchmark_labels", "{}"},
    };
    for (const auto& [name, args] : reads) {
        // Each answers from what the first scan committed; none waits for the paused scan.
        auto answer = std::async(std::launch::async, [&] { return dispatch_text(name, args, context); });
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << name;
        const auto result = answer.get();
        EXPECT_TRUE(result.has_value()) << name << ": " << result.error().message;
    }
    EXPECT_EQ(dispatch_text("count", R"({"filter":{}})", context).value(), turns.size());
    gate.release();
    scan.join();
}

} // namespace
} // namespace runtally::commands
