// The one scan the window runs at a time, shared by the scan box (changed sessions only) and Settings (everything
// read again): whichever starts it, both show its progress, and neither can start a second one beside it.
import { useSyncExternalStore } from "react";
import type { ScanProgress, ScanReport } from "../bridge/results";
import { invoke, keepAnswers, listen } from "../bridge/transport";
import { errorMessage } from "./errors";

export type ScanState =
  | { kind: "idle" }
  | { kind: "running"; force: boolean; progress: ScanProgress | null }
  | { kind: "finished"; force: boolean; report: ScanReport }
  | { kind: "failed"; message: string };

let state: ScanState = { kind: "idle" };
const subscribers = new Set<() => void>();

function set(next: ScanState) {
  state = next;
  for (const notify of subscribers) notify();
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function useScanState(): ScanState {
  return useSyncExternalStore(subscribe, () => state);
}

/**
 * Scans the sessions that changed since the last scan, or with `force` reads every session again, following the
 * progress events while it runs. `onScanned` runs once the store may have changed. Does nothing while a scan runs.
 */
export async function startScan(force: boolean, onScanned: () => void): Promise<void> {
  if (state.kind === "running") return;
  set({ kind: "running", force, progress: null });
  keepAnswers(false);
  const stop = listen("scan-progress", (progress) => {
    if (state.kind === "running") set({ ...state, progress });
  });
  try {
    const report = await invoke("scan", { force });
    set({ kind: "finished", force, report });
    onScanned();
  } catch (error: unknown) {
    set({ kind: "failed", message: errorMessage(error) });
  } finally {
    stop();
    keepAnswers(true);
  }
}

/** Back to idle; for tests, which share this module between renders. */
export function resetScanState(): void {
  set({ kind: "idle" });
}

/**
 * How long reading everything again may take, from the turns already in the store: about 1,500 turns a second
 * when started from the window on a two-core machine (101,509 turns took 68 s).
 */
export function rereadEstimate(turns: number): string {
  const seconds = turns / 1500;
  if (seconds < 10) return "几秒钟";
  if (seconds < 45) return "不到 1 分钟";
  return `约 ${Math.max(1, Math.round(seconds / 60))} 分钟`;
}
