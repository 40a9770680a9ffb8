// The steps of a turn, one row per timeline entry, with a timeline column whose tracks all share one scale.
import { useState } from "react";
import { useAddressChoice, useAddressParam } from "../../lib/useAddress";
import type { SessionLink, Step } from "../../bridge/results";
import type { StepKind } from "../../bridge/values";
import { Segmented } from "../../kit/kit";
import { subagentTip } from "../../kit/SubagentLinks";
import { callStatus } from "../../lib/endings";
import { formatCount, formatDuration, formatTokens } from "../../lib/format";
import { BUCKET_LABELS } from "../../lib/timeSplit";
import { axisLabels, barOf, inWindow, stepFailure, stepRuns, stepStartMs, timelineScale, zoomScale, type TimelineScale } from "./timeline";

export const STEP_KIND_LABELS: Record<StepKind, string> = {
  user_prompt: "用户提问",
  model_output: "模型输出",
  tool_result: "工具结果",
  turn_end: "轮次结束",
  context_snapshot: "上下文快照",
};

const pct = (fraction: number) => `${(fraction * 100).toFixed(4)}%`;

type StepFilter = "all" | "tool_failed" | "model_error" | "waiting";
const STEP_FILTERS: readonly StepFilter[] = ["all", "tool_failed", "model_error", "waiting"];

const SHOWN: Record<StepFilter, (s: Step) => boolean> = {
  all: () => true,
  tool_failed: (s) => stepFailure(s) === "tool",
  model_error: (s) => stepFailure(s) === "model",
  waiting: (s) => s.bucket === "interaction",
};

/** What the table says of a failed step, after its kind and after its tool or model. */
const FAILURE_MARK = { tool: "失败", model: "报错" } as const;

/** A step's tool, status and model in words, for its tooltip. */
function stepTip(s: Step): string {
  return [s.tool, s.status ? callStatus(s.status) : null, s.model].filter(Boolean).join(" · ");
}

/** From this many steps on, runs of like steps can be folded. */
const MERGE_FROM_STEPS = 10;

/** From this many steps on, the turn gets an overview strip to zoom the timeline with. */
export const ZOOM_FROM_STEPS = 40;
// The zoom's sliders move in thousandths of the turn.
const ZOOM_STEPS = 1000;

/** A zoom as the address keeps it, "from-to" in thousandths of the turn; anything else is the whole turn. */
export function parseZoom(text: string | null): [number, number] {
  const match = /^(\d{1,4})-(\d{1,4})$/.exec(text ?? "");
  const from = Number(match?.[1]);
  const to = Number(match?.[2]);
  return match && from < to && to <= ZOOM_STEPS ? [from, to] : [0, ZOOM_STEPS];
}

/** The subagents the turn's calls started, by step seq, and the way to open one. */
export interface StepLinks {
  subagents?: Map<number, SessionLink> | undefined;
  onOpenTask?: ((sessionRowid: number) => void) | undefined;
}

export function StepsTable({
  turn,
  steps,
  subagents,
  onOpenTask,
}: { turn: { started_ms: number; ended_ms: number }; steps: Step[] } & StepLinks) {
  // Kept in the address ("?steps=tool_failed&zoom=120-480&merge=1"), so Back and a reload return to the same rows.
  const [filter, setFilter] = useAddressChoice<StepFilter>("steps", "all", STEP_FILTERS);
  const [zoomText, setZoomText] = useAddressParam("zoom");
  const zoom = parseZoom(zoomText);
  const setZoom = (next: [number, number]) =>
    setZoomText(next[0] === 0 && next[1] === ZOOM_STEPS ? null : `${next[0]}-${next[1]}`, "replace");
  const [mergeText, setMergeText] = useAddressParam("merge");
  const merge = mergeText === "1";
  const setMerge = (on: boolean) => setMergeText(on ? "1" : null, "replace");
  // The scale is the whole turn's, so a filtered row keeps its place on the timeline; a zoom shows a window of it.
  const whole = timelineScale(turn, steps);
  const zoomed = zoom[0] > 0 || zoom[1] < ZOOM_STEPS;
  const scale = zoomed ? zoomScale(whole, zoom[0] / ZOOM_STEPS, zoom[1] / ZOOM_STEPS) : whole;
  const labels = axisLabels(scale, 5, whole.startMs);
  const toolFailed = steps.filter(SHOWN.tool_failed).length;
  const modelErrors = steps.filter(SHOWN.model_error).length;
  const waiting = steps.filter(SHOWN.waiting).length;
  const shown = steps.filter((s) => SHOWN[filter](s) && (!zoomed || inWindow(s, scale)));
  return (
    <>
      {(toolFailed > 0 || modelErrors > 0 || waiting > 0) && (
        <div className="filters">
          <Segmented
            label="显示"
            value={filter}
            onChange={setFilter}
            options={[
              { value: "all", label: `全部 ${formatCount(steps.length)}` },
              { value: "tool_failed", label: `工具失败 ${formatCount(toolFailed)}`, disabled: toolFailed === 0 },
              { value: "model_error", label: `模型报错 ${formatCount(modelErrors)}`, disabled: modelErrors === 0 },
              { value: "waiting", label: `等待用户 ${formatCount(waiting)}`, disabled: waiting === 0 },
            ]}
          />
        </div>
      )}
      {steps.length >= ZOOM_FROM_STEPS && !whole.zero && (
        <TurnStrip steps={steps} whole={whole} zoom={zoom} onZoom={setZoom} shown={shown.length} />
      )}
      {steps.length >= MERGE_FROM_STEPS && (
        <label className="merge-toggle">
          <input type="checkbox" checked={merge} onChange={(e) => setMerge(e.target.checked)} /> 合并相邻的同类步骤（失败的不合并）
        </label>
      )}
      <StepRows turn={turn} steps={shown} scale={scale} labels={labels} merge={merge} links={{ subagents, onOpenTask }} />
    </>
  );
}

/**
 * The whole turn in one strip, failed calls and waits marked, with the window the table shows; two sliders
 * (keyboard and touch alike) set that window.
 */
function TurnStrip({
  steps,
  whole,
  zoom,
  onZoom,
  shown,
}: {
  steps: Step[];
  whole: TimelineScale;
  zoom: [number, number];
  onZoom: (zoom: [number, number]) => void;
  shown: number;
}) {
  const [from, to] = zoom;
  const at = (v: number) => formatDuration(((whole.endMs - whole.startMs) * v) / ZOOM_STEPS);
  return (
    <div className="turn-strip">
      <div className="turn-strip-track" aria-hidden="true">
        {steps.map((s) => {
          const bar = barOf(s, whole);
          const mark = stepFailure(s) ? "strip-failed" : s.bucket === "interaction" ? "strip-waiting" : `seg-${s.bucket}`;
          return (
            <span key={s.seq} className={`strip-mark ${mark}`} style={{ left: pct(bar.left), width: `max(1px, ${pct(bar.width)})` }} />
          );
        })}
        <span className="strip-window" style={{ left: pct(from / ZOOM_STEPS), width: pct((to - from) / ZOOM_STEPS) }} />
      </div>
      <div className="turn-strip-controls">
        <ZoomSlider label="从" at={at(from)} value={from} onChange={(v) => onZoom([Math.min(v, to - 1), to])} />
        <ZoomSlider label="到" at={at(to)} value={to} onChange={(v) => onZoom([from, Math.max(v, from + 1)])} />
        <span className="muted">显示 {formatCount(shown)} 条</span>
        <button type="button" className="btn-secondary" disabled={from === 0 && to === ZOOM_STEPS} onClick={() => onZoom([0, ZOOM_STEPS])}>
          整轮
        </button>
      </div>
    </div>
  );
}

function ZoomSlider({ label, at, value, onChange }: { label: string; at: string; value: number; onChange: (value: number) => void }) {
  return (
    <label>
      {label} {at}
      <input
        type="range"
        min={0}
        max={ZOOM_STEPS}
        value={value}
        aria-label={`时间线${label}`}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}

function StepRows({
  turn,
  steps,
  scale,
  labels,
  merge,
  links,
}: {
  turn: { started_ms: number };
  steps: Step[];
  scale: TimelineScale;
  labels: string[];
  merge: boolean;
  links: StepLinks;
}) {
  // Runs opened again, by the seq of their first step.
  const [opened, setOpened] = useState<Set<number>>(() => new Set());
  const toggle = (seq: number) =>
    setOpened((o) => {
      const next = new Set(o);
      if (!next.delete(seq)) next.add(seq);
      return next;
    });
  // A step that started a subagent stays a row of its own, so its link is never folded away.
  const linked = (s: Step) => links.subagents?.has(s.seq) ?? false;
  const rows = merge ? stepRuns(steps, linked) : steps.map((step) => ({ step }));
  return (
    <div className="table-wrap steps" data-span-ms={scale.endMs - scale.startMs}>
      <table>
        <thead>
          <tr>
            <th className="num">序号</th>
            <th className="num col-narrow-hide">相对时间</th>
            <th>事件</th>
            <th>归属</th>
            <th className="num">间隔</th>
            <th>工具 / 模型</th>
            <th className="num col-wide">输入 / 输出</th>
            <th className="tl">
              <div className="tl-title">{scale.zero ? "时间线（这一轮没有可度量的时长）" : "时间线"}</div>
              <div className="axis">
                {labels.map((l, i) => (
                  <span key={i}>{l}</span>
                ))}
              </div>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            if ("step" in row) return <StepRow key={row.step.seq} s={row.step} turn={turn} scale={scale} links={links} />;
            const first = row.run[0];
            const last = row.run[row.run.length - 1];
            if (!first || !last) return null;
            if (opened.has(first.seq)) {
              return [
                <tr key={`run-${first.seq}`} className="step-run open">
                  <td colSpan={8}>
                    <button type="button" className="link-btn" onClick={() => toggle(first.seq)}>
                      收起 {STEP_KIND_LABELS[first.kind] ?? first.kind} × {row.run.length}
                    </button>
                  </td>
                </tr>,
                ...row.run.map((s) => <StepRow key={s.seq} s={s} turn={turn} scale={scale} links={links} />),
              ];
            }
            return <RunRow key={`run-${first.seq}`} run={row.run} turn={turn} scale={scale} onOpen={() => toggle(first.seq)} />;
          })}
        </tbody>
      </table>
      {steps.length === 0 && <div className="empty">这一轮没有记录到步骤。</div>}
    </div>
  );
}

function StepRow({ s, turn, scale, links }: { s: Step; turn: { started_ms: number }; scale: TimelineScale; links: StepLinks }) {
  const bar = barOf(s, scale);
  const subagent = links.subagents?.get(s.seq);
  const open = links.onOpenTask;
  const failure = stepFailure(s);
  return (
    <tr className={failure ? "step-error" : undefined}>
      <td className="num">{s.seq}</td>
      <td className="num col-narrow-hide">{formatDuration(s.at_ms - turn.started_ms)}</td>
      <td>
        {STEP_KIND_LABELS[s.kind] ?? s.kind}
        {failure && <span className="fail step-error-mark"> {FAILURE_MARK[failure]}</span>}
        {subagent && open && (
          <button
            type="button"
            className="link-btn step-subagent"
            title={subagentTip(subagent)}
            onClick={() => open(subagent.session_rowid)}
          >
            子代理 · {formatDuration(subagent.active_ms)} →
          </button>
        )}
      </td>
      <td>
        <span className={`bucket bucket-${s.bucket}`}>{BUCKET_LABELS[s.bucket]}</span>
      </td>
      <td className="num">{formatDuration(s.duration_ms)}</td>
      <td className="ellipsis" title={stepTip(s)}>
        {s.tool ?? s.model ?? "—"}
        {failure && s.status && <span className="fail"> · {callStatus(s.status)}</span>}
      </td>
      <td className="num col-wide">{s.usage ? `${formatTokens(s.usage.input_tokens)} / ${formatTokens(s.usage.output_tokens)}` : "—"}</td>
      <td className="tl">
        <div className="tl-track">
          <span
            className={failure ? `tl-bar seg-${s.bucket} tl-failed` : `tl-bar seg-${s.bucket}`}
            title={`${stepTip(s) || (STEP_KIND_LABELS[s.kind] ?? s.kind)} · ${formatDuration(s.duration_ms)}`}
            data-start-ms={stepStartMs(s) - scale.startMs}
            data-end-ms={s.at_ms - scale.startMs}
            style={{ left: `min(${pct(bar.left)}, calc(100% - 2px))`, width: `max(2px, ${pct(bar.width)})` }}
          />
        </div>
      </td>
    </tr>
  );
}

/** A folded run: its steps' range, count and summed gaps, one bar from the first gap's start to the last step. */
function RunRow({ run, turn, scale, onOpen }: { run: Step[]; turn: { started_ms: number }; scale: TimelineScale; onOpen: () => void }) {
  const first = run[0];
  const last = run[run.length - 1];
  if (!first || !last) return null;
  const total = run.reduce((sum, s) => sum + Math.max(0, s.duration_ms), 0);
  const span = { at_ms: last.at_ms, duration_ms: last.at_ms - stepStartMs(first) };
  const bar = barOf(span, scale);
  return (
    <tr className="step-run">
      <td className="num">
        {first.seq}–{last.seq}
      </td>
      <td className="num col-narrow-hide">{formatDuration(first.at_ms - turn.started_ms)}</td>
      <td>
        <button type="button" className="link-btn" aria-expanded={false} onClick={onOpen}>
          {STEP_KIND_LABELS[first.kind] ?? first.kind} × {run.length}
        </button>
      </td>
      <td>
        <span className={`bucket bucket-${first.bucket}`}>{BUCKET_LABELS[first.bucket]}</span>
      </td>
      <td className="num">{formatDuration(total)}</td>
      <td className="ellipsis">{first.tool ?? first.model ?? "—"}</td>
      <td className="num col-wide">—</td>
      <td className="tl">
        <div className="tl-track">
          <span
            className={`tl-bar seg-${first.bucket} tl-run`}
            style={{ left: `min(${pct(bar.left)}, calc(100% - 2px))`, width: `max(2px, ${pct(bar.width)})` }}
          />
        </div>
      </td>
    </tr>
  );
}
