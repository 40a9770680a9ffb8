import { useMemo, useState } from "react";
import type { FindTasksArgs, TurnFilter } from "../../bridge/commands";
import type { Task, TaskPage } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { AGENT_LABELS, AGENTS, TASK_SORTS, type Agent, type TaskSort } from "../../bridge/values";
import { Banner, Empty, PageHeader, Segmented, ShareBar, SortableTh } from "../../kit/kit";
import { EmptyList } from "../../kit/EmptyList";
import { formatCosts, formatCount, formatSpent, formatTokens } from "../../lib/format";
import { taskName } from "../../lib/taskNames";
import { useAddressChoice, useAddressParam, useAddressParams } from "../../lib/useAddress";
import { useCommand } from "../../lib/useCommand";
import { linkScope, taskListParams } from "../../lib/turnQuery";
import { ProjectsSection } from "../../kit/ProjectsTable";
import { nextSort } from "../../lib/sorting";
import { usePagedSearch } from "../../lib/usePagedSearch";
import { accountedMs } from "../../lib/timeSplit";
import { windowOf, windowOptions, windowSince, WINDOW_KEY, type WindowChoice } from "../../lib/timeWindows";
import { formatWhen } from "../../lib/when";
import { findingsByTask, SEVERITY_LABELS, taskAlerts, topSeverity, type Alert } from "./alerts";
import { ALL_TAB, groupArg, paramOfTab, splitTabs, tabOfGroup, tabOfParam, tabsOfCounts } from "./groups";
import { FilterChip } from "./FilterChip";
import { TaskIcon } from "./icons";
import { openable } from "./openable";
import { SearchForm } from "./SearchForm";
import { alertsNewSince, loadReadAlerts, markRead, saveReadAlerts, unreadOf, withRested } from "./readState";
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

type ListMode = "tasks" | "turns" | "projects";
const MODE_OPTIONS: { value: ListMode; label: string }[] = [
  { value: "tasks", label: "任务" },
  { value: "turns", label: "轮次" },
  { value: "projects", label: "项目" },
];

type AgentChoice = "all" | Agent;
const AGENT_CHOICES: { value: AgentChoice; label: string }[] = [
  { value: "all", label: "全部" },
  ...AGENTS.map((a) => ({ value: a, label: AGENT_LABELS[a] })),
];
const WINDOW_OPTIONS = windowOptions("first");

const taskId = (task: Task) => task.session_rowid;
const valuesOf = <T,>(options: { value: T }[]) => options.map((o) => o.value);

export function TasksView({ onOpenTask, onOpenTurn }: { onOpenTask: (rowid: number) => void; onOpenTurn: (id: number) => void }) {
  // Kept in the address ("?list=turns&kinds=all"), so Back from a detail returns to the same list.
  const [mode, setMode] = useAddressChoice("list", "tasks", valuesOf(MODE_OPTIONS));
  const [kinds, setKinds] = useAddressChoice("kinds", "main", valuesOf(KIND_OPTIONS));
  // One application and a recent window, for both lists ("?agent=qwenwork&window=7d"); the window is anchored when
  // the page opens or a window is chosen, so one choice keeps asking for the same rows.
  const [agent, setAgent] = useAddressChoice<AgentChoice>("agent", "all", valuesOf(AGENT_CHOICES));
  const address = useAddressParams();
  const timeWindow = windowOf(address.params[WINDOW_KEY], "all");
  // A figure's link may bring a time of its own (a day of the trend): the turn list applies it, and the time choice
  // says so instead of showing 全部; choosing a window replaces it.
  const customTime = mode === "turns" && (address.params.since !== undefined || address.params.until !== undefined);
  const [anchorMs, setAnchorMs] = useState(() => Date.now());
  const chooseWindow = (next: WindowChoice | "custom") => {
    if (next === "custom") return;
    setAnchorMs(Date.now());
    address.setParams({ [WINDOW_KEY]: next === "all" ? null : next, since: null, until: null }, "push");
  };
  const windowStart = windowSince(timeWindow, anchorMs);
  const filter: TurnFilter = {
    ...(kinds === "main" ? LIST_FILTER : WITH_SUBAGENTS),
    ...(agent !== "all" ? { agents: [agent] } : {}),
    ...(windowStart !== undefined ? { since_ms: windowStart } : {}),
  };
  const [read, setRead] = useState(loadReadAlerts);
  // The read set before "全部标为已读", so that one click can be taken back.
  const [undo, setUndo] = useState<Set<string> | null>(null);
  // The list's search, group and sort, kept in the address: "?q=<words>&group=<name>&sort=active&asc=1".
  const [group, setGroup] = useAddressParam("group");
  const [searched, setQuery] = useAddressParam("q");
  const [sortKey, setSortKey] = useAddressChoice<TaskSort>("sort", "last_active", TASK_SORTS);
  const [ascending, setAscending] = useAddressParam("asc");
  // "?group=&ws=<hash>": the ungrouped tasks of one workspace ("ws=": of none known), as a project leads here.
  const [workspace, setWorkspace] = useAddressParam("ws");
  const inWorkspace = group === "" && workspace !== null ? workspace : null;
  const workspaceArg = inWorkspace !== null ? { workspace_hash: inWorkspace === "" ? null : inWorkspace } : {};
  const query = searched ?? "";
  const search: Omit<FindTasksArgs, "limit" | "offset"> = {
    filter,
    ...(query !== "" ? { query } : {}),
    ...groupArg(group),
    ...workspaceArg,
    sort: sortKey,
    descending: ascending !== "1",
  };
  // Only the task list reads tasks; the turn and project lists ask for their own rows.
  const { data, error, loading, more, page } = usePagedSearch(
    mode === "tasks" ? `find_tasks:${JSON.stringify(search)}` : null,
    (offset, limit) => invoke("find_tasks", { ...search, limit, offset }),
    PAGE_SIZE,
    taskId,
  );
  const tasks = useMemo(() => data ?? [], [data]);
  // The store judges every task of the filter, whatever the search, the tab or the rows read so far.
  const report = useCommand(`task_alerts:${JSON.stringify(filter)}`, () => invoke("task_alerts", { filter, with_last_active: true })).data;
  const findings = useMemo(() => findingsByTask(report), [report]);
  // Alerts of tasks not active since the user last looked rest: shown on their rows, no longer raised as unread.
  const [since] = useState(() => alertsNewSince());
  const seen = useMemo(() => withRested(read, findings.values(), since), [read, findings, since]);
  const allFindings = useMemo(() => [...findings.values()].flatMap((t) => t.findings), [findings]);
  const alerts = useMemo(() => {
    const median = report?.median_turn_ms ?? null;
    return new Map(tasks.map((t) => [t.session_rowid, taskAlerts(t, findings.get(t.session_rowid)?.findings ?? [], median)]));
  }, [tasks, findings, report]);
  const unread = unreadOf(allFindings, seen).length;
  // A dot marks a tab holding an unread warning or worse.
  const urgentTabs = new Set(
    [...findings.values()].filter((t) => unreadOf(t.findings, seen).some((f) => f.severity !== "notice")).map((t) => tabOfGroup(t.group)),
  );

  const openTask = (task: Task) => {
    setRead((r) => markRead(r, findings.get(task.session_rowid)?.findings ?? []));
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
              title="只算上次打开之后又有活动的任务；更早的提醒留在各自的行上，不再算作未读"
              onClick={() => {
                setUndo(read);
                setRead((r) => markRead(r, unreadOf(allFindings, seen)));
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
            allFindings.length > 0 && <span className="muted tasks-all-read">提醒都已读过</span>
          )
        }
      />
      <Banner message={error} />
      <div className="filters">
        <Segmented label="列表" options={MODE_OPTIONS} value={mode} onChange={setMode} />
        <Segmented label="会话" options={KIND_OPTIONS} value={kinds} onChange={setKinds} />
        <Segmented label="来源" options={AGENT_CHOICES} value={agent} onChange={setAgent} />
        <Segmented<WindowChoice | "custom">
          label="时间"
          options={customTime ? [...WINDOW_OPTIONS, { value: "custom", label: "图上选的时间" }] : WINDOW_OPTIONS}
          value={customTime ? "custom" : timeWindow}
          onChange={chooseWindow}
        />
      </div>
      {mode === "turns" ? (
        <TurnList filter={filter} onOpenTurn={onOpenTurn} />
      ) : mode === "projects" ? (
        <ProjectsSection filter={filter} scope={linkScope(filter)} listParams={taskListParams(agent, timeWindow, kinds)} />
      ) : data === null || page === null ? (
        !error && <Empty>{loading ? "正在读取…" : "没有数据"}</Empty>
      ) : page.total === 0 && query === "" && group === null ? (
        <EmptyList otherwise="所选范围内没有任务。换个时间范围或来源试试。" />
      ) : (
        <TaskList
          tasks={tasks}
          total={page.total}
          groups={page.groups}
          alerts={alerts}
          urgentTabs={urgentTabs}
          read={seen}
          stale={loading}
          more={more}
          onOpen={openTask}
          tab={tabOfParam(group)}
          onTab={(tab) => {
            setWorkspace(null, "replace");
            setGroup(paramOfTab(tab));
          }}
          workspace={inWorkspace}
          onClearWorkspace={() => setWorkspace(null)}
          query={query}
          onSearch={(q) => setQuery(q === "" ? null : q)}
          sort={{ key: sortKey, desc: ascending !== "1" }}
          onSort={(key) => {
            const next = nextSort({ key: sortKey, desc: ascending !== "1" }, key, key !== "name");
            setSortKey(next.key);
            setAscending(next.desc ? null : "1", "replace");
          }}
        />
      )}
    </>
  );
}

function TaskList({
  tasks,
  total,
  groups,
  alerts,
  urgentTabs,
  read,
  stale,
  more,
  onOpen,
  tab,
  onTab,
  query,
  onSearch,
  sort,
  onSort,
  workspace,
  onClearWorkspace,
}: {
  tasks: Task[];
  total: number;
  groups: TaskPage["groups"];
  alerts: Map<number, Alert[]>;
  urgentTabs: Set<string>;
  read: Set<string>;
  stale: boolean;
  more: (() => void) | null;
  onOpen: (task: Task) => void;
  tab: string;
  onTab: (tab: string) => void;
  query: string;
  onSearch: (query: string) => void;
  sort: { key: TaskSort; desc: boolean };
  onSort: (key: TaskSort) => void;
  workspace: string | null;
  onClearWorkspace: () => void;
}) {
  const tabs = tabsOfCounts(groups, urgentTabs);
  const activeTab = tabs.some((t) => t.id === tab) ? tab : ALL_TAB;
  const { buttons, rest } = splitTabs(tabs, activeTab);
  const th = (label: string, key: TaskSort, className?: string) => (
    <SortableTh label={label} sortKey={key} sort={sort} onSort={onSort} numeric={key !== "name"} {...(className ? { className } : {})} />
  );

  return (
    <>
      <div className="tasks-toolbar">
        <div className="group-tabs" role="tablist" aria-label="分组">
          {buttons.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === activeTab}
              className={t.id === activeTab ? "group-tab on" : "group-tab"}
              onClick={() => onTab(t.id)}
            >
              {t.label}
              <span className="group-tab-count">{formatCount(t.count)}</span>
              {t.dot && <span className="group-tab-dot" title="有未读的警告或严重提醒" />}
            </button>
          ))}
          {rest.length > 0 && (
            <select className="group-more" aria-label="其他分组" value="" onChange={(e) => onTab(e.target.value)}>
              <option value="" disabled>
                其他 {formatCount(rest.length)} 个分组…
              </option>
              {rest.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.dot ? "● " : ""}
                  {t.label}（{formatCount(t.count)}）
                </option>
              ))}
            </select>
          )}
        </div>
        {workspace !== null && (
          <FilterChip label={workspace === "" ? "工作区未知" : `工作区 ${workspace.slice(0, 8)}`} onClear={onClearWorkspace} />
        )}
        <SearchForm
          query={query}
          onSearch={onSearch}
          label="搜索任务"
          placeholder="按名称、分组、模型、工具或会话 ID 搜索"
          found={query !== "" && <span className="search-count">找到 {formatCount(total)} 个任务</span>}
        />
      </div>
      {tasks.length === 0 ? (
        <Empty>{query !== "" ? `没有任务匹配“${query}”。` : "这个分组里没有任务。"}</Empty>
      ) : (
        <div className={stale ? "table-wrap stale" : "table-wrap"}>
          <table>
            <thead>
              <tr>
                {th("任务", "name")}
                {th("轮次", "turns")}
                {th("计入时间", "accounted")}
                <th>时间去向</th>
                {th("工具调用 / 失败", "tool_failures", "col-narrow-hide")}
                {th("模型报错", "model_errors", "col-wide")}
                {th("输入 Token", "input_tokens", "col-wide")}
                {th("费用", "cost", "col-wide")}
                {th("最近活跃", "last_active")}
              </tr>
            </thead>
            <tbody>
              {tasks.map((t) => (
                <TaskRow key={t.session_rowid} task={t} alerts={alerts.get(t.session_rowid) ?? []} read={read} onOpen={onOpen} />
              ))}
            </tbody>
          </table>
        </div>
      )}
      {tasks.length > 0 && (
        <div className="muted list-count">
          显示 {formatCount(tasks.length)} / 共 {formatCount(total)} 个任务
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
            {top && <span className={`alert-badge alert-${top}`}>{formatCount(alerts.length)}</span>}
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
                {alerts.length > 1 && `（共 ${formatCount(alerts.length)} 条）`}
              </div>
            )}
          </div>
        </div>
      </td>
      <td className="num">{formatCount(task.turn_count)}</td>
      <td className="num">{formatSpent(accountedMs(task))}</td>
      <td>
        <ShareBar split={task} />
      </td>
      <td className="num col-narrow-hide">
        {formatCount(task.tool_call_count)} /{" "}
        <span className={task.tool_fail_count ? "fail" : undefined}>{formatCount(task.tool_fail_count)}</span>
      </td>
      <td className={task.model_error_count ? "num fail col-wide" : "num col-wide"}>{formatCount(task.model_error_count)}</td>
      <td className="num col-wide">{formatTokens(task.input_tokens)}</td>
      <td className="num col-wide">{formatCosts({ [task.cost_unit ?? ""]: task.cost })}</td>
      <td className="num">{formatWhen(task.last_active_ms)}</td>
    </tr>
  );
}
