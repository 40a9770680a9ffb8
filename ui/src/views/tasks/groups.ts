// The group tabs above the task list: one for all tasks, one per session group, and one for tasks without a group,
// counted over the whole store.
import type { TaskPage } from "../../bridge/results";

export const ALL_TAB = "all";
export const UNGROUPED_TAB = "none";

export interface GroupTab {
  id: string;
  label: string;
  /** Tasks in this tab in the store, for the list's filter and search. */
  count: number;
  /** Whether a task in this tab has an unread alert worse than a notice. */
  dot: boolean;
}

export function tabOfGroup(group: string | null | undefined): string {
  return group ? `g:${group}` : UNGROUPED_TAB;
}

/** The tab an address's "group" names: none is all tasks, an empty name the ungrouped ones. */
export function tabOfParam(group: string | null): string {
  return group === null ? ALL_TAB : group === "" ? UNGROUPED_TAB : `g:${group}`;
}

export function paramOfTab(tab: string): string | null {
  return tab === ALL_TAB ? null : tab === UNGROUPED_TAB ? "" : tab.replace(/^g:/, "");
}

/** The find_tasks argument for an address's "group": absent for all tasks, null for the ungrouped ones. */
export function groupArg(group: string | null): { group?: string | null } {
  return group === null ? {} : { group: group === "" ? null : group };
}

/** Tabs from the store's counts: all, the groups in the store's order, then the ungrouped (only beside groups). */
export function tabsOfCounts(counts: TaskPage["groups"], dotted: Set<string>): GroupTab[] {
  const tabs = counts.map(({ group, count }) => {
    const id = group === null ? UNGROUPED_TAB : `g:${group}`;
    return { id, label: group ?? "未分组", count, dot: dotted.has(id) };
  });
  const named = tabs.filter((t) => t.id !== UNGROUPED_TAB);
  const ungrouped = tabs.find((t) => t.id === UNGROUPED_TAB);
  const all: GroupTab = { id: ALL_TAB, label: "全部", count: tabs.reduce((n, t) => n + t.count, 0), dot: tabs.some((t) => t.dot) };
  return [all, ...named, ...(ungrouped && named.length > 0 ? [ungrouped] : [])];
}

/** Tabs shown as buttons; a history of many groups puts the rest in a list beside them. */
export const SHOWN_TABS = 10;

/**
 * The tabs to show as buttons: all, the largest groups, and the active tab wherever it ranks; the others (in the
 * store's order) go to the list.
 */
export function splitTabs(tabs: GroupTab[], active: string, shown: number = SHOWN_TABS): { buttons: GroupTab[]; rest: GroupTab[] } {
  if (tabs.length <= shown) return { buttons: tabs, rest: [] };
  const largest = new Set(
    tabs
      .filter((t) => t.id !== ALL_TAB)
      .sort((a, b) => b.count - a.count)
      .slice(0, shown - 1)
      .map((t) => t.id),
  );
  const isButton = (t: GroupTab) => t.id === ALL_TAB || t.id === active || largest.has(t.id);
  return { buttons: tabs.filter(isButton), rest: tabs.filter((t) => !isButton(t)) };
}
