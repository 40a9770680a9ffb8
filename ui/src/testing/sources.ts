// A scanned WorkBuddy source for tests: found, read, without warnings or structure changes; tests change what they need.
import type { SourceStatus, SourceWarnings } from "../bridge/results";

export const quietWarnings: SourceWarnings = {
  skipped_lines: 0,
  events_without_timestamp: 0,
  orphan_tool_results: 0,
  orphan_model_events: 0,
  out_of_order_events: 0,
  duplicate_usage_records: 0,
  inconsistent_reported_durations: 0,
};

export function sourceStatus(over: Partial<SourceStatus> = {}): SourceStatus {
  return {
    agent: "workbuddy",
    implemented: true,
    root: "/home/u/.workbuddy",
    root_found: true,
    app_version: "5.2.1",
    sources: 24,
    sessions: 20,
    turns: 300,
    last_parsed_ms: 1_700_000_000_000,
    warnings: quietWarnings,
    fingerprint: null,
    ...over,
  };
}
