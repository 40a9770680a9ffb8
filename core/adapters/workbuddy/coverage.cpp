/*
 * Lists for WorkBuddy which figures, such as tokens, cost and tool time, are reported by its
 * transcripts and which are inferred, each with a short note in Chinese. The version argument is
 * ignored, so each caller gets the same rows under the label 5.x.
 */
#include "adapters/workbuddy/workbuddy.hpp"

namespace runtally {
namespace {

constexpr CoverageRows kWorkBuddy = {{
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

} // namespace

Coverage WorkBuddyAdapter::coverage(const std::optional<std::string>&) const { return {"5.x", kWorkBuddy}; }

} // namespace runtally
