// The steps table's timeline: one scale for every row, so bars of different rows line up. A step's bar is the gap
// that ends at its time (`at_ms - duration_ms` to `at_ms`). The scale covers the whole turn and stretches to
// any step that lies outside it, so no bar is cut off.
import type { Step } from "../../bridge/results";

export interface TimelineScale {
  startMs: number;
  endMs: number;
  /** True when the turn and its steps span no time: every bar is then a 2 px mark at the start. */
  zero: boolean;
}

export interface Bar {
  /** Offset from the track's start as a fraction of its width, 0..1. */
  left: number;
  /** Width as a fraction of the track's width; the view draws at least 2 px. */
  width: number;
}

export function stepStartMs(step: Pick<Step, "at_ms" | "duration_ms">): number {
  return step.at_ms - Math.max(0, step.duration_ms);
}

export function timelineScale(turn: { started_ms: number; ended_ms: number }, steps: Pick<Step, "at_ms" | "duration_ms">[]): TimelineScale {
  let startMs = Math.min(turn.started_ms, turn.ended_ms);
  let endMs = Math.max(turn.started_ms, turn.ended_ms);
  for (const s of steps) {
    startMs = Math.min(startMs, stepStartMs(s));
    endMs = Math.max(endMs, s.at_ms);
  }
  return { startMs, endMs, zero: endMs <= startMs };
}

export function barOf(step: Pick<Step, "at_ms" | "duration_ms">, scale: TimelineScale): Bar {
  if (scale.zero) return { left: 0, width: 0 };
  const span = scale.endMs - scale.startMs;
  // A bar reaching out of a zoomed window is cut at its edges.
  const left = Math.max(0, (stepStartMs(step) - scale.startMs) / span);
  const right = Math.min(1, (step.at_ms - scale.startMs) / span);
  return { left: Math.min(left, 1), width: Math.max(0, right - left) };
}

/** The part of `scale` between the fractions `from` and `to` (0..1) of it: the window a zoom shows. */
export function zoomScale(scale: TimelineScale, from: number, to: number): TimelineScale {
  if (scale.zero) return scale;
  const span = scale.endMs - scale.startMs;
  const lo = Math.min(Math.max(0, Math.min(from, to)), 1);
  const hi = Math.min(Math.max(0, Math.max(from, to)), 1);
  const startMs = scale.startMs + span * lo;
  const endMs = scale.startMs + span * hi;
  return { startMs, endMs, zero: endMs <= startMs };
}

/** Whether any part of the step's gap lies inside the window. */
export function inWindow(step: Pick<Step, "at_ms" | "duration_ms">, window: TimelineScale): boolean {
  return stepStartMs(step) <= window.endMs && step.at_ms >= window.startMs;
}

/** Short labels for the axis: "0", "850毫秒", "12.5秒", "4.2分", "1.5时". */
export function formatAxis(ms: number): string {
  if (ms <= 0) return "0";
  if (ms < 1000) return `${Math.round(ms)}毫秒`;
  const s = ms / 1000;
  const short = (v: number) => (v >= 100 ? v.toFixed(0) : v.toFixed(1).replace(/\.0$/, ""));
  if (s < 60) return `${short(s)}秒`;
  if (s < 3600) return `${short(s / 60)}分`;
  return `${short(s / 3600)}时`;
}

/**
 * `count` labels spread evenly over the scale, the first at its start and the last at its end, as times since
 * `originMs` (the turn's start, also when the scale is a zoomed window of it).
 */
export function axisLabels(scale: TimelineScale, count = 5, originMs = scale.startMs): string[] {
  if (scale.zero) return [formatAxis(scale.startMs - originMs)];
  const span = scale.endMs - scale.startMs;
  return Array.from({ length: count }, (_, i) => formatAxis(scale.startMs - originMs + (span * i) / (count - 1)));
}

/** A row of the steps table: one step, or a run of consecutive like steps shown as one. */
export type StepRow<S> = { step: S } | { run: S[] };

type Like = Pick<Step, "kind" | "bucket" | "has_error" | "tool" | "model" | "status">;

/**
 * How a step failed: a tool result whose call failed (the store marks it by its status), or a model output the
 * model reported as an error (has_error); null when it did not.
 */
export function stepFailure(s: Pick<Step, "kind" | "status" | "has_error">): "tool" | "model" | null {
  if (s.kind === "tool_result" && s.status === "failed") return "tool";
  return s.has_error ? "model" : null;
}

/**
 * Consecutive steps of one kind, bucket and tool (or model) folded into runs of at least `minRun`; a failed step is
 * never folded, so failures stay in sight, nor is a step that `keep` marks.
 */
export function stepRuns<S extends Like>(steps: S[], keep: (step: S) => boolean = () => false, minRun = 3): StepRow<S>[] {
  const foldable = (s: S) => stepFailure(s) === null && !keep(s);
  const same = (a: S, b: S) =>
    foldable(a) && foldable(b) && a.kind === b.kind && a.bucket === b.bucket && (a.tool ?? a.model) === (b.tool ?? b.model);
  // Consecutive like steps first, then each group either folded or left as its steps.
  const groups: S[][] = [];
  for (const step of steps) {
    const last = groups[groups.length - 1];
    const previous = last?.[last.length - 1];
    if (last && previous && same(previous, step)) last.push(step);
    else groups.push([step]);
  }
  return groups.flatMap((group): StepRow<S>[] => (group.length >= minRun ? [{ run: group }] : group.map((step) => ({ step }))));
}
