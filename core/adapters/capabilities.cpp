#include "adapters/capabilities.hpp"

#include "adapters/adapter.hpp"

#include <array>
#include <charconv>

namespace runtally {
namespace {

struct Row {
    std::string_view metric;
    Provenance source;
    std::string_view note;
};

using Table = std::array<Row, 10>;

constexpr Table kWorkBuddy = {{
    {"turn_start_and_end", Provenance::inferred, "转录里每个事件都有毫秒时间戳"},
    {"time_split", Provenance::inferred, "按相邻事件之间的时间切分；等用户回答的工具另计一类"},
    {"model_name", Provenance::reported, "每个模型步都记"},
    {"tokens", Provenance::reported, "每步的输入、输出、缓存和推理 Token"},
    {"cost", Provenance::reported, "每步的积分消耗"},
    {"context_size", Provenance::reported, "上下文总 Token；系统提示、对话、工具等分项只有新版会话才有"},
    {"tool_calls", Provenance::reported, "每次调用的工具名和结果状态"},
    {"tool_time", Provenance::inferred, "从调用发出到结果返回的时间"},
    {"errors", Provenance::reported, "重试标记、HTTP 状态码、退出码"},
    {"subagents", Provenance::reported, "子代理有自己的转录"},
}};

constexpr Table kQwenWork1 = {{
    {"turn_start_and_end", Provenance::inferred, "转录里每个事件都有毫秒时间戳"},
    {"time_split", Provenance::inferred, "切分方法与 WorkBuddy 相同"},
    {"model_name", Provenance::reported, "每条模型输出都记"},
    {"tokens", Provenance::missing, "转录没有用量字段；结构化日志里有字段，但数值都是 0"},
    {"cost", Provenance::missing, "本地不记费用"},
    {"context_size", Provenance::missing, "本地不记上下文大小"},
    {"tool_calls", Provenance::reported, "工具名，以及结果是否出错"},
    {"tool_time", Provenance::inferred, "从调用发出到结果返回的时间"},
    {"errors", Provenance::reported, "停止原因和接口错误标记"},
    {"subagents", Provenance::missing, "转录里有分支标记，本程序不单独统计"},
}};

constexpr Table kQwenWork2 = {{
    {"turn_start_and_end", Provenance::reported, "任务结果上报耗时；与消息时间戳对不上的不采用，改用时间戳并告警"},
    {"time_split", Provenance::missing,
     "轨迹日志只到秒，而且每次工具调用都和它的结果记在同一秒，分不出模型和工具的时间；有转录的会话仍可切分"},
    {"model_name", Provenance::reported, "任务结果上报的模型标识"},
    {"tokens", Provenance::missing, "逐次调用的字段在，数值都是 0"},
    {"cost", Provenance::reported, "引擎底层按 USD 记的会话级费用（部分线路为 0，云端积分本地不记），不按任务分"},
    {"context_size", Provenance::reported, "会话级的上下文快照：总 Token 和窗口上限，不按任务分"},
    {"tool_calls", Provenance::reported, "工具名和状态；按应用自己的口径，思考块也算一次调用"},
    {"tool_time", Provenance::missing, "工具调用没有时间"},
    {"errors", Provenance::reported, "任务的完成状态和结果类型，工具的出错状态"},
    {"subagents", Provenance::missing, "数据库里不区分"},
}};

constexpr Table kDoubaoWork = {{
    {"turn_start_and_end", Provenance::inferred, "执行快照的起止毫秒时间戳；只覆盖编码代理"},
    {"time_split", Provenance::missing, "只有整次执行的起止时间"},
    {"model_name", Provenance::missing, "模型调用在云端，本地不记"},
    {"tokens", Provenance::missing, "本地不记"},
    {"cost", Provenance::missing, "本地不记"},
    {"context_size", Provenance::missing, "本地不记"},
    {"tool_calls", Provenance::missing, "只有改过的文件用过哪种工具，不是全部调用；数据库加密，日志里的沙箱命令事件对不到某一次执行"},
    {"tool_time", Provenance::missing, "工具调用没有时间"},
    {"errors", Provenance::missing, "本地没有与某次执行对应的错误记录"},
    {"subagents", Provenance::reported, "快照区分主代理、组织者和子代理"},
}};

struct Choice {
    std::string_view applies_to;
    const Table* rows;
};

Choice choose(Agent agent, const std::optional<std::string>& version) {
    switch (agent) {
    case Agent::workbuddy:
        return {"5.x", &kWorkBuddy};
    case Agent::doubaowork:
        return {"2.x", &kDoubaoWork};
    case Agent::qwenwork:
        break;
    }
    const auto major = version ? major_version(*version) : std::nullopt;
    if (!major) return {"2.x 及以后（版本没读到）", &kQwenWork2};
    if (*major < 2) return {"1.x 及更早", &kQwenWork1};
    return {"2.x 及以后", &kQwenWork2};
}

} // namespace

std::optional<long long> major_version(std::string_view version) {
    auto head = version.substr(0, version.find('.'));
    if (head.starts_with('+')) head.remove_prefix(1);
    if (head.empty()) return std::nullopt;
    for (char c : head) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long long major = 0;
    const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), major);
    if (ec != std::errc{} || end != head.data() + head.size()) return std::nullopt;
    return major;
}

Json coverage_entry(Agent agent, const std::optional<std::string>& installed_version) {
    const auto choice = choose(agent, installed_version);
    Json rows = Json::array();
    for (const auto& row : *choice.rows) {
        rows.push_back(Json{{"metric", row.metric}, {"source", to_text(row.source)}, {"note", row.note}});
    }
    return Json{{"agent", to_text(agent)},
                {"applies_to", choice.applies_to},
                {"app_version", value_or_null(installed_version)},
                {"rows", std::move(rows)}};
}

Json coverage() {
    Json out = Json::array();
    for (const auto* adapter : adapters()) out.push_back(coverage_entry(adapter->agent(), adapter->installed_version()));
    return out;
}

} // namespace runtally
