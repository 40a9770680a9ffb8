// Per-tool and per-model tables of a turn, a task or the overview, longest first. Each name leads to the turns
// that used it, within `scope` where the page narrows its figures (the overview's application and time).
import type { ReactNode } from "react";
import type { ModelStat, ToolStat } from "../bridge/results";
import { formatCount, formatDuration, formatTokens } from "../lib/format";
import { turnsAddress, type TurnsLink } from "../lib/turnQuery";
import { isWaitingTool } from "../lib/waitingTools";
import { Empty } from "./kit";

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
  scope = {},
}: {
  tools: Named<ToolStat>[];
  models: Named<Omit<ModelStat, "cost">>[];
  toolBadge?: ReactNode;
  modelBadge?: ReactNode;
  scope?: TurnsLink;
}) {
  const maxToolMs = Math.max(0, ...tools.map((t) => t.ms ?? 0));
  return (
    <div className="two">
      <section className="block">
        <h2>
          工具 {toolBadge}
        </h2>
        {tools.length === 0 ? (
          <Empty>没有工具调用</Empty>
        ) : (
          <div className="table-wrap">
            <table>
              <thead>
                <tr>
                  <th>工具</th>
                  <th className="num">调用</th>
                  <th className="num">失败</th>
                  <th className="num">耗时</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {tools.map((t) => (
                  <tr key={t.name}>
                    <td className="ellipsis" title={isWaitingTool(t.name) ? `${t.name}：等待你回答，耗时是等待用户的时间` : t.name}>
                      <a className="name-link" href={turnsAddress({ ...scope, tool: t.name })}>
                        {t.name}
                      </a>
                      {isWaitingTool(t.name) && <span className="wait-tag">等待用户</span>}
                    </td>
                    <td className="num">{formatCount(t.calls)}</td>
                    <td className={t.failures ? "num fail" : "num"}>{formatCount(t.failures)}</td>
                    <td className="num">{formatDuration(t.ms)}</td>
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
        <h2>
          模型 {modelBadge}
        </h2>
        {models.length === 0 ? (
          <Empty>没有模型步</Empty>
        ) : (
          <div className="table-wrap">
            <table>
              <thead>
                <tr>
                  <th>模型</th>
                  <th className="num">步数</th>
                  <th className="num">耗时</th>
                  <th className="num">输入</th>
                  <th className="num">输出</th>
                </tr>
              </thead>
              <tbody>
                {models.map((m) => (
                  <tr key={m.name}>
                    <td className="ellipsis" title={m.name}>
                      <a className="name-link" href={turnsAddress({ ...scope, model: m.name })}>
                        {m.name}
                      </a>
                    </td>
                    <td className="num">{formatCount(m.steps)}</td>
                    <td className="num">{formatDuration(m.ms)}</td>
                    <td className="num">{formatTokens(m.input_tokens)}</td>
                    <td className="num">{formatTokens(m.output_tokens)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </div>
  );
}
