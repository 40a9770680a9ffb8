/*
 * Parses generated JSON objects of zero to 100,002 keys with simdjson and checks whether
 * has_duplicate_key sees a repeat, with sizes on both sides of 32 keys, where the case names put
 * the end of a quick check.
 */
#include "adapters/json_lines.hpp"

#include <string>

#include <gtest/gtest.h>

namespace runtally {
namespace {

// An object of `count` distinct keys "k0", "k1", ..., then the keys in `tail`.
std::string object_of(int count, const std::vector<std::string>& tail = {}) {
    std::string out = "{";
    for (int i = 0; i < count; ++i) out += "\"k" + std::to_string(i) + "\":0,";
    for (const auto& key : tail) out += "\"" + key + "\":0,";
    // Each key leaves a comma behind it, which JSON forbids after the last one; with no keys `out`
    // is just "{" and must stay whole.
    if (out.size() > 1) out.pop_back();
    return out + "}";
}

TEST(JsonLines, RepeatedKeysAreFoundInObjectsOfAnySize) {
    struct Case {
        const char* name;
        std::string json;
        bool repeated;
    };
    const Case cases[] = {
        {"empty", "{}", false},
        {"small", object_of(5), false},
        {"small with a repeat", object_of(5, {"k3"}), true},
        {"written differently", R"({"ab":1,"a\u0062":2})", true},
        {"as many keys as the quick check takes", object_of(32), false},
        {"one past the quick check, repeating the first", object_of(32, {"k0"}), true},
        {"one past the quick check, all distinct", object_of(33), false},
        {"100,000 distinct keys", object_of(100'000), false},
        {"100,000 keys, the last repeating one in the middle", object_of(100'000, {"k50000"}), true},
        {"100,000 keys, the last two equal", object_of(100'000, {"x", "x"}), true},
    };
    simdjson::dom::parser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simdjson::dom::element root;
        ASSERT_EQ(parser.parse(c.json).get(root), simdjson::SUCCESS);
        EXPECT_EQ(has_duplicate_key(root.get_object().value()), c.repeated);
    }
}

} // namespace
} // namespace runtally
