#include "commands/args.hpp"
#include "commands/encode.hpp"
#include "metrics/listings.hpp"
#include "metrics/overview.hpp"
#include "metrics/turn_cache.hpp"
#include "store/open.hpp"
#include "store/settings.hpp"
#include "store/writer.hpp"
#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

namespace runtally {
namespace {

using testing::session_of;
using testing::StoreBuilder;
using testing::TempHome;
using testing::turn_at;

constexpr std::int64_t kHour = 3'600'000;

/// A turn with a tool, a model, a cost and step latencies, all varying with `seed`.
TurnRecord worked_turn(std::int64_t ordinal, std::int64_t started_ms, double seed) {
    auto turn = turn_at(ordinal, started_ms, 1000 + static_cast<std::int64_t>(seed * 10));
    turn.split = Provenance::inferred;
    turn.tool_stats = {{"Read", 1, 0, seed * 0.1}, {"Write", 2, 1, seed * 0.3}};
    turn.model_stats = {{"m", 1, seed, 10, 20, seed * 0.01}};
    turn.usage.cost = seed * 0.001;
    turn.usage.cost_unit = "credit";
    turn.end_reason = ordinal % 2 == 0 ? "end_turn" : "max_tokens";
    for (std::int64_t i = 0; i < 3; ++i) {
        turn.steps.push_back(
            StepRecord{.seq = i, .duration_ms = static_cast<std::int64_t>(seed) + i, .is_step_start = true});
    }
    return turn;
}

std::vector<TurnRecord> worked_turns(std::int64_t count, std::int64_t first_ms, double seed) {
    std::vector<TurnRecord> turns;
    for (std::int64_t i = 0; i < count; ++i) turns.push_back(worked_turn(i, first_ms + i * kHour, seed + double(i)));
    return turns;
}

SessionRecord subagent(std::string id, std::string parent, std::vector<TurnRecord> turns) {
    auto session = session_of(std::move(id), std::move(turns));
    session.kind = SessionKind::subagent;
    session.parent_session_id = std::move(parent);
    return session;
}

TurnFilter filter_of(const char* json) { return commands::turn_filter_from_json(Json::parse(json)).value(); }

const char* const kFilters[] = {
    "{}",
    R"({"since_ms":36000000})",
    R"({"since_ms":7200000,"until_ms":36000000})",
    R"({"kinds":["main","subagent"]})",
    R"({"kinds":["subagent"]})",
    R"({"agents":["qwenwork"]})",
    R"({"recent":1})",
    R"({"recent":2,"kinds":["main","subagent"]})",
};

/// The cache's overview and task ranking of every filter equal the ones read from the store, in one read
/// transaction.
void expect_same(Db& db, TurnCache& cache, const char* step) {
    SCOPED_TRACE(step);
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.has_value());
    for (const char* filter : kFilters) {
        SCOPED_TRACE(filter);
        auto kept = cache.overview(db, filter_of(filter));
        auto read = compute_overview(db, filter_of(filter));
        ASSERT_TRUE(kept.has_value()) << kept.error().message;
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(commands::overview_json(*kept).dump(), commands::overview_json(*read).dump());
        const auto ranked = cache.ranked_tasks(db, filter_of(filter)).value();
        const auto ranked_read = rank_tasks(db, filter_of(filter)).value();
        ASSERT_EQ(ranked.size(), ranked_read.size());
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            EXPECT_EQ(ranked[i].session_rowid, ranked_read[i].session_rowid);
            EXPECT_EQ(ranked[i].last_active_ms, ranked_read[i].last_active_ms);
        }
    }
}

TEST(TurnCache, FollowsEveryWriteOfTheStore) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    Warnings skipped;
    skipped.skipped_lines = 2;
    builder.unit(Agent::workbuddy, "/w/a", 3, {session_of("a", worked_turns(4, 0, 1))}, skipped)
        .unit(Agent::workbuddy, "/w/a-sub", 2, {subagent("a-sub", "a", worked_turns(2, kHour, 7))})
        .unit(Agent::qwenwork, "/q/b", 1, {session_of("b", worked_turns(3, 5 * kHour, 3))});
    ASSERT_EQ(builder.error(), "");
    Db& db = builder.db();
    TurnCache cache;
    expect_same(db, cache, "first read");

    // Its newest turn is empty: it counts in the overview but does not rank the task.
    auto rewritten = worked_turns(6, 2 * kHour, 11);
    rewritten.push_back(turn_at(6, 30 * kHour, 0));
    builder.unit(Agent::workbuddy, "/w/a", 9, {session_of("a", std::move(rewritten))});
    expect_same(db, cache, "a unit written again");
    builder.unit(Agent::doubaowork, "/d/c", 4, {session_of("c", worked_turns(2, 20 * kHour, 5))}, skipped);
    expect_same(db, cache, "a new unit");
    ASSERT_TRUE(remove_sources(db, Agent::qwenwork, {path_hash("/q/b")}).has_value());
    expect_same(db, cache, "a unit removed");
    builder.sql("DELETE FROM turns WHERE started_ms = 7200000"); // unit a's first turn
    expect_same(db, cache, "a turn removed by hand, past the log");
    ASSERT_TRUE(clear_store(db).has_value());
    expect_same(db, cache, "the store cleared");
    builder.unit(Agent::workbuddy, "/w/a", 12, {session_of("a", worked_turns(5, 0, 2))});
    // Entries older than the cache's are gone: it reads everything again.
    builder.unit(Agent::qwenwork, "/q/b", 13, {session_of("b", worked_turns(2, 3 * kHour, 4))})
        .sql("DELETE FROM unit_changes WHERE seq < (SELECT MAX(seq) FROM unit_changes)");
    ASSERT_EQ(builder.error(), "");
    expect_same(db, cache, "the log moved past the cache");
}

TEST(TurnCache, AReadOfAnOlderSnapshotIsAnsweredFromTheStore) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", worked_turns(2, 0, 1))});
    ASSERT_EQ(builder.error(), "");
    auto older = open_store_reader(builder.db());
    ASSERT_TRUE(older.has_value());
    auto held = Transaction::begin(*older);
    ASSERT_TRUE(held.has_value());
    const auto before = compute_overview(*older, {}).value(); // fixes the older snapshot

    builder.unit(Agent::workbuddy, "/w/a", 2, {session_of("a", worked_turns(3, 0, 9))});
    TurnCache cache;
    ASSERT_EQ(cache.overview(builder.db(), {}).value().turns, 3);
    const auto answered = cache.overview(*older, {});
    ASSERT_TRUE(answered.has_value()) << answered.error().message;
    EXPECT_EQ(commands::overview_json(*answered).dump(), commands::overview_json(before).dump());
}

TEST(TurnCacheThreads, ReadersFoldSideBySideWhileUnitsAreWritten) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    for (int u = 0; u < 4; ++u) {
        const std::string id = "s" + std::to_string(u);
        builder.unit(Agent::workbuddy, "/w/" + id, 1, {session_of(id, worked_turns(3, u * kHour, u))});
    }
    ASSERT_EQ(builder.error(), "");
    TurnCache cache;
    std::atomic<bool> writing = true;
    // Each reader checks every answer against the store read in the same snapshot.
    auto reader = [&](const char* filter) {
        auto db = open_store_reader(builder.db());
        if (!db) return std::string("no reader: ") + db.error().message;
        for (int round = 0; writing || round < 3; ++round) {
            auto tx = Transaction::begin(*db);
            if (!tx) return tx.error().message;
            auto kept = cache.overview(*db, filter_of(filter));
            auto read = compute_overview(*db, filter_of(filter));
            if (!kept || !read) return std::string("an overview failed");
            if (commands::overview_json(*kept).dump() != commands::overview_json(*read).dump()) {
                return std::string("the cache's overview differs from the store's in round ") + std::to_string(round);
            }
        }
        return std::string();
    };
    std::future<std::string> first = std::async(std::launch::async, reader, "{}");
    std::future<std::string> second = std::async(std::launch::async, reader, R"({"since_ms":7200000})");
    for (int version = 2; version < 40; ++version) {
        const std::string id = "s" + std::to_string(version % 4);
        builder.unit(Agent::workbuddy, "/w/" + id, version,
                     {session_of(id, worked_turns(1 + version % 5, version * kHour, version))});
    }
    writing = false;
    EXPECT_EQ(builder.error(), "");
    EXPECT_EQ(first.get(), "");
    EXPECT_EQ(second.get(), "");
}

TEST(TurnCache, ARankedTaskWithoutTurnsInTheSnapshotIsLeftOut) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", worked_turns(1, 0, 1))});
    ASSERT_EQ(builder.error(), "");
    auto ranked = rank_tasks(builder.db(), {}).value();
    ranked.insert(ranked.begin(), RankedTask{.last_active_ms = 1 << 30, .session_rowid = 424242});
    const auto tasks = list_ranked_tasks(builder.db(), {}, ranked, 10, 0);
    ASSERT_TRUE(tasks.has_value()) << tasks.error().message;
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_EQ(tasks->front().session_id, "a");
}

TEST(TurnCache, AStoreItCannotReadIsAnsweredAsTheStoreAnswers) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", worked_turns(1, 0, 1))})
        .unit(Agent::workbuddy, "/w/b", 2, {session_of("b", worked_turns(1, 10 * kHour, 2))})
        .sql("UPDATE turns SET split = 'bogus' WHERE started_ms = 0");
    ASSERT_EQ(builder.error(), "");
    TurnCache cache;
    // The window leaves the bad turn out, so the store answers it; the whole store fails with the store's text.
    for (const char* filter : {R"({"since_ms":18000000})", "{}"}) {
        SCOPED_TRACE(filter);
        const auto kept = cache.overview(builder.db(), filter_of(filter));
        const auto read = compute_overview(builder.db(), filter_of(filter));
        ASSERT_EQ(kept.has_value(), read.has_value());
        if (read) {
            EXPECT_EQ(commands::overview_json(*kept).dump(), commands::overview_json(*read).dump());
        } else {
            EXPECT_EQ(kept.error().message, read.error().message);
        }
    }
}

} // namespace
} // namespace runtally
