import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BenchmarkEntry, BenchmarkLabel } from "../../bridge/results";
import { turnRow } from "../../testing/tasks";

const invoke = vi.fn();
vi.mock("../../bridge/transport", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { BenchmarksView } = await import("./BenchmarksView");

const entry = (over: Partial<BenchmarkEntry>): BenchmarkEntry => ({
  agent: "workbuddy",
  runs: 3,
  duration_ms: { count: 3, min: 60_000, p50: 90_000, p90: 120_000, max: 120_000 },
  avg_duration_ms: 90_000,
  duration_source: "inferred",
  split_runs: 3,
  split_ms: 270_000,
  model_ms: 150_000,
  tool_ms: 90_000,
  interaction_ms: 10_000,
  tool_calls: 30,
  tool_failures: 2,
  model_errors: 0,
  output_tokens: 12_000,
  cost_by_unit: { credit: 1.5 },
  session_cost_by_unit: {},
  ...over,
});

function answer(benchmarks: BenchmarkLabel[] | Error, labels: string[]) {
  invoke.mockImplementation((name: string) => {
    if (name === "benchmarks") return benchmarks instanceof Error ? Promise.reject(benchmarks) : Promise.resolve(benchmarks);
    if (name === "benchmark_labels") return Promise.resolve(labels);
    if (name === "find_turns") return Promise.resolve({ total: 0, rows: [] });
    return Promise.resolve([]);
  });
}

describe("BenchmarksView", () => {
  beforeEach(() => {
    invoke.mockReset();
  });

  it("sets the applications of a label against the slowest, with their provenance", async () => {
    answer(
      [
        {
          label: "重构",
          total_runs: 4,
          agents: [entry({ agent: "qwenwork", runs: 1, avg_duration_ms: 180_000, duration_source: "reported", split_runs: 0 }), entry({})],
        },
      ],
      ["重构"],
    );
    render(<BenchmarksView />);
    const table = await screen.findByRole("table", { name: "基准 重构" });
    const rows = within(table).getAllByRole("row").slice(1);
    expect(rows.map((r) => r.querySelector("td")?.textContent)).toEqual(["WorkBuddy最快", "千问办公"]);
    expect(rows.map((r) => r.querySelector<HTMLElement>(".bench-meter > span")?.style.width)).toEqual(["50%", "100%"]);
    expect(rows.map((r) => r.querySelector(".badge")?.className)).toEqual(["badge badge-inferred", "badge badge-reported"]);
    expect(rows[0]!.querySelector(".share-bar")).toBeTruthy();
    expect(within(rows[1]!).getByText("没有拆分")).toBeTruthy();
  });

  it.each([
    ["no label in use", [], "还没有基准。在上面勾选轮次并打上标签。"],
    ["labels whose turns are gone", ["重构"], /^已用的标签眼下对不上任何轮次/],
  ])("an empty comparison with %s says what to do", async (_name, labels, text) => {
    answer([], labels);
    render(<BenchmarksView />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("lists turns to tag a hundred at a time and says how many there are in all", async () => {
    answer([], []);
    const all = Array.from({ length: 303 }, (_, i) => turnRow(i + 1));
    invoke.mockImplementation((name: string, args: { limit: number; offset: number }) =>
      name === "find_turns"
        ? Promise.resolve({ total: all.length, rows: all.slice(args.offset, args.offset + args.limit) })
        : Promise.resolve([]),
    );
    render(<BenchmarksView />);
    expect(await screen.findByText(/列出 100 轮，共 303 轮/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "列出更多" }));
    expect(await screen.findByText(/列出 200 轮，共 303 轮/)).toBeTruthy();
  });

  it("shows a refused comparison in the banner", async () => {
    answer(new Error("database error: locked"), []);
    render(<BenchmarksView />);
    expect((await screen.findByRole("alert")).textContent).toBe("database error: locked");
  });
});
