// Sources: per application what it records, what the last scan found, and whether its data changed shape.
import type { Coverage, SourceStatus } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { type Agent, AGENT_LABELS, AGENTS } from "../../bridge/values";
import { Banner, Empty, PageHeader, ProvenanceBadge } from "../../kit/kit";
import { formatCount } from "../../lib/format";
import { useAction } from "../../lib/useAction";
import { useCommand } from "../../lib/useCommand";
import { formatWhen } from "../../lib/when";
import { METRIC_LABELS, sourcePills, warningLines } from "./sourceText";
import "./sources.css";

export function SourcesView() {
  const coverage = useCommand("coverage", () => invoke("coverage"));
  const status = useCommand("status", () => invoke("status"));
  const review = useAction();
  const loading = coverage.data === null && status.data === null;

  return (
    <>
      <PageHeader title="数据源" note="各应用在本机记了什么、上次扫描读到了什么，以及它的数据结构有没有变" />
      <Banner message={status.error ?? coverage.error ?? review.error} />
      {loading
        ? !status.error && !coverage.error && <Empty>正在读取…</Empty>
        : AGENTS.map((agent) => (
            <SourceBlock
              key={agent}
              agent={agent}
              coverage={coverage.data?.find((c) => c.agent === agent)}
              status={status.data?.find((s) => s.agent === agent)}
              reviewing={review.busy}
              onReview={() => void review.run(() => invoke("review", { agent }))}
            />
          ))}
    </>
  );
}

interface BlockProps {
  agent: Agent;
  coverage: Coverage | undefined;
  status: SourceStatus | undefined;
  reviewing: boolean;
  onReview: () => void;
}

function SourceBlock({ agent, coverage, status, reviewing, onReview }: BlockProps) {
  const name = AGENT_LABELS[agent];
  const warnings = status ? warningLines(status.warnings) : [];
  const fingerprint = status?.fingerprint ?? null;
  const changes = fingerprint?.addition_lines ?? [];
  return (
    <section className="block source-block" aria-label={name}>
      <div className="source-head">
        <h2>{name}</h2>
        <div className="pills">
          {sourcePills(status, coverage).map((p) => (
            <span key={p.text} className={p.ok ? "pill ok" : "pill warn"}>
              {p.text}
            </span>
          ))}
        </div>
      </div>
      <div className="two">
        <div className="card">
          <h3>
            能力 <span className="thin">{coverage ? `适用 ${coverage.applies_to}` : ""}</span>
          </h3>
          {coverage ? (
            <ul className="capabilities">
              {coverage.rows.map((row) => (
                <li key={row.metric}>
                  <span className="capability-name">{METRIC_LABELS[row.metric] ?? row.metric}</span>
                  <ProvenanceBadge value={row.source} />
                  <span className="capability-note">{row.note}</span>
                </li>
              ))}
            </ul>
          ) : (
            <Empty>没读到能力表</Empty>
          )}
        </div>
        <div className="card">
          <h3>上次扫描</h3>
          {status ? (
            <>
              <dl className="facts">
                <dt>数据目录</dt>
                <dd>{status.root ?? "—"}</dd>
                <dt>目录</dt>
                <dd>{status.root_found ? "找到了" : "不存在"}</dd>
                <dt>安装版本</dt>
                <dd>{status.app_version ?? "没读到"}</dd>
                <dt>源文件</dt>
                <dd>{formatCount(status.sources)}</dd>
                <dt>会话</dt>
                <dd>{formatCount(status.sessions)}</dd>
                <dt>轮次</dt>
                <dd>{formatCount(status.turns)}</dd>
                <dt>最近解析</dt>
                <dd>{formatWhen(status.last_parsed_ms)}</dd>
                <dt title="确认过的数据结构（事件类型、字段和数据表）：以后读到的都和它比，多出来的在下面提示">结构基线</dt>
                <dd>
                  {fingerprint
                    ? `${fingerprint.baseline_version ? `应用 v${fingerprint.baseline_version} 时确认 · ` : ""}摘要 ${fingerprint.baseline_digest}`
                    : "还没有"}
                </dd>
              </dl>
              <h3 className="source-notes-head">告警</h3>
              {warnings.length > 0 ? (
                <ul className="notes">
                  {warnings.map((w) => (
                    <li key={w}>{w}</li>
                  ))}
                </ul>
              ) : (
                <div className="muted">没有告警</div>
              )}
            </>
          ) : (
            <Empty>没读到扫描状态</Empty>
          )}
        </div>
      </div>
      {changes.length > 0 && (
        <div className="drift-box" role="region" aria-label={`${name} 的结构变化`}>
          <div className="drift-head">
            <span>
              自上次确认以来，{name} 的<span className="drift-text">数据结构有变化</span>
              {fingerprint?.app_version && fingerprint.app_version !== fingerprint.baseline_version
                ? `（当前 v${fingerprint.app_version}）`
                : ""}
              ；统计可能漏掉新内容。
            </span>
            <button type="button" className="drift-btn" disabled={reviewing} onClick={onReview}>
              已知悉，设为新基线
            </button>
          </div>
          <ul className="notes">
            {changes.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
