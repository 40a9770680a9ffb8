#pragma once
// The small value sets of the model. Each is a one-byte code in memory and is written to the store and to
// JSON as its exact text.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace runtally {

enum class Agent : std::uint8_t { workbuddy, qwenwork, doubaowork };
enum class SessionKind : bool { main = false, subagent = true };
enum class Provenance : std::uint8_t { reported, inferred, estimated, missing };
enum class StepKind : std::uint8_t { user_prompt, model_output, tool_result, turn_end, context_snapshot };
enum class Bucket : std::uint8_t { model, tool, interaction, other };

/// One source application: its value, the text it is stored under, the name users know it by.
struct AgentName {
    Agent agent;
    std::string_view text;
    std::string_view display_name;
};

/// The source applications in registry order, one row each, row i holding the agent of code i. Every other
/// list of agents, their texts and their names derives from this one.
inline constexpr std::array<AgentName, 3> kAgentNames = {{
    {Agent::workbuddy, "workbuddy", "WorkBuddy"},
    {Agent::qwenwork, "qwenwork", "千问办公"},
    {Agent::doubaowork, "doubaowork", "豆包工作"},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kAgentNames.size(); ++i) {
            if (static_cast<std::size_t>(kAgentNames[i].agent) != i) return false;
        }
        return true;
    }(),
    "kAgentNames must list the agents in the order of their codes");

/// One column of the agents table.
template <auto AgentName::*Column> constexpr auto agent_column() {
    std::array<std::remove_cvref_t<decltype(kAgentNames[0].*Column)>, kAgentNames.size()> out{};
    for (std::size_t i = 0; i < kAgentNames.size(); ++i) out[i] = kAgentNames[i].*Column;
    return out;
}

/// All agents, in registry order.
inline constexpr auto kAgents = agent_column<&AgentName::agent>();

/// The texts of each set, indexed by code.
template <class E> struct ValueTexts;

/// The texts of a set indexed by code, from rows that each name their value: a value missing, given twice or out
/// of range does not compile, so the texts cannot drift from the enum's order.
template <class E, std::size_t N>
consteval std::array<std::string_view, N> texts_by_code(const std::pair<E, std::string_view> (&rows)[N]) {
    std::array<std::string_view, N> out{};
    for (const auto& [value, text] : rows) {
        const auto code = static_cast<std::size_t>(value);
        if (code >= N || !out[code].empty()) throw "each value of the set needs exactly one text";
        out[code] = text;
    }
    return out;
}
template <> struct ValueTexts<Agent> { static constexpr auto texts = agent_column<&AgentName::text>(); };
template <> struct ValueTexts<SessionKind> {
    static constexpr std::array<std::string_view, 2> texts = {"main", "subagent"};
};
template <> struct ValueTexts<Provenance> {
    static constexpr std::array<std::string_view, 4> texts = {"reported", "inferred", "estimated", "missing"};
};
template <> struct ValueTexts<StepKind> {
    static constexpr std::array<std::string_view, 5> texts = {"user_prompt", "model_output", "tool_result", "turn_end",
                                                              "context_snapshot"};
};
template <> struct ValueTexts<Bucket> {
    static constexpr std::array<std::string_view, 4> texts = {"model", "tool", "interaction", "other"};
};

/// The stored text of a value.
template <class E> constexpr std::string_view to_text(E value) {
    return ValueTexts<E>::texts[static_cast<std::size_t>(value)];
}

/// The value whose text is exactly `text`, or nothing.
template <class E> constexpr std::optional<E> from_text(std::string_view text) {
    const auto& texts = ValueTexts<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

/// The name users know an agent by, from the agents table.
constexpr std::string_view display_name(Agent agent) {
    return kAgentNames[static_cast<std::size_t>(agent)].display_name;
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

/// The end reason of a turn the user stopped before it was done.
inline constexpr std::string_view kUserInterruptedReason = "user_interrupted";

} // namespace runtally
