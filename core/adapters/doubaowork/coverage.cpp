/*
 * Declares as a constant table which metrics DoubaoWork's local data can supply, and returns it as
 * the adapter's coverage answer.
 */
#include "adapters/doubaowork/doubaowork.hpp"

namespace runtally {
namespace {

// Coverage holds a reference to its rows, so this table must have static storage.
constexpr CoverageRows kDoubaoWork = {{
    {"turn_start_and_end", Provenance::inferred, "执行快照的起止毫秒时间戳；只覆盖编码代理"},
    {"time_split", Provenance::missing, "只有整次执行的起止时间"},
    {"model_name", Provenance::missing, "模型调用在云端，本地不记"},
    {"tokens", Provenance::missing, "本地不记"},
    {"cost", Provenance::missing, "本地不记"},
    {"context_size", Provenance::missing, "本地不记"},
    {"tool_calls", Provenance::missing,
     "只有改过的文件用过哪种工具，不是全部调用；数据库加密，日志里的沙箱命令事件对不到某一次执行"},
    {"tool_time", Provenance::missing, "工具调用没有时间"},
    {"errors", Provenance::missing, "本地没有与某次执行对应的错误记录"},
    {"subagents", Provenance::reported, "快照区分主代理、组织者和子代理"},
}};

} // namespace

// The installed version is ignored: the same answer is given even when none is known.
Coverage DoubaoWorkAdapter::coverage(const std::optional<std::string>&) const { return {"2.x", kDoubaoWork}; }

} // namespace runtally
