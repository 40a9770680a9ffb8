import { useState } from "react";
import type { TurnFilter } from "../../bridge/commands";
import type { Overview, SourceStatus } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { AGENT_LABELS, AGENTS, type TrendStep } from "../../bridge/values";
import { InsightPanels } from "../../insight/InsightPanels";
import { Banner, BoxPlot, CardValue, Empty, Gauge, HudCard, PageHeader, ProvenanceBadge, Segmented } from "../../kit/kit";
import { emptyStoreText, SCAN_FIRST } from "../../kit/EmptyList";
import { SplitBar } from "../../kit/SplitBar";
import { accountedMs } from "../../lib/timeSplit";
import { StatsTables } from "../../kit/StatsTables";
import { ExportButtons, ExportNotice, useExport } from "../../kit/useExport";
import { formatCosts, formatCount, formatDuration, formatPercent, formatTokens } from "../../lib/format";
import { bucketLinks, linkScope, taskListParams } from "../../lib/turnQuery";
import { useAddressChoice } from "../../lib/useAddress";
import { useCommand, useCommandAhead } from "../../lib/useCommand";
import { ProjectsSection, projectsRequest } from "../../kit/ProjectsTable";
import { describeSources } from "./sources";
import { TrendSection, trendRequest } from "./TrendChart";
import { windowOptions, WINDOW_KEY } from "../../lib/timeWindows";
import { DEFAULT_CHOICES, toTurnFilter, type AgentChoice, type KindChoice } from "./filters";

const AGENT_OPTIONS: { value: AgentChoice; label: string }[] = [
  { value: "all", label: "全部" },
  ...AGENTS.map((agent) => ({ value: agent, label: AGENT_LABELS[agent] })),
];
/** The source choices, each application without any stored turn saying so. */
function withDataMarks(status: SourceStatus[] | null): { value: AgentChoice; label: string }[] {
  if (!status) return AGENT_OPTIONS;
  return AGENT_OPTIONS.map((o) => {
    const source = status.find((s) => s.agent === o.value);
    return source && source.turns === 0 ? { ...o, label: `${o.label} · 无数据` } : o;
  });
}

const WINDOW_OPTIONS = windowOptions("last");
const KIND_OPTIONS: { value: KindChoice; label: string }[] = [
  { value: "main", label: "主会话" },
  { value: "all", label: "含子代理" },
];

const valuesOf = <T,>(options: { value: T }[]) => options.map((o) => o.value);

/** The choices kept in the address: "?agent=workbuddy&window=30d&kinds=all". */
function useChoices() {
  const [agent, setAgent] = useAddressChoice("agent", DEFAULT_CHOICES.agent, valuesOf(AGENT_OPTIONS));
  const [timeWindow, setWindow] = useAddressChoice(WINDOW_KEY, DEFAULT_CHOICES.window, valuesOf(WINDOW_OPTIONS));
  const [kinds, setKinds] = useAddressChoice("kinds", DEFAULT_CHOICES.kinds, valuesOf(KIND_OPTIONS));
  return { agent, window: timeWindow, kinds, setAgent, setWindow, setKinds };
}

export function OverviewView() {
  const choices = useChoices();
  // The time window is anchored when the page opens or a choice is made, so one choice keeps asking for the
  // same turns.
  const [anchorMs, setAnchorMs] = useState(() => Date.now());
  const choose =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      setAnchorMs(Date.now());
      set(value);
    };
  const filter = toTurnFilter(choices, anchorMs);
  const key = JSON.stringify(filter);
  const { data, error, loading } = useCommand(key, () => invoke("overview", { filter }));
  // The trend and the projects are drawn below the figures; asked for now, they are read beside them.
  const step = choices.window === "24h" ? "hour" : "day";
  useCommandAhead(...trendRequest(filter, step));
  useCommandAhead(...projectsRequest(filter));
  const status = useCommand("status", () => invoke("status")).data;
  const agentOptions = withDataMarks(status);
  const sourcesRead = describeSources(status);

  const exporter = useExport((format) => invoke("export_overview", { filter, format }), "runtally-overview");

  return (
    <>
      <PageHeader
        title="概览"
        note="所选轮次的活跃时间、时间去向与可信度"
        actions={<ExportButtons {...exporter} empty={!data || data.turns === 0} />}
      />
      <Banner message={error ?? exporter.state.error} />
      <ExportNotice saved={exporter.state.saved} />
      <div className="filters">
        <Segmented label="来源" options={agentOptions} value={choices.agent} onChange={choose(choices.setAgent)} />
        <Segmented label="时间" options={WINDOW_OPTIONS} value={choices.window} onChange={choose(choices.setWindow)} />
        <Segmented label="会话" options={KIND_OPTIONS} value={choices.kinds} onChange={choose(choices.setKinds)} />
      </div>
      {sourcesRead && <p className="sources-read">{sourcesRead}</p>}
      {data === null ? (
        !error && <Empty>{loading ? "正在读取…" : "没有数据"}</Empty>
      ) : data.turns === 0 ? (
        <Empty>
          {emptyStoreText(status) ??
            (choices.agent === "all" && choices.window === "all" ? SCAN_FIRST : "所选范围内没有轮次。换个时间范围或来源试试。")}
        </Empty>
      ) : (
        <>
          {choices.kinds === "all" && (
            <div className="notice subagent-note">
              含子代理：子代理会话的时间另外计入，而主会话里等子代理的调用（如
              Task）也已算作工具时间，这两部分是同一段时间的两种记法；只看主会话可避免重复。
            </div>
          )}
          <OverviewFigures
            o={data}
            stale={loading}
            filter={filter}
            step={step}
            listParams={taskListParams(choices.agent, choices.window, choices.kinds)}
          />
        </>
      )}
    </>
  );
}

/** "p90", with what it means for whoever has not met the word. */
function P90() {
  return <abbr title="第 90 百分位：九成不超过这个时长">p90</abbr>;
}

function OverviewFigures({
  o,
  stale,
  filter,
  step,
  listParams,
}: {
  o: Overview;
  stale: boolean;
  filter: TurnFilter;
  step: TrendStep;
  listParams: Record<string, string>;
}) {
  const s = o.sources;
  // Links to the turn list carry the page's application, window and sessions, so they open on the turns counted here.
  const scope = linkScope(filter);
  return (
    <div className={stale ? "detail-body stale" : "detail-body"}>
      <div className="cards hero-cards">
        <HudCard>
          <div className="hero-row">
            <div>
              <div className="label">
                计入时间 <ProvenanceBadge value={s.model_time} />
              </div>
              <CardValue>{formatDuration(accountedMs(o))}</CardValue>
              <div className="sub" title="各轮从开始到最后一步的时长之和，不含收尾；报告和导出的“活跃时间”就是它">
                活跃时间（轮次开始到最后一步）{formatDuration(o.active_ms)} <ProvenanceBadge value={s.active_time} />
              </div>
              <div className="sub" title="每个会话从开始到结束的时长相加；同时进行的会话各算各的，所以可以长过所选时间段">
                各会话跨度之和 {formatDuration(o.calendar_ms)} · 其中空闲 {formatPercent(o.idle_ms, o.calendar_ms)}
              </div>
            </div>
            <Gauge share={o.calendar_ms > 0 ? o.active_ms / o.calendar_ms : 0} caption={formatPercent(o.active_ms, o.calendar_ms)} />
          </div>
        </HudCard>
        <HudCard tone="aurora">
          <div className="hero-row">
            <div>
              <div className="label">
                轮次 <ProvenanceBadge value={s.turn_duration} />
              </div>
              <CardValue>
                {formatCount(o.turns)}
                <span className="pair">{formatCount(o.sessions)} 个会话</span>
              </CardValue>
              <div className="sub">
                有步骤拆分的轮次 {formatPercent(o.turns - o.turns_without_split, o.turns)} · 时长有上报{" "}
                {formatPercent(o.turns_with_reported_duration, o.turns)}
              </div>
            </div>
            <Gauge
              share={o.turns > 0 ? (o.turns - o.turns_without_split) / o.turns : 0}
              caption={formatPercent(o.turns - o.turns_without_split, o.turns)}
            />
          </div>
        </HudCard>
      </div>

      <section className="block">
        <h2>
          时间去向 <span className="thin">计入 {formatDuration(accountedMs(o))} = 模型 + 工具 + 收尾（只计有拆分的轮次）</span>
        </h2>
        <SplitBar split={o} links={bucketLinks(scope)} />
      </section>

      <TrendSection filter={filter} step={step} scope={scope} />
      <ProjectsSection filter={filter} scope={scope} listParams={listParams} />

      <div className="cards">
        <div className="card">
          <div className="label">
            轮次时长（中位 / <P90 /> / 最长） <ProvenanceBadge value={s.turn_duration} />
          </div>
          <CardValue>{formatDuration(o.turn_duration_ms.p50)}</CardValue>
          <div className="sub">
            <P90 /> {formatDuration(o.turn_duration_ms.p90)} · 最长 {formatDuration(o.turn_duration_ms.max)}
          </div>
        </div>
        <div className="card">
          <div className="label">
            模型步延迟（中位 / <P90 />） <ProvenanceBadge value={s.step_latency} />
          </div>
          <CardValue>{formatDuration(o.step_latency_ms.p50)}</CardValue>
          <div className="sub">
            <P90 /> {formatDuration(o.step_latency_ms.p90)} · {formatCount(o.step_latency_ms.count)} 步
          </div>
        </div>
        <div className="card">
          <div className="label">工具调用 / 失败 / 模型报错 {o.tool_calls > 0 && <ProvenanceBadge value="reported" />}</div>
          <CardValue>
            {formatCount(o.tool_calls)}
            <span className="pair">
              {formatCount(o.tool_failures)} / {formatCount(o.model_errors)}
            </span>
          </CardValue>
          <div className="sub">模型步 {formatCount(o.steps)}</div>
        </div>
        <div className="card">
          <div className="label">
            Token（输入 / 输出） <ProvenanceBadge value={s.tokens} />
          </div>
          <CardValue exact={`输入 ${formatCount(o.input_tokens)} / 输出 ${formatCount(o.output_tokens)} token`}>
            {formatTokens(o.input_tokens)}
            <span className="pair">{formatTokens(o.output_tokens)}</span>
          </CardValue>
          <div className="sub">
            缓存 {formatTokens(o.cached_tokens)} · 推理 {formatTokens(o.reasoning_tokens)}
          </div>
        </div>
        <div className="card">
          <div className="label">
            费用 <ProvenanceBadge value={s.cost} />
          </div>
          <CardValue>{formatCosts(o.cost_by_unit)}</CardValue>
          <div className="sub">
            会话级 {formatCosts(o.session_cost_by_unit)}（{formatCount(o.sessions_with_cost)} 个会话）
          </div>
        </div>
      </div>

      <section className="block">
        <h2>
          时长分布 <span className="thin">盒子从中位数到 p90，两端是最短和最长</span>
        </h2>
        <div className="card box-plots">
          <BoxPlot label="轮次时长" d={o.turn_duration_ms} format={formatDuration} />
          <BoxPlot label="模型步延迟" d={o.step_latency_ms} format={formatDuration} />
        </div>
      </section>

      <StatsTables
        tools={o.by_tool.map(({ tool, ...stat }) => ({ name: tool, ...stat }))}
        models={o.by_model.map(({ model, ...stat }) => ({ name: model, ...stat }))}
        toolBadge={<ProvenanceBadge value={s.tool_time} />}
        modelBadge={<ProvenanceBadge value={s.model_time} />}
        modelMs={o.model_ms}
        scope={scope}
      />

      <InsightPanels overview={o} scope={scope} />
    </div>
  );
}
