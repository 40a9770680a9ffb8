// Time by project: a group where the source names one, else the ungrouped sessions of one workspace. Sortable by
// any column; a project leads to its tasks and to its turns.
import { useState } from "react";
import type { TurnFilter } from "../bridge/commands";
import type { ProjectRow } from "../bridge/results";
import { invoke } from "../bridge/transport";
import { Banner, Empty, ShareBar, SortableTh } from "./kit";
import { formatAddress } from "../lib/address";
import { formatCosts, formatCount, formatDuration } from "../lib/format";
import { nextSort, sortRows, type SortState, type SortValue } from "../lib/sorting";
import { projectLabel, projectParams, turnsAddress, type TurnsLink } from "../lib/turnQuery";
import { useCommand } from "../lib/useCommand";

type ProjectKey = "name" | "tasks" | "turns" | "active" | "failures" | "errors" | "cost";

/** What a project is called: its group, or 未分组 with the start of its workspace's hash. */
export function projectName(row: ProjectRow): string {
  return projectLabel(row);
}

/** The first unit's amount: amounts in different units do not add up. */
function firstCost(row: ProjectRow): number | null {
  return Object.values(row.cost_by_unit).find((v) => v !== null) ?? null;
}

function valueOf(row: ProjectRow, key: ProjectKey): SortValue {
  switch (key) {
    case "name":
      return projectName(row);
    case "tasks":
      return row.tasks;
    case "turns":
      return row.turns;
    case "active":
      return row.active_ms;
    case "failures":
      return row.tool_failures;
    case "errors":
      return row.model_errors;
    case "cost":
      return firstCost(row);
  }
}

/**
 * The task list a project leads to: its group's tab, or the ungrouped tasks of its workspace, with the list's own
 * choices of application, time and sessions (`listParams`) set to the page's, so it shows the tasks the row counts.
 */
export function tasksAddress(row: ProjectRow, listParams: Record<string, string> = {}): string {
  return formatAddress({
    view: "tasks",
    params: { ...listParams, ...projectParams({ group: row.group, workspace_hash: row.workspace_hash }) },
  });
}

/** The turn list a project leads to, within the page's own filter. */
export function projectTurnsAddress(row: ProjectRow, scope: TurnsLink = {}): string {
  return turnsAddress({ ...scope, project: { group: row.group, workspace_hash: row.workspace_hash } });
}

/** Rows shown before "all": a history of many workspaces would otherwise bury the rest of the page. */
export const PROJECTS_SHOWN = 12;

export function ProjectsTable({
  rows,
  scope = {},
  listParams = {},
}: {
  rows: ProjectRow[];
  scope?: TurnsLink;
  listParams?: Record<string, string>;
}) {
  const [sort, setSort] = useState<SortState<ProjectKey>>({ key: "active", desc: true });
  const [all, setAll] = useState(false);
  const onSort = (key: ProjectKey) => setSort((s) => nextSort(s, key, key !== "name"));
  if (rows.length === 0) return <Empty>所选范围内没有项目。</Empty>;
  const th = (label: string, key: ProjectKey, className?: string) => (
    <SortableTh label={label} sortKey={key} sort={sort} onSort={onSort} numeric={key !== "name"} {...(className ? { className } : {})} />
  );
  return (
    <div className="table-wrap">
      <table>
        <thead>
          <tr>
            {th("项目", "name")}
            {th("任务", "tasks")}
            {th("轮次", "turns", "col-narrow-hide")}
            {th("活跃时间", "active")}
            <th>时间去向</th>
            {th("工具失败", "failures")}
            {th("模型报错", "errors", "col-wide")}
            {th("费用", "cost", "col-wide")}
            <th />
          </tr>
        </thead>
        <tbody>
          {sortRows(rows, sort, valueOf)
            .slice(0, all ? undefined : PROJECTS_SHOWN)
            .map((row) => (
              <tr key={`${row.group ?? ""}\u0000${row.workspace_hash ?? ""}`}>
                <td className="ellipsis">
                  <a className="link-btn" href={tasksAddress(row, listParams)} title={`${projectName(row)}：打开这个项目的任务`}>
                    {projectName(row)}
                  </a>
                </td>
                <td className="num">{formatCount(row.tasks)}</td>
                <td className="num col-narrow-hide">{formatCount(row.turns)}</td>
                <td className="num">{formatDuration(row.active_ms)}</td>
                <td>
                  <ShareBar split={row} />
                </td>
                <td className={row.tool_failures ? "num fail" : "num"}>{formatCount(row.tool_failures)}</td>
                <td className={row.model_errors ? "num fail col-wide" : "num col-wide"}>{formatCount(row.model_errors)}</td>
                <td className="num col-wide">{formatCosts(row.cost_by_unit)}</td>
                <td>
                  <a className="link-btn" href={projectTurnsAddress(row, scope)} title={`${projectName(row)}：打开这个项目的轮次`}>
                    轮次
                  </a>
                </td>
              </tr>
            ))}
        </tbody>
      </table>
      {rows.length > PROJECTS_SHOWN && (
        <button type="button" className="more" onClick={() => setAll((a) => !a)}>
          {all ? `只看前 ${formatCount(PROJECTS_SHOWN)} 个` : `显示全部 ${formatCount(rows.length)} 个项目`}
        </button>
      )}
    </div>
  );
}

/** The projects' request, so a page can ask for it ahead of drawing the table. */
export function projectsRequest(filter: TurnFilter): [string, () => Promise<ProjectRow[]>] {
  return [`projects:${JSON.stringify(filter)}`, () => invoke("projects", { filter })];
}

export function ProjectsSection({
  filter,
  scope = {},
  listParams = {},
}: {
  filter: TurnFilter;
  scope?: TurnsLink;
  /** The task list's address keys for the page's application, time and sessions. */
  listParams?: Record<string, string>;
}) {
  const { data, error, loading } = useCommand(...projectsRequest(filter));
  return (
    <section className="block">
      <h2>
        按项目 <span className="thin">项目是会话的分组；没有分组的会话按工作区分开。点项目名看它的任务，点「轮次」看它的轮次</span>
      </h2>
      <Banner message={error} />
      {data ? (
        <div className={loading ? "stale" : undefined}>
          <ProjectsTable rows={data} scope={scope} listParams={listParams} />
        </div>
      ) : (
        !error && <Empty>正在读取…</Empty>
      )}
    </section>
  );
}
