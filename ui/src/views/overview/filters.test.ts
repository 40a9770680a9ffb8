import { describe, expect, it } from "vitest";
import { toTurnFilter, type OverviewChoices } from "./filters";

const NOW = Date.UTC(2026, 0, 15, 12, 30, 45);
const MINUTE = Date.UTC(2026, 0, 15, 12, 30);

describe("toTurnFilter", () => {
  it.each<[OverviewChoices, object]>([
    [
      { agent: "all", window: "all", kinds: "main" },
      { agents: [], kinds: ["main"] },
    ],
    [
      { agent: "qwenwork", window: "all", kinds: "all" },
      { agents: ["qwenwork"], kinds: ["main", "subagent"] },
    ],
    [
      { agent: "all", window: "24h", kinds: "main" },
      { agents: [], kinds: ["main"], since_ms: MINUTE - 86_400_000 },
    ],
    [
      { agent: "all", window: "30d", kinds: "main" },
      { agents: [], kinds: ["main"], since_ms: MINUTE - 30 * 86_400_000 },
    ],
  ])("%o", (choices, expected) => {
    expect(toTurnFilter(choices, NOW)).toEqual(expected);
  });
});
