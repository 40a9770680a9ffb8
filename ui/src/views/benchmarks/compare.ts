// How the benchmark view sets the source applications of one label against each other.
import type { BenchmarkEntry, BenchmarkLabel } from "../../bridge/results";
import { AGENTS } from "../../bridge/values";
import type { SplitInput } from "../../lib/timeSplit";

export interface BenchRow {
  entry: BenchmarkEntry;
  /** The entry's average duration as a share (0..1) of the slowest average of its label. */
  meter: number;
  /** The quickest average of a label that more than one application ran. */
  fastest: boolean;
  /** Where the time of the runs with a split went; null when no run has one. */
  split: SplitInput | null;
}

/**
 * The split sums of an entry as a share bar reads them. The runs' durations beyond model and tool time are
 * counted as wrap-up: the comparison carries no separate sum for it.
 */
export function entrySplit(e: BenchmarkEntry): SplitInput | null {
  if (e.split_runs <= 0) return null;
  return {
    model_ms: e.model_ms,
    tool_ms: e.tool_ms,
    interaction_ms: e.interaction_ms,
    other_ms: Math.max(0, e.split_ms - e.model_ms - e.tool_ms),
  };
}

/** One row per application of the label, in the applications' usual order. */
export function benchRows(label: BenchmarkLabel): BenchRow[] {
  const entries = [...label.agents].sort((a, b) => AGENTS.indexOf(a.agent) - AGENTS.indexOf(b.agent));
  const slowest = Math.max(0, ...entries.map((e) => e.avg_duration_ms));
  const quickest = Math.min(...entries.map((e) => e.avg_duration_ms));
  return entries.map((entry) => ({
    entry,
    meter: slowest > 0 ? Math.max(0, entry.avg_duration_ms) / slowest : 0,
    fastest: entries.length > 1 && entry.avg_duration_ms === quickest && quickest < slowest,
    split: entrySplit(entry),
  }));
}
