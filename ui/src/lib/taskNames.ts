// The names tasks and turns are shown by.
import type { TurnRow } from "../bridge/results";

/** The name a task is shown by: its title, or the start of its session id while titles are hidden or absent. */
export function taskName(task: { title?: string | undefined; session_id: string }): string {
  const title = task.title?.trim();
  return title ? title : `会话 ${task.session_id.slice(0, 8)}`;
}

/** A turn is shown by the name of its task. */
export function turnTitle(row: Pick<TurnRow, "session_title" | "session_id">): string {
  return taskName({ title: row.session_title, session_id: row.session_id });
}
