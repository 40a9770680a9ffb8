// Benchmarks: the picker that tags turns, then the comparison of the tagged runs, label by label.
import type { BenchmarkLabel } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { AGENT_LABELS } from "../../bridge/values";
import { Banner, Empty, Legend, PageHeader, ProvenanceBadge, ShareBar } from "../../kit/kit";
import { useLabelsInUse } from "../../kit/TagBar";
import { formatCosts, formatCount, formatDuration, formatPercent, formatTokens } from "../../lib/format";
import { accountedMs } from "../../lib/timeSplit";
import { useCommand } from "../../lib/useCommand";
import { benchRows } from "./compare";
import { TurnPicker } from "./TurnPicker";
import "./benchmarks.css";

export function BenchmarksView() {
  const labels = useLabelsInUse();
  const comparison = useCommand("benchmarks", () => invoke("benchmarks"));
  const data = comparison.data;

  return (
    <>
      <PageHeader title="基准" note="给同一类工作的轮次打上标签，跨应用对照它们的耗时与开销" />
      <Banner message={comparison.error} />
      <section className="block">
        <h2>
          挑选轮次 <span className="thin">勾选轮次，填上或点选一个标签；任务详情和轮次详情里也能直接打标签</span>
        </h2>
        <TurnPicker labels={labels} />
      </section>
      <section className="block">
        <h2>
          对照 <span className="thin">每个标签一张表，每个应用一行；条形以本标签内最慢的平均时长为满格</span>
        </h2>
        {data === null ? (
          !comparison.error && <Empty>正在读取…</Empty>
        ) : data.length === 0 ? (
          <Empty>
            {labels.length > 0
              ? "已用的标签眼下对不上任何轮次。扫描一次，被标记的轮次回到库里后就会出现在这里。"
              : "还没有基准。在上面勾选轮次并打上标签。"}
          </Empty>
        ) : (
          <>
            {data.map((label) => (
              <LabelTable key={label.label} label={label} stale={comparison.loading} />
            ))}
            <Legend />
          </>
        )}
      </section>
    </>
  );
}

function LabelTable({ label, stale }: { label: BenchmarkLabel; stale: boolean }) {
  return (
    <div className="bench-label">
      <h3>
        <span className="tag-pill">{label.label}</span>
        <span className="thin">共 {formatCount(label.total_runs)} 次运行</span>
      </h3>
      <div className={stale ? "table-wrap stale" : "table-wrap"}>
        <table aria-label={`基准 ${label.label}`}>
          <thead>
            <tr>
              <th>应用</th>
              <th className="num">运行</th>
              <th className="num">平均时长</th>
              <th />
              <th className="num">中位 / p90</th>
              <th>时间去向</th>
              <th className="num">工具调用 / 失败</th>
              <th className="num">模型报错</th>
              <th className="num">输出 Token</th>
              <th className="num">费用</th>
            </tr>
          </thead>
          <tbody>
            {benchRows(label).map(({ entry: e, meter, fastest, split }) => (
              <tr key={e.agent}>
                <td>
                  {AGENT_LABELS[e.agent]}
                  {fastest && <span className="pill ok inline-badge">最快</span>}
                </td>
                <td className="num">{formatCount(e.runs)}</td>
                <td className="num">
                  {formatDuration(e.avg_duration_ms)}
                  <span className="inline-badge">
                    <ProvenanceBadge value={e.duration_source} />
                  </span>
                </td>
                <td>
                  <span className="bench-meter" role="meter" aria-valuenow={Math.round(meter * 100)} aria-label="平均时长对比">
                    <span style={{ width: `${meter * 100}%` }} />
                  </span>
                </td>
                <td className="num" title={`最短 ${formatDuration(e.duration_ms.min)} · 最长 ${formatDuration(e.duration_ms.max)}`}>
                  {formatDuration(e.duration_ms.p50)} / {formatDuration(e.duration_ms.p90)}
                </td>
                <td>
                  {split ? (
                    <span
                      className="bench-split"
                      title={`${formatCount(e.split_runs)} 次运行有拆分：模型 ${formatPercent(e.model_ms, accountedMs(split))}，工具 ${formatPercent(e.tool_ms, accountedMs(split))}`}
                    >
                      <ShareBar split={split} />
                    </span>
                  ) : (
                    <span className="muted">没有拆分</span>
                  )}
                </td>
                <td className="num">
                  {formatCount(e.tool_calls)} / <span className={e.tool_failures ? "fail" : undefined}>{formatCount(e.tool_failures)}</span>
                </td>
                <td className={e.model_errors ? "num fail" : "num"}>{formatCount(e.model_errors)}</td>
                <td className="num">{formatTokens(e.output_tokens)}</td>
                <td className="num" title={`会话级费用：${formatCosts(e.session_cost_by_unit)}`}>
                  {formatCosts(e.cost_by_unit)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
