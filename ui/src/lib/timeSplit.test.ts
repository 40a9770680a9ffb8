import { describe, expect, it } from "vitest";
import { roundedTenths, splitSegments, splitShares, turnTotalMs } from "./timeSplit";

const split = (model_ms: number, tool_ms: number, interaction_ms: number, other_ms: number) => ({
  model_ms,
  tool_ms,
  interaction_ms,
  other_ms,
});

describe("splitSegments", () => {
  it("carves the waiting time out of tool time instead of adding it", () => {
    const segments = splitSegments(split(500, 400, 100, 100));
    expect(segments.map((s) => [s.bucket, s.ms])).toEqual([
      ["model", 500],
      ["tool", 300],
      ["interaction", 100],
      ["other", 100],
    ]);
    expect(segments.reduce((sum, s) => sum + s.share, 0)).toBeCloseTo(1);
    expect(segments[0]?.share).toBeCloseTo(0.5);
  });

  it.each([
    ["nothing accounted", split(0, 0, 0, 0), []],
    ["waiting longer than tool time is capped at tool time", split(0, 100, 250, 0), [["interaction", 100]]],
    ["empty buckets leave no segment", split(10, 0, 0, 0), [["model", 10]]],
    ["negative figures count as zero", split(-5, 20, 0, -1), [["tool", 20]]],
  ])("%s", (_name, input, expected) => {
    expect(splitSegments(input).map((s) => [s.bucket, s.ms])).toEqual(expected);
  });
});

describe("splitShares", () => {
  it.each([
    // Rounded one by one, thirds read 99.9% and these 100.1%.
    ["thirds", split(1, 1, 0, 1), { model: "33.4%", tool: "33.3%", interaction: "0.0%", other: "33.3%" }, "33.3%"],
    ["two halves of a tenth", split(1005, 1005, 0, 7990), { model: "10.1%", tool: "10.0%", interaction: "0.0%", other: "79.9%" }, "10.0%"],
    ["waiting inside tool time", split(455, 540, 317, 5), { model: "45.5%", tool: "22.3%", interaction: "31.7%", other: "0.5%" }, "54.0%"],
  ])("%s: four shares that add up to 100%% and tool time with waiting as two of them", (_name, input, percent, tool) => {
    const shares = splitShares(input);
    expect(shares.percent).toEqual(percent);
    expect(shares.toolWithWaiting).toBe(tool);
    const sum = Object.values(shares.percent).reduce((total, p) => total + Number.parseFloat(p), 0);
    expect(sum).toBeCloseTo(100, 6);
  });

  it("shows a dash for every share when nothing is accounted", () => {
    expect(splitShares(split(0, 0, 0, 0)).percent.model).toBe("—");
  });

  it("gives the leftover tenths to the largest remainders", () => {
    expect(roundedTenths([1, 1, 1])).toEqual([334, 333, 333]);
    expect(roundedTenths([0, 0])).toEqual([0, 0]);
    expect(roundedTenths([2, -1, 2])).toEqual([500, 0, 500]);
  });
});

describe("turnTotalMs", () => {
  // A turn of 11 min 52 s to its last step with 6 s of wrap-up to the end marker: its total is what the split adds.
  const span = { started_ms: 0, ended_ms: 712_000 };
  it.each([
    ["the split's sum, wrap-up included", { ...span, ...split(400_000, 312_000, 12_000, 6_000) }, 718_000],
    ["the span when nothing was split", { ...span, ...split(0, 0, 0, 0) }, 712_000],
    ["never below zero", { started_ms: 5, ended_ms: 0, ...split(0, 0, 0, 0) }, 0],
  ])("%s", (_name, turn, total) => {
    expect(turnTotalMs(turn)).toBe(total);
  });
});
