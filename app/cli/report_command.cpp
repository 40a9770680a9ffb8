#include "report_command.hpp"

#include "cli/turn_choices.hpp"

#include "store/clock.hpp"
#include "store/open.hpp"

#include "model/text.hpp"

#include <charconv>
#include <filesystem>
#include <iostream>

namespace runtally::cli {
namespace {

// Nothing to print to: events of the commands a report runs are not shown.
class QuietSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

} // namespace

Result<ReportRequest> report_request(const ReportArgs& args, std::int64_t now_ms) {
    if (args.format != "md" && args.format != "csv" && args.format != "json")
        return std::unexpected(Error::argument("--format 应为 md、csv 或 json：" + args.format));
    const std::string export_format = args.format == "md" ? "markdown" : args.format;
    if (args.turn) {
        if (args.format == "json") return ReportRequest{"turn", Json{{"id", *args.turn}}};
        return ReportRequest{"export_turn", Json{{"id", *args.turn}, {"format", export_format}}};
    }
    auto filter = turn_filter_of(args.since, args.agents, args.subagents, now_ms);
    if (!filter) return std::unexpected(filter.error());
    if (args.format == "json") return ReportRequest{"overview", Json{{"filter", *filter}}};
    return ReportRequest{"export_overview", Json{{"filter", *filter}, {"format", export_format}}};
}

Result<std::string> report_text(const ReportArgs& args, commands::Context& context, std::int64_t now_ms) {
    auto request = report_request(args, now_ms);
    if (!request) return std::unexpected(request.error());
    auto result = commands::dispatch_text(request->command, dump_text(request->args), context);
    if (!result) return std::unexpected(result.error());
    if (result->is_null()) return std::unexpected(Error::text("没有编号为 " + std::to_string(*args.turn) + " 的轮次"));
    return result->is_string() ? result->get<std::string>() : dump_text(*result) + "\n";
}

std::optional<std::int64_t> turn_id(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return id;
}

int run_report(const ReportArgs& args) {
    const std::int64_t now = now_ms();
    // Arguments are checked before the store is opened, so a typo costs nothing.
    if (auto request = report_request(args, now); !request) {
        std::cerr << request.error().message << "\n";
        return 1;
    }
    // A report only reads: without a store there is nothing to report, and opening one would create it.
    const auto path = store_path();
    std::error_code ec;
    if (path && !std::filesystem::exists(*path, ec)) {
        std::cerr << kNothingScanned << "\n";
        return 1;
    }
    AppState state(open_store());
    QuietSink quiet;
    commands::Context context{state, quiet, {}};
    auto text = report_text(args, context, now);
    if (!text) {
        std::cerr << text.error().message << "\n";
        return 1;
    }
    if (!text->empty() && text->back() != '\n') *text += '\n';
    // Titles and names come from other applications' files: none of them may steer the terminal.
    std::cout << terminal_safe(*text) << std::flush;
    return 0;
}

} // namespace runtally::cli
