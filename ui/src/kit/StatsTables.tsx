// Per-tool and per-model tables of a turn, a task or the overview, longest first, sortable by any column. Each name leads to the turns
// that used it, within `scope` where the page narrows its figures (the overview's application and time).
import { useState, type ReactNode } from "react";
import type { ModelStat, ToolStat } from "../bridge/results";
import { formatCount, formatDuration, formatSpent, formatTokens } from "../lib/format";
import { turnsAddress, type TurnsLink } from "../lib/turnQuery";
import { isWaitingTool } from "../lib/waitingTools";
import { nextSort, sortRows, type SortState } from "../lib/sorting";
import { Empty, ProvenanceBadge, SortableTh } from "./kit";

/** A remainder under this is rounding between the steps and the split, not time worth a row. */
const REMAINDER_MIN_MS = 1000;

type ToolKey = "name" | "calls" | "failures" | "ms";
type ModelKey = "name" | "steps" | "ms" | "input_tokens" | "output_tokens";

/** A table's own sort, longest first until a heading is chosen; names start A to Z, figures largest first. */
function useTableSort<K extends string>(): [SortState<K | "ms">, (key: K | "ms") => void] {
  const [sort, setSort] = useState<SortState<K | "ms">>({ key: "ms", desc: true });
  return [sort, (key) => setSort((s) => nextSort(s, key, key !== "name"))];
}

type Named<T> = T & { name: string };

/** The rows of a stats record keyed by name, longest first. */
export function statRows<T extends { ms: number | null }>(record: Record<string, T>): Named<T>[] {
  return Object.entries(record)
    .map(([name, stat]) => ({ ...stat, name }))
    .sort((a, b) => (b.ms ?? -1) - (a.ms ?? -1));
}

export function StatsTables({
  tools,
  models,
  toolBadge,
  modelBadge,
  modelMs,
  scope = {},
}: {
  tools: Named<ToolStat>[];
  models: Named<Omit<ModelStat, "cost">>[];
  toolBadge?: ReactNode;
  modelBadge?: ReactNode;
  /** The model time of the split; what the model steps do not claim of it gets a row of its own. */
  modelMs?: number | null;
  scope?: TurnsLink;
}) {
  // Model time also holds gaps that no named model step claims (before a turn's first output, or outputs without a
  // model name), so the table shows that remainder instead of silently adding up to less.
  const unclaimedMs = modelMs ? modelMs - models.reduce((sum, m) => sum + Math.max(0, m.ms ?? 0), 0) : 0;
  const maxToolMs = Math.max(0, ...tools.map((t) => t.ms ?? 0));
  const [toolSort, onToolSort] = useTableSort<ToolKey>();
  const [modelSort, onModelSort] = useTableSort<ModelKey>();
  const toolTh = (label: string, key: ToolKey) => (
    <SortableTh label={label} sortKey={key} sort={toolSort} onSort={onToolSort} numeric={key !== "name"} />
  );
  const modelTh = (label: string, key: ModelKey) => (
    <SortableTh label={label} sortKey={key} sort={modelSort} onSort={onModelSort} numeric={key !== "name"} />
  );
  return (
    <div className="two">
      <section className="block">
        <h2>工具 {toolBadge}</h2>
        {tools.length === 0 ? (
          <Empty>没有工具调用</Empty>
        ) : (
          <div className="table-wrap">
            <table>
              <thead>
                <tr>
                  {toolTh("工具", "name")}
                  {toolTh("调用", "calls")}
                  {toolTh("失败", "failures")}
                  {toolTh("耗时", "ms")}
                  <th />
                </tr>
              </thead>
              <tbody>
                {sortRows(tools, toolSort, (t, key) => t[key]).map((t) => (
                  <tr key={t.name}>
                    <td className="ellipsis" title={isWaitingTool(t.name) ? `${t.name}：等待你回答，耗时是等待用户的时间` : t.name}>
                      <a className="name-link" href={turnsAddress({ ...scope, tool: t.name })}>
                        {t.name}
                      </a>
                      {isWaitingTool(t.name) && <span className="wait-tag">等待用户</span>}
                    </td>
                    <td className="num">{formatCount(t.calls)}</td>
                    <td className={t.failures ? "num fail" : "num"}>{formatCount(t.failures)}</td>
                    <td className="num">{formatSpent(t.ms)}</td>
                    <td>
                      <span className={isWaitingTool(t.name) ? "meter meter-wait" : "meter"}>
                        <span style={{ width: `${maxToolMs > 0 ? ((t.ms ?? 0) / maxToolMs) * 100 : 0}%` }} />
                      </span>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
      <section className="block">
        <h2>模型 {modelBadge}</h2>
        {models.length === 0 && unclaimedMs < REMAINDER_MIN_MS ? (
          <Empty>没有模型步</Empty>
        ) : (
          <div className="table-wrap">
            <table>
              <thead>
                <tr>
                  {modelTh("模型", "name")}
                  {modelTh("步数", "steps")}
                  {modelTh("耗时", "ms")}
                  {modelTh("输入", "input_tokens")}
                  {modelTh("输出", "output_tokens")}
                </tr>
              </thead>
              <tbody>
                {sortRows(models, modelSort, (m, key) => m[key]).map((m) => (
                  <tr key={m.name}>
                    <td className="ellipsis" title={m.name}>
                      <a className="name-link" href={turnsAddress({ ...scope, model: m.name })}>
                        {m.name}
                      </a>
                    </td>
                    <td className="num">{formatCount(m.steps)}</td>
                    <td className="num">{formatSpent(m.ms)}</td>
                    <td className="num">{formatTokens(m.input_tokens)}</td>
                    <td className="num">{formatTokens(m.output_tokens)}</td>
                  </tr>
                ))}
                {unclaimedMs >= REMAINDER_MIN_MS && (
                  <tr className="unclaimed">
                    <td title="模型时间里没有哪一个模型步认领的部分：由步骤之间的间隔推定">
                      未归属的模型时间 <ProvenanceBadge value="inferred" />
                    </td>
                    <td className="num">—</td>
                    <td className="num">{formatDuration(unclaimedMs)}</td>
                    <td className="num">—</td>
                    <td className="num">—</td>
                  </tr>
                )}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </div>
  );
}
