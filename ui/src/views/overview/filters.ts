// The overview's filter choices and the TurnFilter they stand for.
import type { TurnFilter } from "../../bridge/commands";
import type { Agent } from "../../bridge/values";
import { windowSince, type WindowChoice } from "../../lib/timeWindows";

export type AgentChoice = "all" | Agent;
export type KindChoice = "main" | "all";

export interface OverviewChoices {
  agent: AgentChoice;
  window: WindowChoice;
  kinds: KindChoice;
}

export const DEFAULT_CHOICES: OverviewChoices = { agent: "all", window: "7d", kinds: "main" };

/** The window counts back from `nowMs`, to the minute (see windowSince). */
export function toTurnFilter(choices: OverviewChoices, nowMs: number): TurnFilter {
  const filter: TurnFilter = {
    agents: choices.agent === "all" ? [] : [choices.agent],
    kinds: choices.kinds === "main" ? ["main"] : ["main", "subagent"],
  };
  const since = windowSince(choices.window, nowMs);
  if (since !== undefined) filter.since_ms = since;
  return filter;
}
