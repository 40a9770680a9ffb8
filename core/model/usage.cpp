#include "model/usage.hpp"

#include "model/json.hpp"
#include "model/text.hpp"

#include <array>

namespace runtally {
namespace {

void add_field(std::optional<double>& into, const std::optional<double>& from) {
    if (!from) return;
    into = into ? *into + *from : *from;
}

constexpr std::array<std::string_view, 6> kContextKeys = {"total_tokens", "system_prompt_tokens", "conversation_tokens",
                                                          "tools_tokens", "mcp_tokens",           "skills_tokens"};

constexpr std::array<std::optional<double> ContextUsage::*, 6> kContextFields = {
    &ContextUsage::total_tokens, &ContextUsage::system_prompt_tokens, &ContextUsage::conversation_tokens,
    &ContextUsage::tools_tokens, &ContextUsage::mcp_tokens,           &ContextUsage::skills_tokens};

constexpr std::array<std::string_view, 7> kWarningKeys = {"skipped_lines",
                                                          "events_without_timestamp",
                                                          "orphan_tool_results",
                                                          "orphan_model_events",
                                                          "out_of_order_events",
                                                          "duplicate_usage_records",
                                                          "inconsistent_reported_durations"};

constexpr std::array<std::int64_t Warnings::*, 7> kWarningFields = {&Warnings::skipped_lines,
                                                                    &Warnings::events_without_timestamp,
                                                                    &Warnings::orphan_tool_results,
                                                                    &Warnings::orphan_model_events,
                                                                    &Warnings::out_of_order_events,
                                                                    &Warnings::duplicate_usage_records,
                                                                    &Warnings::inconsistent_reported_durations};

Result<nlohmann::json> parse_object(std::string_view text, std::string_view what) {
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::unexpected(Error::text(std::string(what) + " 不是 JSON 对象"));
    return value;
}

} // namespace

Usage& Usage::operator+=(const Usage& other) {
    add_field(input_tokens, other.input_tokens);
    add_field(output_tokens, other.output_tokens);
    add_field(cached_tokens, other.cached_tokens);
    add_field(reasoning_tokens, other.reasoning_tokens);
    add_field(cost, other.cost);
    if (!cost_unit) cost_unit = other.cost_unit;
    return *this;
}

bool Usage::has_tokens() const { return input_tokens || output_tokens || cached_tokens || reasoning_tokens; }

Warnings& Warnings::operator+=(const Warnings& other) {
    for (const auto& [type, count] : other.unknown_event_types) unknown_event_types[type] += count;
    for (auto field : kWarningFields) this->*field += other.*field;
    return *this;
}

void Warnings::count_unknown(std::string_view type) {
    auto it = unknown_event_types.find(type);
    // The type is the source's text: one met for the first time is made valid UTF-8 for JSON and the store.
    if (it == unknown_event_types.end()) it = unknown_event_types.try_emplace(valid_utf8(type), 0).first;
    ++it->second;
}

nlohmann::ordered_json to_json(const ContextUsage& context) {
    Json out = Json::object();
    for (std::size_t i = 0; i < kContextKeys.size(); ++i) {
        out[std::string(kContextKeys[i])] = number_or_null(context.*kContextFields[i]);
    }
    return out;
}

Result<ContextUsage> context_from_json(std::string_view text) {
    auto object = parse_object(text, "context_json");
    if (!object) return std::unexpected(object.error());
    ContextUsage context;
    for (std::size_t i = 0; i < kContextKeys.size(); ++i) {
        auto it = object->find(kContextKeys[i]);
        if (it == object->end() || it->is_null()) continue;
        if (!it->is_number()) {
            return std::unexpected(Error::text("context_json 的 " + std::string(kContextKeys[i]) + " 不是数字"));
        }
        context.*kContextFields[i] = it->get<double>();
    }
    return context;
}

nlohmann::ordered_json to_json(const Warnings& warnings) {
    Json out = Json::object();
    if (!warnings.unknown_event_types.empty()) {
        Json types = Json::object();
        for (const auto& [type, count] : warnings.unknown_event_types) types[type] = count;
        out["unknown_event_types"] = std::move(types);
    }
    for (std::size_t i = 0; i < kWarningKeys.size(); ++i) {
        out[std::string(kWarningKeys[i])] = warnings.*kWarningFields[i];
    }
    return out;
}

Result<Warnings> warnings_from_json(std::string_view text) {
    auto object = parse_object(text, "warnings_json");
    if (!object) return std::unexpected(object.error());
    Warnings warnings;
    auto bad = [](std::string_view key) {
        return std::unexpected(Error::text("warnings_json 的 " + std::string(key) + " 不是整数"));
    };
    if (auto it = object->find("unknown_event_types"); it != object->end()) {
        if (!it->is_object()) return bad("unknown_event_types");
        for (const auto& [type, count] : it->items()) {
            if (!count.is_number_integer()) return bad("unknown_event_types");
            warnings.unknown_event_types[type] += count.get<std::int64_t>();
        }
    }
    for (std::size_t i = 0; i < kWarningKeys.size(); ++i) {
        auto it = object->find(kWarningKeys[i]);
        if (it == object->end()) continue;
        if (!it->is_number_integer()) return bad(kWarningKeys[i]);
        warnings.*kWarningFields[i] = it->get<std::int64_t>();
    }
    return warnings;
}

} // namespace runtally
