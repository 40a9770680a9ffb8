import { describe, expect, it } from "vitest";
import type { ToolStat } from "../bridge/results";
import { classifyTool, EXTENSION_THRESHOLDS, extensionBadges, extensionUses } from "./extensions";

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
      mcp__github__get_issue: { calls: 2, failures: 0, ms: 2 * slow },
      mcp__github__create_pull_request: { calls: 1, failures: 1, ms: 1000 },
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
