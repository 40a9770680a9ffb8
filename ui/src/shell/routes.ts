// The navigation entries, and which of them stays highlighted while an address is shown.
import type { Address, ListView } from "../lib/address";

export type NavView = ListView;

export const NAV_ENTRIES: { view: NavView; label: string }[] = [
  { view: "overview", label: "概览" },
  { view: "tasks", label: "任务与轮次" },
  { view: "benchmarks", label: "基准" },
  { view: "sources", label: "数据源" },
  { view: "settings", label: "设置" },
];

/** Tasks and turns are opened from the task list (or from each other), so they keep its entry lit. */
export function navViewOf(address: Address): NavView {
  return address.view === "task" || address.view === "turn" ? "tasks" : address.view;
}
