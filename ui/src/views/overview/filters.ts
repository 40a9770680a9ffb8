// The overview's filter choices and the TurnFilter they stand for.
import type { TurnFilter } from "../../bridge/commands";
import type { Agent } from "../../bridge/values";

export type AgentChoice = "all" | Agent;
export type WindowChoice = "all" | "24h" | "7d" | "30d";
export type KindChoice = "main" | "all";

export interface OverviewChoices {
  agent: AgentChoice;
  window: WindowChoice;
  kinds: KindChoice;
}

export const DEFAULT_CHOICES: OverviewChoices = { agent: "all", window: "7d", kinds: "main" };

const HOUR_MS = 3_600_000;
const WINDOW_MS: Record<Exclude<WindowChoice, "all">, number> = {
  "24h": 24 * HOUR_MS,
  "7d": 7 * 24 * HOUR_MS,
  "30d": 30 * 24 * HOUR_MS,
};

/** `nowMs` is rounded down to the minute so that re-renders within a minute ask for the same filter. */
export function toTurnFilter(choices: OverviewChoices, nowMs: number): TurnFilter {
  const filter: TurnFilter = {
    agents: choices.agent === "all" ? [] : [choices.agent],
    kinds: choices.kinds === "main" ? ["main"] : ["main", "subagent"],
  };
  if (choices.window !== "all") {
    const now = Math.floor(nowMs / 60_000) * 60_000;
    filter.since_ms = now - WINDOW_MS[choices.window];
  }
  return filter;
}
