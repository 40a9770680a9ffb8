// Turn rows as a table of clickable rows; the turn list names each row's task, a task's own table does not. The
// turn list sorts over the whole store, so its figures' headings sort; a task's table shows its turns in order.
import type { TurnRow } from "../../bridge/results";
import { AGENT_LABELS, type TurnSort } from "../../bridge/values";
import { ProvenanceBadge, ShareBar, SortableTh } from "../../kit/kit";
import { endReason } from "../../lib/endings";
import { formatCount, formatDuration, formatSpent, formatTokens } from "../../lib/format";
import { splitShares, turnTotalMs, turnTotalSource } from "../../lib/timeSplit";
import { bucketSort } from "../../lib/turnQuery";
import { turnTitle } from "../../lib/taskNames";
import { turnNumber } from "../../lib/turns";
import type { SortState } from "../../lib/sorting";
import { formatWhen } from "../../lib/when";
import { openable } from "./openable";

export function TurnTable({
  rows,
  showTask,
  stale,
  onOpen,
  sort,
  onSort,
}: {
  rows: TurnRow[];
  showTask: boolean;
  stale: boolean;
  onOpen: (id: number) => void;
  sort?: SortState<TurnSort>;
  onSort?: (key: TurnSort) => void;
}) {
  // Columns with `hide` leave a narrow window, so the table fits instead of scrolling sideways.
  const th = (label: string, key: TurnSort, hide?: string) =>
    sort && onSort ? (
      <SortableTh label={label} sortKey={key} sort={sort} onSort={onSort} {...(hide ? { className: hide } : {})} />
    ) : (
      <th className={hide ? `num ${hide}` : "num"}>{label}</th>
    );
  // A sort by one bucket of the split shows that bucket's time as a column of its own, beside the bar it comes from.
  const bucket = sort ? bucketSort(sort.key) : undefined;
  return (
    <div className={stale ? "table-wrap stale" : "table-wrap"}>
      <table>
        <thead>
          <tr>
            {showTask && <th>任务</th>}
            <th className="num">轮次</th>
            {th("开始", "started", "col-narrow-hide")}
            {th("时长", "accounted")}
            {bucket && sort && th(bucket.label, sort.key)}
            <th>时间去向</th>
            {th("模型步", "steps", "col-narrow-hide")}
            {th("工具调用 / 失败", "tool_failures")}
            {th("输入 Token", "input_tokens", "col-narrow-hide")}
            <th className="col-narrow-hide">结束</th>
            <th className="col-narrow-hide">基准</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const t = row.turn;
            return (
              <tr key={row.id} className="clickable" {...openable(() => onOpen(row.id))}>
                {showTask && (
                  <td className="task-name-cell">
                    <div className="turn-title" title={turnTitle(row)}>
                      {turnTitle(row)}
                    </div>
                    <div className="title-sub">
                      {row.session_kind === "subagent" && <span className="row-group-tag">子代理</span>}
                      {row.session_group && <span className="row-group-tag">{row.session_group}</span>}
                      {AGENT_LABELS[row.agent]}
                    </div>
                  </td>
                )}
                <td className="num">#{turnNumber(t.ordinal)}</td>
                <td className="num col-narrow-hide">{formatWhen(t.started_ms)}</td>
                <td className="num">
                  {formatDuration(turnTotalMs(t))}
                  <span className="inline-badge">
                    <ProvenanceBadge value={turnTotalSource(t)} notable />
                  </span>
                </td>
                {bucket && <td className="num">{formatSpent(splitShares(t).ms[bucket.bucket])}</td>}
                <td>
                  <ShareBar split={t} />
                </td>
                <td className="num col-narrow-hide">{formatCount(t.step_count)}</td>
                <td className="num">
                  {formatCount(t.tool_call_count)} /{" "}
                  <span className={t.tool_fail_count ? "fail" : undefined}>{formatCount(t.tool_fail_count)}</span>
                </td>
                <td className="num col-narrow-hide">{formatTokens(t.usage.input_tokens)}</td>
                <EndCell reason={t.end_reason ?? null} />
                <td className="ellipsis col-narrow-hide">{row.benchmark_label ?? "—"}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function EndCell({ reason }: { reason: string | null }) {
  const ending = endReason(reason);
  return (
    <td className={ending.notable ? "ellipsis col-narrow-hide end-notable" : "ellipsis col-narrow-hide"}>
      {reason === null ? "—" : ending.label}
    </td>
  );
}
