import { describe, expect, it } from "vitest";
import type { BenchmarkEntry, BenchmarkLabel } from "../../bridge/results";
import { benchRows, entrySplit } from "./compare";

function entry(over: Partial<BenchmarkEntry>): BenchmarkEntry {
  return {
    agent: "workbuddy",
    runs: 2,
    duration_ms: { count: 2, min: 1000, p50: 2000, p90: 2000, max: 2000 },
    avg_duration_ms: 1500,
    duration_source: "inferred",
    split_runs: 2,
    split_ms: 3000,
    model_ms: 1800,
    tool_ms: 900,
    interaction_ms: 300,
    tool_calls: 4,
    tool_failures: 0,
    model_errors: 0,
    output_tokens: null,
    cost_by_unit: {},
    session_cost_by_unit: {},
    ...over,
  };
}
const label = (agents: BenchmarkEntry[]): BenchmarkLabel => ({
  label: "回归",
  total_runs: agents.reduce((n, a) => n + a.runs, 0),
  agents,
});

describe("benchRows", () => {
  it("orders the applications as everywhere else and sets each average against the slowest", () => {
    const rows = benchRows(
      label([
        entry({ agent: "doubaowork", avg_duration_ms: 4000 }),
        entry({ agent: "qwenwork", avg_duration_ms: 8000 }),
        entry({ agent: "workbuddy", avg_duration_ms: 2000 }),
      ]),
    );
    expect(rows.map((r) => [r.entry.agent, r.meter, r.fastest])).toEqual([
      ["workbuddy", 0.25, true],
      ["qwenwork", 1, false],
      ["doubaowork", 0.5, false],
    ]);
  });

  it.each([
    ["a label run by one application has no fastest", [entry({})], [false]],
    ["equal averages have no fastest", [entry({}), entry({ agent: "qwenwork" })], [false, false]],
  ])("%s", (_name, agents, fastest) => {
    expect(benchRows(label(agents)).map((r) => r.fastest)).toEqual(fastest);
  });

  it("fills no meter when every average is zero", () => {
    const rows = benchRows(label([entry({ avg_duration_ms: 0 }), entry({ agent: "qwenwork", avg_duration_ms: 0 })]));
    expect(rows.map((r) => r.meter)).toEqual([0, 0]);
  });
});

describe("entrySplit", () => {
  it.each([
    ["the rest of the split runs' time is wrap-up", entry({}), { model_ms: 1800, tool_ms: 900, interaction_ms: 300, other_ms: 300 }],
    [
      "sums above the duration leave no negative wrap-up",
      entry({ split_ms: 2000 }),
      { model_ms: 1800, tool_ms: 900, interaction_ms: 300, other_ms: 0 },
    ],
    ["no run with a split gives no bar", entry({ split_runs: 0, split_ms: 0, model_ms: 0, tool_ms: 0, interaction_ms: 0 }), null],
  ])("%s", (_name, e, split) => {
    expect(entrySplit(e)).toEqual(split);
  });
});
