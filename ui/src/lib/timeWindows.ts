// The recent time windows a page narrows its turns to, as the overview and the task list both offer them: their
// labels, their lengths, the address key that keeps the choice, and the start of the time each asks for.

export type WindowChoice = "all" | "24h" | "7d" | "30d";

/** The address key of the choice: "#/overview?window=30d", "#/tasks?window=7d". */
export const WINDOW_KEY = "window";

const WINDOW_LABELS: Record<WindowChoice, string> = { "24h": "24 小时", "7d": "7 天", "30d": "30 天", all: "全部" };

const DAY_MS = 86_400_000;
const WINDOW_MS: Record<Exclude<WindowChoice, "all">, number> = { "24h": DAY_MS, "7d": 7 * DAY_MS, "30d": 30 * DAY_MS };
const RECENT: Exclude<WindowChoice, "all">[] = ["24h", "7d", "30d"];

/** The choices shortest first, with 全部 where the page puts it: last beside a default window, first as the default. */
export function windowOptions(all: "first" | "last"): { value: WindowChoice; label: string }[] {
  const order: WindowChoice[] = all === "first" ? ["all", ...RECENT] : [...RECENT, "all"];
  return order.map((value) => ({ value, label: WINDOW_LABELS[value] }));
}

/** The choice an address value names, or `fallback` for none or one no page knows (an old or typed address). */
export function windowOf(text: string | null | undefined, fallback: WindowChoice): WindowChoice {
  return windowOptions("first").find((o) => o.value === text)?.value ?? fallback;
}

/**
 * The start of `choice` before `anchorMs`, none for 全部. The anchor is rounded down to the minute so that every
 * render within a minute asks for the same turns.
 */
export function windowSince(choice: WindowChoice, anchorMs: number): number | undefined {
  if (choice === "all") return undefined;
  return Math.floor(anchorMs / 60_000) * 60_000 - WINDOW_MS[choice];
}
