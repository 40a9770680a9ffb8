/*
 * Checks which JSON values the lenient readers accept: read_flag and read_number take numbers and
 * several text spellings, while read_text takes strings and null but no numbers or booleans.
 */
#include "adapters/lenient.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

// One JSON value with what both readers give for it; std::nullopt means that the reader finds no
// value of its kind.
struct Case {
    const char* json;
    std::optional<bool> flag;
    std::optional<double> number;
};

TEST(LenientReaders, FlagsAndNumbersTakeTheirUsualSpellings) {
    // A number is true when it is not zero, but of the texts here just yes, true and 1 are,
    // whatever their case or outer spaces: -2 is true and "2" is false. The 20-digit number is
    // 2^64 - 1, past the signed 64-bit range; as a double it rounds to 2^64, and so does the
    // expected literal.
    const Case cases[] = {
        {"true", true, std::nullopt},
        {"false", false, std::nullopt},
        {"0", false, 0},
        {"-2", true, -2},
        {"0.0", false, 0},
        {"18446744073709551615", true, 18446744073709551615.0},
        {R"(" YES ")", true, std::nullopt},
        {R"("True")", true, std::nullopt},
        {R"("1")", true, 1},
        {R"("no")", false, std::nullopt},
        {R"("2")", false, 2},
        {R"("  12.5 ")", false, 12.5},
        {R"("1e3")", false, 1000},
        {R"("+7")", false, 7},
        {R"("")", false, std::nullopt},
        {R"("inf")", false, std::nullopt},
        {R"("nan")", false, std::nullopt},
        {R"("12abc")", false, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt},
    };
    simdjson::dom::parser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        simdjson::dom::element value;
        ASSERT_EQ(parser.parse(std::string_view(c.json)).get(value), simdjson::SUCCESS);
        EXPECT_EQ(read_flag(value), c.flag);
        EXPECT_EQ(read_number(value), c.number);
    }
}

TEST(LenientReaders, TextsAreStrict) {
    simdjson::dom::parser parser;
    // The text is a view into storage that the parser reuses, so each result is compared before
    // the next call parses again.
    auto text = [&](const char* json) {
        simdjson::dom::element value;
        EXPECT_EQ(parser.parse(std::string_view(json)).get(value), simdjson::SUCCESS);
        return read_text(value);
    };
    EXPECT_EQ(text(R"("abc")"), std::optional<std::optional<std::string_view>>{"abc"});
    // The outer optional is filled and the inner one empty: null is accepted as "no text", unlike
    // the wrong types below, which leave the outer one empty.
    EXPECT_EQ(text("null"), std::optional<std::optional<std::string_view>>(std::in_place));
    EXPECT_EQ(text("12"), std::nullopt);
    EXPECT_EQ(text("true"), std::nullopt);
}

} // namespace
} // namespace runtally
