#include "cli/turn_choices.hpp"

#include "model/values.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace runtally::cli {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;
// The windows besides "all", with their lengths.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 3> kWindows = {
    {{"24h", 24 * kHourMs}, {"7d", 7 * 24 * kHourMs}, {"30d", 30 * 24 * kHourMs}}};

} // namespace

Result<Json> turn_filter_of(std::string_view since, const std::vector<std::string>& agents, bool subagents,
                            std::int64_t now_ms) {
    Json filter = Json::object();
    if (since != "all") {
        const auto* window = std::ranges::find(kWindows, since, &std::pair<std::string_view, std::int64_t>::first);
        if (window == kWindows.end())
            return std::unexpected(Error::argument("--since 应为 24h、7d、30d 或 all：" + std::string(since)));
        filter["since_ms"] = now_ms - window->second;
    }
    if (!agents.empty()) {
        Json names = Json::array();
        for (const auto& name : agents) {
            if (!from_text<Agent>(name)) return std::unexpected(Error::argument("未知的来源：" + name));
            names.push_back(name);
        }
        filter["agents"] = std::move(names);
    }
    if (subagents) filter["kinds"] = Json::array({"main", "subagent"});
    return filter;
}

} // namespace runtally::cli
