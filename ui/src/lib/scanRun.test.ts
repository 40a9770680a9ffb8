import { describe, expect, it } from "vitest";
import { rereadEstimate } from "./scanRun";

describe("rereadEstimate", () => {
  // Measured from the window: 101,509 turns read again in 68 s.
  it.each([
    [1_000, "几秒钟"],
    [50_000, "不到 1 分钟"],
    [101_509, "约 1 分钟"],
    [300_000, "约 3 分钟"],
  ])("%s turns: %s", (turns, text) => {
    expect(rereadEstimate(turns)).toBe(text);
  });
});
