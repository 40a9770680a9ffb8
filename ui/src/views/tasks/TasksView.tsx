import { useMemo, useState, type FormEvent } from "react";
import type { TurnFilter } from "../../bridge/commands";
import type { Task } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { Banner, Empty, PageHeader, Segmented, ShareBar } from "../../kit/kit";
import { formatCosts, formatCount, formatDuration, formatTokens } from "../../lib/format";
import { taskName } from "../../lib/taskNames";
import { useAddressChoice, useAddressParam } from "../../lib/useAddress";
import { usePagedList } from "../../lib/usePagedList";
import { formatWhen } from "../../lib/when";
import { alertPeers, SEVERITY_LABELS, taskAlerts, topSeverity, type Alert } from "./alerts";
import { ALL_TAB, groupTabs, inTab, paramOfTab, tabOfParam } from "./groups";
import { SearchIcon, TaskIcon } from "./icons";
import { openable } from "./openable";
import { loadReadAlerts, markRead, saveReadAlerts, unreadOf } from "./readState";
import { matchesTask } from "./search";
import { TurnList } from "./TurnList";
import "./tasks.css";

/** The lists show main sessions unless asked; a subagent's work is part of the task that started it. */
export const LIST_FILTER: TurnFilter = { kinds: ["main"] };
const WITH_SUBAGENTS: TurnFilter = { kinds: ["main", "subagent"] };

type KindChoice = "main" | "all";
const KIND_OPTIONS: { value: KindChoice; label: string }[] = [
  { value: "main", label: "只看主会话" },
  { value: "all", label: "含子代理" },
];
export const PAGE_SIZE = 50;

type ListMode = "tasks" | "turns";
const MODE_OPTIONS: { value: ListMode; label: string }[] = [
  { value: "tasks", label: "任务" },
  { value: "turns", label: "轮次" },
];

const taskId = (task: Task) => task.session_rowid;
const valuesOf = <T,>(options: { value: T }[]) => options.map((o) => o.value);

export function TasksView({ onOpenTask, onOpenTurn }: { onOpenTask: (rowid: number) => void; onOpenTurn: (id: number) => void }) {
  // Kept in the address ("?list=turns&kinds=all"), so Back from a detail returns to the same list.
  const [mode, setMode] = useAddressChoice("list", "tasks", valuesOf(MODE_OPTIONS));
  const [kinds, setKinds] = useAddressChoice("kinds", "main", valuesOf(KIND_OPTIONS));
  const filter = kinds === "main" ? LIST_FILTER : WITH_SUBAGENTS;
  const [read, setRead] = useState(loadReadAlerts);
  // The read set before "全部标为已读", so that one click can be taken back.
  const [undo, setUndo] = useState<Set<string> | null>(null);
  const { data, error, loading, more } = usePagedList(
    `tasks:${kinds}`,
    (offset, limit) => invoke("tasks", { filter, limit, offset }),
    PAGE_SIZE,
    taskId,
  );
  const tasks = useMemo(() => data ?? [], [data]);
  const alerts = useMemo(() => {
    const peers = alertPeers(tasks);
    return new Map(tasks.map((t) => [t.session_rowid, taskAlerts(t, peers)]));
  }, [tasks]);
  const allAlerts = useMemo(() => [...alerts.values()].flat(), [alerts]);
  const unread = unreadOf(allAlerts, read).length;

  const openTask = (task: Task) => {
    setRead((r) => markRead(r, alerts.get(task.session_rowid) ?? []));
    onOpenTask(task.session_rowid);
  };

  return (
    <>
      <PageHeader
        title="任务与轮次"
        note="每个会话是一项任务；打开任务看它的轮次，打开轮次看时间线"
        actions={
          unread > 0 ? (
            <button
              type="button"
              className="unread-clear-btn"
              onClick={() => {
                setUndo(read);
                setRead((r) => markRead(r, allAlerts));
              }}
            >
              <span className="unread-dot" />
              {formatCount(unread)} 条未读提醒
              <span className="unread-clear-action">全部标为已读</span>
            </button>
          ) : undo ? (
            <span className="muted tasks-all-read">
              已全部标为已读{" "}
              <button
                type="button"
                className="link-btn"
                onClick={() => {
                  setRead(saveReadAlerts(undo));
                  setUndo(null);
                }}
              >
                撤销
              </button>
            </span>
          ) : (
            allAlerts.length > 0 && <span className="muted tasks-all-read">提醒都已读过</span>
          )
        }
      />
      <Banner message={error} />
      <div className="filters">
        <Segmented label="列表" options={MODE_OPTIONS} value={mode} onChange={setMode} />
        <Segmented label="会话" options={KIND_OPTIONS} value={kinds} onChange={setKinds} />
      </div>
      {mode === "turns" ? (
        <TurnList filter={filter} onOpenTurn={onOpenTurn} />
      ) : data === null ? (
        !error && <Empty>{loading ? "正在读取…" : "没有数据"}</Empty>
      ) : tasks.length === 0 ? (
        <Empty>还没有任务。先在左侧扫描一次。</Empty>
      ) : (
        <TaskList
          tasks={tasks}
          alerts={alerts}
          read={read}
          stale={loading}
          more={more}
          onOpen={openTask}
        />
      )}
    </>
  );
}

function TaskList({
  tasks,
  alerts,
  read,
  stale,
  more,
  onOpen,
}: {
  tasks: Task[];
  alerts: Map<number, Alert[]>;
  read: Set<string>;
  stale: boolean;
  more: (() => void) | null;
  onOpen: (task: Task) => void;
}) {
  // "?group=<name>" (empty for the ungrouped tab) and "?q=<text>".
  const [group, setGroup] = useAddressParam("group");
  const [searched, setQuery] = useAddressParam("q");
  const tab = tabOfParam(group);
  const query = searched ?? "";
  const urgent = (t: Task) => unreadOf(alerts.get(t.session_rowid) ?? [], read).some((a) => a.severity !== "notice");
  const tabs = groupTabs(tasks, urgent);
  // A tab whose group left the list (after a refetch) falls back to all tasks.
  const activeTab = tabs.some((t) => t.id === tab) ? tab : ALL_TAB;
  const shown = tasks.filter((t) => inTab(t, activeTab) && matchesTask(t, query));

  return (
    <>
      <div className="tasks-toolbar">
        <div className="group-tabs" role="tablist" aria-label="分组">
          {tabs.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === activeTab}
              className={t.id === activeTab ? "group-tab on" : "group-tab"}
              onClick={() => setGroup(paramOfTab(t.id))}
            >
              {t.label}
              <span className="group-tab-count">{formatCount(t.count)}</span>
              {t.dot && <span className="group-tab-dot" title="有未读的警告或严重提醒" />}
            </button>
          ))}
        </div>
        <TaskSearch query={query} found={query !== "" ? shown.length : null} onSearch={(q) => setQuery(q === "" ? null : q)} />
      </div>
      {shown.length === 0 ? (
        <Empty>{query !== "" ? `没有任务匹配“${query}”。` : "这个分组里没有任务。"}</Empty>
      ) : (
        <div className={stale ? "table-wrap stale" : "table-wrap"}>
          <table>
            <thead>
              <tr>
                <th>任务</th>
                <th className="num">轮次</th>
                <th className="num">活跃时间</th>
                <th>时间去向</th>
                <th className="num col-narrow-hide">工具调用 / 失败</th>
                <th className="num col-wide">模型报错</th>
                <th className="num col-wide">输入 Token</th>
                <th className="num col-wide">费用</th>
                <th className="num">最近活跃</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((t) => (
                <TaskRow key={t.session_rowid} task={t} alerts={alerts.get(t.session_rowid) ?? []} read={read} onOpen={onOpen} />
              ))}
            </tbody>
          </table>
        </div>
      )}
      {more && (
        <button type="button" className="more" onClick={more}>
          显示更多任务
        </button>
      )}
    </>
  );
}

/** The search field keeps its own text, so typing re-renders only the form; the list follows a submitted query. */
function TaskSearch({ query, found, onSearch }: { query: string; found: number | null; onSearch: (query: string) => void }) {
  const [draft, setDraft] = useState(query);
  // A query that changes from outside (Back, a pasted address) replaces the text being typed.
  const [shownQuery, setShownQuery] = useState(query);
  if (shownQuery !== query) {
    setShownQuery(query);
    setDraft(query);
  }
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSearch(draft.trim());
  };
  const clear = () => {
    setDraft("");
    onSearch("");
  };

  return (
    <form className="task-search-form" role="search" onSubmit={submit}>
      <div className="task-search-box">
        <SearchIcon />
        <input
          className="text-field task-search-input"
          type="text"
          value={draft}
          placeholder="按名称、分组、模型、工具或会话 ID 搜索"
          aria-label="搜索任务"
          onChange={(e) => setDraft(e.target.value)}
        />
        {draft !== "" && (
          <button type="button" className="search-clear" aria-label="清除搜索" onClick={clear}>
            ×
          </button>
        )}
      </div>
      <button type="submit" className="search-submit-btn">
        搜索
      </button>
      {found !== null && <span className="search-count">找到 {formatCount(found)} 个任务</span>}
    </form>
  );
}

function worstAlert(alerts: Alert[]): Alert | undefined {
  const top = topSeverity(alerts);
  return alerts.find((a) => a.severity === top);
}

function TaskRow({ task, alerts, read, onOpen }: { task: Task; alerts: Alert[]; read: Set<string>; onOpen: (task: Task) => void }) {
  const top = topSeverity(alerts);
  const topUnread = topSeverity(unreadOf(alerts, read));
  const name = taskName(task);
  const tip = alerts.map((a) => `${SEVERITY_LABELS[a.severity]}：${a.text}`).join("\n");
  return (
    <tr className={topUnread ? `clickable row-unread-${topUnread}` : "clickable"} {...openable(() => onOpen(task))}>
      <td className="task-name-cell">
        <div className="task-cell-row">
          <span className={top ? `task-tile tile-${top}` : "task-tile"} title={tip || undefined}>
            <TaskIcon />
            {top && <span className={`alert-badge alert-${top}`}>{alerts.length}</span>}
          </span>
          <div className="task-text">
            <div className="task-name-line">
              {task.session_kind === "subagent" && <span className="row-group-tag">子代理</span>}
              {task.group_name && <span className="row-group-tag">{task.group_name}</span>}
              <span className="task-name" title={name}>
                {name}
              </span>
            </div>
            <div className="title-sub">
              {task.dominant_model ?? "未知模型"}
              {task.top_tool && ` · 常用 ${task.top_tool}`}
            </div>
            {/* The worst alert in words, so its detail needs no hover. */}
            {top && (
              <div className={`task-alert-line alert-text-${top}`}>
                {SEVERITY_LABELS[top]}：{worstAlert(alerts)?.text}
                {alerts.length > 1 && `（共 ${alerts.length} 条）`}
              </div>
            )}
          </div>
        </div>
      </td>
      <td className="num">{formatCount(task.turn_count)}</td>
      <td className="num">{formatDuration(task.active_ms)}</td>
      <td>
        <ShareBar split={task} />
      </td>
      <td className="num col-narrow-hide">
        {formatCount(task.tool_call_count)} / <span className={task.tool_fail_count ? "fail" : undefined}>{formatCount(task.tool_fail_count)}</span>
      </td>
      <td className={task.model_error_count ? "num fail col-wide" : "num col-wide"}>{formatCount(task.model_error_count)}</td>
      <td className="num col-wide">{formatTokens(task.input_tokens)}</td>
      <td className="num col-wide">{formatCosts({ [task.cost_unit ?? ""]: task.cost })}</td>
      <td className="num">{formatWhen(task.last_active_ms)}</td>
    </tr>
  );
}
