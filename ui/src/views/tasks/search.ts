// The task list's search runs over the rows already fetched: every word of the query must appear in one of the
// texts a user may remember a task by.
import type { Task } from "../../bridge/results";
import { taskName } from "../../lib/taskNames";

function haystack(task: Task): string {
  return [taskName(task), task.group_name, task.session_id, task.dominant_model, task.top_tool, task.benchmark_label]
    .filter((s): s is string => typeof s === "string")
    .join("\n")
    .toLocaleLowerCase();
}

export function queryWords(query: string): string[] {
  return query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
}

export function matchesTask(task: Task, query: string): boolean {
  const words = queryWords(query);
  if (words.length === 0) return true;
  const text = haystack(task);
  return words.every((w) => text.includes(w));
}
