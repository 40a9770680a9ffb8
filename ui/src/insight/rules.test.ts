import { describe, expect, it } from "vitest";
import type { Overview } from "../bridge/results";
import { dist, overview } from "../testing/overview";
import { adviceItems, agentRules, diagnose, modelAdvice, optimisationPrompt, THRESHOLDS, type Diagnosis } from "./rules";

const card = (ds: Diagnosis[], id: Diagnosis["id"]) => ds.find((d) => d.id === id)!;

describe("diagnose", () => {
  it("finds nothing to fix in a healthy history", () => {
    const ds = diagnose(overview());
    expect(ds.map((d) => [d.id, d.tone])).toEqual([
      ["time", "ok"],
      ["tools", "ok"],
      ["model", "ok"],
      ["tail", "ok"],
      ["context", "ok"],
      ["trust", "ok"],
    ]);
    expect(adviceItems(ds)).toEqual([]);
  });

  it.each<[string, Partial<Overview>, Diagnosis["id"], Diagnosis["tone"], RegExp]>([
    ["waiting for the user", { interaction_ms: 1_400_000 }, "time", "warn", /等你回复/],
    ["waiting never counts beyond tool time", { tool_ms: 100_000, interaction_ms: 5_000_000, model_ms: 5_700_000 }, "time", "ok", /模型/],
    ["tools dominate", { model_ms: 2_000_000, tool_ms: 3_800_000, interaction_ms: 0 }, "time", "warn", /工具（不含等待）占了/],
    ["long wrap-up", { model_ms: 3_000_000, other_ms: 1_200_000 }, "time", "warn", /收尾/],
    ["nothing split", { model_ms: 0, tool_ms: 0, interaction_ms: 0, other_ms: 0 }, "time", "info", /没有可拆分/],
    ["failures just under the warning", { tool_failures: 49 }, "tools", "ok", /成功/],
    ["failures at the warning", { tool_failures: 50 }, "tools", "warn", /5\.0 次失败/],
    ["failures at the danger line", { tool_failures: 150 }, "tools", "danger", /15\.0 次失败/],
    ["no tool calls", { tool_calls: 0, tool_failures: 0, by_tool: [] }, "tools", "info", /没有工具调用/],
    ["model errors", { model_errors: 20 }, "model", "warn", /报错 20 次/],
    ["many model errors", { model_errors: 80 }, "model", "danger", /报错 80 次/],
    ["slow steps", { step_latency_ms: dist(8_000, THRESHOLDS.slowStepP90Ms) }, "model", "warn", /30\.0 秒/],
    ["no timed steps", { step_latency_ms: dist(0, 0, 0) }, "model", "info", /没有可计时/],
    ["long tail", { turn_duration_ms: dist(60_000, 240_000) }, "tail", "warn", /4\.0 倍/],
    ["zero median turns", { turn_duration_ms: dist(0, 0) }, "tail", "ok", /中位/],
    ["heavy context", { session_context_tokens: 200_000 }, "context", "warn", /20\.0 万 Token/],
    ["cold cache", { cached_tokens: 1_000_000 }, "context", "warn", /10\.0%/],
    ["no tokens", { input_tokens: null, cached_tokens: null }, "context", "info", /没有记录/],
    ["mostly unsplit", { turns_without_split: 60 }, "trust", "info", /60\.0%/],
  ])("%s", (_name, change, id, tone, headline) => {
    const d = card(diagnose(overview(change)), id);
    expect(d.tone).toBe(tone);
    expect(d.headline).toMatch(headline);
    expect(d.stats).toHaveLength(3);
    expect(Boolean(d.advice)).toBe(tone === "warn" || tone === "danger");
  });

  it("names the tool with most failures and the slowest tool", () => {
    const ds = diagnose(
      overview({
        model_ms: 1_000_000,
        interaction_ms: 0,
        tool_ms: 4_800_000,
        tool_failures: 200,
        by_tool: [
          { tool: "Bash", calls: 500, failures: 20, ms: 4_000_000 },
          { tool: "WebFetch", calls: 500, failures: 180, ms: 800_000 },
        ],
      }),
    );
    expect(card(ds, "time").body).toContain("Bash");
    expect(card(ds, "tools").body).toContain("WebFetch");
    // The most serious finding leads the advice.
    expect(adviceItems(ds)[0]).toContain("WebFetch");
  });
});

describe("a diagnosis's turns", () => {
  const bySteps = (model: string, steps: number, ms: number) => ({ model, steps, ms, input_tokens: null, output_tokens: null, cost: null });

  it.each<[string, Partial<Overview>, Diagnosis["id"], Diagnosis["turns"]]>([
    ["waiting: the turns that waited", { interaction_ms: 1_400_000 }, "time", { waiting: true }],
    [
      "a slow tool: its turns, longest first",
      { model_ms: 2_000_000, tool_ms: 3_800_000, interaction_ms: 0 },
      "time",
      { tool: "Bash", sort: "accounted" },
    ],
    ["a long wrap-up: none the list can pick out", { model_ms: 3_000_000, other_ms: 1_200_000 }, "time", undefined],
    ["tool failures: the failed turns", { tool_failures: 50 }, "tools", { failed: true }],
    ["a few failures still have their turns", { tool_failures: 3 }, "tools", { failed: true }],
    ["no failure at all", { tool_failures: 0, by_tool: [] }, "tools", undefined],
    ["model errors: the failed turns", { model_errors: 20 }, "model", { failed: true }],
    [
      "slow steps: the slowest model per step among those used enough",
      {
        step_latency_ms: dist(8_000, THRESHOLDS.slowStepP90Ms),
        by_model: [bySteps("fast", 100, 100_000), bySteps("slow", 50, 500_000), bySteps("rare", 2, 900_000)],
      },
      "model",
      { model: "slow", sort: "accounted" },
    ],
    ["a long tail: the longest turns", { turn_duration_ms: dist(60_000, 240_000) }, "tail", { sort: "accounted" }],
    ["a healthy history", {}, "model", undefined],
  ])("%s", (_name, change, id, turns) => {
    expect(card(diagnose(overview(change)), id).turns).toEqual(turns);
  });
});

describe("waiting tools", () => {
  it("are the user's time, never the slow tool a diagnosis or the prompt names", () => {
    const o = overview({
      model_ms: 2_000_000,
      tool_ms: 3_800_000,
      interaction_ms: 0,
      by_tool: [
        { tool: "AskUserQuestion", calls: 5, failures: 0, ms: 2_500_000 },
        { tool: "ExitPlanMode", calls: 2, failures: 0, ms: 900_000 },
        { tool: "Bash", calls: 40, failures: 1, ms: 400_000 },
      ],
    });
    const ds = diagnose(o);
    expect(card(ds, "time").body).toContain("Bash");
    expect(card(ds, "time").body).not.toContain("AskUserQuestion");
    expect(optimisationPrompt(o, ds)).toContain("最耗时的工具：Bash（6 分 40 秒，40 次，失败 1 次）。");
  });
});

describe("optimisationPrompt", () => {
  it("carries the figures, the findings and numbered advice", () => {
    const o = overview({ interaction_ms: 1_400_000, tool_failures: 150 });
    const text = optimisationPrompt(o, diagnose(o));
    expect(text).toContain("共 100 轮");
    expect(text).toContain("其中等待我回复 23.3%");
    expect(text).toContain("最耗时的工具：Bash（20 分 0 秒，600 次，失败 8 次）");
    expect(text).toMatch(/发现的问题：\n- 每 100 次工具调用有 15\.0 次失败/);
    expect(text).toMatch(/\n1\. 调用 Bash 前先确认/);
    expect(text).toMatch(/\n2\. 常规操作自行决定/);
    expect(text).toMatch(/\n3\. 开始前.*\n4\. 完成后只给简短结论/s);
  });

  it("still reads sensibly with nothing to fix", () => {
    const o = overview();
    const text = optimisationPrompt(o, diagnose(o));
    expect(text).not.toContain("发现的问题");
    expect(text).toMatch(/请这样做：\n1\. 开始前.*\n2\. 完成后/s);
  });

  it("gives the agent each rule once", () => {
    const rules = agentRules(diagnose(overview({ model_ms: 3_000_000, other_ms: 1_200_000 })));
    expect(rules.filter((r) => r.startsWith("完成后只给简短结论"))).toHaveLength(1);
  });
});

describe("modelAdvice", () => {
  const model = (name: string, steps: number, ms: number | null) => ({
    model: name,
    steps,
    ms,
    input_tokens: null,
    output_tokens: null,
    cost: null,
  });

  it("orders models used enough by time per step and tags the fastest and the most used", () => {
    const advice = modelAdvice(
      overview({
        by_model: [
          model("kimi-k2-thinking", 300, 3_000_000),
          model("glm-4.6", 50, 150_000),
          model("claude-sonnet-4.5", 400, 2_000_000),
          model("rare-model", THRESHOLDS.minModelSteps - 1, 1_000),
          model("untimed", 100, null),
        ],
      }),
    );
    expect(advice.chips).toEqual([
      { model: "glm-4.6", tag: "最快", meta: "3.0 秒/步" },
      { model: "claude-sonnet-4.5", tag: "最常用", meta: "5.0 秒/步" },
      { model: "kimi-k2-thinking", tag: null, meta: "10.0 秒/步" },
    ]);
    expect(advice.thinkingTip).toMatch(/^kimi-k2-thinking 是推理模型，每步最多比 glm-4\.6 慢 3\.3 倍/);
  });

  it("gives no tip when the reasoning model is the fastest, and nothing without judged models", () => {
    expect(modelAdvice(overview({ by_model: [model("o3-mini", 20, 20_000), model("gpt", 20, 200_000)] })).thinkingTip).toBeNull();
    expect(modelAdvice(overview({ by_model: [model("a", 3, 1000)] }))).toEqual({ chips: [], thinkingTip: null });
  });
});
