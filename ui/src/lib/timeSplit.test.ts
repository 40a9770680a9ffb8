import { describe, expect, it } from "vitest";
import { splitSegments } from "./timeSplit";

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
