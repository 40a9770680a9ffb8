#include "adapters/capabilities.hpp"

#include "adapters/adapter.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

TEST(Capabilities, QwenWorkTableFollowsTheMajorVersion) {
    struct Case {
        std::optional<std::string> version;
        const char* applies_to;
        const char* tokens_source;
    };
    const Case cases[] = {
        {"1.9.3", "1.x 及更早", "reported"},
        {"0", "1.x 及更早", "reported"},
        {"2.0", "2.x 及以后", "missing"},
        {"10.1", "2.x 及以后", "missing"},
        {"+3.1", "2.x 及以后", "missing"},
        {"", "2.x 及以后（版本没读到）", "missing"},
        {"beta", "2.x 及以后（版本没读到）", "missing"},
        {"-1.0", "2.x 及以后（版本没读到）", "missing"},
        {std::nullopt, "2.x 及以后（版本没读到）", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("<none>"));
        const auto entry = coverage_entry(Agent::qwenwork, c.version);
        EXPECT_EQ(entry["applies_to"], c.applies_to);
        EXPECT_EQ(entry["rows"][3]["metric"], "tokens");
        EXPECT_EQ(entry["rows"][3]["source"], c.tokens_source);
    }
    EXPECT_EQ(coverage_entry(Agent::qwenwork, "1.2")["rows"][0]["source"], "inferred");
    EXPECT_EQ(coverage_entry(Agent::qwenwork, "2.2")["rows"][0]["source"], "reported");
}

TEST(Capabilities, EntriesHaveTenRowsInMetricOrder) {
    const auto entry = coverage_entry(Agent::workbuddy, "5.3.1");
    EXPECT_TRUE(entry.dump().starts_with(R"({"agent":"workbuddy","applies_to":"5.x","app_version":"5.3.1","rows":[)"));
    std::vector<std::string> metrics;
    for (const auto& row : entry["rows"]) metrics.push_back(row["metric"]);
    EXPECT_EQ(metrics, (std::vector<std::string>{"turn_start_and_end", "time_split", "model_name", "tokens", "cost",
                                                 "context_size", "tool_calls", "tool_time", "errors", "subagents"}));
    EXPECT_EQ(
        entry["rows"][1].dump(),
        R"({"metric":"time_split","source":"inferred","note":"按相邻事件之间的时间切分；等用户回答的工具另计一类"})");
    EXPECT_EQ(coverage_entry(Agent::doubaowork, std::nullopt)["rows"][9]["note"], "快照区分主代理、组织者和子代理");
    EXPECT_TRUE(coverage_entry(Agent::doubaowork, std::nullopt)["app_version"].is_null());
}

// The coverage view lines sources up by row, so a new adapter must keep the order whatever its version.
TEST(Capabilities, EveryAdapterListsTheMetricsInOneOrder) {
    const std::vector<std::string_view> expected = {
        "turn_start_and_end", "time_split", "model_name", "tokens", "cost",
        "context_size",       "tool_calls", "tool_time",  "errors", "subagents"};
    const std::optional<std::string> versions[] = {std::nullopt, "1.0", "2.0", "5.3.1"};
    for (const auto* adapter : adapters()) {
        for (const auto& version : versions) {
            SCOPED_TRACE(std::string(to_text(adapter->agent())) + " " + version.value_or("<none>"));
            std::vector<std::string_view> metrics;
            for (const auto& row : adapter->coverage(version).rows) metrics.push_back(row.metric);
            EXPECT_EQ(metrics, expected);
        }
    }
}

// adapter_for indexes the registry by an agent's code, so the registry must follow the agents table.
TEST(Registry, EachAdapterSitsAtItsRowOfTheAgentsTable) {
    const auto all = adapters();
    ASSERT_EQ(all.size(), kAgentNames.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(kAgentNames[i].text);
        EXPECT_EQ(all[i]->agent(), kAgentNames[i].agent);
        EXPECT_EQ(&adapter_for(kAgentNames[i].agent), all[i]);
    }
}

TEST(Registry, AgentsInOrderWithRootsUnderHome) {
    testing::TempHome home;
    const auto all = adapters();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->agent(), Agent::workbuddy);
    EXPECT_EQ(all[2]->default_root(), home.path() / "Library/Application Support/DoubaoWork");
    EXPECT_EQ(all[1]->default_root(), home.path() / ".qwenworkcn");
    EXPECT_EQ(all[0]->installed_version(), std::nullopt); // no bundle, no PlistBuddy here
    ::unsetenv("HOME");
    EXPECT_EQ(all[0]->default_root(), std::nullopt);
    EXPECT_EQ(coverage().size(), 3u);
}

} // namespace
} // namespace runtally
