#include "update/version.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

struct VersionCase {
    const char* text;
    const char* shown;
    std::optional<VersionTriple> triple;
};

TEST(UpdateVersion, ParsesTheLeadingNumericTriple) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const VersionCase cases[] = {
        {"0.1.0", "0.1.0", VersionTriple{0, 1, 0}},
        {"v1.2", "1.2", VersionTriple{1, 2, 0}},
        {" vV3 ", "3", VersionTriple{3, 0, 0}},
        {"\u3000V1.0.1\n", "1.0.1", VersionTriple{1, 0, 1}},
        {"1.2.3-beta.1", "1.2.3-beta.1", VersionTriple{1, 2, 3}},
        {"1.2.3+7", "1.2.3+7", VersionTriple{1, 2, 3}},
        {"1.2.3.9", "1.2.3.9", VersionTriple{1, 2, 3}},
        {"1.2.3.x", "1.2.3.x", VersionTriple{1, 2, 3}},
        {"010.002", "010.002", VersionTriple{10, 2, 0}},
        {"18446744073709551615.0.1", "18446744073709551615.0.1", VersionTriple{kMax, 0, 1}},
        // Unparseable: the shown text is still trimmed.
        {"1.x", "1.x", std::nullopt},
        {"1..2", "1..2", std::nullopt},
        {"1.", "1.", std::nullopt},
        {"", "", std::nullopt},
        {" v ", "", std::nullopt},
        {"-1.0", "-1.0", std::nullopt},
        {"+1.0", "+1.0", std::nullopt},
        {"v 1.0", " 1.0", std::nullopt},
        {"1.2 .3", "1.2 .3", std::nullopt},
        {"18446744073709551616", "18446744073709551616", std::nullopt},
        {"\xEF\xBC\x91.0", "\xEF\xBC\x91.0", std::nullopt}, // a full-width digit one
        {"1.0e3", "1.0e3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display_version(c.text), c.shown);
        EXPECT_EQ(parse_version(c.text), c.triple);
    }
}

struct UpdateCase {
    const char* current;
    const char* latest;
    bool has_download_url;
    bool expected;
};

TEST(UpdateVersion, AnUpdateNeedsAStrictlyNewerParseableVersionAndAnAddress) {
    const UpdateCase cases[] = {
        {"0.1.0", "v1.2", true, true},        {"0.1.0", "v1.2", false, false}, {"0.1.0", "0.1.0", true, false},
        {"0.1.0", "v0.1", true, false},       {"0.1.0", "0.0.9", true, false}, {"0.1.0", "0.1.1", true, true},
        {"0.1.0", "0.1.0-rc.1", true, false}, {"0.1.9", "0.2.0", true, true},  {"1.0.0", "0.99.99", true, false},
        {"0.1.0", "1.x", true, false},        {"0.1.0", "", true, false},      {"abc", "9.9.9", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.latest);
        EXPECT_EQ(has_update(c.current, c.latest, c.has_download_url), c.expected);
    }
}

} // namespace
} // namespace runtally
