// Time by day (by hour for a day's window): the split as stacked bars, the turns and the median turn as lines, the
// hovered day's figures in words, and every day's figures in a table that keyboard and screen readers reach. A bar
// and a table row lead to that day's turns.
import { useEffect, useRef, useState } from "react";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import "./overview.css";
import type { TurnFilter } from "../../bridge/commands";
import type { Trend } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { Banner, Empty, Legend } from "../../kit/kit";
import { formatCount, formatDuration, formatSpent } from "../../lib/format";
import { BUCKET_LABELS, BUCKETS, type Bucket } from "../../lib/timeSplit";
import { turnsAddress, type TurnsLink } from "../../lib/turnQuery";
import { useCommand } from "../../lib/useCommand";
import { accountedAt, axisLabels, axisSplits, pointLabel, pointSpan, tickLabels, trendColumns, type TrendColumns } from "./trend";

const HEIGHT = 260;

/** Every axis starts at zero and leaves a tenth above its largest value. */
const fromZero: uPlot.Range.Function = (_u, _min, max) => [0, max > 0 ? max * 1.1 : 1];

/** A colour of the theme, so the chart follows theme.css like the bars drawn in CSS. */
function themeColour(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(`--${name}`).trim();
}

function chartOptions(columns: TrendColumns, step: Trend["step"], width: number, onHover: (index: number | null) => void): uPlot.Options {
  const muted = themeColour("muted");
  const grid = { stroke: themeColour("border"), width: 1 };
  const bars = uPlot.paths.bars?.({ size: [0.8, 48], gap: 1 });
  // Tallest first: each bucket's bar is the running sum up to it, drawn over the ones above it.
  const stackOrder = [...BUCKETS].reverse();
  return {
    width,
    height: HEIGHT,
    legend: { show: false },
    cursor: { points: { show: false }, drag: { x: false, y: false } },
    scales: { x: { time: true }, y: { range: fromZero }, turns: { range: fromZero }, p50: { range: fromZero } },
    axes: [
      // Labels under the bars, in Chinese, rather than uPlot's English dates at midnight.
      {
        stroke: muted,
        grid,
        splits: (u) => axisSplits(columns, u.bbox.width / devicePixelRatio),
        values: (_u, splits) => axisLabels(splits, step),
      },
      // The value axes' titles sit above the plot, written across (see .trend-axis-titles), not turned on their side.
      { scale: "y", stroke: muted, grid, size: 48, values: (_u, ticks) => tickLabels(ticks) },
      { scale: "turns", side: 1, stroke: muted, grid: { show: false }, size: 40, values: (_u, ticks) => tickLabels(ticks) },
      { scale: "p50", side: 1, stroke: themeColour("aurora"), grid: { show: false }, size: 36, values: (_u, ticks) => tickLabels(ticks) },
    ],
    series: [
      {},
      ...stackOrder.map((bucket): uPlot.Series => {
        const colour = themeColour(bucket);
        return {
          label: BUCKET_LABELS[bucket],
          scale: "y",
          fill: colour,
          stroke: colour,
          width: 0,
          ...(bars ? { paths: bars } : {}),
          points: { show: false },
        };
      }),
      { label: "轮次", scale: "turns", stroke: themeColour("text"), width: 1.5, points: { show: false } },
      { label: "每轮用时中位数", scale: "p50", stroke: themeColour("aurora"), width: 1.5, dash: [5, 4], points: { show: false } },
    ],
    hooks: { setCursor: [(u) => onHover(u.cursor.idx ?? null)] },
  };
}

function chartData(columns: TrendColumns): uPlot.AlignedData {
  return [columns.x, ...[...BUCKETS].reverse().map((bucket) => columns.stacked[bucket]), columns.turns, columns.p50];
}

/** The turn list on one point's turns, within the page's own window; null for a point without turns. */
function pointAddress(trend: Trend, index: number, scope: TurnsLink): string | null {
  const span = pointSpan(trend, index);
  if (!span || !trend.points[index]?.turns) return null;
  const since = Math.max(span.since, scope.since ?? span.since);
  const until = Math.min(span.until, scope.until ?? span.until);
  return turnsAddress({ ...scope, since, until });
}

export function TrendChart({ trend, scope = {} }: { trend: Trend; scope?: TurnsLink }) {
  const box = useRef<HTMLDivElement>(null);
  const [hovered, setHovered] = useState<number | null>(null);
  const columns = trendColumns(trend);
  // The bar under the pointer, as uPlot's cursor names it.
  const hoveredAddress = hovered === null ? null : pointAddress(trend, hovered, scope);
  const openHovered = () => {
    if (hoveredAddress !== null) window.location.hash = hoveredAddress;
  };

  useEffect(() => {
    const target = box.current;
    if (!target) return;
    const plot = new uPlot(chartOptions(columns, trend.step, Math.max(240, target.clientWidth), setHovered), chartData(columns), target);
    const resize =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => plot.setSize({ width: Math.max(240, target.clientWidth), height: HEIGHT }));
    resize?.observe(target);
    return () => {
      resize?.disconnect();
      plot.destroy();
    };
    // The chart is built again only when the figures change, not on every render of the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trend]);

  const point = hovered === null ? undefined : trend.points[hovered];
  return (
    <div className="trend">
      <Legend />
      <div className="trend-lines muted">
        <span className="trend-line-key trend-line-turns" /> 轮次 <span className="trend-line-key trend-line-p50" /> 每轮用时中位数（分钟）
      </div>
      <div className="trend-axis-titles" aria-hidden="true">
        <span>计入时间（{columns.unitLabel}）</span>
        <span>
          轮次 · <span className="trend-axis-p50">中位用时（分钟）</span>
        </span>
      </div>
      <div
        ref={box}
        className={hoveredAddress !== null ? "trend-plot trend-plot-link" : "trend-plot"}
        role="img"
        aria-label={`按${trend.step === "day" ? "天" : "小时"}的时间去向、轮次与每轮用时中位数；数字见下方的表，每行可打开那一${trend.step === "day" ? "天" : "小时"}的轮次`}
        onClick={openHovered}
      />
      <p className="trend-readout" aria-live="polite">
        {point && hovered !== null ? (
          <>
            <b>{pointLabel(point, trend.step)}</b> · {formatCount(point.turns)} 轮 · 计入 {formatDuration(accountedAt(columns.ms, hovered))}
            {BUCKETS.map((b) => ` · ${BUCKET_LABELS[b]} ${formatSpent(columns.ms[b][hovered])}`).join("")}
            {` · 中位用时 ${formatDuration(point.p50_turn_ms)} · 工具失败 ${formatCount(point.tool_failures)}`}
          </>
        ) : (
          <span className="muted">把指针移到柱上，看那一{trend.step === "day" ? "天" : "小时"}的数字；点一下看它的轮次</span>
        )}
      </p>
      <TrendTable trend={trend} ms={columns.ms} scope={scope} />
    </div>
  );
}

function TrendTable({ trend, ms, scope }: { trend: Trend; ms: Record<Bucket, number[]>; scope: TurnsLink }) {
  const shown = trend.points.map((p, i) => ({ p, i })).filter(({ p }) => p.turns > 0);
  return (
    <details className="trend-table">
      <summary>
        每{trend.step === "day" ? "天" : "小时"}的数字（{formatCount(shown.length)} 个有轮次）
      </summary>
      <div className="table-wrap">
        <table>
          <thead>
            <tr>
              <th>{trend.step === "day" ? "日期" : "时间"}</th>
              <th className="num">轮次</th>
              <th className="num">计入时间</th>
              {BUCKETS.map((b) => (
                <th key={b} className="num col-narrow-hide">
                  {BUCKET_LABELS[b]}
                </th>
              ))}
              <th className="num">中位用时</th>
              <th className="num">工具失败</th>
            </tr>
          </thead>
          <tbody>
            {shown.map(({ p, i }) => (
              <tr key={p.start_ms}>
                <td>
                  <a className="name-link" href={pointAddress(trend, i, scope) ?? undefined} title="查看这段时间的轮次">
                    {pointLabel(p, trend.step)}
                  </a>
                </td>
                <td className="num">{formatCount(p.turns)}</td>
                <td className="num">{formatDuration(accountedAt(ms, i))}</td>
                {BUCKETS.map((b) => (
                  <td key={b} className="num col-narrow-hide">
                    {formatSpent(ms[b][i])}
                  </td>
                ))}
                <td className="num">{formatDuration(p.p50_turn_ms)}</td>
                <td className={p.tool_failures ? "num fail" : "num"}>{formatCount(p.tool_failures)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </details>
  );
}

/** The trend's request, so the page can ask for it ahead of drawing it. */
export function trendRequest(filter: TurnFilter, step: Trend["step"]): [string, () => Promise<Trend>] {
  return [`trend:${step}:${JSON.stringify(filter)}`, () => invoke("trend", { filter, step })];
}

/** The trend of the overview's filter, read on its own so the rest of the page does not wait for it. */
export function TrendSection({ filter, step, scope = {} }: { filter: TurnFilter; step: Trend["step"]; scope?: TurnsLink }) {
  const { data, error, loading } = useCommand(...trendRequest(filter, step));
  return (
    <section className="block">
      <h2>
        {step === "day" ? "每天" : "每小时"}的时间{" "}
        <span className="thin">
          柱是有拆分的轮次的计入时间（推定），线是轮次数与每轮用时中位数；按本机时区，跨午夜的轮次算在它开始的那
          {step === "day" ? "天" : "小时"}
        </span>
      </h2>
      <Banner message={error} />
      {data ? (
        <div className={loading ? "card stale" : "card"}>
          <TrendChart trend={data} scope={scope} />
        </div>
      ) : (
        !error && <Empty>正在读取…</Empty>
      )}
    </section>
  );
}
