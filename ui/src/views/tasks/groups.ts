// The group tabs above the task list: one for all tasks, one per session group, and one for tasks without a group.
import type { Task } from "../../bridge/results";

export const ALL_TAB = "all";
export const UNGROUPED_TAB = "none";

export interface GroupTab {
  id: string;
  label: string;
  /** Tasks in this tab among the fetched ones. */
  count: number;
  /** Whether a task in this tab has an unread alert worse than a notice. */
  dot: boolean;
}

export function tabOf(task: Task): string {
  return task.group_name ? `g:${task.group_name}` : UNGROUPED_TAB;
}

/** The tab an address's "group" names: none is all tasks, an empty name the ungrouped ones. */
export function tabOfParam(group: string | null): string {
  return group === null ? ALL_TAB : group === "" ? UNGROUPED_TAB : `g:${group}`;
}

export function paramOfTab(tab: string): string | null {
  return tab === ALL_TAB ? null : tab === UNGROUPED_TAB ? "" : tab.replace(/^g:/, "");
}

export function inTab(task: Task, tab: string): boolean {
  return tab === ALL_TAB || tabOf(task) === tab;
}

/** Tabs in order: all, the groups by name, then the ungrouped ones (only beside real groups). */
export function groupTabs(tasks: Task[], urgent: (task: Task) => boolean): GroupTab[] {
  const byId = new Map<string, GroupTab>();
  for (const task of tasks) {
    const id = tabOf(task);
    let tab = byId.get(id);
    if (!tab) byId.set(id, (tab = { id, label: task.group_name ?? "未分组", count: 0, dot: false }));
    tab.count += 1;
    tab.dot ||= urgent(task);
  }
  const groups = [...byId.values()].filter((t) => t.id !== UNGROUPED_TAB).sort((a, b) => a.label.localeCompare(b.label, "zh-CN"));
  const ungrouped = byId.get(UNGROUPED_TAB);
  const all: GroupTab = { id: ALL_TAB, label: "全部", count: tasks.length, dot: [...byId.values()].some((t) => t.dot) };
  return [all, ...groups, ...(ungrouped && groups.length > 0 ? [ungrouped] : [])];
}
