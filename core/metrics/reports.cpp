#include "metrics/reports.hpp"

#include "metrics/report_format.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace runtally {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNoEndMarker = "没有结束标记";
constexpr std::string_view kSplitMissingLine = "- 时间去向：缺失（该应用或版本不记录事件级时间）";

std::string text_of(std::int64_t value) { return std::to_string(value); }

std::string tokens_or_dash(const std::optional<double>& tokens) {
    return tokens ? fixed(*tokens, 0) : std::string(kDash);
}

/// "| a | b | c |" and a line break.
void table_row(std::string& out, std::initializer_list<std::string_view> cells) {
    out += '|';
    for (auto cell : cells) {
        out += ' ';
        out += cell;
        out += " |";
    }
    out += '\n';
}

/// The fields, each quoted where needed, joined by commas, and a line feed.
void csv_row(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (auto field : fields) {
        if (!first) out += ',';
        first = false;
        out += csv_field(field);
    }
    out += '\n';
}

std::string source_label(const OverviewResult& overview, std::string_view figure) {
    const auto it = overview.sources.find(figure);
    return std::string(label(it == overview.sources.end() ? Provenance::missing : it->second));
}

std::string costs_of(const std::map<std::string, double, std::less<>>& by_unit) {
    return cost_list(std::map<std::string, double>(by_unit.begin(), by_unit.end()));
}

void overview_tool_section(std::string& out, const OverviewResult& o) {
    out += "\n## 按工具\n\n";
    out += "| 工具 | 调用 | 失败 | 耗时 | 平均 |\n";
    out += "| --- | ---: | ---: | ---: | ---: |\n";
    for (const auto& tool : o.by_tool) {
        // A zero time while some turns could not be split means "unknown", not "instant".
        const bool unknown = tool.ms == 0 && o.turns_without_split > 0;
        const std::string time = unknown ? std::string(kDash) : format_duration(tool.ms);
        const std::string average = unknown || tool.calls == 0
                                        ? std::string(kDash)
                                        : format_duration(tool.ms / static_cast<double>(tool.calls));
        table_row(out, {markdown_text(tool.tool), text_of(tool.calls), text_of(tool.failures), time, average});
    }
}

void overview_model_section(std::string& out, const OverviewResult& o) {
    out += "\n## 按模型\n\n";
    out += "| 模型 | 步数 | 每步耗时 | 每步输出 Token | 输出速度 | 费用 |\n";
    out += "| --- | ---: | ---: | ---: | ---: | ---: |\n";
    for (const auto& model : o.by_model) {
        const double n = model.steps >= 2 ? static_cast<double>(model.steps) : 1.0;
        const std::string per_step = model.ms > 0 ? format_duration(model.ms / n) : std::string(kDash);
        const std::string per_step_tokens =
            model.output_tokens > 0 ? fixed(model.output_tokens / n, 0) : std::string(kDash);
        const std::string speed =
            model.ms > 0 ? fixed(model.output_tokens / (model.ms / 1000), 1) + " tok/s" : std::string(kDash);
        const std::string cost = model.cost > 0 ? fixed(model.cost, 2) : std::string(kDash);
        table_row(out, {markdown_text(model.model), text_of(model.steps), per_step, per_step_tokens, speed, cost});
    }
}

std::string step_duration_or_dash(const Distribution& latency, std::int64_t value) {
    return latency.count == 0 ? std::string(kDash) : format_duration(static_cast<double>(value));
}

std::int64_t turn_duration_ms(const TurnRecord& turn) { return turn.ended_ms - turn.started_ms; }

/// "- 费用：…" for the turn's own cost, else the session's cost that cannot be split by turn, else nothing.
void turn_cost_line(std::string& out, const TurnDetail& detail) {
    const Usage& usage = detail.row.turn.usage;
    if (usage.cost) {
        out += "- 费用：" + fixed(*usage.cost, 2) + " " + usage.cost_unit.value_or("") + "\n";
    } else if (detail.session_cost) {
        out += "- 所属会话累计费用：" + fixed(detail.session_cost->second, 2) + " " + detail.session_cost->first +
               "（不按轮次分）\n";
    }
}

void turn_tool_section(std::string& out, const TurnRecord& turn) {
    std::vector<const ToolStat*> tools;
    for (const auto& tool : turn.tool_stats) tools.push_back(&tool);
    std::ranges::stable_sort(tools, {}, &ToolStat::tool);
    out += "\n## 工具\n\n";
    out += "| 工具 | 调用 | 失败 | 耗时 |\n";
    out += "| --- | ---: | ---: | ---: |\n";
    for (const ToolStat* tool : tools) {
        const std::string time = turn.split == Provenance::missing ? std::string(kDash) : format_duration(tool->ms);
        table_row(out, {markdown_text(tool->tool), text_of(tool->calls), text_of(tool->failures), time});
    }
}

void turn_timeline_section(std::string& out, const TurnRecord& turn) {
    out += "\n## 时间线\n\n";
    out += "| # | +时间 | 事件 | 归属 | 间隔 | 工具 / 模型 | 步骤 |\n";
    out += "| ---: | ---: | --- | --- | ---: | --- | ---: |\n";
    for (const auto& step : turn.steps) {
        const std::string who = step.tool ? *step.tool : step.model.value_or("");
        const std::string index = step.step_index >= 1 ? text_of(step.step_index) : std::string();
        table_row(out, {text_of(step.seq), "+" + format_duration(static_cast<double>(step.at_ms - turn.started_ms)),
                        to_text(step.kind), to_text(step.bucket),
                        format_duration(static_cast<double>(step.duration_ms)), markdown_text(who), index});
    }
}

std::string usage_value(const std::optional<Usage>& usage, std::optional<double> Usage::*field, int decimals) {
    if (!usage || !((*usage).*field)) return {};
    return fixed(*((*usage).*field), decimals);
}

} // namespace

std::string overview_markdown(const OverviewResult& o) {
    std::string out = "# runtally 概览报告\n\n";
    out += "| 指标 | 数值 | 来源 |\n";
    out += "| --- | --- | --- |\n";
    table_row(out, {"会话 / 轮次", text_of(o.sessions) + " 会话 / " + text_of(o.turns) + " 轮", kDash});
    table_row(out, {"活跃时间", format_duration(static_cast<double>(o.active_ms)), source_label(o, "active_time")});
    const std::string idle = o.calendar_ms < 1
                                 ? std::string(kDash)
                                 : percentage(static_cast<double>(o.idle_ms), static_cast<double>(o.calendar_ms));
    table_row(out, {"会话跨度 / 空闲占比", format_duration(static_cast<double>(o.calendar_ms)) + " / " + idle,
                    source_label(o, "calendar_span")});
    if (o.split_ms < 1) {
        table_row(out, {"时间去向", "不可切分", "缺失"});
    } else {
        const auto split = static_cast<double>(o.split_ms);
        table_row(out, {"时间去向",
                        "模型 " + percentage(static_cast<double>(o.model_ms), split) + " / 工具 " +
                            percentage(static_cast<double>(o.tool_ms), split) + "（等待用户 " +
                            percentage(static_cast<double>(o.interaction_ms), split) + "）",
                        source_label(o, "model_time")});
    }
    const Distribution& turns = o.turn_duration_ms;
    table_row(out, {"轮次时长（中位 / p90 / 最长）",
                    format_duration(static_cast<double>(turns.p50)) + " / " +
                        format_duration(static_cast<double>(turns.p90)) + " / " +
                        format_duration(static_cast<double>(turns.max)),
                    source_label(o, "turn_duration")});
    const Distribution& latency = o.step_latency_ms;
    table_row(out, {"模型步延迟（中位 / p90）",
                    step_duration_or_dash(latency, latency.p50) + " / " + step_duration_or_dash(latency, latency.p90) +
                        "（" + text_of(o.steps) + " 步）",
                    source_label(o, "step_latency")});
    table_row(out,
              {"工具调用 / 失败 / 模型报错",
               text_of(o.tool_calls) + " / " + text_of(o.tool_failures) + " / " + text_of(o.model_errors), "推定"});
    table_row(out, {"Token（输入 / 输出）",
                    tokens_or_dash(o.tokens.input_tokens) + " / " + tokens_or_dash(o.tokens.output_tokens),
                    source_label(o, "tokens")});
    if (!o.cost_by_unit.empty()) {
        table_row(out, {"费用", costs_of(o.cost_by_unit), source_label(o, "cost")});
    }
    if (!o.session_cost_by_unit.empty()) {
        table_row(out, {"会话级累计费用（" + text_of(o.sessions_with_cost) + " 个会话）",
                        costs_of(o.session_cost_by_unit), source_label(o, "session_cost")});
    }
    if (!o.by_tool.empty()) overview_tool_section(out, o);
    if (!o.by_model.empty()) overview_model_section(out, o);
    return out;
}

std::string overview_csv(const OverviewResult& o) {
    std::string out(kByteOrderMark);
    out += "分区,名称,数值1,数值2,数值3,数值4,来源\n";
    const std::string tool_time = source_label(o, "tool_time");
    csv_row(out, {"汇总", "会话数", text_of(o.sessions), "", "", "", ""});
    csv_row(out, {"汇总", "轮次数", text_of(o.turns), "", "", "", ""});
    csv_row(out, {"汇总", "活跃时间(ms)", text_of(o.active_ms), "", "", "", source_label(o, "active_time")});
    csv_row(out, {"汇总", "模型时间(ms)", text_of(o.model_ms), "", "", "", source_label(o, "model_time")});
    csv_row(out, {"汇总", "工具时间(ms)", text_of(o.tool_ms), "", "", "", tool_time});
    csv_row(out, {"汇总", "等待用户(ms)", text_of(o.interaction_ms), "", "", "", source_label(o, "interaction_time")});
    csv_row(out, {"汇总", "工具调用/失败/模型报错", text_of(o.tool_calls), text_of(o.tool_failures),
                  text_of(o.model_errors), "", "推定"});
    for (const auto& tool : o.by_tool) {
        csv_row(out,
                {"工具", tool.tool, text_of(tool.calls), text_of(tool.failures), fixed(tool.ms, 1), "", tool_time});
    }
    const std::string step_latency = source_label(o, "step_latency");
    for (const auto& model : o.by_model) {
        csv_row(out, {"模型", model.model, text_of(model.steps), fixed(model.ms, 1), fixed(model.output_tokens, 0),
                      fixed(model.cost, 2), step_latency});
    }
    return out;
}

std::string render_overview(const OverviewResult& overview, ExportFormat format) {
    return format == ExportFormat::csv ? overview_csv(overview) : overview_markdown(overview);
}

std::string turn_markdown(const TurnDetail& detail) {
    const TurnRow& row = detail.row;
    const TurnRecord& turn = row.turn;
    const std::int64_t duration = turn_duration_ms(turn);
    std::string out = "# " + std::string(display_name(row.agent)) + " · 第 " + text_of(turn.ordinal + 1) + " 轮" +
                      std::string(row.session_kind == SessionKind::subagent ? kSubagentMark : "") + "\n\n";
    if (row.session_title) out += "- 标题：" + markdown_text(*row.session_title) + "\n";
    out += "- 会话：" + code_span(row.session_id) + "\n";
    out += "- 开始：" + local_time(turn.started_ms) + "\n";
    out += "- 时长：" + format_duration(static_cast<double>(duration)) + "（来源：" +
           std::string(label(turn.duration_source)) + "）\n";
    out += "- 结束原因：" + markdown_text(turn.end_reason.value_or(std::string(kNoEndMarker))) + "\n";
    if (turn.split == Provenance::missing) {
        out += std::string(kSplitMissingLine) + "\n";
    } else {
        // A turn of no length has no shares to give.
        const auto share = [&](std::int64_t part) {
            return duration < 1 ? std::string(kDash)
                                : percentage(static_cast<double>(part), static_cast<double>(duration));
        };
        out += "- 时间去向：模型 " + format_duration(static_cast<double>(turn.model_ms)) + "（" + share(turn.model_ms) +
               "） / 工具 " + format_duration(static_cast<double>(turn.tool_ms)) + "（" + share(turn.tool_ms) +
               "，等待用户 " + format_duration(static_cast<double>(turn.interaction_ms)) + "） / 收尾 " +
               format_duration(static_cast<double>(turn.other_ms)) + "（来源：" + std::string(label(turn.split)) +
               "）\n";
    }
    out += "- 步骤 / 工具调用（失败） / 模型报错：" + text_of(turn.step_count) + " / " + text_of(turn.tool_call_count) +
           "（" + text_of(turn.tool_fail_count) + "） / " + text_of(turn.model_error_count) + "\n";
    out += "- Token：输入 " + tokens_or_dash(turn.usage.input_tokens) + "（缓存 " +
           tokens_or_dash(turn.usage.cached_tokens) + "） / 输出 " + tokens_or_dash(turn.usage.output_tokens) +
           "（推理 " + tokens_or_dash(turn.usage.reasoning_tokens) + "）\n";
    turn_cost_line(out, detail);
    if (detail.session_context_tokens) {
        out += "- 所属会话上下文快照：" + fixed(*detail.session_context_tokens, 0) + " Token\n";
    }
    if (!turn.tool_stats.empty()) turn_tool_section(out, turn);
    if (!turn.steps.empty()) turn_timeline_section(out, turn);
    return out;
}

std::string turn_csv(const TurnDetail& detail) {
    const TurnRow& row = detail.row;
    const TurnRecord& turn = row.turn;
    std::string out(kByteOrderMark);
    if (turn.steps.empty()) {
        out += "应用,会话,轮次,开始时间,时长(ms),时长来源,时间去向来源,步骤,工具调用,工具失败\n";
        csv_row(out, {display_name(row.agent), row.session_id, text_of(turn.ordinal + 1), local_time(turn.started_ms),
                      text_of(turn_duration_ms(turn)), label(turn.duration_source), label(turn.split),
                      text_of(turn.step_count), text_of(turn.tool_call_count), text_of(turn.tool_fail_count)});
        return out;
    }
    out += "序号,相对时间(ms),事件,归属,间隔(ms),工具,状态,模型,步骤,输入Token,输出Token,费用,报错\n";
    for (const auto& step : turn.steps) {
        csv_row(out,
                {text_of(step.seq), text_of(step.at_ms - turn.started_ms), to_text(step.kind), to_text(step.bucket),
                 text_of(step.duration_ms), step.tool.value_or(""), step.status.value_or(""), step.model.value_or(""),
                 text_of(step.step_index), usage_value(step.usage, &Usage::input_tokens, 0),
                 usage_value(step.usage, &Usage::output_tokens, 0), usage_value(step.usage, &Usage::cost, 2),
                 step.has_error ? "1" : "0"});
    }
    return out;
}

std::string render_turn(const TurnDetail& detail, ExportFormat format) {
    return format == ExportFormat::csv ? turn_csv(detail) : turn_markdown(detail);
}

Result<std::string> export_turn(Db& db, std::int64_t id, ExportFormat format) {
    auto detail = load_turn_detail(db, id);
    if (!detail) return std::unexpected(detail.error());
    if (!*detail) return std::unexpected(Error::text("没有编号为 " + text_of(id) + " 的轮次"));
    return render_turn(**detail, format);
}

} // namespace runtally
