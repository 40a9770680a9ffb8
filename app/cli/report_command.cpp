#include "report_command.hpp"

#include "store/clock.hpp"
#include "store/open.hpp"

#include "model/text.hpp"

#include <array>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <utility>

namespace runtally::cli {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::array<std::pair<std::string_view, std::int64_t>, 3> kWindows = {
    {{"24h", 24 * kHourMs}, {"7d", 7 * 24 * kHourMs}, {"30d", 30 * 24 * kHourMs}}};

// Nothing to print to: events of the commands a report runs are not shown.
class QuietSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

Result<Json> filter_of(const ReportArgs& args, std::int64_t now_ms) {
    Json filter = Json::object();
    if (args.since != "all") {
        const auto* window = std::ranges::find(kWindows, args.since, &std::pair<std::string_view, std::int64_t>::first);
        if (window == kWindows.end())
            return std::unexpected(Error::argument("--since 应为 24h、7d、30d 或 all：" + args.since));
        filter["since_ms"] = now_ms - window->second;
    }
    if (!args.agents.empty()) {
        Json agents = Json::array();
        for (const auto& name : args.agents) {
            if (!from_text<Agent>(name)) return std::unexpected(Error::argument("未知的来源：" + name));
            agents.push_back(name);
        }
        filter["agents"] = std::move(agents);
    }
    if (args.subagents) filter["kinds"] = Json::array({"main", "subagent"});
    return filter;
}

} // namespace

Result<ReportRequest> report_request(const ReportArgs& args, std::int64_t now_ms) {
    if (args.format != "md" && args.format != "csv" && args.format != "json")
        return std::unexpected(Error::argument("--format 应为 md、csv 或 json：" + args.format));
    const std::string export_format = args.format == "md" ? "markdown" : args.format;
    if (args.turn) {
        if (args.format == "json") return ReportRequest{"turn", Json{{"id", *args.turn}}};
        return ReportRequest{"export_turn", Json{{"id", *args.turn}, {"format", export_format}}};
    }
    auto filter = filter_of(args, now_ms);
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
