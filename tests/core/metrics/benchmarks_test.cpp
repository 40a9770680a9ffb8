/*
 * Checks how benchmark runs are compared: tagged turns are gathered under their label, then under
 * the agent that ran them, and the totals are compared as exact JSON text. Each test opens a fresh
 * store in a temporary home, fills it through the store builder, and asks for the comparison from
 * the same database. Because whole strings are compared, key order, group order and number form
 * are all part of what is pinned.
 */
#include "commands/encode.hpp"
#include "metrics/benchmarks.hpp"
#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::session_of;
using testing::turn_at;

TEST(Benchmarks, RunsAreGroupedByLabelThenAgent) {
    testing::TempHome home;
    testing::StoreBuilder store(home.path() / "runtally.db");

    // The two turns differ in duration source, split and cost unit, so one agent's group has to
    // merge unlike runs. Their sources, reported and estimated, merge to "estimated".
    auto reported = turn_at(0, 1000, 4000);
    reported.duration_source = Provenance::reported;
    reported.usage = Usage{.output_tokens = 10, .cost = 2}; // a cost without a unit
    auto estimated = turn_at(1, 9000, 2000);
    estimated.duration_source = Provenance::estimated;
    estimated.split = Provenance::missing;
    estimated.usage = Usage{.cost = 1.5, .cost_unit = "USD"};
    auto priced = session_of("q1", {reported, estimated});
    priced.cost = 0.5; // a session cost without a unit
    store.unit(Agent::qwenwork, "/q/1", 1, {priced});

    auto wb_turn = turn_at(0, 5000, 1000);
    wb_turn.tool_call_count = 3;
    auto missing = turn_at(1, 7000, 3000);
    missing.duration_source = Provenance::missing;
    store.unit(Agent::workbuddy, "/w/1", 1, {session_of("w1", {wb_turn, missing})});
    // The last row tags a session that was not stored, and the expected answer has no group for
    // its label.
    store.sql(R"sql(
        INSERT INTO benchmarks VALUES ('qwenwork', 'q1', 0, 1000, '登录', 1), ('qwenwork', 'q1', 1, 9000, '登录', 1),
                                      ('workbuddy', 'w1', 0, 5000, '登录', 1), ('workbuddy', 'w1', 1, 7000, '其他', 1),
                                      ('workbuddy', 'gone', 0, 1, '孤儿', 1);
    )sql");
    ASSERT_EQ(store.error(), "");

    auto compared = compare_benchmarks(store.db());
    ASSERT_TRUE(compared.has_value()) << compared.error().message;
    // For qwenwork the durations are 2000 and 4000: the average is 3000 but p50 is 4000, an actual
    // value taken by index. Turn 1 has no split, so split_ms is 4000 from one run. A turn cost
    // without a unit goes under "unknown", a session cost without one under "", and 0.5 is counted
    // once although two runs share the session.
    EXPECT_EQ(commands::json_array(*compared, &commands::benchmark_group_json).dump(),
              R"([{"label":"其他","total_runs":1,"agents":[{"agent":"workbuddy","runs":1,)"
              R"("duration_ms":{"count":1,"min":3000,"p50":3000,"p90":3000,"max":3000},"avg_duration_ms":3000,)"
              R"("duration_source":"inferred","split_runs":1,"split_ms":3000,"model_ms":3000,"tool_ms":0,)"
              R"("interaction_ms":0,"tool_calls":0,"tool_failures":0,"model_errors":0,"output_tokens":null,)"
              R"("cost_by_unit":{},"session_cost_by_unit":{}}]},)"
              R"({"label":"登录","total_runs":3,"agents":[{"agent":"workbuddy","runs":1,)"
              R"("duration_ms":{"count":1,"min":1000,"p50":1000,"p90":1000,"max":1000},"avg_duration_ms":1000,)"
              R"("duration_source":"inferred","split_runs":1,"split_ms":1000,"model_ms":1000,"tool_ms":0,)"
              R"("interaction_ms":0,"tool_calls":3,"tool_failures":0,"model_errors":0,"output_tokens":null,)"
              R"("cost_by_unit":{},"session_cost_by_unit":{}},)"
              R"({"agent":"qwenwork","runs":2,)"
              R"("duration_ms":{"count":2,"min":2000,"p50":4000,"p90":4000,"max":4000},"avg_duration_ms":3000,)"
              R"("duration_source":"estimated","split_runs":1,"split_ms":4000,"model_ms":4000,"tool_ms":0,)"
              R"("interaction_ms":0,"tool_calls":0,"tool_failures":0,"model_errors":0,"output_tokens":10.0,)"
              R"("cost_by_unit":{"USD":1.5,"unknown":2.0},"session_cost_by_unit":{"":0.5}}]}])");
}

TEST(Benchmarks, NoTagsNoLabels) {
    testing::TempHome home;
    testing::StoreBuilder store(home.path() / "runtally.db");
    EXPECT_TRUE(compare_benchmarks(store.db()).value().empty());
}

} // namespace
} // namespace runtally
