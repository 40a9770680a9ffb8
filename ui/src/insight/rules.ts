// Turns the overview's figures into diagnosis cards, advice, an optimisation prompt and model advice.
// Every threshold the rules compare against lives in THRESHOLDS, so tuning them is one edit.
import type { Overview } from "../bridge/results";
import { formatCount, formatDuration, formatMultiple, formatPercent, formatTokens } from "../lib/format";
import { splitShares } from "../lib/timeSplit";
import type { TurnsLink } from "../lib/turnQuery";
import { workingTools } from "../lib/waitingTools";

export const THRESHOLDS = {
  /** Share of the accounted time spent in tools (waiting for the user excluded) that makes tools the bottleneck. */
  toolShareHigh: 0.45,
  /** Share of the accounted time spent waiting for the user that is worth a warning. */
  waitShareHigh: 0.2,
  /** Share of the accounted time spent wrapping up after the last step. */
  wrapUpShareHigh: 0.15,
  /** Failed tool calls per call: above `warn` a warning, above `danger` a problem. */
  toolFailureWarn: 0.05,
  toolFailureDanger: 0.15,
  /** Model errors per model step. */
  modelErrorWarn: 0.02,
  modelErrorDanger: 0.08,
  /** A p90 model step latency above this reads as slow. */
  slowStepP90Ms: 30_000,
  /** p90 / median of turn durations above this is a long tail of slow turns. */
  longTailRatio: 4,
  /** Cached input tokens per input token below this means the prompt cache is seldom hit. */
  cacheHitLow: 0.3,
  /** A session context above this many tokens is heavy. */
  heavyContextTokens: 150_000,
  /** Below this share of turns with a reported or split duration, the figures are mostly estimates. */
  trustLow: 0.5,
  /** Models with fewer steps than this are left out of model advice: too few to judge. */
  minModelSteps: 10,
  /** A model this much slower per step than the fastest one gets an advice to switch simple tasks. */
  slowModelRatio: 1.5,
} as const;

export type Tone = "ok" | "warn" | "danger" | "info";

export interface MiniStat {
  label: string;
  value: string;
}

export interface Diagnosis {
  id: "time" | "tools" | "model" | "tail" | "context" | "trust";
  tone: Tone;
  kicker: string;
  headline: string;
  body: string;
  stats: [MiniStat, MiniStat, MiniStat];
  /** What the user can do about it; absent when nothing needs doing. */
  advice?: string;
  /** What the agent should do about it, for the optimisation prompt. */
  agentRule?: string;
  /** The turns the finding is about, when the turn list can pick them out. */
  turns?: TurnsLink;
}

export const TONE_LABELS: Record<Tone, { label: string; tip: string }> = {
  ok: { label: "良好", tip: "这一项没有发现问题" },
  warn: { label: "留意", tip: "这一项有改进空间" },
  danger: { label: "问题", tip: "这一项明显拖慢了工作" },
  info: { label: "提示", tip: "供参考的信息" },
};

const ratio = (part: number | null, whole: number | null) => (part !== null && whole !== null && whole > 0 ? part / whole : null);

// The slowest tool that does work; calls waiting for the user are the user's time, not a slow tool.
function topTool(o: Overview) {
  return workingTools(o.by_tool).reduce<Overview["by_tool"][number] | null>((a, t) => ((t.ms ?? 0) > (a?.ms ?? 0) ? t : a), null);
}

function timeDiagnosis(o: Overview): Diagnosis {
  // The same shares as the bar and its legend, so the card and the legend never disagree.
  const { ms, percent, toolWithWaiting, accounted: total } = splitShares(o);
  const waiting = ms.interaction;
  const toolOnly = ms.tool;
  const stats: Diagnosis["stats"] = [
    { label: "模型", value: percent.model },
    { label: "工具（含等待）", value: toolWithWaiting },
    { label: "等待用户", value: percent.interaction },
  ];
  const base = { id: "time" as const, kicker: "时间去向", stats };
  if (total <= 0) {
    return { ...base, tone: "info", headline: "还没有可拆分的轮次", body: "所选轮次都没有步骤级的时间拆分，无法判断时间花在了哪里。" };
  }
  const tool = topTool(o);
  if (waiting / total >= THRESHOLDS.waitShareHigh) {
    return {
      ...base,
      tone: "warn",
      headline: `${percent.interaction} 的时间在等你回复`,
      turns: { waiting: true },
      body: "智能体频繁停下来向你确认，轮次的墙钟时间被等待拉长。",
      advice: "在任务开头一次性交代清楚目标、约束和验收标准，并允许智能体在常规操作上自行决定，减少中途确认。",
      agentRule: "常规操作自行决定；确实需要我确认时，把所有问题攒在一起一次问完。",
    };
  }
  if (toolOnly / total >= THRESHOLDS.toolShareHigh) {
    return {
      ...base,
      tone: "warn",
      headline: `工具（不含等待）占了 ${percent.tool} 的时间`,
      ...(tool ? { turns: { tool: tool.tool, sort: "accounted" as const } } : {}),
      body: tool
        ? `最耗时的工具是 ${tool.tool}（${formatDuration(tool.ms)}，${formatCount(tool.calls)} 次调用）。`
        : "工具执行是主要耗时。",
      advice: tool
        ? `给 ${tool.tool} 背后的慢命令准备更快的入口：只跑相关测试的脚本、增量构建、缓存。`
        : "给慢命令准备更快的入口：只跑相关测试的脚本、增量构建、缓存。",
      agentRule: tool
        ? `调用 ${tool.tool} 时缩小范围：只跑与改动相关的测试、只读需要的文件；互不依赖的调用并行进行。`
        : "缩小工具调用的范围；互不依赖的调用并行进行。",
    };
  }
  if (o.other_ms / total >= THRESHOLDS.wrapUpShareHigh) {
    return {
      ...base,
      tone: "warn",
      headline: `收尾占了 ${percent.other} 的时间`,
      body: "最后一步之后到轮次结束之间的时间偏长，常见于长篇总结或结尾的等待。",
      advice: "要求智能体结尾只给简短结论和改动清单，不必复述过程。",
      agentRule: "完成后只给简短结论和改动清单，不复述过程。",
    };
  }
  return {
    ...base,
    tone: "ok",
    headline: `时间主要花在模型上（${percent.model}）`,
    body: "工具、等待和收尾都在合理范围内，提速主要看模型本身和提示的长度。",
  };
}

function toolDiagnosis(o: Overview): Diagnosis {
  const rate = ratio(o.tool_failures, o.tool_calls);
  const worst = o.by_tool
    .filter((t) => t.failures > 0)
    .reduce<Overview["by_tool"][number] | null>((a, t) => (a === null || t.failures > a.failures ? t : a), null);
  const stats: Diagnosis["stats"] = [
    { label: "调用", value: formatCount(o.tool_calls) },
    { label: "失败", value: formatCount(o.tool_failures) },
    { label: "失败率", value: formatPercent(o.tool_failures, o.tool_calls) },
  ];
  const base = { id: "tools" as const, kicker: "工具可靠性", stats };
  if (rate === null) return { ...base, tone: "info", headline: "没有工具调用", body: "所选轮次里智能体没有调用工具。" };
  const tone: Tone = rate >= THRESHOLDS.toolFailureDanger ? "danger" : rate >= THRESHOLDS.toolFailureWarn ? "warn" : "ok";
  // Failed turns include those with a model error; the turn list has no narrower choice.
  const failed = o.tool_failures > 0 ? { turns: { failed: true } } : {};
  if (tone === "ok") {
    return {
      ...base,
      ...failed,
      tone,
      headline: "工具调用基本都成功了",
      body: `失败率 ${formatPercent(o.tool_failures, o.tool_calls)}，重试带来的浪费很少。`,
    };
  }
  return {
    ...base,
    ...failed,
    tone,
    headline: `每 100 次工具调用有 ${(rate * 100).toFixed(1)} 次失败`,
    body: worst
      ? `失败最多的是 ${worst.tool}（${formatCount(worst.failures)} 次）。每次失败都意味着一轮重试的模型和工具时间。`
      : "失败会引发重试，浪费模型和工具时间。",
    advice: worst
      ? `看看 ${worst.tool} 为什么失败：路径、权限、依赖或命令写法；把正确用法写进项目说明，让智能体一次做对。`
      : "把常见的失败原因和正确用法写进项目说明。",
    agentRule: worst
      ? `调用 ${worst.tool} 前先确认路径、参数和依赖；失败后先读错误信息再改，不要原样重试。`
      : "工具失败后先读错误信息再改，不要原样重试。",
  };
}

/** The model slowest per step among those used enough to judge, else the one that took the most time. */
function slowestModel(o: Overview): string | null {
  const timed = o.by_model.filter((m) => m.ms !== null && m.ms > 0 && m.steps > 0);
  const judged = timed.filter((m) => m.steps >= THRESHOLDS.minModelSteps);
  const perStep = (m: Overview["by_model"][number]) => (m.ms ?? 0) / m.steps;
  if (judged.length > 0) return judged.reduce((a, m) => (perStep(m) > perStep(a) ? m : a)).model;
  return timed.reduce<Overview["by_model"][number] | null>((a, m) => ((m.ms ?? 0) > (a?.ms ?? 0) ? m : a), null)?.model ?? null;
}

function modelDiagnosis(o: Overview): Diagnosis {
  const d = o.step_latency_ms;
  const errors = ratio(o.model_errors, o.steps);
  const stats: Diagnosis["stats"] = [
    { label: "中位延迟", value: formatDuration(d.count ? d.p50 : null) },
    { label: "p90", value: formatDuration(d.count ? d.p90 : null) },
    { label: "报错", value: formatCount(o.model_errors) },
  ];
  const base = { id: "model" as const, kicker: "模型响应", stats };
  if (d.count === 0) return { ...base, tone: "info", headline: "没有可计时的模型步", body: "所选轮次里没有带时间的模型步。" };
  if (errors !== null && errors >= THRESHOLDS.modelErrorWarn) {
    return {
      ...base,
      tone: errors >= THRESHOLDS.modelErrorDanger ? "danger" : "warn",
      headline: `模型报错 ${formatCount(o.model_errors)} 次`,
      turns: { failed: true },
      body: `占模型步的 ${formatPercent(o.model_errors, o.steps)}，常见原因是限流、超时或上下文超长。`,
      advice: "模型报错多时，先看是否撞上限流或上下文上限：拆小任务、清理无关上下文，或换一个更稳定的模型。",
      agentRule: "一次只读入需要的文件和片段，不要把大段输出整体带进下一步。",
    };
  }
  if (d.p90 >= THRESHOLDS.slowStepP90Ms) {
    const slow = slowestModel(o);
    return {
      ...base,
      ...(slow ? { turns: { model: slow, sort: "accounted" as const } } : {}),
      tone: "warn",
      headline: `一成的模型步要等 ${formatDuration(d.p90)} 以上`,
      body: "慢步通常来自很长的输入或很长的推理。",
      advice: "对简单的改动换用更快的模型或关闭深度思考；长对话适时开新会话，避免每一步都带着庞大的上下文。",
      agentRule: "简单的改动直接动手，不做冗长的推理；每一步只带必要的上下文。",
    };
  }
  return { ...base, tone: "ok", headline: `模型步中位 ${formatDuration(d.p50)}`, body: "模型响应稳定，没有明显的慢步或报错。" };
}

function tailDiagnosis(o: Overview): Diagnosis {
  const d = o.turn_duration_ms;
  const stats: Diagnosis["stats"] = [
    { label: "中位", value: formatDuration(d.count ? d.p50 : null) },
    { label: "p90", value: formatDuration(d.count ? d.p90 : null) },
    { label: "最长", value: formatDuration(d.count ? d.max : null) },
  ];
  const base = { id: "tail" as const, kicker: "轮次时长", stats };
  if (d.count === 0) return { ...base, tone: "info", headline: "没有可计时的轮次", body: "所选轮次都没有时长。" };
  if (d.p50 > 0 && d.p90 / d.p50 >= THRESHOLDS.longTailRatio) {
    return {
      ...base,
      tone: "warn",
      headline: `慢轮次是中位的 ${formatMultiple(d.p90 / d.p50)}`,
      turns: { sort: "accounted" },
      body: "大部分轮次很快，少数轮次拖得很长；它们往往是范围过大的任务。",
      advice: "把大任务拆成几个有明确终点的小轮次，每轮只做一件事并当场验证。",
      agentRule: "每轮只做一件事并当场验证；发现范围超出预期时先停下说明，不要一路做下去。",
    };
  }
  return { ...base, tone: "ok", headline: `轮次中位 ${formatDuration(d.p50)}`, body: "轮次时长分布集中，没有明显的长尾。" };
}

function contextDiagnosis(o: Overview): Diagnosis {
  const hit = ratio(o.cached_tokens, o.input_tokens);
  const stats: Diagnosis["stats"] = [
    { label: "输入", value: formatTokens(o.input_tokens) },
    { label: "缓存命中", value: hit === null ? formatPercent(0, 0) : formatPercent(hit, 1) },
    { label: "最大上下文", value: formatTokens(o.session_context_tokens) },
  ];
  const base = { id: "context" as const, kicker: "上下文", stats };
  if (o.input_tokens === null) return { ...base, tone: "info", headline: "来源没有记录 Token", body: "无法判断上下文的大小和缓存命中。" };
  const heavy = o.session_context_tokens !== null && o.session_context_tokens >= THRESHOLDS.heavyContextTokens;
  if (heavy) {
    return {
      ...base,
      tone: "warn",
      headline: `最大的会话上下文有 ${formatTokens(o.session_context_tokens)} Token`,
      body: "上下文越大，每一步的输入越长、越慢、越贵。",
      advice: "长会话在阶段性结束时开新会话，只带上必要的摘要；避免把整份日志或大文件原样贴进对话。",
      agentRule: "只引用日志和文件里相关的片段，不要整份读入；阶段结束时给出可以带进新会话的摘要。",
    };
  }
  if (hit !== null && hit < THRESHOLDS.cacheHitLow) {
    return {
      ...base,
      tone: "warn",
      headline: `只有 ${formatPercent(hit, 1)} 的输入命中缓存`,
      body: "缓存命中低意味着每一步都在重新处理相同的前缀。",
      advice: "保持系统提示和项目说明稳定，把经常变化的内容放在对话后部，让前缀缓存生效。",
      agentRule: "不要改写已经给出的说明和计划，新的信息追加在后面。",
    };
  }
  return { ...base, tone: "ok", headline: "上下文大小合理", body: "没有特别大的会话上下文，缓存命中也正常。" };
}

function trustDiagnosis(o: Overview): Diagnosis {
  const trusted = o.turns - o.turns_without_split;
  const stats: Diagnosis["stats"] = [
    { label: "有上报时长", value: formatPercent(o.turns_with_reported_duration, o.turns) },
    { label: "估算时长", value: formatCount(o.turns_with_estimated_duration) },
    { label: "无拆分", value: formatCount(o.turns_without_split) },
  ];
  const base = { id: "trust" as const, kicker: "数据可信度", stats };
  if (o.turns > 0 && trusted / o.turns < THRESHOLDS.trustLow) {
    return {
      ...base,
      tone: "info",
      headline: `${formatPercent(o.turns_without_split, o.turns)} 的轮次没有时间拆分`,
      body: "这些轮次只有起止时间，时间去向只按其余轮次计算；数字旁的标记说明了每项的来历。",
    };
  }
  return {
    ...base,
    tone: "ok",
    headline: "大部分轮次有步骤级的时间",
    body: "时间去向覆盖了绝大多数轮次；数字旁的标记说明了每项是上报、推定还是估算。",
  };
}

/** The diagnosis cards for one overview, in display order. */
export function diagnose(o: Overview): Diagnosis[] {
  return [timeDiagnosis(o), toolDiagnosis(o), modelDiagnosis(o), tailDiagnosis(o), contextDiagnosis(o), trustDiagnosis(o)];
}

const SEVERITY: Record<Tone, number> = { danger: 0, warn: 1, info: 2, ok: 3 };

/** Most serious first; equal tones keep their display order. */
function bySeverity(diagnoses: Diagnosis[]): Diagnosis[] {
  return [...diagnoses].sort((a, b) => SEVERITY[a.tone] - SEVERITY[b.tone]);
}

/** The advice items of the diagnoses that found something, most serious first. */
export function adviceItems(diagnoses: Diagnosis[]): string[] {
  return bySeverity(diagnoses).flatMap((d) => (d.advice ? [d.advice] : []));
}

const STANDING_RULES = ["开始前用一两句话复述目标和验收标准；不确定时一次问清，不要反复打断。"];
const FINAL_RULE = "完成后只给简短结论和改动清单，不复述过程。";

/** The rules the optimisation prompt gives the agent: one per finding, most serious first, then standing ones. */
export function agentRules(diagnoses: Diagnosis[]): string[] {
  const found = bySeverity(diagnoses).flatMap((d) => (d.agentRule ? [d.agentRule] : []));
  return [...new Set([...found, ...STANDING_RULES, FINAL_RULE])];
}

/** A prompt the user can hand to their agent (e.g. as project instructions) to work faster. */
export function optimisationPrompt(o: Overview, diagnoses: Diagnosis[]): string {
  const shares = splitShares(o);
  const tools = workingTools(o.by_tool)
    .sort((a, b) => (b.ms ?? 0) - (a.ms ?? 0))
    .slice(0, 3)
    .map((t) => `${t.tool}（${formatDuration(t.ms)}，${formatCount(t.calls)} 次，失败 ${formatCount(t.failures)} 次）`);
  const findings = bySeverity(diagnoses)
    .filter((d) => d.tone === "warn" || d.tone === "danger")
    .map((d) => `- ${d.headline}：${d.body}`);
  const rules = agentRules(diagnoses).map((r, i) => `${i + 1}. ${r}`);
  return [
    "你是我的编程智能体。下面是 RunTally 对我们最近协作的统计，请据此调整你的工作方式：",
    "",
    `- 共 ${formatCount(o.turns)} 轮，活跃时间 ${formatDuration(o.active_ms)}；轮次中位 ${formatDuration(o.turn_duration_ms.count ? o.turn_duration_ms.p50 : null)}，p90 ${formatDuration(o.turn_duration_ms.count ? o.turn_duration_ms.p90 : null)}。`,
    `- 时间去向：模型 ${shares.percent.model}，工具 ${shares.toolWithWaiting}（其中等待我回复 ${shares.percent.interaction}），收尾 ${shares.percent.other}。`,
    `- 工具调用 ${formatCount(o.tool_calls)} 次，失败 ${formatCount(o.tool_failures)} 次；模型报错 ${formatCount(o.model_errors)} 次。`,
    ...(tools.length ? [`- 最耗时的工具：${tools.join("；")}。`] : []),
    ...(findings.length ? ["", "发现的问题：", ...findings] : []),
    "",
    "请这样做：",
    ...rules,
  ].join("\n");
}

export interface ModelChip {
  model: string;
  tag: string | null;
  /** The model's average time per step, for the chip's meta text. */
  meta: string;
}

export interface ModelAdvice {
  chips: ModelChip[];
  /** Shown when reasoning models carry much of the time. */
  thinkingTip: string | null;
}

const THINKING_NAME = /think|reason|r1\b|o1\b|o3\b/i;

/** Recommends models by their time per step among models used enough to judge; a chip copies the model's name. */
export function modelAdvice(o: Overview): ModelAdvice {
  const judged = o.by_model
    .filter((m) => m.steps >= THRESHOLDS.minModelSteps && m.ms !== null && m.ms > 0)
    .map((m) => ({ ...m, perStep: (m.ms ?? 0) / m.steps }))
    .sort((a, b) => a.perStep - b.perStep || a.model.localeCompare(b.model));
  const fastest = judged[0];
  if (fastest === undefined) return { chips: [], thinkingTip: null };
  const mostUsed = judged.reduce((a, m) => (m.steps > a.steps ? m : a));
  const chips = judged.slice(0, 4).map<ModelChip>((m) => ({
    model: m.model,
    tag: m === fastest ? "最快" : m === mostUsed ? "最常用" : null,
    meta: `${formatDuration(m.perStep)}/步`,
  }));
  const slowThinking = judged.filter((m) => THINKING_NAME.test(m.model) && m.perStep >= fastest.perStep * THRESHOLDS.slowModelRatio);
  const slowest = slowThinking[slowThinking.length - 1];
  const thinkingTip = slowest
    ? `${slowThinking.map((m) => m.model).join("、")} 是推理模型，每步最多比 ${fastest.model} 慢 ${formatMultiple(slowest.perStep / fastest.perStep)}；简单的改动可以换用更快的模型或关闭深度思考。`
    : null;
  return { chips, thinkingTip };
}
