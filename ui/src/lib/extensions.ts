// Extensions among a turn's tools: skills are called as "Skill::<name>", MCP tools are named
// "mcp__<server>__<tool>". Everything else is a built-in tool and no extension.
import type { ToolStat } from "../bridge/results";

export type ExtensionKind = "mcp" | "skill";

export const EXTENSION_THRESHOLDS = {
  /** An extension whose calls take at least this long on average is slow. */
  slowCallMs: 20_000,
} as const;

export interface Extension {
  kind: ExtensionKind;
  /** The skill's name, or the MCP server's. */
  name: string;
  /** The MCP tool within its server; absent for skills. */
  tool?: string;
}

export function classifyTool(toolName: string): Extension | null {
  if (toolName.startsWith("Skill::")) {
    const name = toolName.slice("Skill::".length).trim();
    return name ? { kind: "skill", name } : null;
  }
  const mcp = /^mcp__(.+?)__(.+)$/.exec(toolName);
  if (mcp?.[1] && mcp[2]) return { kind: "mcp", name: mcp[1], tool: mcp[2] };
  return null;
}

export interface ExtensionUse extends Extension {
  toolName: string;
  calls: number;
  failures: number;
  ms: number | null;
  avgMs: number | null;
  slow: boolean;
}

/** The extension tools of `stats`, longest first. */
export function extensionUses(stats: Record<string, ToolStat>): ExtensionUse[] {
  const uses: ExtensionUse[] = [];
  for (const [toolName, s] of Object.entries(stats)) {
    const ext = classifyTool(toolName);
    if (!ext) continue;
    const avgMs = s.ms !== null && s.calls > 0 ? s.ms / s.calls : null;
    uses.push({
      ...ext,
      toolName,
      calls: s.calls,
      failures: s.failures,
      ms: s.ms,
      avgMs,
      slow: avgMs !== null && avgMs >= EXTENSION_THRESHOLDS.slowCallMs,
    });
  }
  return uses.sort((a, b) => (b.ms ?? -1) - (a.ms ?? -1) || a.toolName.localeCompare(b.toolName));
}

/** One badge per skill and per MCP server, in order of first use in `uses`. */
export function extensionBadges(uses: ExtensionUse[]): Extension[] {
  const seen = new Set<string>();
  const badges: Extension[] = [];
  for (const u of uses) {
    const key = `${u.kind}:${u.name}`;
    if (seen.has(key)) continue;
    seen.add(key);
    badges.push({ kind: u.kind, name: u.name });
  }
  return badges;
}

/** Which kinds of extension the tools of `uses` include. */
export function usedKinds(uses: ExtensionUse[]): { mcp: boolean; skills: boolean } {
  return { mcp: uses.some((u) => u.kind === "mcp"), skills: uses.some((u) => u.kind === "skill") };
}
