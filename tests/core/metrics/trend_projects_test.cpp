#include "metrics/overview.hpp"
#include "metrics/projects.hpp"
#include "metrics/trend.hpp"

#include "support/store_builder.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::ScopedTimeZone;
using testing::session_of;
using testing::StoreBuilder;
using testing::TempHome;
using testing::turn_at;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
// 2026-03-28 00:00 in Berlin (UTC+1); the clocks go forward early on the 29th, so that day has 23 hours.
constexpr std::int64_t kMar28 = 1'774'652'400'000;

TurnRecord failing_turn(std::int64_t ordinal, std::int64_t started_ms, std::int64_t ms, std::int64_t failures) {
    auto turn = turn_at(ordinal, started_ms, ms);
    turn.tool_fail_count = failures;
    return turn;
}

TEST(Trend, LocalDaysEachTurnOnItsStartDayGapsAsZeros) {
    // Central European time with its daylight-saving rule, written out so that no tzdata is needed.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TempHome home;
    StoreBuilder builder(home.store_file());
    auto unsplit = turn_at(2, kMar28 + 2 * kDay + 22 * kHour + 30 * 60'000, 2 * kHour);
    unsplit.split = Provenance::missing;
    builder.unit(Agent::workbuddy, "/w/a.jsonl", 1,
                 {session_of("a", {turn_at(0, kMar28 + kHour, 60'000), failing_turn(1, kMar28 + 2 * kHour, 180'000, 2),
                                   // The 29th has no turn; this one starts late on the 30th and runs past midnight.
                                   unsplit})});
    ASSERT_EQ(builder.error(), "");
    Db& db = builder.db();

    auto points = compute_trend(db, TurnFilter{}, TrendStep::day, 0).value();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].label, "2026-03-28");
    EXPECT_EQ(points[0].start_ms, kMar28);
    EXPECT_EQ(points[0].totals.turns, 2);
    EXPECT_EQ(points[0].totals.active_ms, 240'000);
    EXPECT_EQ(points[0].totals.tool_failures, 2);
    // The upper median of two, as the overview takes it.
    EXPECT_EQ(points[0].p50_turn_ms, 180'000);
    // A 23-hour day is still one day.
    EXPECT_EQ(points[1].label, "2026-03-29");
    EXPECT_EQ(points[1].totals.turns, 0);
    EXPECT_FALSE(points[1].p50_turn_ms);
    EXPECT_EQ(points[2].label, "2026-03-30");
    EXPECT_EQ(points[2].start_ms, kMar28 + 2 * kDay - kHour);
    EXPECT_EQ(points[2].totals.active_ms, 2 * kHour);
    EXPECT_EQ(points[2].totals.split_ms, 0);

    // The app's cache in memory gives the same points as the store.
    TurnCache cache;
    EXPECT_EQ(compute_trend(db, TurnFilter{}, TrendStep::day, 0, &cache).value(), points);

    // The points add up to the overview of the same filter.
    std::int64_t active = 0;
    for (const auto& p : points) active += p.totals.active_ms;
    EXPECT_EQ(active, compute_overview(db, TurnFilter{}).value().active_ms);

    // A window with a start runs from its start to now, empty days included; hours are points of their own.
    TurnFilter window;
    window.since_ms = kMar28 - kDay;
    auto windowed = compute_trend(db, window, TrendStep::day, kMar28 + 5 * kDay).value();
    ASSERT_EQ(windowed.size(), 7u);
    EXPECT_EQ(windowed.front().label, "2026-03-27");
    EXPECT_EQ(windowed.back().label, "2026-04-02");
    TurnFilter day;
    day.since_ms = kMar28;
    day.until_ms = kMar28 + kDay;
    auto hours = compute_trend(db, day, TrendStep::hour, 0).value();
    ASSERT_EQ(hours.size(), 24u);
    EXPECT_EQ(hours[1].label, "2026-03-28 01:00");
    EXPECT_EQ(hours[1].totals.turns, 1);
    EXPECT_EQ(hours[2].totals.turns, 1);

    // Nothing admitted and no window: no points. A window far too long for hours is refused, not drawn.
    TurnFilter none;
    none.agents = {Agent::qwenwork};
    EXPECT_TRUE(compute_trend(db, none, TrendStep::day, 0).value().empty());
    TurnFilter ages;
    ages.since_ms = 0;
    EXPECT_EQ(compute_trend(db, ages, TrendStep::hour, kMar28).error().kind, ErrorKind::argument);
}

TEST(Projects, GroupsWhereSourcesNameThemElseOneRowPerWorkspace) {
    TempHome home;
    StoreBuilder builder(home.store_file());
    // The group is set below as the sources' group maps set it.
    auto grouped = [](std::string id, std::optional<std::string> workspace, TurnRecord turn) {
        auto s = session_of(std::move(id), {std::move(turn)});
        s.workspace_hash = std::move(workspace);
        return s;
    };
    auto priced = [](TurnRecord turn, double cost, std::optional<std::string> unit) {
        turn.usage.cost = cost;
        turn.usage.cost_unit = std::move(unit);
        return turn;
    };
    auto loose_a = session_of("loose-a", {turn_at(0, 0, 5'000), failing_turn(1, 6'000, 1'000, 1)});
    loose_a.workspace_hash = "ws1";
    auto loose_b = session_of("loose-b", {turn_at(0, 0, 2'000)});
    builder
        .unit(Agent::workbuddy, "/w/1.jsonl", 1,
              {grouped("g1", "ws1", priced(turn_at(0, 0, 1'000), 0.5, "USD")),
               grouped("g2", "ws2", priced(turn_at(0, 0, 2'000), 0.25, "USD")), loose_a, loose_b,
               grouped("g3", std::nullopt, priced(turn_at(0, 0, 500), 3, std::nullopt))})
        .unit(Agent::qwenwork, "/q/1.jsonl", 2, {grouped("q1", std::nullopt, turn_at(0, 0, 100'000))})
        // An empty group name is no group.
        .sql("UPDATE sessions SET group_name = 'docs' WHERE session_id IN ('g1', 'g2', 'q1');"
             "UPDATE sessions SET group_name = '' WHERE session_id = 'g3'");
    ASSERT_EQ(builder.error(), "");
    Db& db = builder.db();

    TurnFilter workbuddy;
    workbuddy.agents = {Agent::workbuddy};
    auto rows = compute_projects(db, workbuddy).value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].workspace_hash, "ws1");
    EXPECT_FALSE(rows[0].group);
    EXPECT_EQ(rows[0].tasks, 1);
    EXPECT_EQ(rows[0].totals.turns, 2);
    EXPECT_EQ(rows[0].totals.active_ms, 6'000);
    EXPECT_EQ(rows[0].totals.tool_failures, 1);
    // One group across workspaces, its costs per unit.
    EXPECT_EQ(rows[1].group, "docs");
    EXPECT_FALSE(rows[1].workspace_hash);
    EXPECT_EQ(rows[1].tasks, 2);
    EXPECT_EQ(rows[1].totals.active_ms, 3'000);
    EXPECT_DOUBLE_EQ(rows[1].cost_by_unit.at("USD"), 0.75);
    // Ungrouped without a workspace: loose-b and the empty group, a unit-less cost as "unknown".
    EXPECT_FALSE(rows[2].group);
    EXPECT_FALSE(rows[2].workspace_hash);
    EXPECT_EQ(rows[2].tasks, 2);
    EXPECT_DOUBLE_EQ(rows[2].cost_by_unit.at("unknown"), 3);

    // Every agent: the other application's "docs" joins the same project and leads; the cache agrees.
    auto all = compute_projects(db, TurnFilter{}).value();
    TurnCache cache;
    EXPECT_EQ(compute_projects(db, TurnFilter{}, &cache).value(), all);
    EXPECT_EQ(compute_projects(db, workbuddy, &cache).value(), rows);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].group, "docs");
    EXPECT_EQ(all[0].tasks, 3);
    TurnFilter later;
    later.since_ms = 1'000'000;
    EXPECT_TRUE(compute_projects(db, later).value().empty());
}

} // namespace
} // namespace runtally
