// How the share bar divides the time the turns account for. Waiting for the user is part of tool time, so the
// tool segment shows only the rest of tool time and the waiting segment sits beside it; the four never overlap.

export type Bucket = "model" | "tool" | "interaction" | "other";

export interface Segment {
  bucket: Bucket;
  ms: number;
  /** Share of the accounted time, 0..1. */
  share: number;
}

export interface SplitInput {
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  other_ms: number;
}

export const BUCKET_LABELS: Record<Bucket, string> = {
  model: "模型",
  tool: "工具",
  interaction: "等待用户",
  other: "收尾",
};

export function accountedMs(split: SplitInput): number {
  return Math.max(0, split.model_ms) + Math.max(0, split.tool_ms) + Math.max(0, split.other_ms);
}

/** Segments in bar order; empty when nothing is accounted (the bar then shows its bare track). */
export function splitSegments(split: SplitInput): Segment[] {
  const total = accountedMs(split);
  if (total <= 0) return [];
  const tool = Math.max(0, split.tool_ms);
  const waiting = Math.min(tool, Math.max(0, split.interaction_ms));
  const parts: [Bucket, number][] = [
    ["model", Math.max(0, split.model_ms)],
    ["tool", tool - waiting],
    ["interaction", waiting],
    ["other", Math.max(0, split.other_ms)],
  ];
  return parts.filter(([, ms]) => ms > 0).map(([bucket, ms]) => ({ bucket, ms, share: ms / total }));
}
