import type { SessionLink, TurnDetail } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { AGENT_LABELS } from "../../bridge/values";
import { ContextSection } from "../../kit/ContextSection";
import { BackLink, Gone } from "../../kit/detailParts";
import { ExtensionsSection } from "../../kit/ExtensionsSection";
import { Banner, Empty, ProvenanceBadge } from "../../kit/kit";
import { SplitBar } from "../../kit/SplitBar";
import { StatsTables, statRows } from "../../kit/StatsTables";
import { LinksError, ParentLine, subagentsByStep, TurnSubagentsNote, useSubagentLinks, type LinkActions } from "../../kit/SubagentLinks";
import { TagBar } from "../../kit/TagBar";
import { ExportButtons, ExportNotice, useExport } from "../../kit/useExport";
import { endReason } from "../../lib/endings";
import { extensionUses, usedKinds } from "../../lib/extensions";
import { formatCosts, formatCount, formatDuration, formatTokens } from "../../lib/format";
import { turnTitle } from "../../lib/taskNames";
import { accountedMs, turnTotalMs, turnTotalSource } from "../../lib/timeSplit";
import { turnNumber } from "../../lib/turns";
import { useCommand } from "../../lib/useCommand";
import { formatWhen } from "../../lib/when";
import { StepsTable } from "./StepsTable";
import "./turn.css";

/** `onBack` is told the turn's task once it is known, the place to return to when history has none. */
export function TurnDetailView({
  turnId,
  onBack,
  onOpenTask,
  onOpenTurn,
}: { turnId: number; onBack: (taskRowid?: number) => void } & LinkActions) {
  const { data, error, loading } = useCommand(`turn:${turnId}`, () => invoke("turn", { id: turnId }));
  const links = useSubagentLinks(data?.session_rowid ?? null);
  const exporter = useExport((format) => invoke("export_turn", { id: turnId, format }), `runtally-turn-${turnId}`);

  if (data === null) {
    return (
      <>
        <BackLink onBack={() => onBack()} />
        <Banner message={error} />
        {loading ? (
          <Empty>正在读取…</Empty>
        ) : (
          !error && <Gone onBack={() => onBack()}>这一轮已经不在了：它的来源可能在上次扫描后被删除。</Gone>
        )}
      </>
    );
  }
  const t = data.turn;
  return (
    <>
      <BackLink onBack={() => onBack(data.session_rowid)} />
      <header className="page-header">
        <div>
          <h1>第 {turnNumber(t.ordinal)} 轮</h1>
          <button type="button" className="turn-title turn-title-link" title="打开这个任务" onClick={() => onOpenTask(data.session_rowid)}>
            {turnTitle(data)}
          </button>
        </div>
        <div className="header-actions">
          <ExportButtons {...exporter} />
        </div>
      </header>
      <Banner message={error ?? exporter.state.error} />
      <ExportNotice saved={exporter.state.saved} />
      {links.data?.parent && <ParentLine parent={links.data.parent} onOpenTask={onOpenTask} onOpenTurn={onOpenTurn} />}
      <LinksError error={links.error} />
      <TagBar scope="turn" id={data.id} label={data.benchmark_label ?? null} />
      <TurnBody d={data} stale={loading} subagents={subagentsByStep(links.data, data.id)} onOpenTask={onOpenTask} />
    </>
  );
}

function TurnBody({
  d,
  stale,
  subagents,
  onOpenTask,
}: {
  d: TurnDetail;
  stale: boolean;
  subagents: Map<number, SessionLink>;
  onOpenTask: (sessionRowid: number) => void;
}) {
  const t = d.turn;
  const uses = extensionUses(t.tool_stats);
  return (
    <div className={stale ? "detail-body stale" : "detail-body"}>
      <div className="two">
        <section className="block">
          <h2>概况</h2>
          <div className="card">
            <dl className="facts">
              <dt>来源</dt>
              <dd>
                {AGENT_LABELS[d.agent]}
                {d.session_group && <span className="inline-badge group-chip">{d.session_group}</span>}
              </dd>
              <dt>开始 / 结束</dt>
              <dd>
                {formatWhen(t.started_ms)} → {formatWhen(t.ended_ms)}
              </dd>
              <dt>时长</dt>
              <dd>
                <TurnTotal turn={t} />
              </dd>
              {t.reported_ms !== undefined && (
                <>
                  <dt>上报时长</dt>
                  <dd>{formatDuration(t.reported_ms)}</dd>
                </>
              )}
              <dt>结束</dt>
              <dd>
                <EndReason reason={t.end_reason ?? null} />
                {t.marker_ms !== null ? ` · 结束标记 ${formatWhen(t.marker_ms)}` : " · 没有结束标记"}
              </dd>
              <dt>模型步 / 工具调用</dt>
              <dd>
                {formatCount(t.step_count)} / {formatCount(t.tool_call_count)}
                {t.tool_fail_count > 0 && <span className="fail">（失败 {formatCount(t.tool_fail_count)}）</span>}
                {t.model_error_count > 0 && <span className="fail">（模型报错 {formatCount(t.model_error_count)}）</span>}
              </dd>
              <dt>Token 输入 / 输出</dt>
              <dd>
                {formatTokens(t.usage.input_tokens)} / {formatTokens(t.usage.output_tokens)}
                <span className="muted"> · 缓存 {formatTokens(t.usage.cached_tokens)}</span>
              </dd>
              <dt>费用</dt>
              <dd>
                {formatCosts({ [t.usage.cost_unit ?? ""]: t.usage.cost })}
                {d.session_cost && <span className="muted"> · 整个会话 {formatCosts({ [d.session_cost[0]]: d.session_cost[1] })}</span>}
              </dd>
              <dt>会话上下文</dt>
              <dd>{d.session_context_tokens !== null ? `${formatTokens(d.session_context_tokens)} token` : "—"}</dd>
            </dl>
          </div>
        </section>
        <section className="block">
          <h2>
            时间去向 <ProvenanceBadge value={t.split} />
          </h2>
          <div className="card">
            <SplitBar split={t} />
          </div>
        </section>
      </div>

      <section className="block">
        <h2>
          步骤 <span className="thin">{formatCount(t.steps.length)} 条记录；每条的条形是以它结束的那段间隔</span>
        </h2>
        <TurnSubagentsNote byStep={subagents} onOpenTask={onOpenTask} />
        <StepsTable turn={t} steps={t.steps} subagents={subagents} onOpenTask={onOpenTask} />
      </section>

      <StatsTables tools={statRows(t.tool_stats)} models={statRows(t.model_stats)} modelMs={t.model_ms} />
      <ContextSection context={t.context} used={usedKinds(uses)} />
      <ExtensionsSection uses={uses} />
    </div>
  );
}

function EndReason({ reason }: { reason: string | null }) {
  const ending = endReason(reason);
  return (
    <span className={ending.notable ? "end-notable" : undefined} title={ending.raw === null ? undefined : `应用记下的原因：${ending.raw}`}>
      {ending.label}
    </span>
  );
}

/**
 * The turn's one total, which the split below adds up to, and beside it the span from its start to its last step
 * where that differs (the wrap-up runs on to the end marker), named so the two are not read as one figure.
 */
function TurnTotal({ turn }: { turn: TurnDetail["turn"] }) {
  const split = accountedMs(turn) > 0;
  const span = turn.ended_ms - turn.started_ms;
  const total = turnTotalMs(turn);
  return (
    <>
      {formatDuration(total)}
      <span className="inline-badge">
        <ProvenanceBadge value={turnTotalSource(turn)} />
      </span>
      {split && <span className="muted">（模型 + 工具 + 收尾）</span>}
      {split && span !== total && (
        <span className="muted" title="轮次时长的统计（中位数、p90、导出）用这个跨度">
          {" "}
          · 开始到最后一步 {formatDuration(span)}
          <span className="inline-badge">
            <ProvenanceBadge value={turn.duration_source} />
          </span>
        </span>
      )}
    </>
  );
}
