import { describe, expect, it } from "vitest";
import type { ContextUsage } from "../bridge/results";
import { CONTEXT_THRESHOLDS, contextBreakdown } from "./context";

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
  const heavyParts = (c: ContextUsage) =>
    contextBreakdown(c, used)
      ?.parts.filter((p) => p.heavy)
      .map((p) => p.part);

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
    [
      "no sizes at all",
      ctx({
        total_tokens: null,
        system_prompt_tokens: null,
        conversation_tokens: null,
        tools_tokens: null,
        mcp_tokens: null,
        skills_tokens: null,
      }),
      null,
    ],
    ["no total: the parts' sum", ctx({ total_tokens: null }), 100_000],
    ["a zero total: the parts' sum", ctx({ total_tokens: 0 }), 100_000],
  ])("%s → total %s", (_name, c, total) => {
    expect(contextBreakdown(c, used)?.total ?? null).toBe(total);
  });
});
