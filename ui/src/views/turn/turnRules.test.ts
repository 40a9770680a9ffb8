import { describe, expect, it } from "vitest";
import type { ContextUsage, ToolStat } from "../../bridge/results";
import { CONTEXT_THRESHOLDS, contextBreakdown } from "./context";
import { classifyTool, EXTENSION_THRESHOLDS, extensionBadges, extensionUses } from "./extensions";
import { axisLabels, barOf, formatAxis, timelineScale } from "./timeline";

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
});

describe("context breakdown", () => {
  const ctx = (over: Partial<ContextUsage>): ContextUsage => ({
    total_tokens: 100_000,
    system_prompt_tokens: 10_000,
    conversation_tokens: 60_000,
    tools_tokens: 10_000,
    mcp_tokens: 10_000,
    skills_tokens: 10_000,
    ...over,
  });
  const used = { mcp: true, skills: true };
  const heavyParts = (c: ContextUsage) => contextBreakdown(c, used)?.parts.filter((p) => p.heavy).map((p) => p.part);

  it.each<[string, Partial<ContextUsage>, string[]]>([
    ["a balanced context", {}, []],
    ["a large system prompt", { system_prompt_tokens: 40_000, conversation_tokens: 30_000 }, ["sys"]],
    ["many MCP definitions", { mcp_tokens: 20_000, conversation_tokens: 50_000 }, ["mcp"]],
    ["a conversation crowding out the rest", { conversation_tokens: 85_000, mcp_tokens: 0 }, ["conv"]],
  ])("%s is heavy in %j", (_name, over, parts) => {
    expect(heavyParts(ctx(over))).toEqual(parts);
  });

  it("divides by the total and orders the fixed parts before the conversation", () => {
    const b = contextBreakdown(ctx({}), used);
    expect(b?.parts.map((p) => [p.part, p.share])).toEqual([
      ["sys", 0.1],
      ["tools", 0.1],
      ["mcp", 0.1],
      ["skills", 0.1],
      ["conv", 0.6],
    ]);
  });

  it.each<[string, Partial<ContextUsage>, { mcp: boolean; skills: boolean } | null, string[]]>([
    ["unused MCP and skills", {}, { mcp: false, skills: false }, ["mcp", "skills"]],
    ["used extensions", {}, used, []],
    ["small unused definitions", { mcp_tokens: CONTEXT_THRESHOLDS.wastedMinTokens - 1 }, { mcp: false, skills: true }, []],
    ["a task, where use is not judged", {}, null, []],
  ])("%s: wasted %j", (_name, over, u, wasted) => {
    expect(contextBreakdown(ctx(over), u)?.wasted.map((w) => w.part)).toEqual(wasted);
  });

  it.each<[string, ContextUsage | undefined, number | null]>([
    ["no snapshot", undefined, null],
    ["no sizes at all", ctx({ total_tokens: null, system_prompt_tokens: null, conversation_tokens: null, tools_tokens: null, mcp_tokens: null, skills_tokens: null }), null],
    ["no total: the parts' sum", ctx({ total_tokens: null }), 100_000],
    ["a zero total: the parts' sum", ctx({ total_tokens: 0 }), 100_000],
  ])("%s → total %s", (_name, c, total) => {
    expect(contextBreakdown(c, used)?.total ?? null).toBe(total);
  });
});

describe("extensions", () => {
  it.each<[string, object | null]>([
    ["Skill::pdf", { kind: "skill", name: "pdf" }],
    ["Skill::", null],
    ["mcp__github__create_pull_request", { kind: "mcp", name: "github", tool: "create_pull_request" }],
    ["mcp__tencent-docs__create_doc", { kind: "mcp", name: "tencent-docs", tool: "create_doc" }],
    ["mcp__github", null],
    ["Read", null],
    ["skill_pdf", null],
  ])("%s → %j", (name, ext) => {
    expect(classifyTool(name)).toEqual(ext);
  });

  it("lists extension tools longest first, marks slow ones and badges each server or skill once", () => {
    const slow = EXTENSION_THRESHOLDS.slowCallMs;
    const stats: Record<string, ToolStat> = {
      Read: { calls: 9, failures: 0, ms: 99_000 },
      "mcp__github__get_issue": { calls: 2, failures: 0, ms: 2 * slow },
      "mcp__github__create_pull_request": { calls: 1, failures: 1, ms: 1000 },
      "Skill::pdf": { calls: 1, failures: 0, ms: null },
    };
    const uses = extensionUses(stats);
    expect(uses.map((u) => [u.toolName, u.slow])).toEqual([
      ["mcp__github__get_issue", true],
      ["mcp__github__create_pull_request", false],
      ["Skill::pdf", false],
    ]);
    expect(extensionBadges(uses)).toEqual([
      { kind: "mcp", name: "github" },
      { kind: "skill", name: "pdf" },
    ]);
  });
});
