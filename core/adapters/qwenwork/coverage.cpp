/*
 * Tells what can be known about a QwenWork session, as one of two fixed tables of rows chosen by
 * the major version. coverage() pairs the table with a label, and treats a version it cannot read
 * like a recent one, with a label that says so. The rows describe what the parsers deliver, so a
 * change in parsing may need a change here.
 */
#include "adapters/capabilities.hpp"
#include "adapters/qwenwork/qwenwork.hpp"

namespace runtally {
namespace {

// Versions before 2 and from 2 on record different things, so each has its own rows.
constexpr CoverageRows kQwenWork1 = {{
    {"turn_start_and_end", Provenance::inferred, "转录里每个事件都有毫秒时间戳"},
    {"time_split", Provenance::inferred, "切分方法与 WorkBuddy 相同"},
    {"model_name", Provenance::reported, "每条模型输出都记"},
    {"tokens", Provenance::reported, "转录记了用量的模型输出才有：输入（含缓存）、输出和缓存读取 Token"},
    {"cost", Provenance::missing, "本地不记费用"},
    {"context_size", Provenance::missing, "本地不记上下文大小"},
    {"tool_calls", Provenance::reported, "工具名，以及结果是否出错"},
    {"tool_time", Provenance::inferred, "从调用发出到结果返回的时间"},
    {"errors", Provenance::reported, "停止原因和接口错误标记"},
    {"subagents", Provenance::reported,
     "标了分支（isSidechain）的转录是子代理自己的会话：按 agentId 命名，连到它所属的会话和启动它的那次调用"},
}};

// Compared with kQwenWork1, cost and context_size become reported, while tokens, tool_time,
// time_split and subagents become missing.
constexpr CoverageRows kQwenWork2 = {{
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

} // namespace

Coverage QwenWorkAdapter::coverage(const std::optional<std::string>& version) const {
    const auto major = version ? major_version(*version) : std::nullopt;
    // Covers both an absent version and one from which no major number can be read; it must come
    // before *major is used.
    if (!major) return {"2.x 及以后（版本没读到）", kQwenWork2};
    if (*major < 2) return {"1.x 及更早", kQwenWork1};
    return {"2.x 及以后", kQwenWork2};
}

} // namespace runtally
