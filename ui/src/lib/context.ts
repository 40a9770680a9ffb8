// The context breakdown: each part's share of the context, which parts are heavy, and which extension
// definitions were loaded for nothing. The thresholds are named in CONTEXT_THRESHOLDS.
import type { ContextUsage } from "../bridge/results";

export type ContextPart = "sys" | "tools" | "mcp" | "skills" | "conv";

export const CONTEXT_PARTS: { part: ContextPart; key: keyof ContextUsage; label: string; note: string }[] = [
  { part: "sys", key: "system_prompt_tokens", label: "系统提示", note: "每轮固定带上" },
  { part: "tools", key: "tools_tokens", label: "工具定义", note: "内置工具的说明" },
  { part: "mcp", key: "mcp_tokens", label: "MCP 定义", note: "MCP 服务的工具说明" },
  { part: "skills", key: "skills_tokens", label: "技能定义", note: "可用技能的说明" },
  { part: "conv", key: "conversation_tokens", label: "对话", note: "消息与工具结果" },
];

export const CONTEXT_THRESHOLDS = {
  /** A fixed part (system prompt, tool definitions) taking at least this share of the context is heavy. */
  heavyFixedShare: 0.4,
  /** MCP or skill definitions taking at least this share are heavy. */
  heavyExtensionShare: 0.2,
  /** The conversation itself is heavy only when it crowds out nearly everything else. */
  heavyConversationShare: 0.85,
  /** MCP or skill definitions of at least this many tokens, loaded in a turn that used none of them, are wasted. */
  wastedMinTokens: 2000,
} as const;

export interface PartFigure {
  part: ContextPart;
  label: string;
  note: string;
  tokens: number | null;
  /** Share of the context's total, 0..1; 0 when the part is unknown. */
  share: number;
  heavy: boolean;
}

export interface ContextBreakdown {
  total: number;
  parts: PartFigure[];
  /** Extension definitions loaded but not used in the turn, and their tokens. */
  wasted: { part: "mcp" | "skills"; tokens: number }[];
}

function heavyShare(part: ContextPart): number {
  const T = CONTEXT_THRESHOLDS;
  if (part === "conv") return T.heavyConversationShare;
  return part === "mcp" || part === "skills" ? T.heavyExtensionShare : T.heavyFixedShare;
}

/**
 * Null when the context names no size at all. Without a total the parts' sum stands in for it; `used` tells
 * which kinds of extension the turn called (unknown for a task, where nothing counts as wasted).
 */
export function contextBreakdown(
  context: ContextUsage | null | undefined,
  used: { mcp: boolean; skills: boolean } | null,
): ContextBreakdown | null {
  if (!context) return null;
  const valid = (v: number | null) => (v !== null && Number.isFinite(v) && v > 0 ? v : null);
  const sum = CONTEXT_PARTS.reduce((acc, p) => acc + (valid(context[p.key]) ?? 0), 0);
  const total = valid(context.total_tokens) ?? sum;
  if (total <= 0) return null;
  const parts = CONTEXT_PARTS.map(({ part, key, label, note }) => {
    const tokens = valid(context[key]);
    const share = tokens === null ? 0 : Math.min(1, tokens / total);
    return { part, label, note, tokens: context[key], share, heavy: share >= heavyShare(part) };
  });
  const wasted: ContextBreakdown["wasted"] = [];
  if (used) {
    for (const part of ["mcp", "skills"] as const) {
      const tokens = valid(context[part === "mcp" ? "mcp_tokens" : "skills_tokens"]) ?? 0;
      if (!used[part] && tokens >= CONTEXT_THRESHOLDS.wastedMinTokens) wasted.push({ part, tokens });
    }
  }
  return { total, parts, wasted };
}
