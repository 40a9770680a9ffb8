#pragma once
// `runtally report`: the overview's or a turn's report on standard output, the same text the export commands give.

#include "commands/table.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtally::cli {

struct ReportArgs {
    /// "24h", "7d", "30d" or "all".
    std::string since = "7d";
    std::vector<std::string> agents;
    bool subagents = false;
    /// "md", "csv" or "json".
    std::string format = "md";
    std::optional<std::int64_t> turn;
};

/// The command a report runs and its arguments, the window measured back from `now_ms`.
struct ReportRequest {
    std::string command;
    Json args;

    bool operator==(const ReportRequest&) const = default;
};
Result<ReportRequest> report_request(const ReportArgs& args, std::int64_t now_ms);

/// The report as printed: an export's text as it is, a JSON result on one line.
Result<std::string> report_text(const ReportArgs& args, commands::Context& context, std::int64_t now_ms);

/// The turn ID a --turn text names: a whole decimal number within the 64-bit range, nothing else.
std::optional<std::int64_t> turn_id(std::string_view text);

/// What a report says when nothing has been scanned yet; it then creates nothing.
inline constexpr std::string_view kNothingScanned = "还没有扫描过：本地库还不存在，先运行 runtally scan";

/// Prints the report from the local store; errors go to standard error with status 1.
int run_report(const ReportArgs& args);

} // namespace runtally::cli
