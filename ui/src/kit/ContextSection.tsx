// The context breakdown: one bar segment and one grid cell per part of the model's context.
import type { ContextUsage } from "../bridge/results";
import { contextBreakdown } from "../lib/context";
import { formatPercent, formatTokens } from "../lib/format";

export function ContextSection({ context, used }: { context: ContextUsage | undefined; used: { mcp: boolean; skills: boolean } | null }) {
  const b = contextBreakdown(context, used);
  if (!b) return null;
  const wastedTokens = b.wasted.reduce((acc, w) => acc + w.tokens, 0);
  const wastedWhat = b.wasted.map((w) => (w.part === "mcp" ? "MCP" : "技能")).join("、");
  return (
    <section className="block">
      <div className="ctx-breakdown">
        <div className="ctx-breakdown-head">
          <span>上下文构成 · 共 {formatTokens(b.total)} token</span>
          <span className="ctx-breakdown-items">
            {b.wasted.length > 0 && (
              <span className="ctx-waste-pill" title={`这一轮没有调用${wastedWhat}，它们的定义仍占着上下文`}>
                未用到的{wastedWhat}定义 {formatTokens(wastedTokens)} token
              </span>
            )}
          </span>
        </div>
        <div className="ctx-bar" role="img" aria-label="上下文构成">
          {b.parts
            .filter((p) => p.share > 0)
            .map((p) => (
              <span
                key={p.part}
                className={`ctx-${p.part}`}
                style={{ flexGrow: p.share }}
                title={`${p.label} ${formatPercent(p.share, 1)}`}
              />
            ))}
        </div>
        <div className="ctx-grid">
          {b.parts.map((p) => (
            <div key={p.part} className={p.heavy ? "ctx-stat ctx-stat-heavy" : "ctx-stat"}>
              <div className="ctx-stat-label">
                <i className={`ctx-dot ctx-${p.part}`} />
                {p.label}
              </div>
              <div className="ctx-stat-value">{formatTokens(p.tokens)}</div>
              <div className="ctx-stat-note">
                {p.tokens === null ? "来源没有记录" : `${formatPercent(p.share, 1)} · ${p.heavy ? "偏重" : p.note}`}
              </div>
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}
