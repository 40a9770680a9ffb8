// Which view the main area shows. Detail views remember the view they were opened from, so "back" returns there.

export type NavView = "overview" | "tasks" | "benchmarks" | "sources" | "settings";

export type Route =
  | { view: NavView }
  | { view: "task"; sessionRowid: number; from: Route }
  | { view: "turn"; turnId: number; from: Route };

export const NAV_ENTRIES: { view: NavView; label: string }[] = [
  { view: "overview", label: "概览" },
  { view: "tasks", label: "任务与轮次" },
  { view: "benchmarks", label: "基准" },
  { view: "sources", label: "数据源" },
  { view: "settings", label: "设置" },
];

/** The navigation entry that stays highlighted while `route` is shown. */
export function navViewOf(route: Route): NavView {
  return route.view === "task" || route.view === "turn" ? navViewOf(route.from) : route.view;
}
