#include "adapters/structure_json.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

Structure make(std::initializer_list<std::pair<std::string, std::vector<std::string>>> kinds) {
    Structure s;
    for (const auto& [kind, fields] : kinds) {
        auto& set = s.record(kind);
        set.insert(fields.begin(), fields.end());
    }
    return s;
}

TEST(Structure, JsonIsSortedAndDigestIgnoresTheOrderThingsWereMet) {
    const auto a = make({{"event:b", {"z", "a"}}, {"event:a", {"m"}}});
    const auto b = make({{"event:a", {"m"}}, {"event:b", {"a", "z"}}});
    EXPECT_EQ(to_json(a).dump(), R"({"kinds":["event:a","event:b"],"fields":{"event:a":["m"],"event:b":["a","z"]}})");
    EXPECT_EQ(structure_digest(a), structure_digest(b));
    EXPECT_EQ(structure_digest(a).size(), 16u);
    EXPECT_NE(structure_digest(a), structure_digest(make({{"event:a", {"m"}}})));

    auto back = structure_from_json(to_json(a).dump());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, a);
}

TEST(Structure, UnreadableJsonNamesTheFingerprint) {
    for (const char* text :
         {"", "[]", R"({"kinds":[1],"fields":{}})", R"({"kinds":[]})", R"({"kinds":[],"fields":{"a":"b"}})"}) {
        SCOPED_TRACE(text);
        auto read = structure_from_json(text);
        ASSERT_FALSE(read.has_value());
        EXPECT_TRUE(read.error().message.starts_with("结构指纹读不出来: ")) << read.error().message;
    }
}

TEST(Structure, AdditionLinesComeInTheirFixedOrder) {
    struct Case {
        const char* name;
        Structure baseline;
        Structure seen;
        std::vector<std::string> lines;
    };
    const auto base = make({{"event:function_call", {"name", "type"}}, {"table:tasks", {"id"}}});
    const Case cases[] = {
        {"nothing new", base, base, {}},
        {"a new event type",
         base,
         make({{"event:function_call", {"name", "type"}}, {"event:mcp-call", {"x"}}}),
         {"新的事件类型：mcp-call"}},
        {"a gained field",
         base,
         make({{"event:function_call", {"name", "sandbox", "type"}}}),
         {"function_call 多了字段 sandbox"}},
        {"two new tables and a new column",
         base,
         make({{"table:tasks", {"id", "model"}}, {"table:zeta", {"a"}}, {"table:alpha", {"b"}}}),
         {"新的数据表：alpha、zeta", "tasks 多了列 model"}},
        {"all three kinds of line",
         base,
         make({{"event:x", {}}, {"event:a", {}}, {"sessions", {}}, {"event:function_call", {"b", "a", "name"}}}),
         {"新的事件类型：a、x", "新的数据表：sessions", "function_call 多了字段 a、b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = c.seen;
        seen.merge(c.baseline);
        const auto added = structure_additions(seen, c.baseline);
        EXPECT_EQ(addition_lines(added, c.baseline), c.lines);
    }
}

TEST(Structure, ANewKindCarriesAllItsFieldsButNoFieldLine) {
    const auto baseline = make({{"event:a", {"x"}}});
    const auto seen = make({{"event:a", {"x"}}, {"event:b", {"p", "q"}}});
    const auto added = structure_additions(seen, baseline);
    EXPECT_EQ(to_json(added).dump(), R"({"kinds":["event:b"],"fields":{"event:b":["p","q"]}})");
    EXPECT_EQ(addition_lines(added, baseline), std::vector<std::string>{"新的事件类型：b"});
}

TEST(Structure, ReportKeysAndFirstSave) {
    const auto s = make({{"event:a", {"x"}}});
    const auto report = fingerprint_report(FingerprintRow{"5.1", std::nullopt, s, s, 42});
    EXPECT_EQ(report.dump(), R"({"app_version":"5.1","baseline_version":null,"baseline_digest":")" +
                                 structure_digest(s) + R"(","seen_digest":")" + structure_digest(s) +
                                 R"(","additions":{"kinds":[],"fields":{}},"addition_lines":[],"updated_at_ms":42})");
}

} // namespace
} // namespace runtally
