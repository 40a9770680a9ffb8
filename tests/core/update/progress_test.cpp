#include "update/progress.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace runtally {
namespace {

struct PercentCase {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> percent;
};

TEST(UpdateProgress, PercentSaturatesAndIsNullWithoutATotal) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const PercentCase cases[] = {
        {0, std::nullopt, std::nullopt},
        {1234, std::nullopt, std::nullopt},
        {0, 0, std::nullopt},
        {0, 200, 0},
        {1, 200, 0},
        {50, 200, 25},
        {199, 200, 99},
        {200, 200, 100},
        {300, 200, 100},
        // The product saturates instead of wrapping round.
        {kMax / 100 + 1, kMax, 1},
        {kMax, kMax, 1},
        {kMax, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.downloaded) + " of " + std::to_string(c.total.value_or(0)));
        EXPECT_EQ(progress_percent(c.downloaded, c.total), c.percent);
    }
}

TEST(UpdateProgress, EventPayloadKeepsItsKeyOrder) {
    EXPECT_EQ(to_json(UpdateProgress{UpdatePhase::downloading, 0, std::nullopt}).dump(),
              R"({"phase":"downloading","downloaded":0,"total":null,"percent":null})");
    EXPECT_EQ(to_json(UpdateProgress{UpdatePhase::verifying, 150, 300}).dump(),
              R"({"phase":"verifying","downloaded":150,"total":300,"percent":50})");
    EXPECT_EQ(to_json(UpdateProgress{UpdatePhase::installing, 0, 0}).dump(),
              R"({"phase":"installing","downloaded":0,"total":0,"percent":null})");
}

} // namespace
} // namespace runtally
