// Small building blocks shared by the views; each renders the kit's classes and nothing else.
import { useId, useLayoutEffect, useRef, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import type { Provenance } from "../bridge/values";
import { formatDuration } from "../lib/format";
import { BUCKET_HINTS, BUCKET_LABELS, BUCKETS, splitShares, type Bucket, type SplitInput } from "../lib/timeSplit";

export function PageHeader({ title, note, actions }: { title: string; note?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="page-header">
      <div>
        <h1>{title}</h1>
        {note !== undefined && <div className="muted">{note}</div>}
      </div>
      {actions !== undefined && <div className="header-actions">{actions}</div>}
    </header>
  );
}

export function Banner({ message }: { message: string | null }) {
  return message ? (
    <div className="banner" role="alert">
      {message}
    </div>
  ) : null;
}

export function Empty({ children }: { children: ReactNode }) {
  return <div className="empty">{children}</div>;
}

export interface SegmentOption<T> {
  value: T;
  label: string;
  disabled?: boolean;
}

export function Segmented<T extends string>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
}) {
  const enabled = options.filter((o) => !o.disabled);
  // One tab stop for the group: the chosen segment (or the first one that can be chosen); arrows move and choose.
  const stop = enabled.some((o) => o.value === value) ? value : enabled[0]?.value;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const moves: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
    const at = enabled.findIndex((o) => o.value === stop);
    let next: number | null = null;
    if (event.key in moves) next = (at + (moves[event.key] ?? 0) + enabled.length) % enabled.length;
    if (event.key === "Home") next = 0;
    if (event.key === "End") next = enabled.length - 1;
    const target = next === null ? undefined : enabled[next];
    if (!target) return;
    event.preventDefault();
    onChange(target.value);
    [...event.currentTarget.querySelectorAll("button")].find((b) => b.dataset.value === target.value)?.focus();
  };
  return (
    <div className="filter">
      <span>{label}</span>
      <div className="segmented" role="group" aria-label={label} onKeyDown={onKeyDown}>
        {options.map((o) => (
          <button
            key={o.value}
            type="button"
            data-value={o.value}
            className={o.value === value ? "on" : undefined}
            aria-pressed={o.value === value}
            disabled={o.disabled}
            tabIndex={o.value === stop ? 0 : -1}
            onClick={() => onChange(o.value)}
          >
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

// One word per provenance, and a line saying what it means; "推定" and "估算" differ in how sure the figure is.
export const PROVENANCE_TEXT: Record<Provenance, { label: string; tip: string }> = {
  reported: { label: "上报", tip: "上报：来源应用直接记下了这个数" },
  inferred: { label: "推定", tip: "推定：来源没有直接记，由记下的时间点算出（如两步之间的间隔），可信" },
  estimated: { label: "估算", tip: "估算：缺少关键的时间点，按近似规则补出，只能作参考" },
  missing: { label: "缺失", tip: "缺失：来源数据里没有这项" },
};

/**
 * A figure's provenance. The explanation shows on hover and on focus, so keyboard and touch reach it too; in
 * tables, `notable` leaves out the badges that tell nothing (reported and inferred figures).
 */
export function ProvenanceBadge({ value, notable = false }: { value: Provenance | undefined; notable?: boolean }) {
  if (!value) return null;
  if (notable && (value === "reported" || value === "inferred")) return null;
  const text = PROVENANCE_TEXT[value];
  return (
    // The explanation is drawn from data-tip, so the badge's own text stays its one word.
    <button type="button" className={`badge badge-${value}`} aria-label={text.tip} data-tip={text.tip}>
      {text.label}
    </button>
  );
}

/**
 * A card's figure on one line: a figure too wide for its card is cut with an ellipsis, never wrapped inside a
 * number, and its tooltip then holds the whole of it (or `exact`, the unrounded value, when given).
 */
export function CardValue({ children, exact }: { children: ReactNode; exact?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const cut = el.scrollWidth > el.clientWidth;
    el.title = exact ?? (cut ? (el.textContent ?? "") : "");
  });
  return (
    <div ref={ref} className="value">
      {children}
    </div>
  );
}

/** A card whose glow follows the pointer. */
export function HudCard({ tone, children }: { tone?: "aurora" | "amber" | "coral"; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    const el = ref.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    el.style.setProperty("--mx", `${e.clientX - box.left}px`);
    el.style.setProperty("--my", `${e.clientY - box.top}px`);
  };
  return (
    <div ref={ref} className={tone ? `card hud-card hud-${tone}` : "card hud-card"} onPointerMove={onMove}>
      <span className="hud-corner tl" />
      <span className="hud-corner tr" />
      <span className="hud-corner bl" />
      <span className="hud-corner br" />
      {children}
    </div>
  );
}

/** The split as a bar; its accessible text and each segment's tooltip give the shares the legend shows. */
export function ShareBar({ split }: { split: SplitInput }) {
  const { segments, percent, accounted } = splitShares(split);
  const label =
    accounted > 0 ? `时间去向：${BUCKETS.map((b) => `${BUCKET_LABELS[b]} ${percent[b]}`).join("，")}` : "时间去向：没有可拆分的时间";
  return (
    <div className="share-bar" role="img" aria-label={label}>
      {segments.map((s) => (
        <span
          key={s.bucket}
          className={`seg-${s.bucket}`}
          style={{ width: `${s.share * 100}%` }}
          title={`${BUCKET_LABELS[s.bucket]} ${percent[s.bucket]} · ${formatDuration(s.ms)}`}
        />
      ))}
    </div>
  );
}

/** The buckets' colours and names; a bucket given a link leads to the turns behind it. */
export function Legend({ values, links }: { values?: Partial<Record<Bucket, string>>; links?: Partial<Record<Bucket, string>> }) {
  return (
    <div className="legend">
      {BUCKETS.map((b) => (
        <span key={b} title={BUCKET_HINTS[b]}>
          <i className={`seg-${b}`} />
          {links?.[b] !== undefined ? <a href={links[b]}>{BUCKET_LABELS[b]}</a> : BUCKET_LABELS[b]}
          {values?.[b] !== undefined && <b className="pair">{values[b]}</b>}
        </span>
      ))}
    </div>
  );
}

/** A ring drawn to `share` (0..1) of its circumference. */
export function Gauge({ share, caption }: { share: number; caption: string }) {
  // Only characters that stay valid inside url(#...) references.
  const gradient = `gauge-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const r = 44;
  const c = 2 * Math.PI * r;
  const filled = Math.min(1, Math.max(0, Number.isFinite(share) ? share : 0)) * c;
  return (
    <svg className="telemetry-gauge" viewBox="0 0 112 112" role="img" aria-label={caption}>
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" stopColor="var(--accent)" />
          <stop offset="100%" stopColor="var(--aurora)" />
        </linearGradient>
      </defs>
      <circle cx="56" cy="56" r={r} fill="none" stroke="var(--track)" strokeWidth="8" />
      <circle
        cx="56"
        cy="56"
        r={r}
        fill="none"
        stroke={`url(#${gradient})`}
        strokeWidth="8"
        strokeLinecap="round"
        strokeDasharray={`${filled} ${c}`}
        transform="rotate(-90 56 56)"
      />
      <text x="56" y="61" textAnchor="middle" fill="var(--text)" fontFamily="var(--mono)" fontSize="15">
        {caption}
      </text>
    </svg>
  );
}

/** A distribution (min, median, p90, max) drawn on a line from 0 to its maximum. */
export function BoxPlot({
  label,
  d,
  format,
}: {
  label: string;
  d: { count: number; min: number; p50: number; p90: number; max: number };
  format: (v: number) => string;
}) {
  const width = 300;
  const top = d.max > 0 ? d.max : 1;
  const x = (v: number) => (Math.min(Math.max(v, 0), top) / top) * width;
  const figures = `最短 ${format(d.min)} · 中位 ${format(d.p50)} · p90 ${format(d.p90)} · 最长 ${format(d.max)}`;
  return (
    <div className="box-plot">
      <span>{label}</span>
      {d.count === 0 ? (
        <span className="muted">没有数据</span>
      ) : (
        <>
          <svg viewBox={`0 -4 ${width} 30`} preserveAspectRatio="none" role="img" aria-label={`${label}：${figures}`}>
            <line x1="0" x2={width} y1="11" y2="11" stroke="var(--track)" strokeWidth="2" />
            <line x1={x(d.min)} x2={x(d.max)} y1="11" y2="11" stroke="var(--muted)" strokeWidth="1.5" />
            <line x1={x(d.min)} x2={x(d.min)} y1="5" y2="17" stroke="var(--muted)" strokeWidth="1.5" />
            <line x1={x(d.max)} x2={x(d.max)} y1="5" y2="17" stroke="var(--muted)" strokeWidth="1.5" />
            <rect
              x={x(d.p50)}
              y="2"
              width={Math.max(2, x(d.p90) - x(d.p50))}
              height="18"
              rx="3"
              fill="var(--box-plot-fill)"
              stroke="var(--accent)"
            />
            <line x1={x(d.p50)} x2={x(d.p50)} y1="0" y2="22" stroke="var(--aurora)" strokeWidth="2.5" />
          </svg>
          <span className="box-plot-figures">{figures}</span>
        </>
      )}
    </div>
  );
}

/** A column heading that sorts its table: a button, with aria-sort on the heading for screen readers. */
export function SortableTh<K extends string>({
  label,
  sortKey,
  sort,
  onSort,
  numeric = true,
  className,
}: {
  label: string;
  sortKey: K;
  sort: { key: K; desc: boolean };
  onSort: (key: K) => void;
  numeric?: boolean;
  className?: string;
}) {
  const active = sort.key === sortKey;
  const classes = [numeric ? "num" : undefined, className].filter(Boolean).join(" ") || undefined;
  return (
    <th className={classes} aria-sort={active ? (sort.desc ? "descending" : "ascending") : "none"}>
      <button type="button" className={active ? "sort-btn on" : "sort-btn"} onClick={() => onSort(sortKey)}>
        {label}
        <span aria-hidden="true">{active ? (sort.desc ? " ↓" : " ↑") : ""}</span>
      </button>
    </th>
  );
}
