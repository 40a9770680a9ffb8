// Calls that wait for the user's answer instead of doing work (the sources mark these names as waiting): their
// time is the user's, so tables mark them and the diagnoses about slow tools leave them out.
const WAITING_TOOLS = new Set(["AskUserQuestion", "ExitPlanMode"]);

export function isWaitingTool(name: string): boolean {
  return WAITING_TOOLS.has(name);
}

/** Tools that do work, without the ones that wait for the user. */
export function workingTools<T extends { tool: string }>(tools: T[]): T[] {
  return tools.filter((t) => !isWaitingTool(t.tool));
}
