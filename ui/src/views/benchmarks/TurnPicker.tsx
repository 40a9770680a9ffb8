// Picks recent turns and tags them all with one label; the labels in use are the presets.
import { useDeferredValue, useId, useState } from "react";
import { invoke } from "../../bridge/transport";
import { AGENT_LABELS } from "../../bridge/values";
import { Banner, Empty } from "../../kit/kit";
import { sendTag } from "../../kit/TagBar";
import { labelToSend } from "../../lib/benchmarkLabels";
import { formatCount, formatDuration } from "../../lib/format";
import { turnNumber } from "../../lib/turns";
import { useAction } from "../../lib/useAction";
import { useCommand } from "../../lib/useCommand";
import { readInPages } from "../../lib/usePagedList";
import { formatWhen } from "../../lib/when";
import { pickerQuery, turnMatches, turnName, type PickerTurn } from "./picker";

const PAGE = 100;

export function TurnPicker({ labels }: { labels: string[] }) {
  const listId = useId();
  const [label, setLabel] = useState("");
  const [search, setSearch] = useState("");
  const [limit, setLimit] = useState(PAGE);
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const [done, setDone] = useState<string | null>(null);
  const action = useAction();
  // Main sessions and subagents alike: a benchmark may be any run. The store searches every turn; the text is
  // read as it settles, not at every key.
  const asked = pickerQuery(useDeferredValue(search));
  const turns = useCommand(`picker:${limit}:${JSON.stringify(asked)}`, async (): Promise<{ rows: PickerTurn[]; total: number }> => {
    // How many turns match in all, so the footer can say how many more there are than it lists.
    let total = 0;
    const rows = await readInPages(
      (offset, pageLimit) =>
        invoke("find_turns", {
          filter: { agents: asked.agents, kinds: ["main", "subagent"] },
          ...(asked.query ? { query: asked.query } : {}),
          limit: pageLimit,
          offset,
        }).then((page) => {
          total = page.total;
          return page.rows;
        }),
      0,
      limit,
    );
    return { rows, total };
  });

  const rows = turns.data?.rows ?? [];
  const total = turns.data?.total ?? 0;
  const shown = rows.filter((r) => turnMatches(r, search));
  const chosen = rows.filter((r) => selected.has(r.id));
  const toSend = labelToSend(label);

  const toggle = (id: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const tagChosen = async (value: string | null) => {
    setDone(null);
    const ids = chosen.map((r) => r.id);
    const result = await action.run(async () => {
      // One at a time: the store takes one writer anyway, and a rejection stops the rest.
      for (const id of ids) await sendTag("turn", id, value);
      return ids.length;
    });
    if (result === undefined) return;
    setSelected(new Set());
    setDone(value === null ? `已移除 ${result} 个轮次的标签` : `已给 ${result} 个轮次打上「${value}」`);
  };

  return (
    <div className="card picker">
      <Banner message={turns.error ?? action.error} />
      {done && <div className="notice">{done}</div>}
      <div className="picker-controls">
        <label className="picker-field">
          <span>标签</span>
          <input
            className="text-field tag-input"
            list={listId}
            value={label}
            maxLength={120}
            placeholder="例如：重构登录模块"
            onChange={(e) => setLabel(e.target.value)}
          />
          <datalist id={listId}>
            {labels.map((l) => (
              <option key={l} value={l} />
            ))}
          </datalist>
        </label>
        <label className="picker-field">
          <span>筛选轮次</span>
          <input
            className="text-field tag-input"
            type="search"
            value={search}
            placeholder="标题、分组、标签、应用或 #轮次"
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
      </div>
      {labels.length > 0 && (
        <div className="picker-presets" role="group" aria-label="已用的标签">
          {labels.map((l) => (
            <button key={l} type="button" className="preset-btn" aria-pressed={l === toSend} onClick={() => setLabel(l)}>
              {l}
            </button>
          ))}
        </div>
      )}
      {rows.length === 0 && search.trim() === "" ? (
        !turns.error && <Empty>{turns.loading ? "正在读取…" : "还没有轮次可选。先扫描一次。"}</Empty>
      ) : shown.length === 0 ? (
        <Empty>没有轮次符合“{search.trim()}”</Empty>
      ) : (
        <ul className={turns.loading ? "picker-list stale" : "picker-list"} aria-label="可选的轮次">
          {shown.map((r) => (
            <li key={r.id} className={selected.has(r.id) ? "on" : undefined}>
              <label>
                <input type="checkbox" checked={selected.has(r.id)} onChange={() => toggle(r.id)} />
                <span className="picker-name">
                  <span className="turn-title" title={turnName(r)}>
                    {turnName(r)}
                  </span>
                  <span className="picker-meta">
                    {AGENT_LABELS[r.agent]}
                    {r.session_kind === "subagent" && " 子代理"} · 第 {turnNumber(r.turn.ordinal)} 轮 · {formatWhen(r.turn.started_ms)}
                    {r.session_group && ` · ${r.session_group}`}
                  </span>
                </span>
                {r.benchmark_label && <span className="tag-pill">{r.benchmark_label}</span>}
                <span className="picker-duration">{formatDuration(r.turn.ended_ms - r.turn.started_ms)}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      <div className="picker-footer">
        <span className="muted">
          已选 {formatCount(chosen.length)} 轮 · 列出 {formatCount(shown.length)} 轮，共 {formatCount(total)} 轮
          {rows.length < total && (
            <button type="button" className="tag-link picker-more" onClick={() => setLimit((l) => l + PAGE)}>
              列出更多
            </button>
          )}
        </span>
        <span className="picker-actions">
          <button
            type="button"
            className="btn-secondary"
            disabled={action.busy || chosen.length === 0}
            onClick={() => void tagChosen(null)}
          >
            移除所选的标签
          </button>
          <button
            type="button"
            className="inline-primary"
            disabled={action.busy || chosen.length === 0 || toSend === null}
            onClick={() => void tagChosen(toSend)}
          >
            给所选轮次打标签
          </button>
        </span>
      </div>
    </div>
  );
}
