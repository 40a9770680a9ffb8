import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DataChangedContext } from "../../shell/dataVersion";
import { sourceStatus } from "../../testing/sources";

const invoke = vi.fn();
vi.mock("../../bridge/transport", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { SourcesView } = await import("./SourcesView");

const workbuddy = sourceStatus({
  app_version: null,
  sources: 3,
  sessions: 3,
  turns: 9,
  last_parsed_ms: null,
  fingerprint: {
    app_version: "5.3.0",
    baseline_version: "5.2.1",
    baseline_digest: "0000000000000000",
    seen_digest: "1111111111111111",
    additions: { kinds: ["event:sandbox"], fields: { "event:message": ["meta"] } },
    addition_lines: ["新的事件类型：sandbox", "message 多了字段 meta"],
    updated_at_ms: 0,
  },
});

function answer(review: null | Error) {
  invoke.mockImplementation((name: string) => {
    if (name === "status") return Promise.resolve([workbuddy]);
    if (name === "coverage") return Promise.resolve([]);
    return review instanceof Error ? Promise.reject(review) : Promise.resolve(review);
  });
}

describe("SourcesView", () => {
  beforeEach(() => {
    invoke.mockReset();
  });

  it("lists a source's changes and reviews them for that source", async () => {
    answer(null);
    const changed = vi.fn();
    render(
      <DataChangedContext.Provider value={changed}>
        <SourcesView />
      </DataChangedContext.Provider>,
    );
    const drift = await screen.findByRole("region", { name: "WorkBuddy 的结构变化" });
    expect(
      within(drift)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(workbuddy.fingerprint!.addition_lines);
    expect(screen.getAllByRole("region", { name: /的结构变化$/ })).toHaveLength(1);
    fireEvent.click(within(drift).getByRole("button", { name: "已知悉，设为新基线" }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(invoke).toHaveBeenCalledWith("review", { agent: "workbuddy" });
  });

  it("shows a refused review in the banner", async () => {
    answer(new Error("database error: readonly"));
    render(<SourcesView />);
    fireEvent.click(await screen.findByRole("button", { name: "已知悉，设为新基线" }));
    expect((await screen.findByRole("alert")).textContent).toBe("database error: readonly");
  });
});
