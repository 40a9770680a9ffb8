import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Overview } from "../bridge/results";
import { overview as makeOverview } from "../testing/overview";

const invoke = vi.fn();
const handlers = new Map<string, Set<(payload: unknown) => void>>();
vi.mock("../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  listen: (event: string, handler: (payload: unknown) => void) => {
    const set = handlers.get(event) ?? new Set();
    handlers.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  },
}));

const { App } = await import("./App");

const distribution = { count: 4, min: 1_000, p50: 30_000, p90: 90_000, max: 120_000 };
const overview: Overview = makeOverview({
  sessions: 3,
  turns: 4,
  turns_with_end_marker: 4,
  turns_with_reported_duration: 1,
  turns_with_estimated_duration: 0,
  turns_without_split: 0,
  calendar_ms: 7_200_000,
  active_ms: 1_800_000,
  split_ms: 1_800_000,
  idle_ms: 5_400_000,
  model_ms: 900_000,
  tool_ms: 600_000,
  interaction_ms: 200_000,
  other_ms: 300_000,
  steps: 40,
  steps_with_usage: 40,
  tool_calls: 25,
  tool_failures: 2,
  model_errors: 1,
  input_tokens: 120_000,
  cached_tokens: null,
  output_tokens: 8_000,
  session_context_tokens: null,
  turn_duration_ms: distribution,
  step_latency_ms: distribution,
  by_tool: [{ tool: "read_file_with_a_very_long_name_that_must_be_cut", calls: 20, failures: 2, ms: 500_000 }],
  by_model: [{ model: "glm-4.6", steps: 40, ms: 900_000, input_tokens: 120_000, output_tokens: 8_000, cost: null }],
});
overview.sources.turn_duration = "estimated";
function answer(results: Record<string, unknown>) {
  invoke.mockImplementation((name: string) =>
    name in results
      ? results[name] instanceof Error
        ? Promise.reject(results[name])
        : Promise.resolve(results[name])
      : Promise.reject(new Error(`没有这个命令：${name}`)),
  );
}

const overviewCalls = () => invoke.mock.calls.filter(([name]) => name === "overview");

describe("App", () => {
  beforeEach(() => {
    invoke.mockReset();
    handlers.clear();
  });

  it("opens on the overview with the version, figures, provenance and a cut tool name", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    expect(await screen.findByText("30 分钟")).toBeTruthy();
    expect(screen.getByText("v0.1.0")).toBeTruthy();
    expect(document.documentElement.querySelector(".shell")).toBeTruthy();
    const hero = screen.getByText("活跃时间").closest(".card")!;
    expect(within(hero as HTMLElement).getByText("推定").className).toBe("badge badge-inferred");
    const segments = [...document.querySelectorAll<HTMLElement>(".share-bar > span")];
    expect(segments.map((s) => [s.className, s.style.width])).toEqual([
      ["seg-model", "50%"],
      ["seg-tool", `${(400 / 1800) * 100}%`],
      ["seg-interaction", `${(200 / 1800) * 100}%`],
      ["seg-other", `${(300 / 1800) * 100}%`],
    ]);
    expect(screen.getByTitle("read_file_with_a_very_long_name_that_must_be_cut").className).toBe("ellipsis");
    expect(overviewCalls()[0]?.[1]).toMatchObject({ filter: { agents: [], kinds: ["main"] } });
  });

  it.each([
    ["a rejected overview shows its text in a banner", new Error("存储已损坏"), "存储已损坏"],
    ["a result without turns shows the empty block", { ...overview, turns: 0 }, "所选范围内没有轮次。换个时间范围或来源试试。"],
  ])("%s", async (_name, result, text) => {
    answer({ app_version: "0.1.0", overview: result });
    render(<App />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("says which applications have no data in the source filter", async () => {
    const status = (agent: string, turns: number) => ({ agent, turns });
    answer({ app_version: "0.1.0", overview, status: [status("workbuddy", 12), status("qwenwork", 0), status("doubaowork", 0)] });
    render(<App />);
    const sources = await screen.findByRole("group", { name: "来源" });
    await screen.findByRole("button", { name: "千问办公 · 无数据" });
    expect([...sources.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["全部", "WorkBuddy", "千问办公 · 无数据", "豆包工作 · 无数据"]);
  });

  it("says, with subagents included, that their time overlaps the parent's calls that waited for them", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    await screen.findByText("30 分钟");
    expect(screen.queryByText(/^含子代理：/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "含子代理" }));
    expect(await screen.findByText(/^含子代理：子代理会话的时间另外计入/)).toBeTruthy();
  });

  it("offers no export of an empty view", async () => {
    answer({ app_version: "0.1.0", overview: { ...overview, turns: 0 } });
    render(<App />);
    await screen.findByText("所选范围内没有轮次。换个时间范围或来源试试。");
    for (const name of [/导出 Markdown/, /导出 CSV/]) {
      expect(screen.getByRole("button", { name })).toHaveProperty("disabled", true);
    }
  });

  it("asks again with the new filter when a segment is chosen, and after the background sync", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    await screen.findByText("30 分钟");
    fireEvent.click(screen.getByRole("button", { name: "千问办公" }));
    await waitFor(() => expect(overviewCalls()).toHaveLength(2));
    expect(overviewCalls()[1]?.[1]).toMatchObject({ filter: { agents: ["qwenwork"] } });

    act(() => handlers.get("data-updated")?.forEach((h) => h({ agents: [] })));
    await waitFor(() => expect(overviewCalls()).toHaveLength(3));
    expect(overviewCalls()[2]?.[1]).toMatchObject({ filter: { agents: ["qwenwork"] } });
  });

  it("moves the highlight and the main area with the navigation", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    const nav = screen.getByRole("navigation", { name: "导航" });
    fireEvent.click(within(nav).getByRole("button", { name: "设置" }));
    expect(within(nav).getByRole("button", { name: "设置" }).className).toBe("on");
    expect(within(nav).getByRole("button", { name: "概览" }).className).toBe("");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("设置");
  });
});
