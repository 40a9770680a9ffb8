import { describe, expect, it } from "vitest";
import { axisLabels, barOf, formatAxis, inWindow, stepRuns, timelineScale, zoomScale } from "./timeline";

describe("timeline scale", () => {
  const turn = { started_ms: 1000, ended_ms: 11_000 };

  it.each<[string, { at_ms: number; duration_ms: number }, { left: number; width: number }]>([
    ["a step at the start", { at_ms: 1000, duration_ms: 0 }, { left: 0, width: 0 }],
    ["the first half", { at_ms: 6000, duration_ms: 5000 }, { left: 0, width: 0.5 }],
    ["the last tenth", { at_ms: 11_000, duration_ms: 1000 }, { left: 0.9, width: 0.1 }],
    ["a negative gap counts as none", { at_ms: 3000, duration_ms: -400 }, { left: 0.2, width: 0 }],
  ])("%s", (_name, step, bar) => {
    const got = barOf(step, timelineScale(turn, [step]));
    expect(got.left).toBeCloseTo(bar.left);
    expect(got.width).toBeCloseTo(bar.width);
  });

  it("stretches to steps outside the turn so that every row shares the scale", () => {
    const steps = [
      { at_ms: 500, duration_ms: 500 },
      { at_ms: 13_000, duration_ms: 2000 },
    ];
    const scale = timelineScale(turn, steps);
    expect(scale).toEqual({ startMs: 0, endMs: 13_000, zero: false });
    expect(steps.map((s) => barOf(s, scale).left)).toEqual([0, 11_000 / 13_000]);
  });

  it("draws a turn of zero duration as marks at the start under a single label", () => {
    const scale = timelineScale({ started_ms: 5000, ended_ms: 5000 }, [{ at_ms: 5000, duration_ms: 0 }]);
    expect(scale.zero).toBe(true);
    expect(barOf({ at_ms: 5000, duration_ms: 0 }, scale)).toEqual({ left: 0, width: 0 });
    expect(axisLabels(scale)).toEqual(["0"]);
  });

  it("labels the axis evenly from the start to the end", () => {
    expect(axisLabels(timelineScale(turn, []))).toEqual(["0", "2.5秒", "5秒", "7.5秒", "10秒"]);
  });

  it.each<[number, string]>([
    [0, "0"],
    [850, "850毫秒"],
    [12_500, "12.5秒"],
    [150_000, "2.5分"],
    [7_200_000, "2时"],
    [360_000_000, "100时"],
  ])("axis label of %d ms: %s", (ms, text) => {
    expect(formatAxis(ms)).toBe(text);
  });

  it("zooms to a window of the turn: bars scale to it and are cut at its edges, the axis still counts from the turn's start", () => {
    const window = zoomScale(timelineScale(turn, []), 0.5, 0.75); // 5 s to 7.5 s of a 10 s turn
    expect(barOf({ at_ms: 1000 + 7000, duration_ms: 1000 }, window)).toEqual({ left: 0.4, width: 0.4 });
    expect(barOf({ at_ms: 1000 + 9000, duration_ms: 3000 }, window)).toEqual({ left: 0.4, width: 0.6 });
    expect(axisLabels(window, 2, 1000)).toEqual(["5秒", "7.5秒"]);
    expect(inWindow({ at_ms: 1000 + 4000, duration_ms: 500 }, window)).toBe(false);
    expect(inWindow({ at_ms: 1000 + 9000, duration_ms: 3000 }, window)).toBe(true);
    expect(zoomScale(timelineScale(turn, []), 0.75, 0.5)).toEqual(window);
  });
});

describe("stepRuns", () => {
  const like = (tool: string, failed = false) => ({
    kind: "tool_result" as const,
    bucket: "tool" as const,
    tool,
    has_error: false,
    status: failed ? "failed" : "completed",
  });
  it("folds runs of three or more like steps, never a failed one", () => {
    const steps = [like("Read"), like("Read"), like("Read"), like("Bash"), like("Read"), like("Read"), like("Read", true), like("Read")];
    expect(stepRuns(steps).map((r) => ("run" in r ? `run×${r.run.length}` : r.step.tool))).toEqual([
      "run×3",
      "Bash",
      "Read",
      "Read",
      "Read",
      "Read",
    ]);
    expect(stepRuns([])).toEqual([]);
  });
  it("never folds a kept step, such as a call that started a subagent", () => {
    const steps = [like("Task"), like("Task"), like("Task"), like("Task"), like("Task")];
    const kept = steps[1];
    expect(stepRuns(steps, (s) => s === kept).map((r) => ("run" in r ? `run×${r.run.length}` : r.step.tool))).toEqual([
      "Task",
      "Task",
      "run×3",
    ]);
  });
});
