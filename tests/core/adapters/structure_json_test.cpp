#include "adapters/structure_json.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

Structure make(std::initializer_list<std::pair<std::string, std::vector<std::string>>> kinds) {
    Structure s;
    for (const auto& [kind, fields] : kinds) {
        auto recorder = s.record(kind);
        for (const auto& field : fields) recorder.add(field);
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

TEST(Structure, WhatAFingerprintRecordsIsBoundedAndTheReviewSaysSo) {
    // The worst a source can do: more kinds than are kept, each with more fields than are kept, every name long
    // and full of characters JSON escapes.
    const std::string hostile = std::string(200, '"') + "\x01";
    Structure seen;
    for (int k = 0; k < 200; ++k) {
        auto fields = seen.record("event:" + std::to_string(k) + hostile);
        for (int f = 0; f < 1000; ++f) fields.add(std::to_string(f) + hostile);
    }
    EXPECT_EQ(seen.kinds.size(), Structure::kMaxKinds);
    EXPECT_EQ(seen.crowded.size(), Structure::kMaxKinds);
    EXPECT_TRUE(seen.more_kinds);
    for (const auto& [kind, names] : seen.fields) {
        EXPECT_EQ(names.size(), Structure::kMaxFields);
        EXPECT_EQ(names.begin()->find('\x01'), std::string::npos);
    }
    const std::string text = dump_text(to_json(seen));
    EXPECT_LT(text.size() * 2, 1u << 20) << "a fingerprint row holds the baseline and what was seen";

    // Read back, it is the same; a fingerprint saved before the bounds shrinks to them.
    EXPECT_EQ(structure_from_json(text).value(), seen);
    Json bloated = Json::object();
    bloated["kinds"] = Json::array({"event:a"});
    bloated["fields"]["event:a"] = Json::array();
    for (int f = 0; f < 5000; ++f) bloated["fields"]["event:a"].push_back("k" + std::to_string(f));
    const auto shrunk = structure_from_json(bloated.dump()).value();
    EXPECT_EQ(shrunk.fields.at("event:a").size(), Structure::kMaxFields);
    EXPECT_EQ(shrunk.crowded, Structure::Names{"event:a"});

    // The review names what was cut, once; ordinary data keeps its form.
    const auto base = make({{"event:a", {"x"}}, {"table:t", {"c"}}});
    auto crowded = base;
    for (int f = 0; f < 50; ++f) crowded.record("event:a").add("f" + std::to_string(f));
    for (int f = 0; f < 50; ++f) crowded.record("table:t").add("c" + std::to_string(f));
    for (int k = 0; k < 70; ++k) crowded.record("table:more" + std::to_string(k));
    const auto added = structure_additions(crowded, base);
    const auto lines = addition_lines(added, base);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(
        std::vector(lines.end() - 3, lines.end()),
        (std::vector<std::string>{"a 的字段多于 40 个，只记下了其中 40 个", "t 的列多于 40 个，只记下了其中 40 个",
                                  "事件类型和数据表多于 64 种，只记下了其中 64 种"}));
    EXPECT_TRUE(addition_lines(structure_additions(crowded, crowded), crowded).empty());
    EXPECT_EQ(to_json(base).dump(), R"({"kinds":["event:a","table:t"],"fields":{"event:a":["x"],"table:t":["c"]}})");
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
