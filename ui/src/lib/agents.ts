// The names users know the source applications by.
import type { Agent } from "../bridge/values";

export const AGENT_LABELS: Record<Agent, string> = {
  workbuddy: "WorkBuddy",
  qwenwork: "千问办公",
  doubaowork: "豆包工作",
};

export const AGENTS: Agent[] = ["workbuddy", "qwenwork", "doubaowork"];
