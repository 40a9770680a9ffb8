import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ProjectRow, Trend, TrendPoint } from "../../bridge/results";
import FakePlot from "../../testing/fakeUPlot";
import { ProjectsTable } from "../../kit/ProjectsTable";
import { axisLabels, axisSplits, tickLabels, trendColumns } from "./trend";
import { TrendChart } from "./TrendChart";

const HOUR = 3_600_000;

const point = (label: string, over: Partial<TrendPoint> = {}): TrendPoint => ({
  start_ms: Date.parse(`${label}T00:00:00`),
  label,
  turns: 0,
  active_ms: 0,
  split_ms: 0,
  model_ms: 0,
  tool_ms: 0,
  interaction_ms: 0,
  other_ms: 0,
  tool_failures: 0,
  p50_turn_ms: null,
  ...over,
});

const trend: Trend = {
  step: "day",
  placement: "start",
  points: [
    point("2026-12-01", {
      turns: 3,
      active_ms: 4 * HOUR,
      split_ms: 4 * HOUR,
      model_ms: HOUR,
      tool_ms: 2 * HOUR,
      interaction_ms: HOUR / 2,
      other_ms: HOUR / 4,
      tool_failures: 2,
      p50_turn_ms: 30 * 60_000,
    }),
    point("2026-12-02"),
    point("2026-12-03", { turns: 1, active_ms: HOUR, split_ms: HOUR, model_ms: HOUR, p50_turn_ms: HOUR }),
  ],
};

describe("the trend", () => {
  it("stacks the four buckets of the one split rule, in hours by day and minutes by hour", () => {
    const columns = trendColumns(trend);
    // Tool without its waiting, then the waiting: 1 h, +1.5 h, +0.5 h, +0.25 h.
    expect([columns.stacked.model[0], columns.stacked.tool[0], columns.stacked.interaction[0], columns.stacked.other[0]]).toEqual([
      1, 2.5, 3, 3.25,
    ]);
    expect(columns.ms.tool[0]).toBe(1.5 * HOUR);
    expect(columns.stacked.other[1]).toBe(0);
    expect(columns.p50).toEqual([30, null, 60]);
    // Each bar centred in its own day, the last one too.
    expect(columns.x).toEqual(["2026-12-01", "2026-12-02", "2026-12-03"].map((d) => Date.parse(`${d}T12:00:00`) / 1000));
    const hourly = trendColumns({ ...trend, step: "hour" });
    expect(hourly.unitLabel).toBe("分钟");
    expect(hourly.stacked.model[0]).toBe(60);
  });

  it("labels the time axis in Chinese under the bars, as many as fit, and the value axes with the decimals they need", () => {
    const at = (text: string) => Date.parse(text) / 1000;
    expect(axisLabels([at("2026-12-10T12:00:00"), at("2026-12-11T12:00:00")], "day")).toEqual(["12月10日", "12月11日"]);
    expect(axisLabels([at("2025-12-31T12:00:00"), at("2026-01-01T12:00:00"), at("2026-01-02T12:00:00")], "day")).toEqual([
      "2025年12月31日",
      "2026年1月1日",
      "1月2日",
    ]);
    expect(axisLabels([at("2026-12-10T22:30:00"), at("2026-12-10T23:30:00"), at("2026-12-11T00:30:00")], "hour")).toEqual([
      "12月10日 22:00",
      "23:00",
      "12月11日 00:00",
    ]);
    expect(tickLabels([0, 0.2, 0.4])).toEqual(["0.0", "0.2", "0.4"]);
    expect(tickLabels([0, 2.5, 5])).toEqual(["0.0", "2.5", "5.0"]);
    expect(tickLabels([0, 5000, 10000])).toEqual(["0", "5,000", "10,000"]);
    expect(tickLabels([0, 0.05])).toEqual(["0.00", "0.05"]);
    const month = trendColumns({
      ...trend,
      points: Array.from({ length: 30 }, (_, i) => point(`2026-11-${String(i + 1).padStart(2, "0")}`)),
    });
    expect(axisSplits(month, 3000)).toEqual(month.x);
    expect(axisSplits(month, 800)).toEqual(month.x.filter((_, i) => i % 3 === 0));
  });

  it("says the hovered day's figures in words, and lists every day with turns in a table", () => {
    render(<TrendChart trend={trend} />);
    const plot = FakePlot.last!;
    // Bars drawn tallest first, then the turns and the median.
    expect(plot.data.slice(1)).toEqual([
      [3.25, 0, 1],
      [3, 0, 1],
      [2.5, 0, 1],
      [1, 0, 1],
      [3, 0, 1],
      [30, null, 60],
    ]);
    expect(screen.getByText(/把指针移到柱上/)).toBeTruthy();
    act(() => plot.hover(0));
    expect(document.querySelector(".trend-readout")!.textContent).toBe(
      "2026-12-01 · 3 轮 · 计入 3.3 小时 · 模型 1.0 小时 · 工具 1.5 小时 · 等待用户 30 分 0 秒 · 收尾 15 分 0 秒 · 中位用时 30 分 0 秒 · 工具失败 2",
    );
    fireEvent.click(screen.getByText(/每天的数字/));
    const rows = within(document.querySelector(".trend-table table") as HTMLElement).getAllByRole("row");
    expect(rows.map((r) => r.querySelector("td")?.textContent).filter(Boolean)).toEqual(["2026-12-01", "2026-12-03"]);
  });

  it("leads from a day's row and its bar to that day's turns, within the page's scope", () => {
    window.history.replaceState(null, "", "/#/overview");
    const since = trend.points[0]!.start_ms + HOUR;
    render(<TrendChart trend={trend} scope={{ agent: "workbuddy", since }} />);
    const dayAddress = (from: number, to: number) => `#/tasks?list=turns&agent=workbuddy&since=${from}&until=${to}`;
    // The first day starts before the page's window, the last one ends a day after its start.
    expect(screen.getByRole("link", { name: "2026-12-01" }).getAttribute("href")).toBe(dayAddress(since, trend.points[1]!.start_ms));
    expect(screen.getByRole("link", { name: "2026-12-03" }).getAttribute("href")).toBe(
      dayAddress(trend.points[2]!.start_ms, Date.parse("2026-12-04T00:00:00")),
    );

    const plot = FakePlot.last!;
    const box = document.querySelector(".trend-plot")!;
    // A day without turns leads nowhere.
    act(() => plot.hover(1));
    fireEvent.click(box);
    expect(window.location.hash).toBe("#/overview");
    act(() => plot.hover(2));
    fireEvent.click(box);
    expect(window.location.hash).toBe(dayAddress(trend.points[2]!.start_ms, Date.parse("2026-12-04T00:00:00")));
  });

  it("ends an hour's turns an hour on", () => {
    const hourly: Trend = { step: "hour", placement: "start", points: [point("2026-12-01", { turns: 1 })] };
    render(<TrendChart trend={hourly} />);
    const start = hourly.points[0]!.start_ms;
    expect(screen.getByRole("link", { name: /12-01/ }).getAttribute("href")).toBe(
      `#/tasks?list=turns&since=${start}&until=${start + HOUR}`,
    );
  });
});

const project = (over: Partial<ProjectRow>): ProjectRow => ({
  group: null,
  workspace_hash: null,
  tasks: 1,
  turns: 1,
  active_ms: 60_000,
  split_ms: 60_000,
  model_ms: 60_000,
  tool_ms: 0,
  interaction_ms: 0,
  other_ms: 0,
  tool_failures: 0,
  model_errors: 0,
  cost_by_unit: {},
  ...over,
});

describe("the projects", () => {
  const rows = [
    project({ group: "文档", active_ms: 5 * HOUR, tasks: 2 }),
    project({ workspace_hash: "9f8e7d6c5b4a", active_ms: 2 * HOUR, tasks: 7, tool_failures: 3 }),
    project({ group: "前端", active_ms: 9 * HOUR, tasks: 1 }),
    project({ active_ms: HOUR }),
  ];
  const names = () =>
    screen
      .getAllByRole("row")
      .slice(1)
      .map((r) => r.querySelector("td")!.textContent);

  it("sort by any column both ways, and each leads to its tasks", () => {
    render(<ProjectsTable rows={rows} />);
    expect(names()).toEqual(["前端", "文档", "未分组 · 工作区 9f8e7d6c", "未分组 · 工作区未知"]);
    fireEvent.click(screen.getByRole("button", { name: "任务" }));
    expect(names()[0]).toBe("未分组 · 工作区 9f8e7d6c");
    expect(screen.getByRole("columnheader", { name: /任务/ }).getAttribute("aria-sort")).toBe("descending");
    fireEvent.click(screen.getByRole("button", { name: /任务/ }));
    expect(names().slice(-1)).toEqual(["未分组 · 工作区 9f8e7d6c"]);
    fireEvent.click(screen.getByRole("button", { name: "项目" }));
    expect(names()).toEqual(
      ["前端", "文档", "未分组 · 工作区 9f8e7d6c", "未分组 · 工作区未知"].sort((a, b) => a.localeCompare(b, "zh-CN")),
    );
    expect(screen.getByRole("link", { name: "文档" }).getAttribute("href")).toBe("#/tasks?group=%E6%96%87%E6%A1%A3");
    expect(screen.getByRole("link", { name: "未分组 · 工作区未知" }).getAttribute("href")).toBe("#/tasks?group=&ws=");
    expect(screen.getByRole("link", { name: "未分组 · 工作区 9f8e7d6c" }).getAttribute("href")).toBe("#/tasks?group=&ws=9f8e7d6c5b4a");
  });

  it("each lead to their turns too, within the page's scope", () => {
    render(<ProjectsTable rows={rows} scope={{ since: 5 }} />);
    const turnsOf = (name: string) =>
      within(screen.getByRole("link", { name }).closest("tr")!).getByRole("link", { name: "轮次" }).getAttribute("href");
    expect(turnsOf("文档")).toBe("#/tasks?list=turns&since=5&group=%E6%96%87%E6%A1%A3");
    expect(turnsOf("未分组 · 工作区 9f8e7d6c")).toBe("#/tasks?list=turns&since=5&group=&ws=9f8e7d6c5b4a");
    expect(turnsOf("未分组 · 工作区未知")).toBe("#/tasks?list=turns&since=5&group=&ws=");
  });

  it("show the largest first and the rest on request", () => {
    render(<ProjectsTable rows={Array.from({ length: 14 }, (_, i) => project({ group: `组 ${i}`, active_ms: i * HOUR }))} />);
    expect(names()).toHaveLength(12);
    expect(names()[0]).toBe("组 13");
    fireEvent.click(screen.getByRole("button", { name: "显示全部 14 个项目" }));
    expect(names()).toHaveLength(14);
  });
});
