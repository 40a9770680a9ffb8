import type { SessionLink, TaskDetail } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { ContextSection } from "../../kit/ContextSection";
import { BackLink, Gone } from "../../kit/detailParts";
import { ExtensionsSection } from "../../kit/ExtensionsSection";
import { Banner, CardValue, Empty } from "../../kit/kit";
import { SplitBar } from "../../kit/SplitBar";
import { StatsTables, statRows } from "../../kit/StatsTables";
import { LinksError, ParentLine, SubagentSection, useSubagentLinks, type LinkActions } from "../../kit/SubagentLinks";
import { TagBar } from "../../kit/TagBar";
import { extensionUses } from "../../lib/extensions";
import { formatCosts, formatCount, formatDuration, formatTokens } from "../../lib/format";
import { taskName } from "../../lib/taskNames";
import { accountedMs } from "../../lib/timeSplit";
import { useCommand } from "../../lib/useCommand";
import { formatWhen } from "../../lib/when";
import { TurnTable } from "./TurnTable";
import "./tasks.css";

export function TaskDetailView({
  sessionRowid,
  onBack,
  onOpenTurn,
  onOpenTask,
}: { sessionRowid: number; onBack: () => void } & LinkActions) {
  const { data, error, loading } = useCommand(`task:${sessionRowid}`, () => invoke("task", { sessionRowid }));
  const links = useSubagentLinks(sessionRowid);
  if (data === null) {
    return (
      <>
        <BackLink onBack={onBack} />
        <Banner message={error} />
        {loading ? <Empty>正在读取…</Empty> : !error && <Gone onBack={onBack}>这个任务已经不在了：它的来源可能在上次扫描后被删除。</Gone>}
      </>
    );
  }
  return (
    <>
      <BackLink onBack={onBack} />
      <div className="task-detail-title-row">
        <h1 className="task-name" title={taskName(data)}>
          {taskName(data)}
        </h1>
        {data.group_name && <span className="group-chip">{data.group_name}</span>}
        {data.session_kind === "subagent" && <span className="group-chip">子代理</span>}
      </div>
      <div className="muted task-detail-sub">
        {formatWhen(data.started_ms)} 开始 · 最近活跃 {formatWhen(data.last_active_ms)}
      </div>
      {links.data?.parent && <ParentLine parent={links.data.parent} onOpenTask={onOpenTask} onOpenTurn={onOpenTurn} />}
      <LinksError error={links.error} />
      <Banner message={error} />
      <TagBar scope="task" id={data.session_rowid} label={data.benchmark_label ?? null} />
      <TaskBody task={data} stale={loading} subagents={links.data?.subagents ?? []} onOpenTurn={onOpenTurn} onOpenTask={onOpenTask} />
    </>
  );
}

function TaskBody({
  task,
  stale,
  subagents,
  onOpenTurn,
  onOpenTask,
}: { task: TaskDetail; stale: boolean; subagents: SessionLink[] } & LinkActions) {
  const accounted = accountedMs(task);
  return (
    <div className={stale ? "detail-body stale" : "detail-body"}>
      <div className="cards">
        <div className="card">
          <div className="label">计入时间</div>
          <CardValue>{formatDuration(accounted)}</CardValue>
          <div className="sub">
            {formatCount(task.turn_count)} 轮 · 平均每轮 {formatDuration(task.turn_count ? accounted / task.turn_count : null)}
          </div>
          <div className="sub" title="各轮从开始到最后一步的时长之和，不含收尾；导出的报告用它">
            活跃时间（开始到最后一步）{formatDuration(task.active_ms)}
          </div>
        </div>
        <div className="card">
          <div className="label">工具调用 / 失败 / 模型报错</div>
          <CardValue>
            {formatCount(task.tool_call_count)}
            <span className="pair">
              {formatCount(task.tool_fail_count)} / {formatCount(task.model_error_count)}
            </span>
          </CardValue>
          <div className="sub">
            模型步 {formatCount(task.step_count)} · 常用工具 {task.top_tool ?? "—"}
          </div>
        </div>
        <div className="card">
          <div className="label">Token（输入 / 输出）</div>
          <CardValue exact={`输入 ${formatCount(task.input_tokens)} / 输出 ${formatCount(task.output_tokens)} token`}>
            {formatTokens(task.input_tokens)}
            <span className="pair">{formatTokens(task.output_tokens)}</span>
          </CardValue>
          <div className="sub">
            缓存 {formatTokens(task.cached_tokens)} · 主要模型 {task.dominant_model ?? "—"}
          </div>
        </div>
        <div className="card">
          <div className="label">费用</div>
          <CardValue>{formatCosts({ [task.cost_unit ?? ""]: task.cost })}</CardValue>
          <div className="sub">最近上下文 {formatTokens(task.context?.total_tokens)} token</div>
        </div>
      </div>

      <section className="block">
        <h2>
          时间去向 <span className="thin">计入 {formatDuration(accounted)} = 模型 + 工具 + 收尾</span>
        </h2>
        <SplitBar split={task} />
      </section>

      <section className="block">
        <h2>
          轮次 <span className="thin">共 {formatCount(task.turns.length)} 轮，按顺序</span>
        </h2>
        {task.turns.length === 0 ? (
          <Empty>这个任务没有轮次。</Empty>
        ) : (
          <TurnTable rows={task.turns} showTask={false} stale={false} onOpen={onOpenTurn} />
        )}
      </section>

      <SubagentSection subagents={subagents} onOpenTask={onOpenTask} onOpenTurn={onOpenTurn} />

      <StatsTables tools={statRows(task.tool_stats)} models={statRows(task.model_stats)} modelMs={task.model_ms} />
      <ContextSection context={task.context} used={null} />
      <ExtensionsSection uses={extensionUses(task.tool_stats)} />
    </div>
  );
}
