/*
 * Turns what the adapters declare about themselves into JSON. coverage() walks the registry and
 * hands each agent with its installed version to coverage_entry, which asks that agent's adapter
 * for the rows matching the version. major_version stands apart and only reads a number from a
 * version text.
 */
#include "adapters/capabilities.hpp"

#include "adapters/adapter.hpp"

#include <charconv>

namespace runtally {

// "5.0.0" and "+5" both give 5, while "v5", ".5" and an empty text give nothing.
std::optional<long long> major_version(std::string_view version) {
    auto head = version.substr(0, version.find('.'));
    if (head.starts_with('+')) head.remove_prefix(1);
    if (head.empty()) return std::nullopt;
    // Checking the digits first rules out a minus sign, which from_chars would accept.
    for (char c : head) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long long major = 0;
    // A number too large for long long sets ec and gives nothing.
    const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), major);
    if (ec != std::errc{} || end != head.data() + head.size()) return std::nullopt;
    return major;
}

Json coverage_entry(Agent agent, const std::optional<std::string>& installed_version) {
    const auto answer = adapter_for(agent).coverage(installed_version);
    Json rows = Json::array();
    for (const auto& row : answer.rows) {
        rows.push_back(Json{{"metric", row.metric}, {"source", to_text(row.source)}, {"note", row.note}});
    }
    return Json{{"agent", to_text(agent)},
                {"applies_to", answer.applies_to},
                {"app_version", value_or_null(installed_version)},
                {"rows", std::move(rows)}};
}

Json coverage() {
    Json out = Json::array();
    for (const auto* adapter : adapters())
        out.push_back(coverage_entry(adapter->agent(), adapter->installed_version()));
    return out;
}

} // namespace runtally
