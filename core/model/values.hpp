#pragma once
// The small value sets of the model. Each is a one-byte code in memory and is written to the store and to
// JSON as its exact text.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace runtally {

enum class Agent : std::uint8_t { workbuddy, qwenwork, doubaowork };
enum class SessionKind : bool { main = false, subagent = true };
enum class Provenance : std::uint8_t { reported, inferred, estimated, missing };
enum class StepKind : std::uint8_t { user_prompt, model_output, tool_result, turn_end, context_snapshot };
enum class Bucket : std::uint8_t { model, tool, interaction, other };

/// All agents, in registry order.
inline constexpr std::array kAgents = {Agent::workbuddy, Agent::qwenwork, Agent::doubaowork};

/// The texts of each set, indexed by code.
template <class E>
struct ValueTexts;
template <>
struct ValueTexts<Agent> {
    static constexpr std::array<std::string_view, 3> texts = {"workbuddy", "qwenwork", "doubaowork"};
};
template <>
struct ValueTexts<SessionKind> {
    static constexpr std::array<std::string_view, 2> texts = {"main", "subagent"};
};
template <>
struct ValueTexts<Provenance> {
    static constexpr std::array<std::string_view, 4> texts = {"reported", "inferred", "estimated", "missing"};
};
template <>
struct ValueTexts<StepKind> {
    static constexpr std::array<std::string_view, 5> texts = {"user_prompt", "model_output", "tool_result",
                                                              "turn_end", "context_snapshot"};
};
template <>
struct ValueTexts<Bucket> {
    static constexpr std::array<std::string_view, 4> texts = {"model", "tool", "interaction", "other"};
};

/// The stored text of a value.
template <class E>
constexpr std::string_view to_text(E value) {
    return ValueTexts<E>::texts[static_cast<std::size_t>(value)];
}

/// The value whose text is exactly `text`, or nothing.
template <class E>
constexpr std::optional<E> from_text(std::string_view text) {
    const auto& texts = ValueTexts<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

/// "WorkBuddy", "千问办公", "豆包工作".
constexpr std::string_view display_name(Agent agent) {
    constexpr std::array<std::string_view, 3> names = {"WorkBuddy", "千问办公", "豆包工作"};
    return names[static_cast<std::size_t>(agent)];
}

/// "上报", "推定", "估算", "缺失".
constexpr std::string_view label(Provenance provenance) {
    constexpr std::array<std::string_view, 4> labels = {"上报", "推定", "估算", "缺失"};
    return labels[static_cast<std::size_t>(provenance)];
}

/// How a subagent session is marked in user-facing text.
inline constexpr std::string_view kSubagentMark = "（子代理）";

/// Outcomes of a tool step.
inline constexpr std::string_view kStatusCompleted = "completed";
inline constexpr std::string_view kStatusFailed = "failed";

} // namespace runtally
