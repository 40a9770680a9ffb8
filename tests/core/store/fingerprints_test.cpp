/*
 * Checks how the structure seen in an agent's transcripts is stored and compared. save_fingerprint
 * makes the first structure the baseline and merges later ones into what has been seen, reporting
 * the difference until review_fingerprint moves the baseline up. The last test covers
 * source_status, which puts those fingerprints beside the counts and warnings summed from the
 * stored units. The tests work on a store opened under a temporary home.
 */
#include "store/fingerprints.hpp"

#include "commands/encode.hpp"

#include "store/open.hpp"
#include "store/status.hpp"
#include "store/writer.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

Structure kinds_of(std::initializer_list<const char*> kinds) {
    Structure s;
    for (const char* kind : kinds) s.record(kind).add("type");
    return s;
}

class FingerprintTest : public ::testing::Test {
protected:
    void SetUp() override { db = std::move(open_store().value()); }
    // Declared before db, so the home is in place when SetUp opens the store, and the connection
    // closes before the home is destroyed.
    testing::TempHome home;
    Db db;
};

TEST_F(FingerprintTest, FirstSaveIsTheBaselineLaterNoveltiesAreAdditionsUntilReviewed) {
    auto first = save_fingerprint(db, Agent::workbuddy, kinds_of({"event:message:user"}), "5.0");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ((*first)["baseline_digest"], (*first)["seen_digest"]);
    EXPECT_EQ((*first)["addition_lines"], Json::array());
    EXPECT_EQ((*first)["baseline_version"], "5.0");

    // This structure lacks the first one's kind. That is not a novelty to report, and the first
    // kind must stay in `seen`, which holds two kinds at the end.
    auto second = save_fingerprint(db, Agent::workbuddy, kinds_of({"event:canvas"}), "5.1");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["addition_lines"], Json::array({"新的事件类型：canvas"}));
    EXPECT_EQ((*second)["baseline_version"], "5.0");
    EXPECT_EQ((*second)["app_version"], "5.1");

    ASSERT_TRUE(review_fingerprint(db, Agent::workbuddy).has_value());
    // Loaded again from the database, so the checks cover what the review stored and not a value
    // it returned.
    const auto rows = load_fingerprints(db).value();
    const auto report = fingerprint_report(rows.at(Agent::workbuddy));
    EXPECT_EQ(report["addition_lines"], Json::array());
    EXPECT_EQ(report["baseline_version"], "5.1");
    EXPECT_EQ(rows.at(Agent::workbuddy).seen.kinds.size(), 2u);
}

TEST_F(FingerprintTest, AStoredStructureThatCannotBeReadIsReported) {
    // 'oops' is not JSON. One such row makes both the save and the whole status fail, so the
    // damage is not passed over as an empty structure.
    ASSERT_TRUE(db.exec("INSERT INTO fingerprints VALUES ('workbuddy', NULL, NULL, 'oops', '{}', 1)"));
    auto saved = save_fingerprint(db, Agent::workbuddy, kinds_of({"event:a"}), std::nullopt);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message.starts_with("结构指纹读不出来: "));
    EXPECT_FALSE(source_status(db, describe_sources()).has_value());
}

TEST_F(FingerprintTest, StatusCountsPerAgentAndSumsWarnings) {
    // Both files carry the same session id, with one turn, two skipped lines and one unknown event
    // each. The totals are therefore 2 sources, 2 turns, 4 skipped lines and 2 unknown events, but
    // 1 session.
    for (const char* name : {"a.jsonl", "b.jsonl"}) {
        ParsedSource parsed;
        parsed.warnings.skipped_lines = 2;
        parsed.warnings.count_unknown("mystery");
        SessionRecord session;
        session.session_id = "same-session";
        session.turns.resize(1);
        parsed.sessions.push_back(session);
        SourceRef ref;
        ref.path = home.path() / name;
        ASSERT_TRUE(replace_source(db, Agent::workbuddy, ref, parsed, std::nullopt, {}).has_value());
    }
    ASSERT_TRUE(save_fingerprint(db, Agent::workbuddy, kinds_of({"event:a"}), std::nullopt).has_value());
    // A row for an agent outside the three reported ones must neither fail the status nor add a
    // fourth entry.
    ASSERT_TRUE(db.exec("INSERT INTO fingerprints VALUES ('claude', NULL, NULL, '{}', '{}', 1)"));
    std::filesystem::create_directories(home.path() / ".workbuddy");

    auto found = source_status(db, describe_sources());
    ASSERT_TRUE(found.has_value()) << found.error().message;
    const Json status = commands::json_array(*found, &commands::source_status_json);
    ASSERT_EQ(status.size(), 3u);
    const auto& wb = status[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : wb.items()) keys.push_back(key);
    // Compared as a list, so a key that is added, renamed or moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"agent", "implemented", "root", "root_found", "app_version", "sources",
                                              "sessions", "turns", "last_parsed_ms", "warnings", "fingerprint"}));
    EXPECT_EQ(wb["root"], (home.path() / ".workbuddy").string());
    EXPECT_EQ(wb["root_found"], true);
    EXPECT_EQ(wb["sources"], 2);
    EXPECT_EQ(wb["sessions"], 1); // one distinct session id
    EXPECT_EQ(wb["turns"], 2);
    EXPECT_EQ(wb["warnings"]["skipped_lines"], 4);
    EXPECT_EQ(wb["warnings"]["unknown_event_types"]["mystery"], 2);
    EXPECT_TRUE(wb["fingerprint"].is_object());

    const auto& qw = status[1];
    EXPECT_EQ(qw["agent"], "qwenwork");
    EXPECT_EQ(qw["sources"], 0);
    // An agent with no stored units gets null here, not a time of 0.
    EXPECT_TRUE(qw["last_parsed_ms"].is_null());
    EXPECT_EQ(qw["root_found"], false);
    EXPECT_TRUE(qw["fingerprint"].is_null());
}

} // namespace
} // namespace runtally
