/*
 * Checks how parsed source units are written to the database, replaced, looked up, removed and
 * given group names. The builders make turns and sessions with fixed, easily recomputed numbers;
 * replace_source stores them, and the tests read the tables back with SQL that folds rows into one
 * string. Several tests call it twice for the same path to show that the later call replaces the
 * earlier one whole or, on failure, changes nothing. The fixture's unit is the shared source
 * reference, and its path decides which rows are replaced.
 */
#include "store/writer.hpp"

#include "store/open.hpp"
#include "support/db_snapshot.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::db_snapshot;
using testing::TempHome;

// The turn's totals are set apart from its steps. With 3 steps it gets model_ms 180 and tool_ms
// 120, while the steps themselves add up to 200 and 100, so a stored total shows which of the two
// was written.
TurnRecord make_turn(std::int64_t ordinal, std::int64_t started_ms, int steps) {
    TurnRecord turn;
    turn.ordinal = ordinal;
    turn.started_ms = started_ms;
    turn.ended_ms = started_ms + 100 * steps;
    turn.model_ms = 60 * steps;
    turn.tool_ms = 40 * steps;
    turn.step_count = steps;
    turn.usage = Usage{.input_tokens = 100, .cost = 0.5, .cost_unit = "credit"};
    turn.context = ContextUsage{.total_tokens = 5000};
    for (int i = 0; i < steps; ++i) {
        StepRecord step;
        step.seq = i;
        step.at_ms = started_ms + 100 * (i + 1);
        // Even positions are model output and odd ones tool results, so 3 steps give output,
        // result, output.
        step.kind = i % 2 == 0 ? StepKind::model_output : StepKind::tool_result;
        step.bucket = i % 2 == 0 ? Bucket::model : Bucket::tool;
        step.duration_ms = 100;
        step.tool = "Read";
        if (i % 2 == 1) step.status = "completed";
        if (i % 2 == 0) step.model = "glm-5";
        // Pairs an output with the result after it: positions 0 and 1 are in step 1, positions 2
        // and 3 in step 2.
        step.step_index = i / 2 + 1;
        step.is_step_start = i % 2 == 0;
        // Later steps carry no usage, which lets the tests tell a stored NULL from a number.
        if (i == 0) step.usage = Usage{.input_tokens = 100, .cost = 0.5, .cost_unit = "credit"};
        turn.steps.push_back(step);
    }
    // Two tool rows and one model row come with a turn whatever its step count, which gives the
    // expected counts below.
    turn.tool_stats = {{"Bash", 1, 1, 10.5}, {"Read", 2, 0, 30}};
    turn.model_stats = {{"glm-5", steps, 60.0 * steps, 100, 0, 0.5}};
    return turn;
}

SessionRecord make_session(std::string id, std::vector<TurnRecord> turns) {
    SessionRecord session;
    session.session_id = std::move(id);
    // Must run before the turns are moved away on the next line. A session without turns has no
    // start time.
    session.started_ms = turns.empty() ? std::nullopt : std::optional(turns.front().started_ms);
    session.turns = std::move(turns);
    return session;
}

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store opens under the temporary home, which exists by now because the member is
        // declared before db.
        auto opened = open_store();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        db = std::move(*opened);
        unit.path = home.path() / ".workbuddy/projects/p/s1.jsonl";
        // These two values come back from recorded_units, so the tests can tell an old record of
        // the unit from a new one.
        unit.byte_size = 1234;
        unit.mtime_ms = 1700000000000;
    }

    // A failed query gives -1, so it cannot be taken for a count of zero.
    std::int64_t count(const std::string& sql) { return db.query_int(sql.c_str()).value_or(-1); }
    std::string text(const std::string& sql) {
        auto stmt = db.prepare(sql);
        // Keeps a NULL value apart from a missing row. In SQL, joining text with NULL gives NULL,
        // so one unexpected NULL column turns a whole joined line into "<null>".
        return stmt && stmt->step().value_or(false) ? stmt->opt_text(0).value_or("<null>") : "<no row>";
    }

    TempHome home;
    Db db;
    SourceRef unit;
};

TEST_F(WriterTest, ReplaceSourceWritesEveryRecordAndItsChildren) {
    ParsedSource parsed;
    parsed.event_count = 7;
    parsed.first_event_ms = 1000;
    parsed.last_event_ms = 2000;
    parsed.warnings.skipped_lines = 1;
    parsed.sessions = {make_session("s1", {make_turn(0, 1000, 3), make_turn(1, 2000, 2)})};

    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, parsed, "5.1.0", {}).has_value());

    // The tables refer to a unit by this hash of its path.
    const std::string hash = path_hash(unit.path);
    EXPECT_EQ(text("SELECT agent || '|' || path_hash || '|' || session_id || '|' || kind || '|' || byte_size || '|' "
                   "|| mtime_ms || '|' || event_count || '|' || first_event_ms || '|' || last_event_ms || '|' || "
                   "app_version FROM sources"),
              "workbuddy|" + hash + "|s1|main|1234|1700000000000|7|1000|2000|5.1.0");
    // Counters that are zero are written out too, not left out.
    EXPECT_EQ(text("SELECT warnings_json FROM sources"),
              R"({"skipped_lines":1,"events_without_timestamp":0,"orphan_tool_results":0,"orphan_model_events":0,)"
              R"("out_of_order_events":0,"duplicate_usage_records":0,"inconsistent_reported_durations":0})");
    // The app version given for the unit is repeated on its session, and the group stays NULL
    // until apply_groups runs.
    EXPECT_EQ(text("SELECT source_path_hash || '|' || app_version || '|' || IFNULL(group_name, '-') FROM sessions"),
              hash + "|5.1.0|-");
    // For 3 steps the times are 3 x 60 = 180 and 3 x 40 = 120. The output tokens were not set and
    // must stay NULL instead of becoming 0.
    EXPECT_EQ(text("SELECT ordinal || '|' || model_ms || '|' || tool_ms || '|' || input_tokens || '|' || "
                   "IFNULL(output_tokens, 'null') || '|' || cost_unit || '|' || duration_source || '|' || split "
                   "FROM turns ORDER BY ordinal LIMIT 1"),
              "0|180|120|100.0|null|credit|inferred|inferred");
    // Only total_tokens was set; the other fields appear as null in the JSON.
    EXPECT_EQ(text("SELECT context_json FROM turns LIMIT 1"),
              R"({"total_tokens":5000.0,"system_prompt_tokens":null,"conversation_tokens":null,)"
              R"("tools_tokens":null,"mcp_tokens":null,"skills_tokens":null})");
    // The five entries are the 3 steps of the first turn and the 2 of the second, in the order
    // written.
    EXPECT_EQ(text("SELECT group_concat(kind || ':' || bucket || ':' || IFNULL(status, '-') || ':' || "
                   "is_step_start || ':' || IFNULL(input_tokens, '-'), ',') FROM (SELECT * FROM steps ORDER BY id)"),
              "model_output:model:-:1:100.0,tool_result:tool:completed:0:-,model_output:model:-:1:-,"
              "model_output:model:-:1:100.0,tool_result:tool:completed:0:-");
    // Two tool rows for each of the two turns.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tool_stats"), 4);
    EXPECT_EQ(
        text("SELECT group_concat(tool || '=' || ms, ',') FROM (SELECT * FROM tool_stats ORDER BY rowid LIMIT 2)"),
        "Bash=10.5,Read=30.0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM model_stats"), 2);
}

TEST_F(WriterTest, AUnitWithoutSessionsKeepsOnlyItsSourcesRow) {
    // The parsed result is empty and there is no app version, yet the unit must be recorded.
    ASSERT_TRUE(replace_source(db, Agent::qwenwork, unit, ParsedSource{}, std::nullopt, {}).has_value());
    // The brackets make the empty session id visible; a NULL there would make the whole text
    // "<null>".
    EXPECT_EQ(text("SELECT '[' || session_id || ']' || IFNULL(app_version, 'null') FROM sources"), "[]null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(WriterTest, ReparseWithFewerTurnsLeavesNothingOfTheOldOnes) {
    ParsedSource first;
    // Leaves 3 turns and 12 steps behind, so leftovers would show clearly in the counts below.
    first.sessions = {make_session("s1", {make_turn(0, 1000, 4), make_turn(1, 2000, 4), make_turn(2, 3000, 4)})};
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, first, std::nullopt, {}).has_value());

    ParsedSource second;
    second.sessions = {make_session("s1", {make_turn(0, 1000, 1)})};
    // The path stays the same, so this is the same unit with a new size.
    unit.byte_size = 99;
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, second, std::nullopt, {}).has_value());

    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(count("SELECT byte_size FROM sources"), 99);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM steps"), 1);
    // What remains is the set of one turn: two tool rows and one model row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tool_stats"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM model_stats"), 1);
}

TEST_F(WriterTest, TitleMapFillsOnlyMissingTitles) {
    ParsedSource parsed;
    auto own = make_session("own", {});
    own.title = "自己的标题";
    parsed.sessions = {own, make_session("mapped", {}), make_session("none", {})};
    // The map has an entry for "own" as well, to show that a title found in the source wins over
    // it.
    const SessionTextMap titles = {{"own", "库里的标题"}, {"mapped", "库里的标题"}};
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, parsed, std::nullopt, titles).has_value());
    EXPECT_EQ(text("SELECT group_concat(session_id || '=' || IFNULL(title, 'null'), ',') FROM "
                   "(SELECT * FROM sessions ORDER BY id)"),
              "own=自己的标题,mapped=库里的标题,none=null");
    // With several sessions in a unit, the sources row carries the id of the first.
    EXPECT_EQ(text("SELECT session_id FROM sources"), "own");
}

TEST_F(WriterTest, AFailedReplaceLeavesTheUnitExactlyAsItWas) {
    ParsedSource good;
    good.sessions = {make_session("s1", {make_turn(0, 1000, 2)})};
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, good, "1.0", {}).has_value());
    // Taken after the good write and compared after the bad one, so that any trace of the failed
    // attempt shows up.
    const auto before = db_snapshot(home.store_file());
    const auto before_rows = text("SELECT byte_size || '|' || parsed_at_ms FROM sources");

    ParsedSource bad;
    // Two turns share ordinal 1. The clash can come only once one of them is in the table, so
    // there is work to undo when the call fails.
    bad.sessions = {make_session("s1", {make_turn(0, 1000, 2), make_turn(1, 2000, 2), make_turn(1, 3000, 2)})};
    // The failed call is given this size; if it were kept, the record at the end would say 5
    // instead of 1234.
    unit.byte_size = 5;
    auto status = replace_source(db, Agent::workbuddy, unit, bad, "2.0", {});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "database error: UNIQUE constraint failed: turns.session_rowid, turns.ordinal");

    EXPECT_EQ(db_snapshot(home.store_file()), before);
    EXPECT_EQ(text("SELECT byte_size || '|' || parsed_at_ms FROM sources"), before_rows);
    // The size and time are the fixture's original ones, so the unit still counts as recorded in
    // its earlier state.
    const RecordedUnits recorded{{path_hash(unit.path), {1234, 1700000000000}}};
    EXPECT_EQ(recorded_units(db, Agent::workbuddy).value(), recorded);
}

TEST_F(WriterTest, InsideALongerTransactionAFailedUnitRollsBackAloneAndTheOthersLand) {
    // How a scan writes: many units in one transaction.
    ParsedSource good;
    good.sessions = {make_session("s1", {make_turn(0, 1000, 2)})};
    ParsedSource bad;
    // Both turns have ordinal 0, so this unit cannot be stored.
    bad.sessions = {make_session("s2", {make_turn(0, 1000, 2), make_turn(0, 2000, 2)})};
    SourceRef other = unit;
    // A path of its own makes this a second unit; with the first path it would be a replacement of
    // the good one.
    other.path = home.path() / "other.jsonl";

    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, good, std::nullopt, {}).has_value());
    // The failure may undo this unit's rows alone. Ending the surrounding transaction here would
    // lose the good unit and make the commit below fail.
    ASSERT_FALSE(replace_source(db, Agent::workbuddy, other, bad, std::nullopt, {}).has_value());
    ASSERT_TRUE(tx->commit().has_value());

    // Only s1 is left, so no part of the failed session s2 was committed.
    EXPECT_EQ(text("SELECT group_concat(session_id) FROM sessions"), "s1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
}

TEST_F(WriterTest, LookupsAndRemovalCountOnlyWhatExists) {
    ParsedSource parsed;
    parsed.sessions = {make_session("s1", {make_turn(0, 1000, 2)})};
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, parsed, std::nullopt, {}).has_value());
    SourceRef other = unit;
    other.path = home.path() / "other.jsonl";
    // The same session is stored for another agent, so what is counted afterwards can show whether
    // the agent limits a removal.
    ASSERT_TRUE(replace_source(db, Agent::doubaowork, other, parsed, std::nullopt, {}).has_value());

    const auto hash = path_hash(unit.path);
    const RecordedUnits recorded{{hash, {unit.byte_size, unit.mtime_ms}}};
    EXPECT_EQ(recorded_units(db, Agent::workbuddy).value(), recorded);
    EXPECT_TRUE(recorded_units(db, Agent::qwenwork).value().empty());

    // The list holds an unknown hash and the real one twice. The result is 1 because one unit is
    // removed, however often it is named.
    EXPECT_EQ(remove_sources(db, Agent::workbuddy, {"0000000000000000", hash, hash}).value(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1); // the other agent's unit stays
    // There were 4 steps, 2 in each unit; removing a unit takes its steps along.
    EXPECT_EQ(count("SELECT COUNT(*) FROM steps"), 2);
}

TEST_F(WriterTest, GroupsReachSubagentsAndAreLostByAReparseUntilTheNextGroupPass) {
    ParsedSource parsed;
    auto child = make_session("child", {});
    child.kind = SessionKind::subagent;
    // This link is how the child gets its group below, as the group map names only the parent.
    child.parent_session_id = "parent";
    parsed.sessions = {make_session("parent", {}), child, make_session("loner", {})};
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, parsed, std::nullopt, {}).has_value());
    ASSERT_TRUE(apply_groups(db, Agent::workbuddy, {{"parent", "项目甲"}}).has_value());
    // The id exists, but under another agent, so this call must leave loner without a group.
    ASSERT_TRUE(apply_groups(db, Agent::qwenwork, {{"loner", "别的应用"}}).has_value());
    const std::string groups_sql = "SELECT group_concat(session_id || '=' || IFNULL(group_name, 'null'), ',') FROM "
                                   "(SELECT * FROM sessions ORDER BY id)";
    EXPECT_EQ(text(groups_sql), "parent=项目甲,child=项目甲,loner=null");

    // A replace writes the sessions anew, without groups. Whoever reparses a unit has to apply the
    // groups again afterwards.
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, parsed, std::nullopt, {}).has_value());
    EXPECT_EQ(text(groups_sql), "parent=null,child=null,loner=null");
    ASSERT_TRUE(apply_groups(db, Agent::workbuddy, {{"parent", "项目甲"}}).has_value());
    EXPECT_EQ(text(groups_sql), "parent=项目甲,child=项目甲,loner=null");
}

} // namespace
} // namespace runtally

namespace runtally {
namespace {

TEST_F(WriterTest, AGroupOfItsOwnWinsOverTheParentsAndTheSchemaStaysAsItWas) {
    ParsedSource parsed;
    auto child = make_session("child", {});
    child.kind = SessionKind::subagent;
    child.parent_session_id = "parent";
    parsed.sessions = {make_session("parent", {}), child};
    ASSERT_TRUE(replace_source(db, Agent::workbuddy, unit, parsed, std::nullopt, {}).has_value());
    // The list of names would change if applying groups left a table or an index behind in the
    // main schema.
    const auto schema = text("SELECT group_concat(name) FROM sqlite_master");
    // The child is named in the map itself, so its own entry must not be overwritten by the one
    // inherited from its parent.
    ASSERT_TRUE(apply_groups(db, Agent::workbuddy, {{"parent", "甲"}, {"child", "乙"}}).has_value());
    EXPECT_EQ(
        text("SELECT group_concat(session_id || '=' || group_name, ',') FROM (SELECT * FROM sessions ORDER BY id)"),
        "parent=甲,child=乙");
    EXPECT_EQ(text("SELECT group_concat(name) FROM sqlite_master"), schema);
}

} // namespace
} // namespace runtally
