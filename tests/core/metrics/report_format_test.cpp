#include "metrics/report_format.hpp"

#include "support/time_zone.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

TEST(ReportFormat, DurationsChooseTheUnitBeforeRounding) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 毫秒"},     {999, "999 毫秒"},    {999.6, "1000 毫秒"},  {1000, "1.0 秒"},   {59999, "60.0 秒"},
        {60000, "1.0 分"}, {3599999, "60.0 分"}, {3600000, "1.0 小时"}, {-1500, "-1.5 秒"}, {90061000, "25.0 小时"},
    };
    for (const auto& [ms, text] : cases) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(format_duration(ms), text);
    }
}

TEST(ReportFormat, NumbersRoundLikePrintf) {
    EXPECT_EQ(fixed(0.125, 2), "0.12"); // the binary value of 0.125 is exact: ties go to even
    EXPECT_EQ(fixed(2.675, 2), "2.67"); // 2.675 is stored a little below itself
    EXPECT_EQ(percentage(1, 3), "33.3%");
    EXPECT_EQ(percentage(0, 5), "0.0%");
}

TEST(ReportFormat, CostListsAndCsvFields) {
    EXPECT_EQ(cost_list({{"credit", 1.5}, {"USD", 0.125}, {"unknown", 2}}), "USD 0.12，credit 1.50，unknown 2.00");
    EXPECT_EQ(cost_list({}), "");
    EXPECT_EQ(csv_field("Read"), "Read");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
}

TEST(ReportFormat, LocalTimeUsesTheMachinesZone) {
    testing::ScopedTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(local_time(0), "1970-01-01 08:00:00");
    EXPECT_EQ(local_time(1700000000999), "2023-11-15 06:13:20");
    EXPECT_EQ(local_time(-1), "1970-01-01 07:59:59");
    EXPECT_EQ(local_time(INT64_MAX), "?");
}

} // namespace
} // namespace runtally
