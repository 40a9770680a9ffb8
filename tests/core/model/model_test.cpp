#include "model/hash.hpp"
#include "model/json.hpp"
#include "model/records.hpp"
#include "model/text.hpp"
#include "model/usage.hpp"
#include "model/values.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace runtally {
namespace {

template <class E> void expect_round_trip(std::initializer_list<std::string_view> texts) {
    std::size_t code = 0;
    for (auto text : texts) {
        SCOPED_TRACE(text);
        const auto value = from_text<E>(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(static_cast<std::size_t>(*value), code++);
        EXPECT_EQ(to_text(*value), text);
    }
    EXPECT_FALSE(from_text<E>("").has_value());
    EXPECT_FALSE(from_text<E>("Main").has_value());
}

TEST(ValueSets, TextsFollowTheirCodesAndRejectEverythingElse) {
    expect_round_trip<Agent>({"workbuddy", "qwenwork", "doubaowork"});
    expect_round_trip<SessionKind>({"main", "subagent"});
    expect_round_trip<Provenance>({"reported", "inferred", "estimated", "missing"});
    expect_round_trip<StepKind>({"user_prompt", "model_output", "tool_result", "turn_end", "context_snapshot"});
    expect_round_trip<Bucket>({"model", "tool", "interaction", "other"});
}

TEST(ValueSets, DisplayNamesAndLabels) {
    EXPECT_EQ(display_name(Agent::workbuddy), "WorkBuddy");
    EXPECT_EQ(display_name(Agent::qwenwork), "千问办公");
    EXPECT_EQ(display_name(Agent::doubaowork), "豆包工作");
    EXPECT_EQ(label(Provenance::reported), "上报");
    EXPECT_EQ(label(Provenance::inferred), "推定");
    EXPECT_EQ(label(Provenance::estimated), "估算");
    EXPECT_EQ(label(Provenance::missing), "缺失");
}

TEST(Usage, AdditionKeepsAbsentDistinctFromZero) {
    Usage turn;
    turn += Usage{.input_tokens = 10, .output_tokens = std::nullopt, .cost = std::nullopt, .cost_unit = std::nullopt};
    turn += Usage{.input_tokens = 5, .output_tokens = 0, .cost = 1.5, .cost_unit = "credit"};
    turn += Usage{.input_tokens = std::nullopt, .cost = std::nullopt, .cost_unit = "USD"};

    EXPECT_EQ(turn.input_tokens, 15);
    EXPECT_EQ(turn.output_tokens, 0);            // a reported zero stays a zero
    EXPECT_EQ(turn.cached_tokens, std::nullopt); // never reported stays absent
    EXPECT_EQ(turn.cost, 1.5);                   // one step with cost gives that cost
    EXPECT_EQ(turn.cost_unit, "credit");         // the first unit met stays
}

TEST(Usage, HasTokensIgnoresCost) {
    EXPECT_FALSE(Usage{}.has_tokens());
    EXPECT_FALSE((Usage{.cost = 3, .cost_unit = "credit"}).has_tokens());
    EXPECT_TRUE((Usage{.reasoning_tokens = 0}).has_tokens());
}

TEST(ContextUsage, JsonHasSixKeysInOrderWithNullForAbsentOrNonFinite) {
    ContextUsage context{.total_tokens = 1200, .conversation_tokens = std::numeric_limits<double>::infinity()};
    EXPECT_EQ(to_json(context).dump(),
              R"({"total_tokens":1200.0,"system_prompt_tokens":null,"conversation_tokens":null,)"
              R"("tools_tokens":null,"mcp_tokens":null,"skills_tokens":null})");
    auto back = context_from_json(to_json(context).dump());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->total_tokens, 1200);
    EXPECT_EQ(back->conversation_tokens, std::nullopt);
    EXPECT_FALSE(context_from_json("[1]").has_value());
    EXPECT_FALSE(context_from_json(R"({"total_tokens":"9"})").has_value());
}

TEST(Warnings, JsonWritesSevenCountersAndUnknownTypesOnlyWhenPresent) {
    Warnings warnings;
    warnings.skipped_lines = 2;
    EXPECT_EQ(to_json(warnings).dump(),
              R"({"skipped_lines":2,"events_without_timestamp":0,"orphan_tool_results":0,)"
              R"("orphan_model_events":0,"out_of_order_events":0,"duplicate_usage_records":0,)"
              R"("inconsistent_reported_durations":0})");

    warnings.count_unknown("message:system");
    warnings.count_unknown("custom");
    warnings.count_unknown("custom");
    const auto json = to_json(warnings);
    EXPECT_EQ(json.begin().key(), "unknown_event_types");
    EXPECT_EQ(json["unknown_event_types"].dump(), R"({"custom":2,"message:system":1})");

    auto back = warnings_from_json(json.dump());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, warnings);
}

TEST(Warnings, SummingMergesUnknownTypesByKey) {
    Warnings a;
    a.count_unknown("x");
    a.orphan_tool_results = 1;
    Warnings b;
    b.count_unknown("x");
    b.count_unknown("y");
    b.orphan_tool_results = 2;
    a += b;
    EXPECT_EQ(a.unknown_event_types, (decltype(a.unknown_event_types){{"x", 2}, {"y", 1}}));
    EXPECT_EQ(a.orphan_tool_results, 3);
}

TEST(Warnings, AnUnknownTypeThatIsNotUtf8IsCountedUnderItsReplacedText) {
    Warnings warnings;
    warnings.count_unknown("x\xff");
    warnings.count_unknown("x\xff");
    EXPECT_EQ(warnings.unknown_event_types, (decltype(warnings.unknown_event_types){{"x\uFFFD", 2}}));
    EXPECT_NE(to_json(warnings).dump().find("x\uFFFD"), std::string::npos);
}

TEST(Text, ValidUtf8ReplacesEveryInvalidSequence) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain 中文 ✓", "plain 中文 ✓"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"\xfe\xff", "\uFFFD\uFFFD"},
        {"cut \xe4\xb8", "cut \uFFFD"}, // a character cut short at the end
        {"\xc0\xaf", "\uFFFD"},         // an overlong form of '/'
        {"\xed\xa0\x80!", "\uFFFD!"},   // a surrogate
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(valid_utf8(text), expected);
    }
}

TEST(Text, TrimAndCutGiveValidUtf8) {
    EXPECT_EQ(trim_and_cut("  \xff标题\xfe  ", 3), "\uFFFD标题");
    EXPECT_EQ(trim_and_cut(" 标题 ", 1), "标");
    // Titles lose their control characters (a tab stays, a line break is a space): none reaches a terminal.
    EXPECT_EQ(trim_and_cut("\x1b]0;pwned\x07周报\x1b[2J\r\n下周\tA\x7f\u0085", 40), "]0;pwned周报[2J  下周\tA");
}

TEST(Text, TerminalSafeTextCannotSteerTheTerminal) {
    const std::pair<const char*, const char*> cases[] = {
        {"\x1b]0;title\x07", "\\u001b]0;title\\u0007"}, // sets the window title
        {"\x1b[2J", "\\u001b[2J"},                      // clears the screen
        {"\x1b]8;;http://evil\x1b\\link\x1b]8;;\x1b\\", "\\u001b]8;;http://evil\\u001b\\link\\u001b]8;;\\u001b\\"},
        {"a\u202Egnp.exe", "a\\u202egnp.exe"},                           // reverses what follows
        {"\u2066x\u2069 \u0085 \x9b", "\\u2066x\\u2069 \\u0085 \uFFFD"}, // isolates, C1, a stray byte
        {"行一\n\t行二\r", "行一\n\t行二\\u000d"},
    };
    for (const auto& [text, safe] : cases) EXPECT_EQ(terminal_safe(text), safe) << text;
}

TEST(Text, FolderNamesAreTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/demo/shop", "shop"},
        {"/Users/demo/shop//", "shop"},
        {"C:\\work\\网店", "网店"},
        {"shop", "shop"},
        {"/", ""},
        {"/a/\x1b[2Jb", "[2Jb"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(folder_name(path, 120), name) << path;
}

TEST(ShortHash, IsTheFirstEightBytesOfSha256InLowercaseHex) {
    EXPECT_EQ(short_hash("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(short_hash(""), "e3b0c44298fc1c14");
    EXPECT_EQ(short_hash("/Users/a/.workbuddy/projects/p/s.jsonl"),
              short_hash("/Users/a/.workbuddy/projects/p/s.jsonl"));
    EXPECT_NE(path_hash("/p/one/s.jsonl"), path_hash("/p/two/s.jsonl"));
}

TEST(ShortHash, PathWithInvalidUtf8IsHashedWithReplacementCharacters) {
    const std::filesystem::path bad(std::string("/tmp/a\xff"
                                                "b"));
    EXPECT_EQ(path_text(bad), "/tmp/a\xef\xbf\xbd"
                              "b");
    EXPECT_EQ(path_hash(bad), short_hash("/tmp/a\xef\xbf\xbd"
                                         "b"));
}

TEST(JsonHelpers, NonFiniteNumbersAreNull) {
    EXPECT_TRUE(number_or_null(std::nan("")).is_null());
    EXPECT_TRUE(number_or_null(std::nullopt).is_null());
    EXPECT_EQ(number_or_null(2.5).dump(), "2.5");
}

} // namespace
} // namespace runtally
